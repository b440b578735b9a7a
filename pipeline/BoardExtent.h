// Whether corners found for the board are the whole printed board or only an inner part of a
// larger chessboard. The library's search takes a part of a larger board for the board it was
// asked for when the quads it finds allow it (a 9 x 6 board searched as 8 x 6 is found in most
// photographs of a 9 x 6 board); the viewer would then place the scene on a grid shifted by a
// square. A board is the whole board only when no side of it goes on:
// beyond each side of the printed board lies its paper margin, while beyond a side of a part
// the squares go on, each the opposite colour of the outer square next to it.
//
// Coordinates: pixels of the gray image (x along a row, y the row index), corners in the
// library's order (CornerResult.h), the board's corner count of them.
#pragma once

#include <opencv2/core/mat.hpp>

#include "BoardGeometry.h"
#include "CornerResult.h"

struct ExtentOptions {
    // The squares beyond a side go on when they alternate the other way round from the side's
    // outer squares, by at least this fraction of the outer squares' alternation (difference of
    // the means of their two colours), and each lies on its colour's side of their middle.
    float continuation = 0.3f;
    // Outer squares whose colours' means differ by less than twice this (grey levels) show no
    // board to compare with; that side says nothing.
    float minContrast = 4.0f;
    // On a side of at least this many squares one square beyond may read the wrong colour (its
    // probes caught on an edge where the lens bends the board most).
    int minSquaresForStray = 4;
};

// True when the squares go on beyond some side of the board whose corners are given: the
// corners are part of a larger chessboard, not the board. Squares beyond the picture say
// nothing (a side that reaches out of view is not taken to go on).
bool boardContinues(const cv::Mat& gray, const CornerList& corners, const BoardGeometry& board,
                    const ExtentOptions& options = ExtentOptions());
