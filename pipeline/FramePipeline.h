// What the GL canvas asks of a frame pipeline: a one-time set-up on its first paint, and one
// call per paint that has a frame to show. Both run with the canvas's GL context current; the
// canvas swaps the buffers afterwards. The canvas owns its pipeline through a FramePipeline
// pointer, so the destructor is virtual.
#pragma once

#include "Capture.h"

class FramePipeline {
  public:
    virtual ~FramePipeline() = default;

    // Draws one complete picture of the capture's current frame into the back buffer. Called
    // only after initialize(), and only when the capture is open and has a current frame.
    virtual void processFrame(CapturePtr capture) = 0;

    // Once, before the first processFrame.
    virtual void initialize() = 0;
};
