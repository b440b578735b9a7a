/*
 * Counts each image made by createImage until its deleter frees it, so liveImageCount reports
 * those still held.
 */
#include "Image.h"

#include <atomic>

namespace {
std::atomic<int> liveImages{0};
}

ImagePtr createImage(cv::Size size, int type) {
    ++liveImages;
    return ImagePtr(new cv::Mat(size, type), [](cv::Mat* image) {
        delete image;
        --liveImages;
    });
}

int liveImageCount() { return liveImages.load(); }
