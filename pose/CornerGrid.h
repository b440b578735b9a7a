// Corner grid regularisation: one plane-to-image homography fitted to all measured corners by
// linear least squares, then an ideal grid spanning the world points' bounding box, each grid
// point paired with its image under that homography. The calibration then sees points on an
// exact projective image of a regular grid instead of individually noisy corners.
//
// Homography H: nine doubles h0 .. h8 in row order,
//     x = (h0*X + h1*Y + h2) / w,   y = (h3*X + h4*Y + h5) / w,   w = h6*X + h7*Y + h8.
// Its scale is fixed by the last correspondence: w at the last world point is 1 up to the
// least-squares residual.
//
// Fit: unknowns h0 .. h8 and one projective scale l_i per point i = 0 .. n-2 (the last point's
// scale is 1), from the three equations per point H (Xw, Yw, 1)^T = l_i (Xd, Yd, 1)^T, in the
// least-squares sense. Two ways to the same minimum:
//   - computeHomography solves the normal equations of all n + 8 unknowns with
//     gaussianElimination. Its normal matrix is dense once the elimination has filled it in, so
//     it costs O(n^3) and keeps kEliminationStride^2 doubles in automatic storage (about 560 KB,
//     sized for the largest board): the calling thread's stack must allow for that.
//   - fitHomography eliminates the scales first, in closed form: for a given H the best l_i
//     makes l_i q_i the projection of H p_i onto q_i (p_i = (Xw, Yw, 1), q_i = (Xd, Yd, 1)), so
//     point i leaves the residual P_i H p_i with P_i = I - q_i q_i^T / |q_i|^2. What remains are
//     the normal equations of h alone, nine unknowns:
//         (sum_{i < n-1} P_i (x) p_i p_i^T  +  I (x) p_last p_last^T) h = q_last (x) p_last
//     ((x) the Kronecker product, h's index 3b + a meaning row b of H, column a), solved by the
//     same elimination. O(n) work and 9 x 9 storage; H agrees with computeHomography's up to
//     rounding. Every fit of the viewer's per-frame work (the corner search's checks and the
//     camera placement) takes this one; the first stays as the reference it is checked against.
//
// Points use the conventions of CoplanarCalibration.h: parallel arrays Xw, Yw, Xd, Yd; world
// units on the plane z = 0; pixels relative to the image centre, x with the column, y with the
// row (upward in the viewer's bottom-up frames). No heap.
#pragma once

#include "BoardGeometry.h"        // the board's grid
#include "CoplanarCalibration.h"  // kEliminationStride

// Largest n computeHomography and fitHomography accept (n + 8 unknowns must fit the elimination
// of the first).
constexpr int kMaxHomographyPoints = kEliminationStride - 8;
static_assert(kMaxHomographyPoints >= kMaxBoardCorners, "the largest board must fit the fit");

// Fits H (output, nine doubles, row order) to the n correspondences. Returns 1 on success, 0
// when the normal matrix is singular (fewer than four points, world points on one line) or n
// is not in 1 .. kMaxHomographyPoints; h is untouched on failure.
int computeHomography(double* h, int n, const double* xw, const double* yw, const double* xd,
                      const double* yd);

// The same fit through the nine unknowns of H alone (see above), with the same codes: 1 on
// success; 0, h untouched, when the reduced normal matrix is singular for the elimination (fewer
// than four points, world points on one line) or n is not in 1 .. kMaxHomographyPoints.
int fitHomography(double* h, int n, const double* xw, const double* yw, const double* xd,
                  const double* yd);

// fitHomography in parts, for fits of overlapping sets of points that share their sums: the
// reduced normal matrix summed point by point, every point but the one that holds the scale.
struct HomographySums {
    double s[6][6] = {};  // projector entry (00 01 02 11 12 22) x product of p (XX XY X YY Y 1)
};
// Adds the point (X, Y) -> (x, y) with its scale eliminated.
void addToHomographySums(HomographySums* sums, double X, double Y, double x, double y);
// Adds the sums of other points.
void addHomographySums(HomographySums* sums, const HomographySums& more);
// H of the points summed and (X, Y) -> (x, y), the point that holds the scale at 1 (not among
// the sums). Returns 1, or 0 with h untouched when the reduced normal matrix is singular for the
// elimination. fitHomography is the points but the last added in order, then this with the
// last; other orders of the same points give the same H up to rounding.
int solveHomographySums(const HomographySums& sums, double X, double Y, double x, double y,
                        double* h);

// Nearer than this to 0, w puts a point on the homography's line at infinity.
constexpr double kHomographyHorizon = 1e-12;

// The image (x, y) of the world point (X, Y) under H. Returns false, leaving x and y
// untouched, when |w| <= kHomographyHorizon.
bool applyHomography(const double* h, double X, double Y, double* x, double* y);

// Fits H to the n correspondences (fitHomography), then writes columns * rows points of the ideal
// grid: world X from min Xw to max Xw in columns steps, world Y from min Yw to max Yw in rows steps
// (coordinates advance by repeated addition of the step), each with its image under H.
// Output order is column by column: index k = c * rows + r holds X = minX + c*stepX and
// Y = minY + r*stepY (all Y of the smallest X first), unlike the row-by-row input of the board.
// For a board's own corners with its columns and rows the grid is the board's own grid.
//
// What columns and rows are for: the grid's resolution, how densely it samples the box along X
// and along Y; columns * rows is how many points the caller's calibration gets. They cannot
// change the plane-to-image map: every grid point is an exact image of the one fitted H, and for
// exact corners every layout gives the calibration the same camera (to 1e-10 of f). They only
// decide which points of that map the calibration's linear least squares weighs, and with noisy
// corners that moves its focal length within its own scatter (seeded 8 x 6 boards, 0.5 px noise:
// swapping the two moves f by up to 0.6 % per frame where f scatters by 4.4 % RMS, the board's
// own layout a little less than the swapped one, 4.43 % against 4.55 %). Callers pass the
// columns and rows the corners span on the board (all of the board's for a whole board): one
// grid point per crossing, each a corner without its noise.
// Each output array must hold columns * rows doubles. Returns 1 on success; 0 when the fit
// fails or when a grid point has a non-finite image (w = 0 on the homography's line at
// infinity), in which case no output is touched.
int regularizeCorners(int n, const double* xw, const double* yw, const double* xd, const double* yd,
                      int columns, int rows, double* gridXw, double* gridYw, double* gridXd,
                      double* gridYd);
