// What a corner search hands on to the camera placement: the board's inner corners in one
// frame, how many of them were located, and whether the board was found.
//
// points: row by row, the board's columns per row (BoardGeometry.h), in the order of the
// library's search, in pixels of the gray image (x along a row of pixels, y the row index in
// memory order; frames reach the pipeline bottom-up, so y counts from the bottom of the
// picture). The list holds the largest board's corners; only the first count entries are
// meaningful (the rest start at (0, 0) and are not to be read). found is non-zero only with
// count equal to the searched board's corners.
//
// A part of the board. A search that follows the board while part of it is hidden (under a
// hand, or beyond the picture's edges) finds it with the corners it could keep: hidden[k] is
// non-zero for each corner k the frame does not show, and hiddenCount says how many. Such a
// corner's point is where the board's grid, fitted to the kept corners, puts it: an estimate,
// possibly beyond the picture, never a measurement. A whole board has no hidden corner, which
// is what a default-constructed result says; the numbering of the kept corners is the whole
// board's.
#pragma once

#include <array>
#include <cstdint>

#include <opencv2/core/types.hpp>

#include "BoardGeometry.h"  // kMaxBoardCorners

using CornerList = std::array<cv::Point2f, kMaxBoardCorners>;
using CornerMask = std::array<std::uint8_t, kMaxBoardCorners>;

struct CornerResult {
    CornerList points{};
    int count = 0;
    int found = 0;
    int hiddenCount = 0;
    CornerMask hidden{};
};

// The corners a found board shows: all of them for a whole board.
inline int cornersShown(const CornerResult& r) {
    return r.count - r.hiddenCount;
}
inline bool wholeBoard(const CornerResult& r) {
    return r.found != 0 && r.hiddenCount == 0;
}
