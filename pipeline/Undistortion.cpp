/*
 * Undistorts frames by remapping: prepare builds, once per lens and picture size, a map from each
 * output pixel to the picture position its ray falls on, and apply resamples every frame through
 * those maps into a buffer it reuses, so prepare must come first.
 */
#include "Undistortion.h"

#include <cstring>

#include <opencv2/imgproc.hpp>

void Undistortion::prepare(const LensModel& lens, cv::Size picture) {
    if (prepared_ && picture == picture_ && std::memcmp(&lens, &lens_, sizeof lens) == 0) {
        return;
    }
    const double f = idealFocalLength(lens, picture.width, picture.height);
    cv::Mat map(picture, CV_32FC2);
    for (int y = 0; y < picture.height; ++y) {
        cv::Vec2f* row = map.ptr<cv::Vec2f>(y);
        for (int x = 0; x < picture.width; ++x) {
            double u, v;
            // Offsets from the centre pixel divided by f give the normalized ray; with width 640,
            // x = 320 lies on the axis.
            projectNormalized(lens, (x - picture.width / 2) / f, (y - picture.height / 2) / f, &u,
                              &v);
            row[x] = cv::Vec2f(static_cast<float>(u), static_cast<float>(v));
        }
    }
    // Fixed-point maps make each remap cheaper than float maps.
    cv::convertMaps(map, cv::Mat(), map1_, map2_, CV_16SC2);
    lens_ = lens;
    picture_ = picture;
    prepared_ = true;
}

const cv::Mat& Undistortion::apply(const cv::Mat& frame) {
    cv::remap(frame, result_, map1_, map2_, cv::INTER_LINEAR, cv::BORDER_CONSTANT,
              cv::Scalar::all(0));
    return result_;
}
