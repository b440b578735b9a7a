// The gray image and the chessboard tracker: the first two steps of every frame.
//
// Contract
// - preProcessImage: gray = mean of the frame's three 8-bit channels, computed with the
//   library's weighted sum in two passes: g = sat(round(b/3 + g'/3)), then
//   gray = sat(round(g + r/3)). The partial sum is rounded to 8 bits, so a pixel can differ by
//   one level from the exactly rounded mean; equal weights make the channel order irrelevant.
//   Four images of the frame's size are made per call with createImage (three planes and the
//   gray image); the planes are released on return, the gray image when its last ImagePtr goes.
// - trackChessboard: looks for the 8 x 6 inner corners (a board of 9 x 7 squares) and refines
//   whatever corners the search reported to sub-pixel accuracy, also when the whole board was
//   not found. Corner coordinates are pixels of the gray image: x along a row of pixels, y the
//   row index in memory order. Frames reach the pipeline bottom-up, so y counts from the
//   bottom of the picture.
// - CornerList: 48 corners, row by row, 8 per row, in the order of the library's search. Only
//   the first numPointsFound entries are meaningful; the rest keep what the caller put there.
#pragma once

#include <array>

#include <opencv2/core/mat.hpp>
#include <opencv2/core/types.hpp>

#include "Capture.h"
#include "CornerGrid.h"  // kBoardColumns, kBoardRows, kBoardCorners
#include "Image.h"

using CornerList = std::array<cv::Point2f, kBoardCorners>;

// A CornerList with every entry at (0, 0), as each frame starts with.
CornerList emptyCornerList();

// Gray image of an 8-bit, 3-channel frame.
ImagePtr preProcessImage(const cv::Mat& frame);
// The same for the capture's current frame, which must exist.
ImagePtr preProcessImage(CapturePtr capture);

// Corner search and refinement on an 8-bit, 1-channel image. Writes the number of corners the
// search located into numPointsFound (48 when found) and those corners, refined, into the
// first numPointsFound entries of corners. Returns non-zero when the whole board was found.
int trackChessboard(const cv::Mat& gray, CornerList& corners, int& numPointsFound);

// The refinement step of trackChessboard on its own: moves the first count corners in place to
// the sub-pixel saddle points nearby (9 x 9 window, 3 x 3 dead zone, stop when a step is below
// 0.1 px). Nothing happens when count is 0; count is clamped to the list's 48 entries.
void refineCorners(const cv::Mat& gray, CornerList& corners, int count);
