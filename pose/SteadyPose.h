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
//   1. Focal sample. When the frame's own full calibration exists and the board is tilted at
//      least minFocalTiltDeg from facing the camera (below that the per-frame f is biased long
//      and scattered beyond use), (f, R, C) are refined together on the measured corners
//      (refineCamera). The sample is kept when the corner residual is at most
//      maxFocalResidualPx and its standard deviation (from the normal matrix, scaled by the
//      residual) at most maxFocalSampleSpread of f.
//   2. Combined f: the window of samples combined robustly (FocalEstimate.h). Once settled it
//      stays settled until reset; F follows later samples whenever the window still meets the
//      settling test.
//   3. Not settled: the frame's own calibration is the result, copied bit for bit (or no pose
//      when it failed). Nothing is rejected or smoothed.
//   4. Settled: computePose on the regularised grid with F gives the start (the frame's own
//      camera, then the previous pose, when it fails); refinePose on the measured corners with
//      F fixed refines it. (A second start from the mirror pose, the board normal reflected
//      about the line of sight, never found a better minimum on the hand-held paths of the
//      tests and of the sample scene's variant, 2 to 20 degrees from facing, up to 0.8 px
//      noise, so there is none.)
//   5. Rejection (the frame counts as one without the board): residual above maxResidualPx and
//      above residualRatio times the running average of the frames taken; the frame's own
//      well-conditioned focal sample further than max(focalOutlierSigmas combined sigma,
//      focalOutlierFraction F) from F while F fits its corners worse than the sample's own f
//      by more than focalOutlierChi2 (a sample from a false minimum fits no better); a jump
//      from the previous pose (within maxJumpGapFrames frames) of more than maxRotationStepDeg
//      or maxCentreStepFraction of the distance per elapsed frame. A jump that persists is the
//      new truth (a cut in the video): after maxRejectStreak frames dropped for jumping (with
//      no frame taken in between) the next jumping frame is taken as a fresh start. Every
//      well-conditioned focal sample enters the window, also that of a rejected frame; the
//      robust combination keeps it out of F.
//   6. Smoothing (when smoothing is set): filterPose (PoseFilter.h) with the previous pose as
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
#include "FocalEstimate.h"
#include "PoseFilter.h"

// Largest number of corners update accepts.
constexpr int kMaxSteadyPoints = kMaxRefinementPoints;

struct SteadyOptions {
    // Low-pass on the pose once settled; off: every settled frame's own refined pose.
    bool smoothing = true;

    // Focal samples.
    double minFocalTiltDeg = 8.0;        // board angle from facing the camera
    double maxFocalResidualPx = 1.5;     // rms corner distance of the refined camera
    double maxFocalSampleSpread = 0.08;  // sigma_f / f of one sample
    FocalOptions focal;

    // Pose refinement and rejection.
    double minCornerNoisePx = 0.02;  // floor of the per-coordinate noise estimate
    double maxResidualPx = 2.5;      // rms corner distance with F fixed ...
    double residualRatio = 3.0;      // ... and this many times the usual one
    double residualAveraging = 0.1;  // weight of a new frame in the usual residual
    double focalOutlierSigmas = 4.0;
    double focalOutlierFraction = 0.1;  // of F
    double focalOutlierChi2 = 25.0;     // chi^2 units: F fits five sigma worse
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
    PerFrame,  // not settled: the frame's own calibration was passed through
    Steady,    // settled: pose from the combined focal length
    Rejected,  // settled: the frame contradicts the others; no pose
    Failed     // no pose could be computed (the frame's own calibration failed, or the refinement)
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

    // One frame with the whole board. measured: the corners as tracked (centred); grid: the
    // regularised grid of the same frame (CornerGrid.h); perFrame: the frame's own full
    // calibration, null when it failed. Returns 1 with *out written when the frame has a pose,
    // 0 otherwise (lastVerdict tells why). n of both point sets in 6 .. kMaxSteadyPoints.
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
    // A settled pose to smooth towards and to test jumps against.
    bool hasPose() const { return hasPose_; }

  private:
    // A well-conditioned frame's own focal length, refined on its corners.
    struct FocalSample {
        bool valid = false;
        double f = 0.0, sigma = 0.0;
        double ssr = 0.0;    // squared corner residual of the sample's own camera
        double noise = 0.0;  // per-coordinate corner noise estimate
    };
    FocalSample sampleFocal(const PlanarPoints& measured, const CameraEstimate* perFrame) const;
    void addSample(const FocalSample& sample);
    // Steps 4 to 6 for a settled source; false when the frame yields no pose (lastVerdict_ set).
    bool placeSettled(const PlanarPoints& measured, const PlanarPoints& grid,
                      const CameraEstimate* perFrame, const FocalSample& sample,
                      bool focalDisagrees, CameraEstimate* out);
    // The one way out for a frame without a pose.
    int fail(SteadyVerdict verdict);

    SteadyOptions options_;

    FocalWindow focal_;
    double focalLength_ = 0.0;
    double focalSigma_ = 0.0;
    bool settled_ = false;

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
