// The grid of a part of the board (PartialFollow.h): the homography of the board's grid to the
// corners kept of it, the kept corners off it left out worst first, and the picture point of any
// corner by it.
//
// Conventions: kept holds corner numbers (the library's order, corner k at grid point
// (k mod columns, k div columns)); the homography maps grid points to pixels of the picture
// centred on its middle, in the lens's ideal camera when a lens is given (LensModel.h), so that
// a lens's bending does not count against the grid; h is nine doubles, row order.
#pragma once

#include <opencv2/core/types.hpp>

#include "BoardGeometry.h"
#include "CornerResult.h"
#include "FollowOptions.h"
#include "LensModel.h"

// Whether the kept corners lie two or more on each of at least rows rows and columns columns.
bool keptSpan(const int* kept, int n, const BoardGeometry& board, int rows, int columns);

// Fits h to the *n kept corners and, while some kept corner lies further than
// options.gridResidual from its image (measured, when the fit leaves any so far, against the same
// corner's offset from the reference's own fit: what bends the board's lines stays put from one
// frame to the next), leaves out the worst and fits again, down to minCorners. False when a fit
// fails (a kept set on one line of the grid).
bool keepOnGrid(const CornerList& corners, const CornerList& reference, int* kept, int* n,
                const BoardGeometry& board, cv::Size picture, const LensModel* lens,
                const FollowOptions& options, int minCorners, double h[9]);

// The picture point of corner i by h (through the lens when one is given); false on the
// homography's horizon.
bool gridPoint(const double h[9], const BoardGeometry& board, int i, cv::Size picture,
               const LensModel* lens, cv::Point2f* p);
