#include "SimpleFramePipeline.h"

#include <GL/gl.h>

#include <cstring>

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
    modelSeconds_ += sincePreviousFrame / 1000.0;
    animationTimer_.start(0);

    noteSourceAndJumps(capture);
    if (stageTimes_) {
        stageMark_ = clock_->nowMicroseconds();
    }

    const bool repeatedGrab = capture && searched_.valid && searched_.grab == capture->grabCount();
    if (!repeatedGrab) {
        const cv::Mat* frame = capture ? capture->currentFrame() : nullptr;
        // The gray image is made as the search reads it (GrayFrame.h), into grayImage_, kept
        // for the next frame.
        grayFrame_ = frame ? GrayFrame(*frame, grayImage_) : GrayFrame();
        grayGrab_ = frame ? capture->grabCount() : 0;
        graySource_ = capture;
        markStage(&FrameStageTimes::gray, false);
        searched_.valid = frame != nullptr;
        searched_.corners = CornerResult();
        if (frame) {
            searched_.grab = capture->grabCount();
            searched_.corners = trackChessboard(grayFrame_);
            countFramesWithoutBoard(searched_.corners.found != 0);
            if (steadyOverlay_ && searched_.corners.found) {
                lens_.offer(searched_.corners, board_, frame->size());
            }
        }
    }
    const CornerResult& corners = searched_.corners;
    if (const cv::Mat* frame = capture ? capture->currentFrame() : nullptr) {
        lensUse_.update(lens_, steadyOverlay_, frame->size(), placement_.steady, boardSearch_);
    }

    drawBackground(capture);
    markStage(&FrameStageTimes::background, true);

    // The camera of a grab already placed is still loaded: placing it again would feed the
    // steady camera the same frame twice.
    if (!repeatedGrab || placedSteady_ != steadyOverlay_) {
        placeCamera(capture, corners);
        placedSteady_ = steadyOverlay_;
    }
    markStage(&FrameStageTimes::placement, true);

    // The stencil is never used; cleared with the depth, a packed depth-stencil buffer is
    // cleared whole instead of around each pixel's stencil (up to twice as fast at 1080p under
    // llvmpipe), and a framebuffer without stencil ignores the bit.
    glClear(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);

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
        stageTimes_->found = corners.found;
        stageTimes_->frame = (clock_->nowMicroseconds() - frameStart) / 1000.0;
    }
}

bool SimpleFramePipeline::setBoard(const BoardGeometry& board) {
    if (!validBoard(board)) {
        return false;
    }
    board_ = board;
    // The stages follow the board in force until the next frame.
    boardChanged_ = board != placement_.board;
    return true;
}

void SimpleFramePipeline::noteSourceAndJumps(const CapturePtr& capture) {
    const std::uint64_t jumps = capture ? capture->jumpCount() : 0;
    if (boardChanged_) {
        boardChanged_ = false;
        boardSearch_.setBoard(board_);
        placement_.board = board_;
        placement_.steady.reset();
        placement_.lastFocal = 0.0;
        lensUse_.forget();
        searched_.valid = false;
    }
    if (source_.lock() != capture) {
        source_ = capture;
        sourceJumps_ = jumps;
        boardSearch_.reset();
        placement_.steady.reset();
        placement_.lastFocal = 0.0;
        lens_.reset();
        lensUse_.forget();
        searched_.valid = false;
        framesWithoutBoard_ = kLostBoardGraceFrames + 1;
    } else if (jumps != sourceJumps_) {
        sourceJumps_ = jumps;
        boardSearch_.reset();
        placement_.steady.jump();
        framesWithoutBoard_ = kLostBoardGraceFrames + 1;
    }
}

void SimpleFramePipeline::countFramesWithoutBoard(bool found) {
    // A new source or a jump has set the count past the grace: the last pose belongs to
    // another moment, and a frame without the board hides the content at once.
    if (found) {
        framesWithoutBoard_ = 0;
    } else if (framesWithoutBoard_ <= kLostBoardGraceFrames) {
        ++framesWithoutBoard_;
    }
}

TrackingState SimpleFramePipeline::trackingState() const {
    if (!searched_.valid)
        return TrackingState::NoFrame;
    if (!searched_.corners.found)
        return TrackingState::Lost;
    return steadyOverlay_ && !placement_.steady.settled() ? TrackingState::Settling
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

CornerResult SimpleFramePipeline::trackChessboard(GrayFrame& frame) {
    const CornerResult corners = boardSearch_.find(frame);
    markStage(&FrameStageTimes::search, false);
    return corners;
}

const cv::Mat* SimpleFramePipeline::grayImage() const {
    if (!grayImage_) {
        return nullptr;
    }
    if (!grayFrame_.isWhole()) {
        // The rest of the gray image is made from the frame it was begun from, while the
        // capture still shows that frame.
        const CapturePtr capture = graySource_.lock();
        if (!capture || capture->grabCount() != grayGrab_ || grayFrame_.empty()) {
            return nullptr;
        }
        grayFrame_.whole();
    }
    return grayImage_.get();
}

void SimpleFramePipeline::drawBackground(CapturePtr capture) {
    if (!capture)
        return;
    const cv::Mat* frame = capture->currentFrame();
    if (!frame)
        return;
    // Through the lens: the picture as the lens's ideal camera takes it, which the overlay's
    // camera is.
    const bool throughLens = lensUse_.inUse() && frame->size() == lens_.picture();
    if (pictureByTexture_ && drawBackgroundTexture(capture, *frame, throughLens))
        return;
    if (throughLens) {
        undistortion_.prepare(lens_.model(), frame->size());
        drawVideoBackground(undistortion_.apply(*frame));
    } else {
        drawVideoBackground(*frame);
    }
}

bool SimpleFramePipeline::drawBackgroundTexture(const CapturePtr& capture, const cv::Mat& frame,
                                                bool throughLens) {
    // What the texture is to hold: the frame, or its remap through the lens. The same grab of
    // the same source is the same picture (Capture::grabCount).
    const bool remapped = throughLens && !lensByGrid_;
    const bool held =
        backgroundTexture_.holdsPicture() && uploadedSource_.lock() == capture &&
        uploadedGrab_ == capture->grabCount() && uploadedRemapped_ == remapped &&
        (!remapped || std::memcmp(&uploadedLens_, &lens_.model(), sizeof uploadedLens_) == 0);
    if (!held) {
        uploadedSource_.reset();
        if (remapped)
            undistortion_.prepare(lens_.model(), frame.size());
        if (!backgroundTexture_.upload(remapped ? undistortion_.apply(frame) : frame))
            return false;
        uploadedSource_ = capture;
        uploadedGrab_ = capture->grabCount();
        uploadedRemapped_ = remapped;
        uploadedLens_ = lens_.model();
    }
    return throughLens && lensByGrid_ ? backgroundTexture_.drawThroughLens(lens_.model())
                                      : backgroundTexture_.draw();
}

void SimpleFramePipeline::placeCamera(CapturePtr capture, const CornerResult& corners) {
    const cv::Mat* frame = capture ? capture->currentFrame() : nullptr;
    if (!frame) {
        return;
    }
    if (!lensUse_.inUse() || !corners.found) {
        ::placeCamera(placement_, frame->cols, frame->rows, corners, steadyOverlay_);
        return;
    }
    ::placeCamera(placement_, frame->cols, frame->rows,
                  idealCorners(lens_.model(), frame->size(), corners), steadyOverlay_);
}

void SimpleFramePipeline::drawOccluder() {
    ::drawOccluder();
}

void SimpleFramePipeline::drawScene() {
    double placement[16];
    if (modelDrawing_.model() &&
        placementMatrix(modelDrawing_.bounds(), modelPlacement_, board_, placement))
        modelDrawing_.draw(placement, modelSeconds_);
    glPushMatrix();
    translateToSceneOrigin();
    drawAxes();
    if (teapotShown_)
        drawTeapot(overlayCache_);
    if (characterShown_)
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
    ::drawText(averageFrameTime_, framesPerSecond_, overlayCache_);
}
