// Steady camera for hand-held footage: one focal length for the whole source, poses refined
// against the measured corners with that focal length, frames that contradict their
// neighbours dropped, and an optional low-pass on the pose that gives way to fast motion.
//
// Why. The per-frame calibration (CoplanarCalibration.h) estimates f anew in every frame. When
// the board nearly faces the camera, f and the distance trade against each other and the tilt
// of the board is poorly fixed by the radial-alignment stage, so a point standing above the
// board swims and jumps while the board itself fits. The focal length of a camera does not
// change from frame to frame; once it is known, the pose is fixed much better. Knowing f is not
// enough on its own: computePose still takes the tilt from the radial-alignment stage, which
// near facing sees only the foreshortening of the board, a second-order effect. Refining the
// pose against the corners with f fixed also uses the perspective of the board, a first-order
// effect (measured on seeded boards 3 degrees from facing, 0.5 px noise: the point 10 units
// above the board lands 14 px from the truth on the worst twentieth with computePose alone,
// 4 px after the refinement).
//
// Conventions: those of CameraRefinement.h (points centred on the image, Yd upward; poses as
// (R, C); increments (w, dC)).
//
// Per frame (update), with the tuning values of SteadyOptions:
//   1. Corners that agree (CornerOutliers.h): corners off the homography of the others are
//      left out, up to maxOutlierFraction of them; a frame with more counts as one without the
//      board (Rejected). Everything below uses the corners that agree.
//   2. Focal sample. When the frame's own full calibration exists and the board is tilted at
//      least minFocalTiltDeg from facing the camera (below that the per-frame f is biased long
//      and scattered beyond use), (f, R, C) are refined together on the corners (refineCamera).
//      The sample is kept when the corner residual is at most maxFocalResidualPx and its
//      standard deviation (from the normal matrix, scaled by the residual) at most
//      maxFocalSampleSpread of f.
//   3. Combined f: the window of samples combined robustly (FocalEstimate.h). Settled once it
//      meets the settling test; F then follows later samples whenever the window still meets
//      it. Before that the best estimate so far is the combination of the samples collected,
//      and before the first sample a focal length for a lens of priorFieldOfViewDeg across the
//      picture's diagonal (setPicture); once settled, F. The focal length in use closes
//      focalApproach of its distance to that estimate per frame, by at most focalRate of
//      itself, so that a new estimate shows as a short glide of the content above the board,
//      never as a jump.
//   4. Pose: computePose on the regularised grid with the focal length in use gives the start
//      (the frame's own camera, then the previous pose, when it fails); refinePose on the
//      corners with f fixed refines it. (A second start from the mirror pose, the board normal
//      reflected about the line of sight, never found a better minimum on the hand-held paths
//      of the tests and of the sample scene's variant, 2 to 20 degrees from facing, up to
//      0.8 px noise, so there is none.)
//   5. Rejection (the frame counts as one without the board), only for corners that are wrong
//      in themselves: a residual above maxResidualPx and above residualRatio times the running
//      average of the frames taken (the first frame placed sets it), when the frame's own
//      camera does not explain its corners either; a jump from the previous pose (within
//      maxJumpGapFrames frames) of more than maxRotationStepDeg or maxCentreStepFraction of the
//      distance per elapsed frame (a wrongly numbered board). A jump that persists is the new truth
//      (a cut in the video): after maxRejectStreak frames dropped for jumping the next jumping
//      frame is a fresh start. A frame whose own focal length disagrees with F is placed with F: a
//      lens with some distortion gives every frame a focal length of its own, which drifts with
//      where the board sits in the picture.
//   6. Zoom. A real change of focal length shows as samples that disagree with F (further than
//      focalOutlierSigmas combined deviations and focalOutlierFraction of F), all on one side,
//      frame after frame. After resettleSamples such samples in a row the window starts again
//      from them and F settles anew; every frame is placed meanwhile.
//   7. Smoothing (when smoothing is set): filterPose (PoseFilter.h) with the previous pose as
//      the prior. The measurement information is J^T J / sigma^2 from step 4, sigma the corner
//      residual (at least minCornerNoisePx). After a gap of more than maxFilterGapFrames
//      frames the filter starts again from the frame's own pose.
//
// Events: reset() for a new source forgets everything, the focal length included; jump() for a
// jump within the source (a seek, a step) forgets the pose history (smoothing and the jump
// test) and keeps the focal length, which belongs to the camera, not to the stretch of video.
//
// No heap: all state and working storage are fixed-size. Not thread-safe; one state per
// video source.
#pragma once

#include "CameraRefinement.h"
#include "CoplanarCalibration.h"
#include "CornerOutliers.h"
#include "FocalEstimate.h"
#include "PoseFilter.h"

// Largest number of corners update accepts.
constexpr int kMaxSteadyPoints = kMaxRefinementPoints;

struct SteadyOptions {
    // Low-pass on the pose; off: every frame's own refined pose.
    bool smoothing = true;

    // Corners that agree: at most this share of a frame's corners may be left out.
    OutlierOptions outliers;
    double maxOutlierFraction = 1.0 / 6.0;

    // Focal samples.
    double minFocalTiltDeg = 8.0;        // board angle from facing the camera
    double maxFocalResidualPx = 1.5;     // rms corner distance of the refined camera
    double maxFocalSampleSpread = 0.08;  // sigma_f / f of one sample
    FocalOptions focal;
    // Before the first sample: a lens of this angle across the picture's diagonal, the middle
    // of what webcams and phones have (55 to 85 degrees).
    double priorFieldOfViewDeg = 70.0;
    // The focal length in use closes this share of its distance to the estimate per frame, by
    // at most focalRate of itself.
    double focalApproach = 0.3;
    double focalRate = 0.05;

    // Zoom: samples in a row that disagree with F, all on one side. Longer than the stretches
    // a lens's distortion makes the per-frame focal length drift away while the board crosses
    // the edge of the picture (about a second).
    int resettleSamples = 50;

    // Pose refinement and rejection.
    double minCornerNoisePx = 0.02;     // floor of the per-coordinate noise estimate
    double maxResidualPx = 2.5;         // rms corner distance with F fixed ...
    double residualRatio = 3.0;         // ... and this many times the usual one
    double residualAveraging = 0.1;     // weight of a new frame in the usual residual
    double focalOutlierSigmas = 4.0;    // a sample this far from F disagrees with it ...
    double focalOutlierFraction = 0.1;  // ... or this share of F, whichever is more
    int maxJumpGapFrames = 5;
    double maxRotationStepDeg = 15.0;     // per frame; a fast hand-held pan turns ~6
    double maxCentreStepFraction = 0.25;  // of the distance to the board, per frame
    int maxRejectStreak = 3;

    // Smoothing.
    FilterOptions filter;
    int maxFilterGapFrames = 3;
};

// What update did with the frame.
enum class SteadyVerdict {
    Steady,    // placed with the focal length in use
    Rejected,  // the frame's corners contradict themselves or the others; no pose
    Failed     // no pose could be computed
};

class SteadyPose {
  public:
    explicit SteadyPose(const SteadyOptions& options = SteadyOptions()) : options_(options) {}

    // A new source: forget everything, including the focal length. The options stay.
    void reset();
    // A jump within the source: forget the pose history, keep the focal length.
    void jump();
    // A frame in which the board was not found (or its corners could not be used).
    void missed();
    // The picture the points are centred in, for the focal length before the first sample.
    void setPicture(int width, int height);
    // A focal length known from elsewhere (a calibrated lens): settled on it and in use from the
    // next frame on, no samples taken, until reset(). Non-positive or non-finite values are
    // ignored.
    void fixFocalLength(double f);
    bool focalFixed() const { return focalFixed_; }

    // One frame with the whole board. measured: the corners as tracked (centred); grid: the
    // regularised grid of the same frame (CornerGrid.h); perFrame: the frame's own full
    // calibration, null when it failed. Returns 1 with *out written when the frame has a pose,
    // 0 otherwise (lastVerdict tells why). n of measured in 6 .. kMaxSteadyPoints, of grid in
    // 6 .. kMaxCalibrationPoints.
    int update(const PlanarPoints& measured, const PlanarPoints& grid,
               const CameraEstimate* perFrame, CameraEstimate* out);

    const SteadyOptions& options() const { return options_; }
    SteadyOptions& options() { return options_; }
    SteadyVerdict lastVerdict() const { return lastVerdict_; }
    // The combined focal length F and its deviation (pixels); meaningful once settled.
    bool settled() const { return settled_; }
    double focalLength() const { return focalLength_; }
    double focalSigma() const { return focalSigma_; }
    int focalSampleCount() const { return focal_.count; }
    // The focal length the last pose was placed with (0 before the first).
    double focalInUse() const { return focalInUse_; }
    // Corners the last frame left out as disagreeing with the rest.
    int lastOutliers() const { return lastOutliers_; }
    // A settled pose to smooth towards and to test jumps against.
    bool hasPose() const { return hasPose_; }

  private:
    // A well-conditioned frame's own focal length, refined on its corners.
    struct FocalSample {
        bool valid = false;
        double f = 0.0, sigma = 0.0;
    };
    // The corners that agree, copied into agreeing_; false when too few do (lastVerdict_ set).
    bool selectAgreeingCorners(const PlanarPoints& measured, PlanarPoints* agreeing);
    FocalSample sampleFocal(const PlanarPoints& points, const CameraEstimate* perFrame) const;
    void addSample(const FocalSample& sample);
    // The estimate the focal length in use moves towards.
    double focalTarget() const;
    // Counts a sample that speaks for a zoom; starts the window afresh after enough in a row.
    void watchForZoom(const FocalSample& sample);
    // The one way out for a frame without a pose.
    int fail(SteadyVerdict verdict);

    SteadyOptions options_;
    double priorFocal_ = 0.0;

    FocalWindow focal_;
    double focalLength_ = 0.0;
    double focalSigma_ = 0.0;
    bool settled_ = false;
    bool focalFixed_ = false;
    double focalInUse_ = 0.0;
    // Samples in a row that speak for a zoom, and the last of them, to start the window from.
    int zoomStreak_ = 0;
    double zoomSign_ = 0.0;
    FocalSample zoomSamples_[kFocalWindow];

    // The corners of the last frame that agree with each other.
    double agreeingXw_[kMaxSteadyPoints], agreeingYw_[kMaxSteadyPoints];
    double agreeingXd_[kMaxSteadyPoints], agreeingYd_[kMaxSteadyPoints];
    int lastOutliers_ = 0;

    // The last pose produced in the settled mode and its covariance in (w, dC).
    bool hasPose_ = false;
    CentredPose pose_{};
    Matrix covariance_{};
    int framesSincePose_ = 0;
    // Frames dropped in a row for jumping from the last pose.
    int rejectStreak_ = 0;
    // Running average of the rms corner distance of the settled frames taken (0: none yet).
    double typicalResidual_ = 0.0;

    SteadyVerdict lastVerdict_ = SteadyVerdict::Failed;
};
