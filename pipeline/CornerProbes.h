// What the board search asks of a point of the picture before calling it a corner of the board:
// the refinement to its fixed point, whether it has settled there, whether it is a crossing of
// two dark and two light squares, and where the board's squares lie around it. The follow step
// of a whole board (BoardFollow.h), the following of a part of it (PartialFollow.h) and the
// window search (BoardSearch.h) share these.
//
// Coordinates: pixels of the gray image (x along a row, y the row index), corners in the
// library's order (CornerResult.h); grid coordinates (X, Y) count squares along the board's rows
// and columns, corner k at (k mod columns, k div columns).
#pragma once

#include <opencv2/core/mat.hpp>
#include <opencv2/core/types.hpp>

#include "BoardGeometry.h"
#include "CornerResult.h"
#include "FollowOptions.h"

// The longest distance between neighbouring corners (along a row or a column) of a board with
// these corners.
float longestStep(const BoardGeometry& board, const CornerList& corners);

// The box of the pixels a search read, grown as it reads: whoever made the gray image only in
// part (GrayFrame.h) trusts a verdict only when this lies in what was made.
struct ReadBox {
    float x0 = 0.0f, y0 = 0.0f, x1 = -1.0f, y1 = -1.0f;

    // The pixels within by of p (and the ring an interpolation takes beyond them).
    void extend(const cv::Point2f& p, float by);
    // In whole pixels, not clipped to the picture; empty when nothing was read. A probe near a
    // cell's horizon lands anywhere; the box then holds the picture many times over.
    cv::Rect rect() const;
};

// Hands the box read to *out (when given) however the reading ends.
struct ReadReport {
    ReadBox box;
    cv::Rect* out = nullptr;
    ~ReadReport() {
        if (out) {
            *out = box.rect();
        }
    }
};

// How far from a corner probeCrossing reads when its neighbours are u and v away.
float crossingReadRadius(cv::Point2f u, cv::Point2f v, const FollowOptions& options);
// How far from a point the refinement's steps from it (the settled rule's two, and the
// asymmetry's window) read: its window and the ring its interpolation takes, around the point
// and around where one step takes it (the refinement keeps that within its window).
float refinementReadRadius();

// Grey level at the nearest pixel, or -1 outside the picture.
int probeLevel(const cv::Mat& gray, const cv::Point2f& p);

// Refines the first count corners in place to the fixed point of the tracker's refinement (the
// follow step's convergence), so that every board the search hands on is the same fixed point
// however it was found.
void refineToFixedPoint(const cv::Mat& gray, CornerList& corners, int count,
                        const FollowOptions& options = FollowOptions());

// The Unsettled rule on its own, for the first count corners: true when one more refinement
// step moves none of them more than options.settledStep, and the step after it shrinks (or
// stays within options.contractingStep).
bool cornersSettled(const cv::Mat& gray, const CornerList& corners, int count,
                    const FollowOptions& options = FollowOptions());
// The same rule corner by corner: settled[i] for each of the first count corners.
void settledCorners(const cv::Mat& gray, const CornerList& corners, int count, bool* settled,
                    const FollowOptions& options = FollowOptions());

// The crossing at a corner p whose neighbours along its row and column lie at p + u and p + v:
// the grey levels on both diagonals at options.quadrantProbe of the steps, and again near the
// corner (options.nearQuadrantProbe, at least nearQuadrantMinPx away).
struct Crossing {
    bool firstDiagonalLight = false;  // the diagonal along u + v is the light one
    float separation = 0.0f;  // the darkest light probe above the lightest dark one, near and far
    float difference = 0.0f;  // half the light diagonal's levels less the dark one's
    float light = 0.0f, dark = 0.0f;  // mean level of each diagonal's far probes
};
// False when a probe lies beyond the picture.
bool probeCrossing(const cv::Mat& gray, cv::Point2f p, cv::Point2f u, cv::Point2f v,
                   const FollowOptions& options, Crossing* crossing);
// The colour rule of a board: the first diagonal of corner (col, row) is light exactly when
// the board's sign (1: square (0, 0) light, -1: dark) says so for that corner's parity.
inline int crossingSign(const Crossing& c, int col, int row) {
    return c.firstDiagonalLight == ((row + col) % 2 == 0) ? 1 : -1;
}

// How far the picture around p is from point symmetry: the mean difference of the levels at
// p + d and p - d over the refinement window (bilinear), in grey levels. A crossing of squares
// is point-symmetric under any blur and perspective the window sees; an object's edge in the
// window, which pulls the refinement off the crossing, is not.
float cornerAsymmetry(const cv::Mat& gray, cv::Point2f p);

// The picture point of grid point (X, Y) by the homography of the grid cell of four corners
// that holds it: over one cell any lens bends the board's lines so little that the cell's own
// corners place its points, where one homography of the whole board, even through a lens model,
// is off by the model's error (largest where the board nears the picture's edges, where the
// model saw least of the lens). The outer squares' outer corners, which the board does not
// mark, are extrapolated from the three nearest corners along their row or column (a
// parabola: a lens bends rows and columns most near the picture's edges, where one cell's
// homography carried a square further misses the outer square's far side); points beyond the
// outer squares use the outermost cell.
class CellPlacement {
  public:
    CellPlacement(const BoardGeometry& board, const CornerList& corners);
    // False when the point lies beyond the horizon of the cell that places it.
    bool place(double X, double Y, cv::Point2f* p);

  private:
    // Grid point (x, y), x from -1 to the board's columns, y from -1 to its rows.
    cv::Point2f& at(int x, int y) { return points_[(y + 1) * columns_ + x + 1]; }
    void setCell(cv::Point2d p0, cv::Point2d p1, cv::Point2d p2, cv::Point2d p3);

    int columns_, rows_;
    cv::Point2f points_[(kMaxBoardSide + 2) * (kMaxBoardSide + 2)];
    int cellX_ = -2, cellY_ = -2;
    double a_ = 0.0, b_ = 0.0, c_ = 0.0, d_ = 0.0, e_ = 0.0, f_ = 0.0, g_ = 0.0, h_ = 0.0;
};
