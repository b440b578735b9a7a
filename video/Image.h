// Images that the system creates for a frame (gray planes and the like), held through a shared
// handle that releases the pixels when its last owner lets go. Frames owned by a Capture are
// never wrapped in one.
//
// liveImageCount() counts the images made with createImage that are still held, so that tests
// and long runs can check that nothing made for a frame outlives it.
#pragma once

#include <memory>

#include <opencv2/core/mat.hpp>

using ImagePtr = std::shared_ptr<cv::Mat>;

ImagePtr createImage(cv::Size size, int type);
int liveImageCount();
