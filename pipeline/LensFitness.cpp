#include "LensFitness.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace {

// The fold check walks the undistorted radius in this many steps up to the picture's edge.
constexpr int kFoldSteps = 2000;
// ... and gives up (the lens squeezes an enormous field into the picture, but does not fold it)
// at this many times the edge's radius.
constexpr double kFoldReach = 50.0;

// The radial distortion's factor at r^2.
double radial(const LensModel& l, double r2) {
    return 1.0 + r2 * (l.k1 + r2 * (l.k2 + r2 * l.k3));
}

std::string sizeText(int width, int height) {
    return std::to_string(width) + "x" + std::to_string(height);
}

}  // namespace

std::string numberText(double v) {
    char text[32];
    const auto [end, error] = std::to_chars(text, text + sizeof text, v);
    return error == std::errc() ? std::string(text, end) : std::string("?");
}

std::string lensProblem(const LensModel& l, int width, int height) {
    if (width < 1 || height < 1 || width > kMaxCameraPictureSide || height > kMaxCameraPictureSide)
        return "the picture size " + sizeText(width, height) + " is not a picture's";
    const double values[] = {l.fx, l.fy, l.cx, l.cy, l.k1, l.k2, l.k3, l.p1, l.p2};
    for (double v : values) {
        if (!std::isfinite(v))
            return "a value of the lens is not a finite number";
    }
    const double longest = kMaxFocalFactor * std::max(width, height);
    for (double f : {l.fx, l.fy}) {
        if (!(f > 0.0))
            return "the focal length " + numberText(f) + " is not a positive number";
        if (f > longest)
            return "the focal length " + numberText(f) + " is no camera's for a " +
                   sizeText(width, height) + " picture (at most " + numberText(longest) + ")";
    }
    if (l.cx < 0.0 || l.cx > width || l.cy < 0.0 || l.cy > height)
        return "the principal point (" + numberText(l.cx) + ", " + numberText(l.cy) +
               ") lies outside the " + sizeText(width, height) + " picture";
    // The largest circle around the principal point inside the picture, in distorted normalised
    // units: the distorted radius must grow with the undistorted one until it gets there. (A
    // strong wide-angle model may turn back beyond it, in the corners, where its views had no
    // corners to fit; the undistortion leaves out what has no ray.)
    const double edge =
        std::min({l.cx / l.fx, (width - l.cx) / l.fx, l.cy / l.fy, (height - l.cy) / l.fy});
    const double step = edge / kFoldSteps;
    double previous = 0.0;
    for (double r = step; step > 0.0 && r <= kFoldReach * edge; r += step) {
        const double distorted = r * radial(l, r * r);
        if (!std::isfinite(distorted) || distorted <= previous)
            return "the lens folds the picture (its distortion turns back inside the picture)";
        if (distorted >= edge)
            break;
        previous = distorted;
    }
    return std::string();
}
