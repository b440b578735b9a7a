// The gray image and the chessboard tracker: the first two steps of every frame.
//
// Contract
// - preProcessImage: gray = (b + g + 1) / 3 + (r + 1) / 3 per pixel, in integer arithmetic.
//   That is, bit for bit, the gray level this viewer has always used: the library's weighted
//   sum of the channel planes in two rounded steps, g = round(b/3 + g'/3), then
//   gray = round(g + r/3). Thirds never end in one half, so neither rounding meets a tie
//   (round(s/3) = (s + 1) / 3), and the sum stays within 170 + 85 = 255, so nothing saturates.
//   The partial sum is rounded, so a pixel can be one level off the exactly rounded mean; equal
//   weights make the channel order irrelevant. The frame is 8-bit, 3-channel, any row stride.
//   It is computed in one pass, reading the frame once and writing the gray image once, with
//   no channel planes: the split into planes cost as much again as the arithmetic. The plain
//   call makes the gray image with createImage; the call with a buffer writes into the
//   caller's image when nobody else can see it, so a video of one size has its gray image
//   allocated once, not per frame.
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

// Gray image of an 8-bit, 3-channel frame, in a new image.
ImagePtr preProcessImage(const cv::Mat& frame);
// The same, written into buffer when buffer is the only handle to an 8-bit, 1-channel image of
// the frame's size whose pixels no other cv::Mat shares. Otherwise (empty, another size, or
// held elsewhere) buffer is replaced by a new image and the old one is left untouched to its
// other holders. Returns buffer.
ImagePtr preProcessImage(const cv::Mat& frame, ImagePtr& buffer);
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
