// Video sources for the shell's tests: a synthetic capture whose frames, frame rate and
// reported size the test chooses, and small MJPG AVI files written on the spot.
//
// Every picture encodes its frame index in the blue channel (8 per index) and its position in
// the other two: red grows with the column, green with the row counted from the TOP of the
// picture. A frame read back upside down or shifted therefore never matches.
#pragma once

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>

#include "Capture.h"

namespace shelltest {

constexpr int kIndexStep = 8;

// Top-down BGR picture of frame `index`.
inline cv::Mat makePicture(cv::Size size, int index) {
    cv::Mat picture(size, CV_8UC3);
    for (int y = 0; y < size.height; ++y) {
        for (int x = 0; x < size.width; ++x) {
            const int red = size.width > 1 ? x * 255 / (size.width - 1) : 0;
            const int green = size.height > 1 ? y * 255 / (size.height - 1) : 0;
            picture.at<cv::Vec3b>(y, x) =
                cv::Vec3b(static_cast<uchar>((index * kIndexStep) % 256), static_cast<uchar>(green),
                          static_cast<uchar>(red));
        }
    }
    return picture;
}

// The frame index a (bottom-up or top-down) frame shows, read from the middle pixel's blue.
inline int indexOf(const cv::Mat* frame) {
    if (frame == nullptr || frame->empty())
        return -1;
    const int blue = frame->at<cv::Vec3b>(frame->rows / 2, frame->cols / 2)[0];
    return static_cast<int>(std::lround(static_cast<double>(blue) / kIndexStep));
}

// A library capture that serves pictures from memory. Position semantics follow the library:
// the frame position is the index of the next frame a grab will deliver.
class SyntheticVideo : public cv::VideoCapture {
  public:
    SyntheticVideo(std::vector<cv::Mat> pictures, double fps, cv::Size reported)
        : pictures_(std::move(pictures)), fps_(fps), reported_(reported) {}

    bool isOpened() const override { return true; }
    void release() override {}
    bool grab() override {
        has_ = next_ >= 0 && next_ < static_cast<int>(pictures_.size());
        current_ = next_;
        ++next_;
        return has_;
    }
    bool retrieve(cv::OutputArray image, int = 0) override {
        if (!has_)
            return false;
        pictures_[current_].copyTo(image);
        return true;
    }
    double get(int property) const override {
        switch (property) {
            case cv::CAP_PROP_FRAME_WIDTH:
                return reported_.width;
            case cv::CAP_PROP_FRAME_HEIGHT:
                return reported_.height;
            case cv::CAP_PROP_FPS:
                return fps_;
            case cv::CAP_PROP_FRAME_COUNT:
                return static_cast<double>(pictures_.size());
            case cv::CAP_PROP_POS_FRAMES:
                return next_;
            default:
                return 0.0;
        }
    }
    bool set(int property, double value) override {
        if (property != cv::CAP_PROP_POS_FRAMES)
            return false;
        next_ = static_cast<int>(value);
        return true;
    }

  private:
    std::vector<cv::Mat> pictures_;
    double fps_;
    cv::Size reported_;
    int next_ = 0;
    int current_ = -1;
    bool has_ = false;
};

// A capture of `count` synthetic frames of `size`; `reported` is the size the capture claims
// (the real size when left empty).
inline CapturePtr syntheticCapture(int count, cv::Size size, double fps = 25.0,
                                   cv::Size reported = cv::Size()) {
    std::vector<cv::Mat> pictures;
    for (int i = 0; i < count; ++i)
        pictures.push_back(makePicture(size, i));
    if (reported.area() == 0)
        reported = size;
    return Capture::fromHandle(std::make_shared<SyntheticVideo>(pictures, fps, reported));
}

// Writes `count` pictures as an MJPG AVI; false when the writer cannot be opened.
inline bool writeAvi(const std::string& path, cv::Size size, double fps, int count) {
    cv::VideoWriter writer(path, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), fps, size);
    if (!writer.isOpened())
        return false;
    for (int i = 0; i < count; ++i)
        writer.write(makePicture(size, i));
    return true;
}

}  // namespace shelltest
