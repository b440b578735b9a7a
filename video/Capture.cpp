#include "Capture.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "StillImage.h"

namespace {

Capture::Handle wrap(cv::VideoCapture* capture) {
    if (!capture->isOpened()) {
        delete capture;
        return nullptr;
    }
    return Capture::Handle(capture, [](cv::VideoCapture* c) {
        c->release();
        delete c;
    });
}

// What lies at the path, as far as opening it as a video file goes.
OpenProblem pathProblem(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return OpenProblem::NotFound;
    return S_ISREG(info.st_mode) ? OpenProblem::NoProblem : OpenProblem::NotAFile;
}

int truncated(double value) {
    // After a failed seek the library reports positions like 2.5e15; such a figure is kept
    // within a range where adding to it cannot overflow.
    constexpr double kLimit = 1 << 30;
    if (!std::isfinite(value))
        return 0;
    return static_cast<int>(std::clamp(value, -kLimit, kLimit));
}

}  // namespace

CapturePtr Capture::fromFile(const std::string& path) {
    Handle handle;
    // Only real files, and only through demuxers that take the path as a file name: the
    // library's automatic choice would also read the name as an image-sequence pattern or as a
    // streaming pipeline description.
    const OpenProblem problem = pathProblem(path);
    // A still image is a file of one frame; the demuxers would lose its picture after showing
    // it once.
    if (problem == OpenProblem::NoProblem && StillImage::looksLikeImage(path)) {
        auto* still = new StillImage(path);
        if (still->isOpened())
            handle = Handle(still);
        else
            delete still;
    }
    if (problem == OpenProblem::NoProblem && !handle) {
        for (int api : {cv::CAP_FFMPEG, cv::CAP_OPENCV_MJPEG}) {
            handle = wrap(new cv::VideoCapture(path, api));
            if (handle)
                break;
        }
    }
    CapturePtr capture = fromHandle(handle);
    if (problem != OpenProblem::NoProblem)
        capture->problem_ = problem;
    // A still image is read by no backend of the library's, and naming one throws.
    bool ffmpeg = false;
    try {
        ffmpeg = handle && handle->getBackendName() == "FFMPEG";
    } catch (const cv::Exception&) {
    }
    if (ffmpeg) {
        capture->sizeChange_ = findPictureSizeChange(path);
        capture->endBeforeSizeChange(path);
    }
    return capture;
}

CapturePtr Capture::fromCamera(int index, cv::Size size) {
    auto* camera = new cv::VideoCapture(index, cv::CAP_ANY);
    if (camera->isOpened() && !size.empty()) {
        camera->set(cv::CAP_PROP_FRAME_WIDTH, size.width);
        camera->set(cv::CAP_PROP_FRAME_HEIGHT, size.height);
    }
    return fromHandle(wrap(camera));
}

CapturePtr Capture::fromHandle(Handle handle) {
    return std::make_shared<Capture>(std::move(handle));
}

Capture::Capture(Handle handle) : cvCap_(std::move(handle)) {
    stop();
    if (!cvCap_)
        problem_ = OpenProblem::NoVideoStream;
    else if (currentFrame() == nullptr)
        problem_ = OpenProblem::FirstFrameDoesNotDecode;
}

bool Capture::isOpened() const {
    return cvCap_ != nullptr;
}

int Capture::width() const {
    return cvCap_ ? truncated(cvCap_->get(cv::CAP_PROP_FRAME_WIDTH)) : 0;
}

int Capture::height() const {
    return cvCap_ ? truncated(cvCap_->get(cv::CAP_PROP_FRAME_HEIGHT)) : 0;
}

double Capture::fps() const {
    return cvCap_ ? cvCap_->get(cv::CAP_PROP_FPS) : 0.0;
}

int Capture::frameCount() const {
    if (!cvCap_)
        return 0;
    // The probe counted the frames of the first size; the library's count, worked out from
    // the duration, may hold those of the new size or be wrong altogether.
    if (sizeChange_.found())
        return sizeChange_.frame;
    const int count = truncated(cvCap_->get(cv::CAP_PROP_FRAME_COUNT));
    return count > 0 ? count : 0;
}

int Capture::framePosition() const {
    return cvCap_ ? truncated(cvCap_->get(cv::CAP_PROP_POS_FRAMES)) : 0;
}

int Capture::frameIndex() const {
    return framePosition() + uncounted_ - 1;
}

bool Capture::atLastFrame() const {
    const int count = frameCount();
    return count > 0 && frameIndex() >= count - 1;
}

int Capture::positionPercent() const {
    const int count = frameCount();
    if (count <= 1)
        return 0;
    const long percent = std::lround(100.0 * frameIndex() / (count - 1));
    return static_cast<int>(std::clamp(percent, 0L, 100L));
}

const cv::Mat* Capture::currentFrame() {
    return frameValid_ ? &frame_ : nullptr;
}

bool Capture::decode() {
    frameValid_ = false;
    try {
        // The library throws on some frames whose size differs from the stream's.
        if (!cvCap_->retrieve(decoded_) || decoded_.empty() || decoded_.depth() != CV_8U)
            return false;
    } catch (const cv::Exception&) {
        return false;
    }
    if (decoded_.channels() == 3) {
        cv::flip(decoded_, frame_, 0);
        frameValid_ = true;
    } else if (decoded_.channels() == 1 || decoded_.channels() == 4) {
        cv::cvtColor(decoded_, decoded_,
                     decoded_.channels() == 1 ? cv::COLOR_GRAY2BGR : cv::COLOR_BGRA2BGR);
        cv::flip(decoded_, frame_, 0);
        frameValid_ = true;
    }
    return frameValid_;
}

bool Capture::pastSizeChange() const {
    return sizeChange_.found() && frameIndex() >= sizeChange_.frame;
}

void Capture::endBeforeSizeChange(const std::string& path) {
    if (!sizeChange_.found() || sizeChange_.byte <= 0)
        return;
    // The library reads the file through its own view of part of a file. The path goes in as
    // a "file:" address so that no part of it is read as another kind of address.
    std::error_code error;
    const std::string absolute = std::filesystem::absolute(path, error).string();
    if (error)
        return;
    const std::string part =
        "subfile,,start,0,end," + std::to_string(sizeChange_.byte) + ",,:file:" + absolute;
    Handle shorter = wrap(new cv::VideoCapture(part, cv::CAP_FFMPEG));
    if (!shorter)
        return;
    Handle whole = std::move(cvCap_);
    cvCap_ = std::move(shorter);
    stop();
    // A container that cannot be read cut short (its index at the end) keeps the whole file,
    // ended by the frame count alone.
    if (currentFrame() == nullptr) {
        cvCap_ = std::move(whole);
        stop();
    }
}

void Capture::togglePlay() {
    state_ = state_ == Playing ? Paused : Playing;
}

void Capture::stop() {
    state_ = Stopped;
    seekFrame(0);
}

void Capture::grab() {
    ++grabs_;
    frameValid_ = false;
    if (!cvCap_)
        return;
    const int count = frameCount();
    for (int failures = 0; failures < kMaxSkippedRun; ++failures) {
        if (cvCap_->grab()) {
            if (decode() && pastSizeChange()) {
                // The end: a frame of the new size, kept from the library only by the count.
                frameValid_ = false;
                return;
            }
            if (frameValid_)
                return;
            // Read but not decoded: the library counted it.
            skipped_.insert(frameIndex());
            continue;
        }
        // The library's decoder drops a frame it cannot decode without counting it; before the
        // known end that is a frame lost, after it (or without a count) the end.
        const int next = frameIndex() + 1;
        if (count <= 0 || next >= count)
            return;
        skipped_.insert(next);
        ++uncounted_;
    }
}

void Capture::seekPercent(int percent) {
    const int count = frameCount();
    if (count <= 0)
        return;
    const int clamped = std::clamp(percent, 0, 100);
    seekFrame(static_cast<int>(std::lround(clamped / 100.0 * (count - 1))));
}

void Capture::seekFrame(int n) {
    if (!cvCap_)
        return;
    ++jumps_;
    // Some of the library's demuxers fail on a negative index (the Motion-JPEG reader crashes).
    const int target = std::max(n, 0);
    // The frame the library stands before (the first one, just after opening) is read, not
    // sought: in a transport stream the library's seek lands some frames away, or nowhere.
    if (target == frameIndex() + 1) {
        grab();
        return;
    }
    uncounted_ = 0;
    cvCap_->set(cv::CAP_PROP_POS_FRAMES, static_cast<double>(target));
    grab();
    // The library's seek reads forward from an earlier frame and stops at a frame it cannot
    // decode, short of the target, with that frame left out of its count: what it delivers is
    // the frame after it. The rest of the way is read here, frame by frame.
    const int count = frameCount();
    if (frameValid_ && count > 0 && target < count && frameIndex() < target) {
        skipped_.insert(frameIndex());
        ++uncounted_;
        while (frameValid_ && frameIndex() < target)
            grab();
    }
}

void Capture::stepBack() {
    const int shown = frameIndex();
    // A frame that does not decode is passed over backwards too: the seek would land on the
    // frame after it, the one shown.
    for (int target = shown - 1; target >= 0 && target >= shown - kMaxSkippedRun; --target) {
        seekFrame(target);
        if (frameIndex() < shown && currentFrame() != nullptr)
            return;
    }
}

void Capture::stepForward() {
    if (!cvCap_ || atLastFrame())
        return;
    // The library already stands before the next frame: playing on reaches it exactly.
    grab();
}

void Capture::advance() {
    if (state_ == Playing)
        grab();
}
