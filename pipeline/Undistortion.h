// The picture as the ideal camera of a lens would take it (LensModel.h): every pixel of the
// ideal camera looks up the point of the picture the lens puts the same ray at, bilinearly,
// through fixed-point maps built once per lens and picture size. Frames are bottom-up, like the
// model's coordinates. The ideal camera's focal length (idealFocalLength) makes every pixel see
// the picture, so no black falls in from outside it.
#pragma once

#include <opencv2/core/mat.hpp>

#include "LensModel.h"

class Undistortion {
  public:
    // Builds the maps unless they are those of this lens and size already.
    void prepare(const LensModel& lens, cv::Size picture);
    // The undistorted frame (8-bit BGR of the prepared size), in a buffer kept from call to call.
    const cv::Mat& apply(const cv::Mat& frame);

  private:
    LensModel lens_;
    cv::Size picture_;
    bool prepared_ = false;
    cv::Mat map1_, map2_;
    cv::Mat result_;
};
