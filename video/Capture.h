// The viewer's single source of video frames: one library capture (file or camera) plus the
// playback state, percent and frame positioning that the playback panel needs.
//
// Frames are delivered bottom-up: row 0 of the image returned by currentFrame() is the bottom
// row of the picture, which is what the background drawing and the camera placement expect.
// The library decodes top-down, so each grabbed frame is turned once, into a buffer that the
// Capture reuses; repeated calls between two grabs return the same image without work.
//
// The library reports as its frame position the index of the NEXT frame a grab delivers; the
// frame shown is the one before it (frameIndex()). Stepping forward grabs that next frame,
// stepping back seeks to the one before the frame shown, so each moves by exactly one frame.
//
// A frame that does not decode is skipped, not taken for the end: the grab goes on to the next
// frame (noting the index of the one skipped) until one decodes, the frame count is reached, or
// kMaxSkippedRun frames in a row have failed (a file cut short ends there). The library's
// decoder does not count a frame it could not decode; the Capture does, so that frame indices
// stay those of the file.
//
// A file whose picture size changes part-way ends, for the Capture, at the last frame of its
// first size: the library would deliver the later frames at the first size, made partly of the
// new picture and partly of the last frame before the change, and would spoil the last frames
// before it in the same way. So the library is given the file only up to the change, where the
// container allows it; the frame count is that of the first size, a grab past it gives no
// picture, and sizeChange() says where and to what the size changes.
//
// Percent positions are derived from the frame index and the frame count, because the library's
// relative-position property is unreliable: 0 % is the first frame and 100 % the last, so that
// a slider at either end shows that end. Where the count is unknown (a camera) the percent is 0
// and percent seeks do nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "SizeChange.h"

#include <opencv2/core/mat.hpp>
#include <opencv2/core/types.hpp>

namespace cv {
class VideoCapture;
}

enum PlayState : std::int32_t { Playing = 0, Paused = 1, Stopped = 2 };

// Why opening a file gave no source, or a source without a picture.
enum class OpenProblem {
    NoProblem,               // opened, with its first picture
    NotFound,                // nothing at the path
    NotAFile,                // a folder, a device or the like
    NoVideoStream,           // the library finds no video it can read in the file
    FirstFrameDoesNotDecode  // opened, but its first frame gives no picture
};

class Capture;
using CapturePtr = std::shared_ptr<Capture>;

class Capture {
  public:
    // Undecodable frames in a row after which a grab gives up (the stream is taken to end).
    static constexpr int kMaxSkippedRun = 25;

    // Shared handle to the library capture; its deleter releases the capture.
    using Handle = std::shared_ptr<cv::VideoCapture>;

    // Never empty; isOpened() tells whether the file or camera could be opened. A still image
    // (StillImage.h) opens as a file of one frame.
    static CapturePtr fromFile(const std::string& path);
    // The camera with the given index (0: the first one the library finds), asked for pictures
    // of the given size before its first frame (empty: whatever the driver chooses). A camera
    // that cannot deliver that size delivers the size nearest to it that it can.
    static CapturePtr fromCamera(int index = 0, cv::Size size = cv::Size());
    // Wraps an existing handle (null allowed): the source starts Stopped at its first frame.
    static CapturePtr fromHandle(Handle handle);

    explicit Capture(Handle handle);

    bool isOpened() const;
    // NoProblem when the source opened and showed its first picture.
    OpenProblem openProblem() const { return problem_; }
    int width() const;
    int height() const;
    double fps() const;
    // 0 when unknown; for a file whose picture size changes, the frames of the first size.
    int frameCount() const;
    int positionPercent() const;
    // The library's position: the index of the next frame a grab delivers.
    int framePosition() const;
    // The index of the frame shown (the last one grabbed): framePosition() - 1.
    int frameIndex() const;
    // True when the frame shown is the last one of a file whose length is known.
    bool atLastFrame() const;
    bool isPlaying() const { return state_ == Playing; }
    PlayState state() const { return state_; }

    // The current frame, 8-bit BGR, bottom-up, continuous rows; null when the library holds
    // no frame (nothing opened, a failed grab, past the end). Owned by the Capture and valid
    // until the next grab or until the Capture goes.
    const cv::Mat* currentFrame();

    void play() { state_ = Playing; }
    void pause() { state_ = Paused; }
    void togglePlay();
    void stop();

    // Positioning. A seek grabs the frame asked for (a negative index asks for the first);
    // past the end of a file there is no picture.
    void seekPercent(int percent);
    void seekFrame(int n);
    // The frame before the one shown; nothing at the first frame.
    void stepBack();
    // The frame after the one shown, grabbed as playing would; nothing at the last frame.
    void stepForward();

    // Grabs the next frame while Playing; in every state makes the current frame ready.
    void advance();

    // The frames skipped so far because they did not decode, each counted once however often
    // playback passed it.
    int skippedFrames() const { return static_cast<int>(skipped_.size()); }
    // Their indices, in order.
    std::vector<int> skippedFrameIndices() const { return {skipped_.begin(), skipped_.end()}; }

    // Where the file's picture size changes; not found() when it does not (or for a camera).
    const PictureSizeChange& sizeChange() const { return sizeChange_; }

    // Grabs so far (advances, seeks and steps): while it is unchanged, currentFrame() shows the
    // same picture, so whatever was worked out from it still holds.
    std::uint64_t grabCount() const { return grabs_; }
    // Jumps so far (seeks, step back, stop): while it is unchanged, each grab is the frame that
    // follows the last one, so what was carried from frame to frame (a followed board, a
    // smoothed camera) may carry on. A step forward is no jump: it grabs the next frame.
    std::uint64_t jumpCount() const { return jumps_; }

  private:
    void grab();
    // Decodes the frame grabbed last into frame_; false when it gives no picture.
    bool decode();
    // True when the frame decoded last is not one of the first picture size.
    bool pastSizeChange() const;
    // Where the file's picture size changes, has the library read the file only up to there.
    void endBeforeSizeChange(const std::string& path);

    Handle cvCap_;
    PictureSizeChange sizeChange_;
    OpenProblem problem_ = OpenProblem::NoProblem;
    PlayState state_ = Stopped;
    cv::Mat decoded_;  // the library's top-down frame, reused between grabs
    cv::Mat frame_;    // the same frame bottom-up, reused between grabs
    bool frameValid_ = false;
    // Frames the library's count left out since the last seek (undecodable ones it dropped).
    int uncounted_ = 0;
    std::set<int> skipped_;
    std::uint64_t grabs_ = 0;
    std::uint64_t jumps_ = 0;
};
