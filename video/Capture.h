// The viewer's single source of video frames: one library capture (file or camera) plus the
// playback state, percent and frame positioning that the playback panel needs.
//
// Frames are delivered bottom-up: row 0 of the image returned by currentFrame() is the bottom
// row of the picture, which is what the background drawing and the camera placement expect.
// The library decodes top-down, so each grabbed frame is turned once, into a buffer that the
// Capture reuses; repeated calls between two grabs return the same image without work.
//
// Positions are derived from the frame index and the frame count, because the library's
// relative-position property is unreliable: positionPercent() = trunc(100 * index / count).
// Where the count is unknown (a camera) the percent is 0 and percent seeks do nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <opencv2/core/mat.hpp>

namespace cv {
class VideoCapture;
}

enum PlayState : std::int32_t { Playing = 0, Paused = 1, Stopped = 2 };

class Capture;
using CapturePtr = std::shared_ptr<Capture>;

class Capture {
  public:
    // Shared handle to the library capture; its deleter releases the capture.
    using Handle = std::shared_ptr<cv::VideoCapture>;

    // Never empty; isOpened() tells whether the file or camera could be opened.
    static CapturePtr fromFile(const std::string& path);
    static CapturePtr fromCamera();
    // Wraps an existing handle (null allowed): the source starts Stopped at its first frame.
    static CapturePtr fromHandle(Handle handle);

    explicit Capture(Handle handle);

    bool isOpened() const;
    int width() const;
    int height() const;
    double fps() const;
    int frameCount() const;  // 0 when unknown
    int positionPercent() const;
    int framePosition() const;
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

    void seekPercent(int percent);
    void seekFrame(int n);
    void stepBack();
    void stepForward();

    // Grabs the next frame while Playing; in every state makes the current frame ready.
    void advance();

    // Grabs so far (advances, seeks and steps): while it is unchanged, currentFrame() shows the
    // same picture, so whatever was worked out from it still holds.
    std::uint64_t grabCount() const { return grabs_; }
    // Jumps so far (seeks, steps, stop): while it is unchanged, each grab is the frame that
    // follows the last one, so what was carried from frame to frame (a followed board, a
    // smoothed camera) may carry on.
    std::uint64_t jumpCount() const { return jumps_; }

  private:
    void grab();

    Handle cvCap_;
    PlayState state_ = Stopped;
    cv::Mat decoded_;  // the library's top-down frame, reused between grabs
    cv::Mat frame_;    // the same frame bottom-up, reused between grabs
    bool grabbed_ = false;
    bool converted_ = false;
    bool frameValid_ = false;
    std::uint64_t grabs_ = 0;
    std::uint64_t jumps_ = 0;
};
