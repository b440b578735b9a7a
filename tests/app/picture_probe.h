// Questions about a picture of the view: how many pixels have a colour, and whether it is the
// video frame with nothing over it but the text lines.
#pragma once

#include <algorithm>

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

namespace shelltest {

// The number of pixels of exactly this colour (B, G, R).
inline int pixelsOfColour(const cv::Mat& picture, cv::Vec3b colour) {
    int count = 0;
    for (int y = 0; y < picture.rows; ++y)
        for (int x = 0; x < picture.cols; ++x)
            count += picture.at<cv::Vec3b>(y, x) == colour;
    return count;
}

// The part of a picture (bottom-up, of the video's size) that the two text lines may cover:
// from the top down to below the second line, from the left to past the longest line.
inline cv::Rect textArea(cv::Size picture) {
    const int height = 48, width = 200;
    return cv::Rect(0, picture.height - height, std::min(width, picture.width), height);
}

// Whether the picture is the frame itself everywhere outside the text lines.
inline bool onlyTextOverFrame(const cv::Mat& picture, const cv::Mat& frame) {
    if (picture.size() != frame.size()) {
        ADD_FAILURE() << "a picture of " << picture.cols << "x" << picture.rows
                      << " for a frame of " << frame.cols << "x" << frame.rows;
        return false;
    }
    cv::Mat difference;
    cv::absdiff(picture, frame, difference);
    difference(textArea(frame.size())).setTo(cv::Scalar::all(0));
    return cv::countNonZero(difference.reshape(1)) == 0;
}

}  // namespace shelltest
