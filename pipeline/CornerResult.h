// What a corner search hands on to the camera placement: the board's inner corners in one
// frame, how many of them were located, and whether the whole board was found.
//
// points: row by row, the board's columns per row (BoardGeometry.h), in the order of the
// library's search, in pixels of the gray image (x along a row of pixels, y the row index in
// memory order; frames reach the pipeline bottom-up, so y counts from the bottom of the
// picture). The list holds the largest board's corners; only the first count entries are
// meaningful (the rest start at (0, 0) and are not to be read). found is non-zero only with
// count equal to the searched board's corners.
#pragma once

#include <array>

#include <opencv2/core/types.hpp>

#include "BoardGeometry.h"  // kMaxBoardCorners

using CornerList = std::array<cv::Point2f, kMaxBoardCorners>;

struct CornerResult {
    CornerList points{};
    int count = 0;
    int found = 0;
};
