// The gray image and the plain chessboard search: the library's own search over the whole
// picture, with the tracker's refinement. The viewer's pipeline searches through BoardSearch,
// which stands in for this search at a fraction of its cost; this one is the reference it is
// measured against.
//
// Contract
// - preProcessImage: gray = (b + g + 1) / 3 + (r + 1) / 3 per pixel, in integer arithmetic.
//   That is, bit for bit, the library's weighted sum of the channel planes with weights 1/3 in
//   two rounded steps, g = round(b/3 + g'/3), then gray = round(g + r/3), without making the
//   planes. Thirds never end in one half, so neither rounding meets a tie
//   (round(s/3) = (s + 1) / 3), and the sum stays within 170 + 85 = 255, so nothing saturates.
//   The partial sum is rounded, so a pixel can be one level off the exactly rounded mean; equal
//   weights make the channel order irrelevant. The frame is 8-bit, 3-channel, any row stride.
//   It is computed in one pass, reading the frame once and writing the gray image once: the
//   split into planes cost as much again as the arithmetic. The plain call makes the gray
//   image with createImage; the call with a buffer writes into the caller's image when nobody
//   else can see it, so a video of one size has its gray image allocated once, not per frame.
// - trackChessboard: looks for the board's inner corners (BoardPattern.h) and refines whatever
//   corners the search reported to sub-pixel accuracy, also when the whole board was not
//   found. A board the library reports that is only part of a larger chessboard
//   (BoardExtent.h) is not found. The result follows CornerResult.h.
#pragma once

#include <opencv2/core/mat.hpp>

#include "BoardGeometry.h"
#include "CornerResult.h"
#include "Image.h"

// Gray image of an 8-bit, 3-channel frame, in a new image.
ImagePtr preProcessImage(const cv::Mat& frame);
// The same, written into buffer when buffer is the only handle to an 8-bit, 1-channel image of
// the frame's size whose pixels no other cv::Mat shares. Otherwise (empty, another size, or
// held elsewhere) buffer is replaced by a new image and the old one is left untouched to its
// other holders. Returns buffer.
ImagePtr preProcessImage(const cv::Mat& frame, ImagePtr& buffer);
// The image preProcessImage(frame, buffer) writes into, made ready by the same rules (buffer
// kept or replaced), its pixels not written. Returns buffer.
ImagePtr grayImageBuffer(const cv::Mat& frame, ImagePtr& buffer);
// The gray levels of the frame inside region (clipped to the frame) written into gray, an 8-bit,
// 1-channel image of the frame's size; its pixels outside region are left as they are. Each
// level written is preProcessImage's, bit for bit, wherever the region lies.
void preProcessRegion(const cv::Mat& frame, cv::Mat& gray, cv::Rect region);

// The plain search and refinement on an 8-bit, 1-channel image: count is the number of corners
// the search located (all of the board's when found), refined.
CornerResult trackChessboard(const cv::Mat& gray, const BoardGeometry& board = kDefaultBoard);

// The refinement step of trackChessboard on its own: moves the first count corners in place to
// the sub-pixel saddle points nearby (kRefineWindow, kRefineZeroZone; stop when a step is below
// 0.1 px). Nothing happens when count is 0; count is clamped to the list's entries.
void refineCorners(const cv::Mat& gray, CornerList& corners, int count);
