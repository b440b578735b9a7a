// The gray image of a colour frame (Tracker.h, preProcessImage), made only where it is read.
// Following a known board reads the picture around the board alone; the rest of the picture is
// made gray only when something asks for all of it (the scan for a lost board, the library's
// search), so that a frame that follows its board does not pay for the whole conversion.
//
// Contract: image() has the frame's size, 8-bit, 1-channel. Wherever region() or whole() has
// made it, it holds preProcessImage's levels of the frame, bit for bit; elsewhere anything (the
// levels of an earlier frame written into the same buffer, or none yet). Whoever reads image()
// reads only where it asked for, or asks for whole() first. A GrayFrame made from a gray image
// is whole from the start and never writes. The frame (and the buffer) must outlive the
// GrayFrame and stay unchanged while it is used; a default-constructed one is empty.
#pragma once

#include <opencv2/core/mat.hpp>
#include <opencv2/core/types.hpp>

#include "Image.h"

class GrayFrame {
  public:
    GrayFrame() = default;
    // The gray image of an 8-bit, 3-channel frame, made into buffer as preProcessImage(frame,
    // buffer) would (the same image kept or replaced), none of it made yet.
    GrayFrame(const cv::Mat& frame, ImagePtr& buffer);
    // A gray image made already (8-bit, 1-channel); whole.
    explicit GrayFrame(const cv::Mat& gray);

    bool empty() const { return image_ == nullptr || image_->empty(); }
    cv::Size size() const { return image_ ? image_->size() : cv::Size(); }
    const cv::Mat& image() const { return image_ ? *image_ : none_; }

    // Makes the image inside r (clipped to the picture); returns image().
    const cv::Mat& region(cv::Rect r);
    // Makes the whole image; returns image().
    const cv::Mat& whole();
    bool isWhole() const { return whole_; }
    // Whether the image is made inside r (clipped to the picture).
    bool holds(cv::Rect r) const;

  private:
    // Regions made, beyond which the whole image is made instead.
    static constexpr int kMaxRegions = 4;

    const cv::Mat* frame_ = nullptr;  // the colour frame; null when given gray
    cv::Mat* target_ = nullptr;       // where it is written
    const cv::Mat* image_ = nullptr;
    cv::Mat none_;
    bool whole_ = false;
    cv::Rect made_[kMaxRegions];
    int regions_ = 0;
};
