// The printed board as the library's corner search and refinement see it: one place for the
// pattern, the search flags, the refinement window and the library's border rule, so that the
// plain search, the windowed search and the follow step cannot drift apart.
#pragma once

#include <opencv2/calib3d.hpp>
#include <opencv2/core/types.hpp>

#include "BoardGeometry.h"

// Inner corners per row and rows, as the library takes them.
inline cv::Size patternSize(const BoardGeometry& board) {
    return cv::Size(board.columns, board.rows);
}
// Adaptive thresholds on a normalised image: printed boards under uneven light.
constexpr int kSearchFlags = cv::CALIB_CB_ADAPTIVE_THRESH | cv::CALIB_CB_NORMALIZE_IMAGE;

// Refinement: a 9 x 9 search window with a 3 x 3 dead zone in its middle, which keeps the
// gradient sums away from the saddle point itself.
constexpr int kRefineRadius = 4;
inline const cv::Size kRefineWindow(kRefineRadius, kRefineRadius);
inline const cv::Size kRefineZeroZone(1, 1);

// The library refuses boards with a corner this close to the border of the image it searches
// (x <= 8 or x > width - 8, the same for y, tested before its own sub-pixel step). In a window
// the rule holds for the window's sides.
constexpr float kLibraryBorder = 8.0f;

// How the library numbers a board whose squares look the same after a turn (measured on boards
// rendered at every angle):
//   - an odd number of inner corners on one side and an even number on the other: the square
//     colours fix one corner, and the numbering stays with the printed board however it turns;
//   - even on both sides (not square): the colours repeat after a half-turn, and the library
//     numbers the board so that the last row's first corner lies below the first in memory
//     order (its y is larger), reversing the list otherwise;
//   - odd on both sides, or a square board: the numbering depends on the view in a way the
//     library does not state; only the library can give it.
enum class BoardNumbering { Printed, HalfTurn, ByView };
inline BoardNumbering boardNumbering(const BoardGeometry& board) {
    const bool oddColumns = board.columns % 2 == 1, oddRows = board.rows % 2 == 1;
    if (board.columns == board.rows || (oddColumns && oddRows)) {
        return BoardNumbering::ByView;
    }
    return oddColumns != oddRows ? BoardNumbering::Printed : BoardNumbering::HalfTurn;
}
