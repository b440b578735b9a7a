// What a canvas shows: the pixels of its window as the X server has them, after the last paint.
// Bottom-up BGR (row 0 is the bottom of the view), like the frames and the GL read-backs.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <opencv2/core.hpp>

#include <wx/utils.h>

#include "OpenCVGLCanvas.h"
#include "shell_gui.h"

namespace shelltest {

inline cv::Mat shownPicture(const OpenCVGLCanvas* canvas) {
    Display* display = wxGetX11Display();
    const Window window = canvas->GetXWindow();
    XSync(display, False);
    XWindowAttributes attributes{};
    if (window == 0 || !XGetWindowAttributes(display, window, &attributes) ||
        attributes.width <= 0 || attributes.height <= 0)
        return cv::Mat();
    XImage* image =
        XGetImage(display, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    if (image == nullptr)
        return cv::Mat();
    // A 24-bit TrueColor screen: the masks tell where each channel sits.
    const auto channel = [](unsigned long pixel, unsigned long mask) {
        int shift = 0;
        while (mask != 0 && (mask & 1) == 0) {
            mask >>= 1;
            ++shift;
        }
        return static_cast<uchar>((pixel >> shift) & mask);
    };
    cv::Mat picture(attributes.height, attributes.width, CV_8UC3);
    for (int y = 0; y < attributes.height; ++y) {
        cv::Vec3b* row = picture.ptr<cv::Vec3b>(attributes.height - 1 - y);
        for (int x = 0; x < attributes.width; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            row[x] = cv::Vec3b(channel(pixel, image->blue_mask), channel(pixel, image->green_mask),
                               channel(pixel, image->red_mask));
        }
    }
    XDestroyImage(image);
    return picture;
}

// Asks the canvas for a repaint, waits until it has been painted and returns what it shows.
inline cv::Mat repaintedPicture(OpenCVGLCanvas* canvas) {
    PaintCounter paints(canvas);
    canvas->Refresh(false);
    EXPECT_TRUE(pumpUntil([&] { return paints.count() > 0; })) << "no paint came";
    return shownPicture(canvas);
}

}  // namespace shelltest
