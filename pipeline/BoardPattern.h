// The printed board as the library's corner search and refinement see it: one place for the
// pattern, the search flags, the refinement window and the library's border rule, so that the
// plain search, the windowed search and the follow step cannot drift apart.
#pragma once

#include <opencv2/calib3d.hpp>
#include <opencv2/core/types.hpp>

#include "CornerGrid.h"  // kBoardColumns, kBoardRows, kBoardCorners

// Inner corners per row and rows.
inline const cv::Size kPatternSize(kBoardColumns, kBoardRows);
// Adaptive thresholds on a normalised image: printed boards under uneven light.
constexpr int kSearchFlags = cv::CALIB_CB_ADAPTIVE_THRESH | cv::CALIB_CB_NORMALIZE_IMAGE;

// Refinement: a 9 x 9 search window with a 3 x 3 dead zone in its middle, which keeps the
// gradient sums away from the saddle point itself.
inline const cv::Size kRefineWindow(4, 4);
inline const cv::Size kRefineZeroZone(1, 1);

// The library refuses boards with a corner this close to the border of the image it searches
// (x <= 8 or x > width - 8, the same for y, tested before its own sub-pixel step). In a window
// the rule holds for the window's sides.
constexpr float kLibraryBorder = 8.0f;
