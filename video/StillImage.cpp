/*
 * Serves the one decoded image as a single-frame capture: grab delivers it only while the position
 * is 0, retrieve copies it out, and setting the frame position moves back to 0 or past the frame.
 */
#include "StillImage.h"

#include <exception>

#include <opencv2/imgcodecs.hpp>

StillImage::StillImage(const std::string& path) {
    // The image readers parse a file from outside: whatever they throw means "no image".
    try {
        image_ = cv::imread(path, cv::IMREAD_COLOR);
    } catch (const std::exception&) {
        image_.release();
    }
}

bool StillImage::looksLikeImage(const std::string& path) {
    try {
        return cv::haveImageReader(path);
    } catch (const std::exception&) {
        return false;
    }
}

bool StillImage::grab() {
    // Each grab advances the position, even a failing one, so a second grab fails until set
    // returns it to 0.
    grabbed_ = !image_.empty() && next_ == 0;
    ++next_;
    return grabbed_;
}

bool StillImage::retrieve(cv::OutputArray image, int) {
    if (!grabbed_)
        return false;
    image_.copyTo(image);
    return true;
}

double StillImage::get(int property) const {
    switch (property) {
        case cv::CAP_PROP_FRAME_WIDTH:
            return image_.cols;
        case cv::CAP_PROP_FRAME_HEIGHT:
            return image_.rows;
        case cv::CAP_PROP_FRAME_COUNT:
            return image_.empty() ? 0.0 : 1.0;
        case cv::CAP_PROP_POS_FRAMES:
            return next_;
        default:
            return 0.0;
    }
}

bool StillImage::set(int property, double value) {
    if (property != cv::CAP_PROP_POS_FRAMES || !(value >= 0.0))
        return false;
    // Any position of 1 or more means past the only frame; 0.5 rounds down to 0.
    next_ = value >= 1.0 ? 1 : 0;
    return true;
}
