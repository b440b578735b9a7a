// Linear coplanar camera calibration (Tsai's method, linear stages only): from n points on the
// world plane z = 0 and their image positions to the camera rotation R, translation T and
// effective focal length f. Closed form; no iteration, no lens distortion, no principal point.
//
// Camera model shared by every function here. A world point (Xw, Yw, 0) has camera coordinates
//     xc = r1*Xw + r2*Yw + Tx,   yc = r4*Xw + r5*Yw + Ty,   zc = r7*Xw + r8*Yw + Tz
// and its image point is
//     Xd = f * xc / zc,          Yd = f * yc / zc.
//
// Axes and units:
//   - Points travel as four parallel arrays of n doubles, always in the order Xw, Yw, Xd, Yd.
//   - Xw, Yw: world units (the board square is 2.5 units), on the plane z = 0.
//   - Xd, Yd: pixels, relative to the principal point (the image centre, width div 2 and
//     height div 2). Xd grows with the image column, Yd with the image row; the viewer's frames
//     are bottom-up (row 0 is the bottom of the picture), so Yd grows upward.
//   - f: pixels. T: world units.
//
// Stages (the drivers calibrateCoplanar and computePose run them in this order):
//   1. computeU: least squares for U = (r1, r2, Tx, r4, r5) / Ty from one row per point,
//          [Yd*Xw, Yd*Yw, Yd, -Xd*Xw, -Xd*Yw] . U = Xd.
//   2. computeTxTy: Ty^2 in closed form from U, its sign from the point farthest from the
//      image centre (the image quadrant of that point must match xc, yc), then Tx = U3*Ty.
//   3. computeRotation: first two rows of R from U*Ty completed by orthonormality, the third
//      row as their cross product.
//   4. computeFocalAndTz: least squares for (f, Tz) from two rows per point,
//          (r1*Xw + r2*Yw + Tx) * f - Xd * Tz = (r7*Xw + r8*Yw) * Xd   (and the same for y).
//      A negative f means the sign guess of r3 / r6 was wrong: r3, r6, r7, r8 are negated and
//      f, Tz solved again.
//
// Status codes: every int-returning function gives 1 for success and 0 for failure, except
// gaussianElimination (0 solved, 1 no usable pivot, -1 near-zero row or last pivot). Sizes
// beyond the capacities below are refused with a failure code instead of overrunning the
// fixed working arrays. Nothing allocates: all working storage is automatic and fixed-size.
// All functions are reentrant: U travels through the arguments.
#pragma once

#include "BoardGeometry.h"  // kMaxBoardCorners

// Row order: r1 r2 r3 is the first row of R (camera x axis in world coordinates), r4 r5 r6 the
// second, r7 r8 r9 the third. World-to-camera: camera = R * world + T.
struct Rotation {
    double r1, r2, r3;
    double r4, r5, r6;
    double r7, r8, r9;
};

// Tx, Ty, Tz in this order: the world origin in camera coordinates, world units.
struct Translation {
    double tx, ty, tz;
};

// The five unknowns of the first stage: u1 = r1/Ty, u2 = r2/Ty, u3 = Tx/Ty, u4 = r4/Ty,
// u5 = r5/Ty.
struct UVector {
    double u1, u2, u3, u4, u5;
};

// Row length of every matrix handed to gaussianElimination (only the leading n x n block is
// used), and hence the largest system it solves: the homography of the largest board has one
// unknown per corner and eight more (CornerGrid.h).
constexpr int kEliminationStride = kMaxBoardCorners + 8;
// Absolute tolerance of the elimination: pivots and row maxima below it count as zero.
constexpr double kPivotTolerance = 1e-10;
// Below this magnitude a component of U counts as zero when choosing the formula for Ty^2.
constexpr double kUZeroTolerance = 1e-8;
// How far below 0 the argument of a rotation square root may fall and still be taken as 0: for
// a camera held level the true value is 0 and rounding or corner noise lands on either side.
constexpr double kUnitRowSlack = 1e-2;

// Capacities of the fixed working arrays: two rows per corner of the largest board.
constexpr int kMaxLeastSquaresRows = 2 * kMaxBoardCorners;
constexpr int kMaxLeastSquaresUnknowns = 5;
constexpr int kLeastSquaresRowLength = 5;
// computeU: one row per point.
constexpr int kMaxUPoints = kMaxLeastSquaresRows;
// computeFocalAndTz, computeTz, and therefore calibrateCoplanar and computePose: two rows per
// point.
constexpr int kMaxCalibrationPoints = kMaxLeastSquaresRows / 2;

// Solves M x = b by Gaussian elimination with scaled partial pivoting. M is n x n, stored with
// rows of kEliminationStride doubles, and is destroyed; b (n values) is replaced by x.
// Pivot choice for column i: among rows k = i .. n-1 the largest |M[k][i]| / max_j>=i |M[k][j]|,
// the first row winning ties; entries below kPivotTolerance never serve as pivots.
// Returns 0 when solved; 1 when some column has no entry of at least kPivotTolerance from the
// diagonal down; -1 when a row has all entries (from the current column on) below
// kPivotTolerance, when the last pivot is at most kPivotTolerance, or when n is not in
// 1 .. kEliminationStride. On a non-zero code M and b hold partial results.
int gaussianElimination(int n, double (*m)[kEliminationStride], double* b);

// Least-squares solution of A x = B through the normal equations (A^T A) x = A^T B.
// A: m rows of kLeastSquaresRowLength doubles, of which the first n are the unknowns' columns;
// B: m values. On success B[0 .. n-1] receives x and 1 is returned. On failure (singular normal
// matrix, m not in 1 .. kMaxLeastSquaresRows, n not in 1 .. kMaxLeastSquaresUnknowns) 0 is
// returned and B is untouched. A is never modified.
int leastSquares(int m, int n, const double (*a)[kLeastSquaresRowLength], double* b);

// Stage 1. n in 1 .. kMaxUPoints (at least 5 points off one line for a solution). Writes *u
// only on success.
int computeU(int n, const double* xw, const double* yw, const double* xd, const double* yd,
             UVector* u);

// Stage 2. Writes t->tx and t->ty; t->tz is not touched. Ty^2 by the first case that applies
// (|.| < kUZeroTolerance counts as zero): u1 = u2 = 0: 1/(u4^2+u5^2); u4 = u5 = 0:
// 1/(u1^2+u2^2); u1 = u4 = 0: 1/(u2^2+u5^2); u2 = u5 = 0: 1/(u1^2+u4^2); otherwise
// (Sr - sqrt(Sr^2 - 4 D^2)) / (2 D^2) with Sr = u1^2+u2^2+u4^2+u5^2, D = u1*u5 - u4*u2.
// The reference point for the sign is the first index with the largest Xd^2 + Yd^2 (index 0
// when all are 0); Ty is negated when (xc > 0) != (Xd > 0) or (yc > 0) != (Yd > 0) there.
// Needs n >= 1; with n < 1 nothing is written. No check for non-finite values here.
void computeTxTy(int n, const double* xw, const double* yw, const double* xd, const double* yd,
                 const UVector& u, Translation* t);

// Stage 3. Reads t.ty. r1 = u1*Ty, r2 = u2*Ty, r3 = sqrt(1 - r1^2 - r2^2); r4 = u4*Ty,
// r5 = u5*Ty, r6 = sqrt(1 - r4^2 - r5^2), negated when r1*r4 + r2*r5 > 0; third row = first
// row x second row. A square-root argument in [-kUnitRowSlack, 0) counts as 0; one further
// below gives NaN, which the drivers report as a failure.
void computeRotation(const Translation& t, const UVector& u, Rotation* r);

// Stage 4. Reads t->tx, t->ty and r; on success writes *f and t->tz and returns 1. On failure
// (singular system, n not in 1 .. kMaxCalibrationPoints) writes nothing and returns 0.
int computeFocalAndTz(int n, const double* xw, const double* yw, const double* xd, const double* yd,
                      Translation* t, const Rotation& r, double* f);

// Full calibration: stages 1 to 4, with the sign correction for f < 0 (r3, r6, r7, r8 negated,
// f and Tz solved once more, f comes out positive). Returns 1 with *f, *t and *r written.
// Returns 0 when stage 1 fails (nothing written), when stage 4 fails (t->tx, t->ty and *r
// already written, *f and t->tz not), or when any of f, T, R is not finite (everything written,
// do not use). n in 1 .. kMaxCalibrationPoints; the viewer passes the board's corners.
int calibrateCoplanar(int n, const double* xw, const double* yw, const double* xd, const double* yd,
                      double* f, Translation* t, Rotation* r);

// Tz alone for a known focal length f, from two rows per point:
//     -Xd * Tz = (r7*Xw + r8*Yw) * Xd - (r1*Xw + r2*Yw + Tx) * f   (and the same for y).
// Reads t->tx, t->ty and r; on success writes t->tz and returns 1, otherwise returns 0.
int computeTz(int n, const double* xw, const double* yw, const double* xd, const double* yd,
              double f, Translation* t, const Rotation& r);

// Pose for a known focal length f: stages 1 to 3, stage 4 only for the sign of f (r3, r6, r7,
// r8 negated when it comes out negative, no second solve), then computeTz with the given f.
// Returns 1 with *t and *r written; 0 when a stage fails (outputs possibly partly written) or
// when any of T, R is not finite (written, do not use).
int computePose(int n, const double* xw, const double* yw, const double* xd, const double* yd,
                double f, Translation* t, Rotation* r);

// Camera centre C from R C = -T (solved by gaussianElimination, whose code is not examined;
// R from the solver is a rotation). Outputs x = C.x, y = C.y and z = -C.z: the centre in the
// scene coordinates of buildModelViewMatrix, whose z axis is the board's z reversed.
void computeCameraPosition(const Translation& t, const Rotation& r, double* x, double* y,
                           double* z);
