// Gauss-Newton refinement of a camera against plane points: the pose alone, or the pose and the
// focal length together, minimising the squared image distance of the points.
//
// Conventions: those of CoplanarCalibration.h. Points are parallel arrays Xw, Yw (world units,
// plane z = 0) and Xd, Yd (pixels from the image centre, Yd upward); camera = R * world + T,
// image = f * (xc, yc) / zc; R is a proper rotation in row order. Internally a pose is kept as
// (R, C) with C the camera centre in world coordinates, T = -R C. Pose increments are
// (w, dC[, df]): R <- exp([w]x) R (w in radians, about the camera axes, SmallMatrix.h),
// C <- C + dC, f <- f + df.
//
// Residuals r = measured - projected, two per point (x then y); J = dr/d(w, dC[, df]) taken
// with the sign of the projection, so that the normal equations read J^T J delta = J^T r.
//
// No heap; not reentrant-sensitive (no static state).
#pragma once

#include "CoplanarCalibration.h"
#include "SmallMatrix.h"

// Largest number of points a refinement accepts: every corner of the largest board (the
// refinement keeps no per-point storage).
constexpr int kMaxRefinementPoints = kMaxCalibrationPoints;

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

// A pose as rotation (row order, world to camera) and camera centre (world).
struct CentredPose {
    double r[9];
    double c[3];
};

CentredPose toCentred(const Rotation& rotation, const Translation& t);
void fromCentred(const CentredPose& pose, Rotation* rotation, Translation* t);
// The pose moved by scale * delta, delta = (w, dC) as above.
CentredPose stepPose(const CentredPose& pose, const double* delta, double scale);

// Normal equations of the residuals at (pose, f) over the first params of (w, dC, df)
// (6 or 7): jtj = J^T J, jtr = J^T r, *ssr = r^T r. False when a point is not in front of the
// camera (zc <= 0); the outputs are then unspecified.
bool reprojectionNormalEquations(const PlanarPoints& points, const CentredPose& pose, double f,
                                 int params, Matrix jtj, double* jtr, double* ssr);

// Iteration limits of the refinement. Each step is halved up to maxStepHalvings times when it
// does not lower the squared residual; converged when a step lowers it by less than
// convergedFraction of itself.
struct RefinementOptions {
    int maxIterations = 20;
    int maxStepHalvings = 12;
    double convergedFraction = 1e-12;
};

// Gauss-Newton with step halving from (*pose, *f). On success *pose and *f hold the minimum,
// jtj its normal matrix (params 6, or 7 with refineFocal) and *ssr its squared residual.
// False when a start or a result is not finite, a point is behind the camera at the start, or
// the normal matrix is singular; *pose and *f are then untouched.
bool refinePose(const PlanarPoints& points, bool refineFocal, CentredPose* pose, double* f,
                Matrix jtj, double* ssr, const RefinementOptions& options = {});

// refinePose on a CameraEstimate. Returns 1 with *cam updated, *rms = sqrt(ssr / n) in pixels
// and, when focalSigmaUnit is not null, the standard deviation of f for a corner noise of 1 px
// per coordinate (0 without refineFocal); 0 when the start is not finite or f <= 0, a point lies
// behind the camera, the normal matrix is singular, or n is not in 4 .. kMaxRefinementPoints
// (cam untouched).
int refineCamera(const PlanarPoints& points, bool refineFocal, CameraEstimate* cam, double* rms,
                 double* focalSigmaUnit);

// True when n lies in minimum .. maximum and every array is given.
bool validPoints(const PlanarPoints& points, int minimum, int maximum);
// True when f is finite and positive and R, T are finite.
bool validEstimate(const CameraEstimate& camera);
