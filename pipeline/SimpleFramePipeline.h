// The viewer's frame pipeline: per paint it runs a fixed sequence of steps on the capture's
// current frame, and it keeps the character, the Scene switches and the processing-time
// figures shown on the text line.
//
// Order of the steps in processFrame:
//   1. processing-time bookkeeping (may publish the figures of a finished period);
//   2. the character's animation, and the model's, advanced by the time since the previous
//      frame;
//   3-5. gray image and corner search (Tracker.h, BoardSearch.h), giving one CornerResult; the
//      gray image is made where the search reads it (GrayFrame.h: only around a board it
//      follows), written into the one the previous frame used, so a video of one size makes
//      its gray image once (a new size, or a gray image someone else still holds, gets a new
//      one); a paint that shows the same grab as the last one (Capture::grabCount, e.g. a
//      paused video) takes that grab's corners and skips these steps;
//   6. the frame drawn as background, from a texture that a new grab is uploaded into once
//      (a repaint of the same grab uploads nothing);
//   7. camera placement from the corners (CameraPlacement.h): only a frame with the whole
//      board and a good calibration loads new matrices, any other keeps the last ones; a
//      repeated grab keeps the matrices its first paint loaded (unless Steady Overlay was
//      switched since);
//   8. depth buffer cleared;
//   9-10. occluder and scene (Overlay.h): the user's model where it is placed (ModelDrawing.h,
//      ModelPlacement.h), axes and occluder outline as switched, teapot and character (idle
//      state requested, then drawn) each unless switched off, text lines; with "Hide When Board Is Lost"
//      switched on, a board missing for longer than a short grace leaves out everything but
//      the text lines;
//   11. the processing watch paused.
//
// One frame geometry: every step takes the picture's size from the decoded frame, never from
// the size the capture reports, which may disagree with it.
//
// Sources and jumps. Two stages carry state from frame to frame: the corner search (the last
// board) and the steady camera (focal length, smoothing). Before step 3 the pipeline compares
// the capture with the last one: another source resets both (and forgets the last grab's
// corners); a jump within the source (Capture::jumpCount: a seek, a step back, stop) tells both
// that the next frame does not follow the last one.
//
// The board (BoardGeometry.h; the default 8 x 6 board, 2.5 units, until set) is searched for,
// placed and regularised by every stage alike. A new board takes effect at the next
// processFrame, which starts the search and the steady camera afresh, as for a new source, and
// searches the current grab again. The scene keeps its place relative to corner 0 in world
// units, whatever the board.
//
// The lens (Steady Overlay on only; off, every step is as without it). Each frame with the
// board is offered to the lens estimator (LensEstimator.h), which learns the lens from the
// source on a worker thread. Once its model has settled, or from the first frame when one is
// given (useLensModel), and while the frames have the size the model is for, the picture is
// drawn as the lens's ideal camera takes it (Undistortion.h), the corners are undistorted to that
// camera before the placement, the steady camera's focal length is fixed to the model's, and the
// search checks followed boards through the lens. Undistorting the picture keeps the overlay a
// plain GL pinhole camera, so the teapot, the character, the occluder and the axes need no
// change and stay exact at every pixel, at the price of one remap per grab; a picture
// distorted overlay would need every drawn vertex bent and long edges cut finer. A new source
// forgets what was learnt (a given model stays; a new board keeps the lens, which belongs to
// the camera); a dropped lens hands the focal length back to the steady camera to find again.
//
// Figures. processTimer_ runs only inside processFrame, so it measures processing time, not
// the time between paints. A measuring period ends at the first frame that finds more than
// 1000 ms accumulated (exactly 1000 does not end it) with frames counted: it publishes
// averageFrameTime = t / frameCount (ms, truncated) and framesPerSecond = frameCount, and
// restarts the watch at 0. Its own time belongs to the new period, its count does not. Both
// figures are 0 until the first period ends.
//
// Timing runs on a Clock (Clock.h); the default is the system's monotonic clock.
//
// Stage times. With a FrameStageTimes sink attached (setStageTimes), every processFrame writes
// into it how long each step took, for benchmarks. GL steps are then closed with glFinish, so
// that their times include the drawing itself; without a sink nothing of this runs.
#pragma once

#include <cstdint>
#include <memory>

#include "BackgroundTexture.h"
#include "BoardSearch.h"
#include "CameraPlacement.h"
#include "Capture.h"
#include "Clock.h"
#include "FramePipeline.h"
#include "GrayFrame.h"
#include "Image.h"
#include "LensEstimator.h"
#include "LensUse.h"
#include "Model.h"
#include "ModelDrawing.h"
#include "ModelPlacement.h"
#include "Overlay.h"
#include "OverlayCache.h"
#include "Tracker.h"
#include "Undistortion.h"

// What the corner search made of the frame shown last, for the status line.
enum class TrackingState {
    NoFrame,   // no frame of the current source processed yet
    Found,     // the whole board found
    Lost,      // the board not found
    Settling,  // found, and the steady overlay is still collecting views for its focal length
};

// Milliseconds spent in the steps of one processFrame, and its found flag.
struct FrameStageTimes {
    double gray = 0.0;        // step 3: the gray image readied (made as step 5 reads it)
    double search = 0.0;      // step 5: corner search, refinement and gray image included
    double background = 0.0;  // step 6
    double placement = 0.0;   // step 7: regularisation + calibration, matrices loaded
    double overlay = 0.0;     // steps 8-10: depth clear, occluder, scene, character, text
    double frame = 0.0;       // the whole processFrame
    int found = 0;
};

class SimpleFramePipeline : public FramePipeline {
  public:
    // Path of the character's configuration, relative to the working directory.
    static constexpr const char* kCharacterConfig = "./data/skeleton.cfg";
    // Blend delay of the idle state requested at set-up, in seconds.
    static constexpr float kIdleBlendDelay = 0.3f;
    // Length of a measuring period of the figures, in milliseconds of processing time.
    static constexpr long kMeasuringPeriodMs = 1000;
    // Frames in a row without the board that still show the content at the last pose, with
    // hideWhenBoardLost set: a board missed for a moment (motion blur, a hand passing) does not
    // make the scene flicker. After a jump in the video or a new source the last pose belongs
    // to another moment, and a frame without the board hides the content at once.
    static constexpr int kLostBoardGraceFrames = 5;

    // Makes no GL call: the canvas constructs its pipeline before it has a GL context.
    explicit SimpleFramePipeline(const Clock& clock = Clock::system());
    ~SimpleFramePipeline() override;
    SimpleFramePipeline(const SimpleFramePipeline&) = delete;
    SimpleFramePipeline& operator=(const SimpleFramePipeline&) = delete;

    void processFrame(CapturePtr capture) override;
    void initialize() override;

    // The Scene menu's switches; read by the next processFrame. initialize leaves them.
    void setDrawAxis(bool on) { drawAxis_ = on; }
    void setOcclusionWireframe(bool on) { occlusionWireframe_ = on; }
    bool getDrawAxis() const { return drawAxis_; }
    bool getOcclusionWireframe() const { return occlusionWireframe_; }
    // "Steady Overlay": one focal length for the whole source, frames that contradict the
    // others dropped, the camera smoothed (SteadyPose.h). On from construction (initialize
    // leaves it); off, the camera is placed frame by frame exactly as without it.
    void setSteadyOverlay(bool on) { steadyOverlay_ = on; }
    bool getSteadyOverlay() const { return steadyOverlay_; }
    // "Hide When Board Is Lost": occluder, axes, teapot and character are left out once the
    // board has been missing for more than kLostBoardGraceFrames frames, until it is found
    // again. Off from construction: the last pose stays in force.
    void setHideWhenBoardLost(bool on) { hideWhenBoardLost_ = on; }
    bool getHideWhenBoardLost() const { return hideWhenBoardLost_; }
    // Whether the last processFrame drew the content over the video.
    bool contentShown() const { return contentShown_; }
    TrackingState trackingState() const;
    // The board to look for from the next processFrame on. A board that is not valid
    // (validBoard) is refused: false, and nothing changes. Setting the board in force again
    // changes nothing.
    bool setBoard(const BoardGeometry& board);
    // The board set last (in force from the next processFrame on).
    const BoardGeometry& board() const { return board_; }

    // The user's model drawn on the board (null: none) and where it stands; both take effect at
    // the next processFrame. The model is shared, never copied; it is uploaded over its first
    // draws (ModelDrawing.h), whose options the drawing accessor sets.
    void setSceneModel(std::shared_ptr<const ModelData> model) {
        modelDrawing_.setModel(std::move(model));
    }
    ModelDrawing& modelDrawing() { return modelDrawing_; }
    const ModelDrawing& modelDrawing() const { return modelDrawing_; }
    const std::shared_ptr<const ModelData>& sceneModel() const { return modelDrawing_.model(); }
    void setModelPlacement(const ModelPlacement& placement) { modelPlacement_ = placement; }
    const ModelPlacement& modelPlacement() const { return modelPlacement_; }
    // The teapot and the character, each drawn unless switched off (both on from
    // construction). The walk keys move a hidden character all the same.
    void setTeapotShown(bool on) { teapotShown_ = on; }
    void setCharacterShown(bool on) { characterShown_ = on; }
    bool teapotShown() const { return teapotShown_; }
    bool characterShown() const { return characterShown_; }

    Model& model() { return model_; }
    const Model& model() const { return model_; }

    // Step 6 from a texture that holds the picture (BackgroundTexture.h), uploaded once per
    // grab, so that a repaint of the grab uploads nothing: on from construction. Off, the frame
    // is drawn with glDrawPixels, as a benchmark compares them; the same is done where GL cannot
    // hold the frame in a texture.
    void setPictureByTexture(bool on) { pictureByTexture_ = on; }
    bool getPictureByTexture() const { return pictureByTexture_; }
    // Through the lens, with the picture from a texture: the frame drawn as the lens's GL grid
    // (LensGrid.h), or remapped on the processor (Undistortion.h) once per grab and the result
    // uploaded (the default: under the software renderer the grid's filtering and triangles
    // cost more than the remap). The two agree to within 0.3 px.
    void setLensByGrid(bool on) { lensByGrid_ = on; }
    bool getLensByGrid() const { return lensByGrid_; }

    // The stage-time sink (null: none); it must outlive its attachment.
    void setStageTimes(FrameStageTimes* sink) { stageTimes_ = sink; }
    // The corner search as the last frame left it, and what it found.
    const BoardSearch& boardSearch() const { return boardSearch_; }
    const CornerResult& lastCorners() const { return searched_.corners; }
    // The steady camera as the last frame left it.
    const SteadyPose& steadyPose() const { return placement_.steady; }
    // The lens learnt from the source (Steady Overlay on), or given with useLensModel.
    const LensEstimator& lensEstimator() const { return lens_; }
    // A model to use from the next frame on, for good (not estimated again); false for an
    // invalid one. picture is the size it was calibrated for: frames of another size do not use
    // it.
    bool useLensModel(const LensModel& lens, cv::Size picture) {
        return lens_.useModel(lens, picture);
    }
    // Drops a given model and what was learnt: the lens is learnt again from the next frame.
    void forgetLensModel() { lens_.forgetModel(); }
    // Whether the last frame was placed and drawn through the lens model.
    bool lensInUse() const { return lensUse_.inUse(); }
    // The gray image of the last frame, kept for the next one to write into; null before the
    // first frame. Valid until the next processFrame, which may overwrite or replace it. What
    // the search left unmade of it is made here, from the capture's frame; null when the
    // capture has moved on from that frame (or is gone) before it was.
    const cv::Mat* grayImage() const;

    // The published figures, and the frames counted so far in the running period.
    int averageFrameTime() const { return averageFrameTime_; }
    int framesPerSecond() const { return framesPerSecond_; }
    int frameCount() const { return frameCount_; }

  protected:
    // Step 1 and step 11 of processFrame: everything between the two counts as processing.
    void bookkeepProcessingTime();
    void pauseProcessingTime();

    // The gray image of the capture's current frame made whole at once (processFrame makes it
    // as the search reads it), written into grayImage_ when nobody else holds that
    // (Tracker.h); null when there is no frame.
    ImagePtr preProcessImage(CapturePtr capture);
    // Step 5: the corner search (BoardSearch) on the frame's gray image.
    CornerResult trackChessboard(GrayFrame& frame);

    // Step 6: the capture's current frame behind everything else; does nothing without one.
    void drawBackground(CapturePtr capture);

    // Step 7: the camera from the corners, loaded into GL_PROJECTION and GL_MODELVIEW, for the
    // size of the capture's current frame; nothing changes when the board was not found or the
    // calibration fails or gives non-finite values.
    void placeCamera(CapturePtr capture, const CornerResult& corners);

    // Step 9: the occluder box into the depth buffer only.
    void drawOccluder();
    // Step 10: the user's model in board coordinates, then drawAxes, teapot, character and
    // drawText relative to the board point (0, 12.5, 0).
    void drawScene();
    // The axes when drawAxis is set, the occluder outline when occlusionWireframe is set.
    void drawAxes();
    // "Tempo medio por frame: <averageFrameTime> ms" and "<framesPerSecond> FPS".
    void drawText();

  private:
    // Resets the stages that keep state for a new source or a new board, tells them of a jump
    // within one.
    void noteSourceAndJumps(const CapturePtr& capture);

    int frameCount_ = 0;
    int framesPerSecond_ = 0;
    StopWatch processTimer_;
    StopWatch animationTimer_;
    int averageFrameTime_ = 0;
    bool occlusionWireframe_ = false;
    bool drawAxis_ = false;
    Model model_;
    ModelDrawing modelDrawing_;
    // The teapot's list and the text's picture, made in the context of the first frame drawn.
    OverlayCache overlayCache_;
    ModelPlacement modelPlacement_;
    // The time the model's animation has played, advanced with the character's.
    double modelSeconds_ = 0.0;
    bool teapotShown_ = true;
    bool characterShown_ = true;
    // The camera placement's storage, kept from frame to frame (last focal length included).
    CameraPlacementState placement_;
    bool steadyOverlay_ = true;
    // The board set, and whether the stages still follow an earlier one.
    BoardGeometry board_;
    bool boardChanged_ = false;
    // The source of the last frame and its jump count. Weak, so that a new source created
    // where a released one lived is still told apart.
    std::weak_ptr<Capture> source_;
    std::uint64_t sourceJumps_ = 0;
    // The gray image, kept from frame to frame so that step 3 allocates nothing per frame.
    ImagePtr grayImage_;
    // The last frame's gray image as the search left it, and the grab it is of.
    mutable GrayFrame grayFrame_;
    std::weak_ptr<Capture> graySource_;
    std::uint64_t grayGrab_ = 0;
    BoardSearch boardSearch_;
    // The lens: its estimate, whether the last frame used it, and the undistorted picture.
    LensEstimator lens_;
    LensUse lensUse_;
    Undistortion undistortion_;
    // The background's texture and the grab it holds; weak, as source_ is.
    bool drawBackgroundTexture(const CapturePtr& capture, const cv::Mat& frame, bool throughLens);
    bool pictureByTexture_ = true;
    bool lensByGrid_ = false;
    BackgroundTexture backgroundTexture_;
    std::weak_ptr<Capture> uploadedSource_;
    std::uint64_t uploadedGrab_ = 0;
    bool uploadedRemapped_ = false;
    LensModel uploadedLens_;
    // The corners of the last grab searched. A paint that shows the same grab again (a paused
    // video animates the character on a still picture) takes them instead of searching anew.
    struct SearchedGrab {
        bool valid = false;
        std::uint64_t grab = 0;
        CornerResult corners;
    };
    SearchedGrab searched_;
    // The Steady Overlay switch with which the last grab was placed.
    bool placedSteady_ = true;
    // "Hide When Board Is Lost": frames in a row without the board (past the grace after a
    // new source or a jump), and what the last frame drew.
    bool hideWhenBoardLost_ = false;
    int framesWithoutBoard_ = 0;
    bool contentShown_ = false;
    void countFramesWithoutBoard(bool found);
    // Stage times: the sink, the clock and the reading at the end of the last step timed.
    void markStage(double FrameStageTimes::*stage, bool finishGl);
    FrameStageTimes* stageTimes_ = nullptr;
    const Clock* clock_;
    std::int64_t stageMark_ = 0;
};
