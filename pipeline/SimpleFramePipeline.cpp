#include "SimpleFramePipeline.h"

#include <GL/gl.h>

#include "Background.h"

SimpleFramePipeline::SimpleFramePipeline(const Clock& clock)
    : processTimer_(clock), animationTimer_(clock) {}

SimpleFramePipeline::~SimpleFramePipeline() = default;

void SimpleFramePipeline::initialize() {
    occlusionWireframe_ = false;
    drawAxis_ = false;
    // Frozen at 0 with one pause pending, which the first frame's bookkeeping resumes.
    processTimer_.start(0);
    processTimer_.pause();
    framesPerSecond_ = 0;
    frameCount_ = 0;
    averageFrameTime_ = 0;
    estimateFocalLength_ = true;
    // A character that fails to load is simply absent; the Model reports why itself.
    model_.load(kCharacterConfig);
    model_.setState(Idle, kIdleBlendDelay);
}

void SimpleFramePipeline::processFrame(CapturePtr capture) {
    bookkeepProcessingTime();

    const long sincePreviousFrame = animationTimer_.time();
    model_.update(static_cast<float>(sincePreviousFrame) / 1000.0f);
    animationTimer_.start(0);

    // Tracker: the gray image (preProcessImage) and the chessboard corners (trackChessboard)
    // go here, before the background.

    drawBackground(capture);

    // Camera placement (placeCamera) from the corners goes here; when the board is missing it
    // leaves the previous frame's matrices in force.

    glClear(GL_DEPTH_BUFFER_BIT);

    // Overlay: the occluder into the depth buffer (drawOccluder), then the scene (drawScene:
    // drawAxes, teapot, character, drawText) go here.

    pauseProcessingTime();
}

void SimpleFramePipeline::bookkeepProcessingTime() {
    const long t = processTimer_.time();
    if (t > kMeasuringPeriodMs && frameCount_ > 0) {
        averageFrameTime_ = static_cast<int>(t / frameCount_);
        framesPerSecond_ = frameCount_;
        frameCount_ = 0;
        processTimer_.start(0);
    } else {
        ++frameCount_;
        processTimer_.resume();
    }
}

void SimpleFramePipeline::pauseProcessingTime() {
    processTimer_.pause();
}

void SimpleFramePipeline::drawBackground(CapturePtr capture) {
    if (!capture)
        return;
    const cv::Mat* frame = capture->currentFrame();
    if (frame)
        drawVideoBackground(*frame);
}
