/*
 * Converts the colour frame into the gray buffer on demand: region() converts only rectangles that
 * holds() does not find already made, remembering each one, and once kMaxRegions are stored it
 * converts the whole picture instead.
 */
#include "GrayFrame.h"

#include "Tracker.h"

// An empty frame counts as whole, so region() and whole() never convert anything from it.
GrayFrame::GrayFrame(const cv::Mat& frame, ImagePtr& buffer) : frame_(&frame) {
    grayImageBuffer(frame, buffer);
    target_ = buffer.get();
    image_ = target_;
    whole_ = frame.empty();
}

GrayFrame::GrayFrame(const cv::Mat& gray) : image_(&gray), whole_(true) {}

bool GrayFrame::holds(cv::Rect r) const {
    if (whole_) {
        return true;
    }
    r &= cv::Rect(cv::Point(0, 0), size());
    if (r.empty()) {
        return true;
    }
    for (int i = 0; i < regions_; ++i) {
        // A rectangle counts as made only when a single stored region contains all of it;
        // rectangles that together cover it do not count.
        if ((r & made_[i]) == r) {
            return true;
        }
    }
    return false;
}

const cv::Mat& GrayFrame::region(cv::Rect r) {
    if (holds(r)) {
        return image();
    }
    if (regions_ == kMaxRegions) {
        return whole();
    }
    r &= cv::Rect(cv::Point(0, 0), size());
    preProcessRegion(*frame_, *target_, r);
    made_[regions_++] = r;
    return image();
}

const cv::Mat& GrayFrame::whole() {
    if (!whole_) {
        preProcessRegion(*frame_, *target_, cv::Rect(cv::Point(0, 0), size()));
        whole_ = true;
    }
    return image();
}
