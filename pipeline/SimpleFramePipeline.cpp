#include "SimpleFramePipeline.h"

#include <GL/gl.h>

#include "Background.h"

SimpleFramePipeline::SimpleFramePipeline(const Clock& clock)
    : processTimer_(clock), animationTimer_(clock), clock_(&clock) {}

SimpleFramePipeline::~SimpleFramePipeline() = default;

void SimpleFramePipeline::initialize() {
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
    std::int64_t frameStart = 0;
    if (stageTimes_) {
        *stageTimes_ = FrameStageTimes();
        frameStart = clock_->nowMicroseconds();
    }
    bookkeepProcessingTime();

    const long sincePreviousFrame = animationTimer_.time();
    model_.update(static_cast<float>(sincePreviousFrame) / 1000.0f);
    animationTimer_.start(0);

    // The search follows one source; another one starts it afresh.
    const bool newSource = searchSource_.lock() != capture;
    if (newSource) {
        boardSearch_.reset();
        searchSource_ = capture;
        searched_.valid = false;
    }
    if (stageTimes_) {
        stageMark_ = clock_->nowMicroseconds();
    }

    CornerList patternPoints = emptyCornerList();
    int numPointsFound = 0;
    int found = 0;
    if (capture && searched_.valid && searched_.grab == capture->grabCount()) {
        // The same picture as at the last paint: the same gray image and corners.
        patternPoints = searched_.corners;
        numPointsFound = searched_.count;
        found = searched_.found;
    } else {
        // This handle on the gray image goes when this call returns; grayImage_ keeps the
        // image for the next frame. The corner list is made afresh per frame.
        ImagePtr preProcessedImagePtr = preProcessImage(capture);
        markStage(&FrameStageTimes::gray, false);
        if (preProcessedImagePtr) {
            found = trackChessboard(*preProcessedImagePtr, patternPoints, numPointsFound);
            countFramesWithoutBoard(*capture, newSource, found);
            searched_.valid = true;
            searched_.grab = capture->grabCount();
            searched_.corners = patternPoints;
            searched_.count = numPointsFound;
            searched_.found = found;
        } else {
            searched_.valid = false;
        }
    }

    drawBackground(capture);
    markStage(&FrameStageTimes::background, true);

    placeCamera(capture, patternPoints, numPointsFound, found);
    markStage(&FrameStageTimes::placement, true);

    glClear(GL_DEPTH_BUFFER_BIT);

    contentShown_ = !hideWhenBoardLost_ || framesWithoutBoard_ <= kLostBoardGraceFrames;
    if (contentShown_) {
        drawOccluder();
        drawScene();
    } else {
        drawText();
    }
    markStage(&FrameStageTimes::overlay, true);

    pauseProcessingTime();
    if (stageTimes_) {
        stageTimes_->found = found;
        stageTimes_->frame = (clock_->nowMicroseconds() - frameStart) / 1000.0;
    }
}

void SimpleFramePipeline::countFramesWithoutBoard(const Capture& capture, bool newSource,
                                                  int found) {
    const bool jumped = newSource || capture.jumpCount() != lastJump_;
    lastJump_ = capture.jumpCount();
    if (found) {
        framesWithoutBoard_ = 0;
    } else if (jumped) {
        framesWithoutBoard_ = kLostBoardGraceFrames + 1;
    } else if (framesWithoutBoard_ <= kLostBoardGraceFrames) {
        ++framesWithoutBoard_;
    }
}

TrackingState SimpleFramePipeline::trackingState() const {
    if (!searched_.valid)
        return TrackingState::NoFrame;
    if (!searched_.found)
        return TrackingState::Lost;
    return steadyOverlay_ && !placement_.steady.settled ? TrackingState::Settling
                                                        : TrackingState::Found;
}

void SimpleFramePipeline::markStage(double FrameStageTimes::*stage, bool finishGl) {
    if (!stageTimes_)
        return;
    if (finishGl)
        glFinish();
    const std::int64_t now = clock_->nowMicroseconds();
    stageTimes_->*stage = (now - stageMark_) / 1000.0;
    stageMark_ = now;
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

ImagePtr SimpleFramePipeline::preProcessImage(CapturePtr capture) {
    if (!capture || !capture->currentFrame())
        return nullptr;
    return ::preProcessImage(*capture->currentFrame(), grayImage_);
}

int SimpleFramePipeline::trackChessboard(const cv::Mat& image, CornerList& patternPoints,
                                         int& numPointsFound) {
    // trackChessboard's two steps, with the search kept from frame to frame.
    const int found = boardSearch_.find(image, patternPoints, numPointsFound);
    markStage(&FrameStageTimes::search, false);
    refineCorners(image, patternPoints, numPointsFound);
    markStage(&FrameStageTimes::refinement, false);
    return found;
}

void SimpleFramePipeline::drawBackground(CapturePtr capture) {
    if (!capture)
        return;
    const cv::Mat* frame = capture->currentFrame();
    if (frame)
        drawVideoBackground(*frame);
}

void SimpleFramePipeline::placeCamera(CapturePtr capture, const CornerList& patternPoints,
                                      int numPointsFound, int found) {
    if (!capture)
        return;
    if (steadySource_.lock() != capture) {
        placement_.steady.reset();
        steadySource_ = capture;
    }
    ::placeCamera(placement_, capture->width(), capture->height(), patternPoints, numPointsFound,
                  found, estimateFocalLength_, steadyOverlay_);
}

void SimpleFramePipeline::drawOccluder() {
    ::drawOccluder();
}

void SimpleFramePipeline::drawScene() {
    glPushMatrix();
    translateToSceneOrigin();
    drawAxes();
    drawTeapot();
    drawCharacter(model_);
    drawText();
    glPopMatrix();
}

void SimpleFramePipeline::drawAxes() {
    SceneSwitches switches;
    switches.drawAxis = drawAxis_;
    switches.occlusionWireframe = occlusionWireframe_;
    ::drawAxes(switches);
}

void SimpleFramePipeline::drawText() {
    ::drawText(averageFrameTime_, framesPerSecond_);
}
