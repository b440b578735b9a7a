// A still image file (PNG, JPEG and whatever else the library's image readers take, found by
// the file's contents, not its name) served as a video of one frame, through the same interface
// as the library's own captures, so that Capture treats it as a one-frame file: a frame count
// of 1, no frame rate (0), and a position that seeks back to the frame like a file's.
//
// The library's video demuxers read such a file as an image sequence of unknown length that
// cannot seek back to its frame once it has been shown: a player would lose the picture.
#pragma once

#include <string>

#include <opencv2/core/mat.hpp>
#include <opencv2/videoio.hpp>

class StillImage : public cv::VideoCapture {
  public:
    // Reads the image; isOpened() is false when the file is no image the library can decode
    // (never throws).
    explicit StillImage(const std::string& path);

    // Whether the file's contents look like an image the library can decode (never throws).
    static bool looksLikeImage(const std::string& path);

    bool isOpened() const override { return !image_.empty(); }
    void release() override { image_.release(); }
    bool grab() override;
    bool retrieve(cv::OutputArray image, int flag = 0) override;
    double get(int property) const override;
    bool set(int property, double value) override;

  private:
    cv::Mat image_;
    // The library's position convention: the index of the next frame a grab delivers.
    int next_ = 0;
    bool grabbed_ = false;
};
