// What a corner search hands on to the camera placement: the board's inner corners in one
// frame, how many of them were located, and whether the whole board was found.
//
// points: row by row, kBoardColumns per row, in the order of the library's search, in pixels of
// the gray image (x along a row of pixels, y the row index in memory order; frames reach the
// pipeline bottom-up, so y counts from the bottom of the picture). Only the first count entries
// are meaningful (the rest start at (0, 0) and are not to be read). found is non-zero only with
// count == kBoardCorners.
#pragma once

#include <array>

#include <opencv2/core/types.hpp>

#include "CornerGrid.h"  // kBoardColumns, kBoardRows, kBoardCorners

using CornerList = std::array<cv::Point2f, kBoardCorners>;

struct CornerResult {
    CornerList points{};
    int count = 0;
    int found = 0;
};
