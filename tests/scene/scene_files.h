// Helpers of the scene tests: reading a video and looking at frames the way the tracker
// does (flipped bottom-up, gray as the mean of the three channels).
#pragma once

#include <string>
#include <vector>

#include <opencv2/core/mat.hpp>
#include <opencv2/core/types.hpp>

#include "SampleScene.h"

namespace scenetest {

// Reads every frame of a video (top-down, as decoded).
bool readVideo(const std::string& path, std::vector<cv::Mat>* frames, double* fps, int* fourcc);

// The tracker's gray image of a decoded frame: turned bottom-up, mean of B, G and R.
cv::Mat trackerGray(const cv::Mat& topDownBgr);

// The tracker's corner search and refinement: 8 x 6 corners, adaptive threshold and image
// normalisation, then sub-pixel refinement with a 9 x 9 window, 3 x 3 dead zone, 0.1 px.
bool findBoardCorners(const cv::Mat& gray, std::vector<cv::Point2f>* corners);

// Largest distance between found corner k and truth corner k.
double maxCornerError(const std::vector<cv::Point2f>& found, const samplescene::FrameTruth& truth,
                      std::vector<double>* errors);

}  // namespace scenetest
