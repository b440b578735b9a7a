/*
 * Runs one writing thread per recorder, started by the constructor. A single mutex guards the
 * queue, flags and counters, and one condition variable wakes both sides. push() waits for room,
 * run() waits for a picture or for closing, and finish() sets closing_ and joins. Flipping and
 * writing happen outside the lock, so push() is held up only by a full queue.
 */
#include "VideoRecorder.h"

#include <algorithm>

#include <opencv2/core.hpp>

namespace {

// As many pictures of the size as kQueueBytes holds, and at least kMinQueueFrames.
std::size_t defaultCapacity(cv::Size size) {
    // Examples: at 1280x720 a picture is 2764800 bytes, so 128 MiB holds 48 of them. At 7680x4320
    // it holds 1, raised to 4. Using max(1, area) avoids dividing by zero for an empty size.
    const std::size_t pictureBytes = static_cast<std::size_t>(std::max(1, size.area())) * 3u;
    return std::max(VideoRecorder::kMinQueueFrames, VideoRecorder::kQueueBytes / pictureBytes);
}

}  // namespace

VideoRecorder::VideoRecorder(std::unique_ptr<FrameWriter> writer, cv::Size size,
                             std::size_t capacity)
    : writer_(std::move(writer)),
      size_(size),
      capacity_(capacity > 0 ? capacity : defaultCapacity(size)) {
    // The thread starts only after every member is built. It reads failureNotice_ only after a
    // failed write, which cannot happen before the first push.
    thread_ = std::thread(&VideoRecorder::run, this);
}

VideoRecorder::~VideoRecorder() {
    finish();
}

bool VideoRecorder::push(cv::Mat bottomUp) {
    std::unique_lock<std::mutex> lock(mutex_);
    // failed_ and closing_ also end the wait, so push() cannot block forever once the recording
    // has stopped.
    changed_.wait(lock, [&] { return queue_.size() < capacity_ || failed_ || closing_; });
    // A picture of the wrong size or type is refused without failing the recording.
    if (failed_ || closing_ || bottomUp.size() != size_ || bottomUp.type() != CV_8UC3)
        return false;
    queue_.push_back(std::move(bottomUp));
    ++pushed_;
    changed_.notify_all();
    return true;
}

void VideoRecorder::run() {
    cv::Mat topDown;
    for (;;) {
        cv::Mat picture;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            // With closing_ set the loop still drains the queue, and it stops only when the queue
            // is empty.
            changed_.wait(lock, [&] { return !queue_.empty() || closing_; });
            if (queue_.empty())
                break;
            picture = std::move(queue_.front());
            queue_.pop_front();
            changed_.notify_all();
        }
        // Flip code 0 mirrors around the horizontal axis, turning bottom-up into top-down; topDown
        // is reused from frame to frame.
        cv::flip(picture, topDown, 0);
        if (writer_->write(topDown)) {
            std::lock_guard<std::mutex> lock(mutex_);
            ++written_;
            continue;
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            failed_ = true;
            problem_ = writer_->problem();
            // Clearing the queue and notifying wakes any waiting push(), which then returns false.
            queue_.clear();
            changed_.notify_all();
        }
        // The notice runs without the lock held, so it may call failed() or problem().
        if (failureNotice_)
            failureNotice_();
        break;
    }
    writer_->close();
    // The file takes its name only now; that too can fail (the disk filled at the end).
    if (!writer_->complete()) {
        std::lock_guard<std::mutex> lock(mutex_);
        // An earlier write failure's problem is kept over the closing one.
        if (!failed_) {
            failed_ = true;
            problem_ = writer_->problem();
        }
    }
}

bool VideoRecorder::finish() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closing_ = true;
        changed_.notify_all();
    }
    if (thread_.joinable())
        thread_.join();
    std::lock_guard<std::mutex> lock(mutex_);
    // After a failure the dropped pictures leave written_ below pushed_. A second call finds the
    // thread already joined and returns the same result.
    return !failed_ && written_ == pushed_;
}

bool VideoRecorder::failed() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return failed_;
}

std::string VideoRecorder::problem() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return problem_;
}

int VideoRecorder::framesPushed() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return pushed_;
}

int VideoRecorder::framesWritten() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return written_;
}
