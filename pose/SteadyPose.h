// Steady camera for hand-held footage: one focal length for the whole source, poses refined
// against the measured corners with that focal length, frames that contradict their
// neighbours dropped, and an optional low-pass on the pose that gives way to fast motion.
//
// Why. The per-frame calibration (CoplanarCalibration.h) estimates f anew in every frame. When
// the board nearly faces the camera, f and the distance trade against each other and the tilt
// of the board is poorly fixed by the radial-alignment stage, so a point standing above the
// board swims and jumps while the board itself fits. The focal length of a camera does not
// change from frame to frame; once it is known, the pose is fixed much better.
//
// Conventions: those of CoplanarCalibration.h. Points are parallel arrays Xw, Yw (world units,
// plane z = 0) and Xd, Yd (pixels from the image centre, Yd upward); camera = R * world + T,
// image = f * (xc, yc) / zc; R is a proper rotation in row order. Internally a pose is kept as
// (R, C) with C the camera centre in world coordinates, T = -R C; pose increments are
// (w, dC): R <- exp([w]x) R (w in radians, about the camera axes) and C <- C + dC.
//
// Per frame (update):
//   1. Focal sample. When the frame's own full calibration exists and the board is tilted at
//      least kMinFocalTiltDeg from facing the camera, (f, R, C) are refined together by
//      Gauss-Newton on the measured corners. The sample is kept when the corner residual is at
//      most kMaxFocalResidualPx and its standard deviation (from the Gauss-Newton normal
//      matrix, scaled by the residual) is at most kMaxFocalSampleSpread of f. The last
//      kFocalWindow samples are kept.
//   2. Combined f: the weighted median m of the window (weights 1 / sigma^2), the inliers
//      |f_i - m| <= max(kFocalInlierSigmas sigma_i, kFocalInlierFloor m), their
//      inverse-variance mean F with sigma_F = (sum w)^-1/2, widened by sqrt(chi^2 / dof) when
//      the inliers scatter more than their sigmas say. Settled when at least
//      kMinFocalSamples inliers make up at least kMinFocalInlierShare of the window and
//      sigma_F <= kSettledFocalSpread F. Once settled it stays settled until reset; F follows
//      later samples whenever the window still meets the settling test.
//   3. Not settled: the frame's own calibration is the result, copied bit for bit (or no pose
//      when it failed). Nothing is rejected or smoothed.
//   4. Settled: computePose on the regularised grid with F gives the start; Gauss-Newton on the
//      measured corners with F fixed refines it, from that start and from its mirror image
//      (the board normal reflected about the line of sight to the board centre: the two-fold
//      ambiguity of a nearly facing plane). The lower residual wins, or, when the two are
//      within kMirrorResidualMargin (chi^2 units) of each other, the one nearer the previous
//      pose.
//   5. Rejection (the frame counts as one without the board): residual above
//      kMaxResidualPx; the frame's own well-conditioned focal sample further than
//      max(kFocalOutlierSigmas combined sigma, kFocalOutlierFraction F) from F; a jump from
//      the previous pose (within kMaxJumpGapFrames frames) of more than kMaxRotationStepDeg or
//      kMaxCentreStepFraction of the distance per elapsed frame. After kMaxRejectStreak
//      rejections in a row the next frame is taken as a fresh start instead.
//   6. Smoothing (when smoothing is set): a Kalman filter on (w, C) with a random-walk motion
//      model. Process noise per frame kRotationNoiseDeg and kCentreNoise, multiplied by the
//      smallest power of two that brings the normalised innovation down to
//      kInnovationLimit: fast motion widens the filter at once, so it follows the data;
//      steady footage lets it average the directions the corners fix poorly (the tilt of a
//      nearly facing board) while the directions they fix well follow every frame. The
//      measurement information is J^T J / sigma^2 from step 4, sigma the corner residual
//      (at least kMinCornerNoisePx). After a gap of more than kMaxFilterGapFrames frames the
//      filter starts again from the frame's own pose.
//
// No heap: all state and working storage are fixed-size. Not thread-safe; one state per
// video source.
#pragma once

#include "CoplanarCalibration.h"

// Largest number of corners update accepts (the board has 48).
constexpr int kMaxSteadyPoints = 64;

// Focal-length samples.
constexpr double kMinFocalTiltDeg = 8.0;
constexpr double kMaxFocalResidualPx = 1.5;
constexpr double kMaxFocalSampleSpread = 0.08;
constexpr int kFocalWindow = 256;
constexpr double kFocalInlierSigmas = 3.0;
constexpr double kFocalInlierFloor = 0.01;
constexpr int kMinFocalSamples = 10;
constexpr double kMinFocalInlierShare = 0.7;
constexpr double kSettledFocalSpread = 0.01;

// Pose refinement and rejection.
constexpr double kMinCornerNoisePx = 0.02;
constexpr double kMirrorResidualMargin = 9.0;
constexpr double kMaxResidualPx = 2.5;
constexpr double kFocalOutlierSigmas = 4.0;
constexpr double kFocalOutlierFraction = 0.1;
constexpr int kMaxJumpGapFrames = 5;
constexpr double kMaxRotationStepDeg = 15.0;
constexpr double kMaxCentreStepFraction = 0.25;
constexpr int kMaxRejectStreak = 3;

// Smoothing.
constexpr double kRotationNoiseDeg = 0.3;
constexpr double kCentreNoise = 0.15;
constexpr double kInnovationLimit = 16.8;  // chi^2 with 6 degrees of freedom, 99 %
constexpr int kMaxFilterGapFrames = 3;

// One camera: focal length (pixels), rotation and translation in the solver's convention.
struct CameraEstimate {
    double f;
    Rotation r;
    Translation t;
};

// Points of one frame, in the parallel-array convention above.
struct PlanarPoints {
    int n;
    const double* xw;
    const double* yw;
    const double* xd;
    const double* yd;
};

// What update did with the frame.
enum class SteadyVerdict {
    PerFrame,  // not settled: the frame's own calibration was passed through
    Steady,    // settled: pose from the combined focal length
    Rejected,  // settled: the frame contradicts the others; no pose
    Failed     // no pose could be computed (the frame's own calibration failed, or the refinement)
};

struct SteadyPose {
    // Low-pass on the pose once settled; off: every settled frame's own refined pose.
    bool smoothing = true;

    // Focal samples, a ring of kFocalWindow entries.
    double focalSamples[kFocalWindow] = {};
    double focalSigmas[kFocalWindow] = {};
    int focalCount = 0;
    int focalNext = 0;
    // Combined focal length; valid once settled.
    double focalLength = 0.0;
    double focalSigma = 0.0;
    bool settled = false;

    // The last pose produced in the settled mode and its covariance in (w, dC).
    bool hasPose = false;
    Rotation rotation{};
    double centre[3] = {};
    double covariance[6][6] = {};
    int framesSincePose = 0;
    int rejectStreak = 0;

    SteadyVerdict lastVerdict = SteadyVerdict::Failed;

    // A new source: forget everything, including the focal length.
    void reset() {
        const bool keepSmoothing = smoothing;
        *this = SteadyPose{};
        smoothing = keepSmoothing;
    }

    // A frame in which the board was not found.
    void missed() { ++framesSincePose; }

    // One frame with the whole board. measured: the corners as tracked (centred); grid: the
    // regularised grid of the same frame (CornerGrid.h); perFrame: the frame's own full
    // calibration, null when it failed. Returns 1 with *out written when the frame has a pose,
    // 0 otherwise (lastVerdict tells why). n of both point sets in 6 .. kMaxSteadyPoints.
    int update(const PlanarPoints& measured, const PlanarPoints& grid,
               const CameraEstimate* perFrame, CameraEstimate* out);
};

// Gauss-Newton refinement of a camera against n points, minimising the squared image distance.
// With refineFocal the focal length is refined too, otherwise cam->f stays. Returns 1 with *cam
// updated, *rms the root-mean-square corner residual (pixels) and, when focalSigmaUnit is not
// null, the standard deviation of f for unit corner noise; 0 when a point falls behind the
// camera, the normal matrix is singular or n is not in 4 .. kMaxSteadyPoints (cam untouched).
int refineCamera(const PlanarPoints& points, bool refineFocal, CameraEstimate* cam, double* rms,
                 double* focalSigmaUnit);
