// Recording the augmented view: pictures handed over on the GUI thread are written to a
// FrameWriter by a thread of their own, in the order they came, each exactly once.
//
// push() takes a bottom-up picture (as GL reads it back) that the recorder owns from then on;
// the writing thread turns it top-down and writes it. The queue between the two holds at most
// a fixed number of pictures: when the writer falls behind, push() waits for room rather than
// drop a picture, so playback slows down instead of the recording losing frames.
//
// A write that fails ends the recording: the pictures still queued are dropped, every later
// push() returns false, and the failure notice (if set) is called once, on the writing thread.
// finish() writes what is queued, ends the file (also after a failure, so that what was written
// stays playable) and joins the thread; the destructor finishes too. A file that cannot take its
// place at the end (FrameWriter::complete()) counts as a failure too.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <opencv2/core/mat.hpp>

#include "VideoFileWriter.h"

class VideoRecorder {
  public:
    // The queue holds this many bytes of pictures, and at least kMinQueueFrames pictures.
    static constexpr std::size_t kQueueBytes = 128u << 20;
    static constexpr std::size_t kMinQueueFrames = 4;

    // Pictures of the given size; the writer must be open. The queue holds `capacity` pictures
    // (0: as many as kQueueBytes allows, at least kMinQueueFrames).
    VideoRecorder(std::unique_ptr<FrameWriter> writer, cv::Size size, std::size_t capacity = 0);
    ~VideoRecorder();
    VideoRecorder(const VideoRecorder&) = delete;
    VideoRecorder& operator=(const VideoRecorder&) = delete;

    // Called once, on the writing thread, when a write fails. Set before the first push.
    void setFailureNotice(std::function<void()> notice) { failureNotice_ = std::move(notice); }

    // Queues a bottom-up 8-bit BGR picture of the recorder's size, waiting while the queue is
    // full. False, and the picture is not taken, once the recording has failed or finished.
    bool push(cv::Mat bottomUp);
    // Writes everything queued, ends the file and stops the thread. True when every picture
    // pushed was written. Later calls return the same.
    bool finish();

    cv::Size size() const { return size_; }
    bool failed() const;
    // Why the recording failed (the writer's problem); empty while it has not.
    std::string problem() const;
    int framesPushed() const;
    int framesWritten() const;
    std::size_t capacity() const { return capacity_; }

  private:
    void run();

    std::unique_ptr<FrameWriter> writer_;
    const cv::Size size_;
    const std::size_t capacity_;
    std::function<void()> failureNotice_;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<cv::Mat> queue_;
    bool closing_ = false;
    bool failed_ = false;
    std::string problem_;
    int pushed_ = 0;
    int written_ = 0;
    std::thread thread_;
};
