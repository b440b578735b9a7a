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
//      kFocalWindow samples are kept, each with its relative deviation s_i = sigma_i / f_i.
//   2. Combined f: the weighted median m of the window (weights 1 / s_i^2; relative, because
//      an absolute deviation grows with the sample's own f and would favour the samples that
//      came out short), sigma_i = s_i m, the inliers
//      |f_i - m| <= max(kFocalInlierSigmas sigma_i, kFocalInlierFloor m), their
//      inverse-variance mean F with sigma_F = (sum w)^-1/2, widened by sqrt(chi^2 / dof) when
//      the inliers scatter more than their sigmas say. Settled when at least
//      kMinFocalSamples inliers make up at least kMinFocalInlierShare of the window and
//      sigma_F <= kSettledFocalSpread F. Once settled it stays settled until reset; F follows
//      later samples whenever the window still meets the settling test.
//   3. Not settled: the frame's own calibration is the result, copied bit for bit (or no pose
//      when it failed). Nothing is rejected or smoothed.
//   4. Settled: computePose on the regularised grid with F gives the start (the frame's own
//      camera, then the previous pose, when it fails); Gauss-Newton on the measured corners
//      with F fixed refines it. (A second start from the mirror pose, the board normal
//      reflected about the line of sight, never found a better minimum on the hand-held paths
//      of the tests and of the sample scene's variant, 2 to 20 degrees from facing, up to
//      0.8 px noise, so there is none.)
//   5. Rejection (the frame counts as one without the board): residual above kMaxResidualPx
//      and above kResidualRatio times the running average of the frames taken; the frame's own
//      well-conditioned focal sample further than max(kFocalOutlierSigmas combined sigma,
//      kFocalOutlierFraction F) from F while F fits its corners worse than the sample's own f
//      by more than kFocalOutlierChi2 (a sample from a false minimum fits no better); a jump from
//      the previous pose (within kMaxJumpGapFrames frames) of more than kMaxRotationStepDeg or
//      kMaxCentreStepFraction of the distance per elapsed frame. A jump that persists is the new
//      truth (a cut in the video, a seek): after kMaxRejectStreak frames dropped for jumping
//      (with no frame taken in between) the next jumping frame is taken as a fresh start. Every
//      well-conditioned focal sample enters the window, also that of a rejected frame; the robust
//      combination keeps it out of F.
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

// Focal-length samples. Below about 8 degrees the per-frame f is biased long and scattered
// beyond use; a window of 256 samples (about 10 s of steep frames) fixes F to a few tenths of a
// percent at 0.5 px corner noise; the settling test asks for 1 %, where the overlay's error from
// f is already well below that from the corners' noise.
constexpr double kMinFocalTiltDeg = 8.0;        // board angle from facing the camera
constexpr double kMaxFocalResidualPx = 1.5;     // rms corner distance of the refined camera
constexpr double kMaxFocalSampleSpread = 0.08;  // sigma_f / f of one sample
constexpr int kFocalWindow = 256;
constexpr double kFocalInlierSigmas = 3.0;
constexpr double kFocalInlierFloor = 0.01;  // of the median
constexpr int kMinFocalSamples = 10;
constexpr double kMinFocalInlierShare = 0.7;
constexpr double kSettledFocalSpread = 0.01;  // sigma_F / F

// Pose refinement and rejection.
constexpr double kMinCornerNoisePx = 0.02;  // floor of the per-coordinate noise estimate
constexpr double kMaxResidualPx = 2.5;      // rms corner distance with F fixed ...
constexpr double kResidualRatio = 3.0;      // ... and this many times the usual one
constexpr double kResidualAveraging = 0.1;  // weight of a new frame in the usual residual
constexpr double kFocalOutlierSigmas = 4.0;
constexpr double kFocalOutlierFraction = 0.1;  // of F
constexpr double kFocalOutlierChi2 = 25.0;     // chi^2 units: F fits five sigma worse
constexpr int kMaxJumpGapFrames = 5;
constexpr double kMaxRotationStepDeg = 15.0;     // per frame; a fast hand-held pan turns ~6
constexpr double kMaxCentreStepFraction = 0.25;  // of the distance to the board, per frame
constexpr int kMaxRejectStreak = 3;

// Smoothing. The process noise is the typical frame-to-frame motion of a hand-held camera at
// 25 frames/s; faster motion widens it through the innovation test.
constexpr double kRotationNoiseDeg = 0.3;
constexpr double kCentreNoise = 0.15;      // world units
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

    // Focal samples, a ring of kFocalWindow entries: f_i and its relative deviation s_i.
    double focalSamples[kFocalWindow] = {};
    double focalSigmas[kFocalWindow] = {};
    int focalCount = 0;
    int focalNext = 0;
    // Combined focal length F and its deviation sigma_F (pixels); valid once settled.
    double focalLength = 0.0;
    double focalSigma = 0.0;
    bool settled = false;

    // The last pose produced in the settled mode and its covariance in (w, dC).
    bool hasPose = false;
    Rotation rotation{};
    double centre[3] = {};
    double covariance[6][6] = {};
    int framesSincePose = 0;
    // Frames dropped in a row for jumping from the last pose.
    int rejectStreak = 0;
    // Running average of the rms corner distance of the settled frames taken (0: none yet).
    double typicalResidual = 0.0;

    SteadyVerdict lastVerdict = SteadyVerdict::Failed;

    // A new source: forget everything, including the focal length.
    void reset() {
        const bool keepSmoothing = smoothing;
        *this = SteadyPose{};
        smoothing = keepSmoothing;
    }

    // A frame in which the board was not found (or its corners could not be used).
    void missed() {
        ++framesSincePose;
        lastVerdict = SteadyVerdict::Failed;
    }

    // One frame with the whole board. measured: the corners as tracked (centred); grid: the
    // regularised grid of the same frame (CornerGrid.h); perFrame: the frame's own full
    // calibration, null when it failed. Returns 1 with *out written when the frame has a pose,
    // 0 otherwise (lastVerdict tells why). n of both point sets in 6 .. kMaxSteadyPoints.
    int update(const PlanarPoints& measured, const PlanarPoints& grid,
               const CameraEstimate* perFrame, CameraEstimate* out);
};

// Gauss-Newton refinement of a camera against n points, minimising the squared image distance.
// With refineFocal the focal length is refined too, otherwise cam->f stays. Returns 1 with *cam
// updated, *rms = sqrt(sum of squared corner distances / n) in pixels and, when focalSigmaUnit
// is not null, the standard deviation of f for a corner noise of 1 px per coordinate (0 without
// refineFocal); 0 when the start is not finite or f <= 0, a point lies behind the camera, the
// normal matrix is singular, or n is not in 4 .. kMaxSteadyPoints (cam untouched).
int refineCamera(const PlanarPoints& points, bool refineFocal, CameraEstimate* cam, double* rms,
                 double* focalSigmaUnit);
