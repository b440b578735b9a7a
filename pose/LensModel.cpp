#include "LensModel.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Undistortion: fixed-point steps until a step moves the point less than this (normalised
// units, about a thousandth of a pixel at f = 1000), at most this many steps.
constexpr double kUndistortTolerance = 1e-6;
constexpr int kUndistortSteps = 50;

// The ideal camera's focal length: searched between fx / kMaxIdealZoom and fx * kMaxIdealZoom,
// by halving the bracket this many times (a relative precision far below a pixel), with the
// radial term's slope checked at this many radii out to the picture's corner.
constexpr double kMaxIdealZoom = 8.0;
constexpr int kIdealFocalBisections = 40;
constexpr int kMonotonicSamples = 200;

// Whether the ideal camera of focal length f sees the picture in every pixel (see
// idealFocalLength).
bool fillsPicture(const LensModel& l, int width, int height, double f) {
    const double cx = width / 2, cy = height / 2;
    // One-to-one out to the corner furthest from the centre: the radial term's derivative
    // d(r (1 + k1 r^2 + k2 r^4 + k3 r^6)) / dr stays positive.
    const double far = std::hypot(std::max(cx, width - 1 - cx), std::max(cy, height - 1 - cy)) / f;
    for (int i = 1; i <= kMonotonicSamples; ++i) {
        const double r2 = std::pow(far * i / kMonotonicSamples, 2);
        if (1.0 + r2 * (3.0 * l.k1 + r2 * (5.0 * l.k2 + r2 * 7.0 * l.k3)) <= 0.0) {
            return false;
        }
    }
    // Inside where the picture's pixels are, for the whole border of the ideal picture: a lens
    // that keeps the border inside keeps what it surrounds inside.
    const auto inside = [&](int x, int y) {
        double u, v;
        projectNormalized(l, (x - cx) / f, (y - cy) / f, &u, &v);
        return u >= 0.0 && u <= width - 1 && v >= 0.0 && v <= height - 1;
    };
    for (int x = 0; x < width; ++x) {
        if (!inside(x, 0) || !inside(x, height - 1)) {
            return false;
        }
    }
    for (int y = 0; y < height; ++y) {
        if (!inside(0, y) || !inside(width - 1, y)) {
            return false;
        }
    }
    return true;
}

double searchIdealFocal(const LensModel& l, int width, int height) {
    if (!validLens(l) || width < 2 || height < 2) {
        return l.fx;
    }
    double lo = l.fx / kMaxIdealZoom, hi = l.fx * kMaxIdealZoom;
    if (!fillsPicture(l, width, height, hi)) {
        return l.fx;
    }
    if (fillsPicture(l, width, height, lo)) {
        return lo;
    }
    for (int i = 0; i < kIdealFocalBisections; ++i) {
        const double mid = std::sqrt(lo * hi);
        (fillsPicture(l, width, height, mid) ? hi : lo) = mid;
    }
    return hi;
}

}  // namespace

double idealFocalLength(const LensModel& l, int width, int height) {
    struct Answer {
        LensModel lens;
        int width = 0, height = 0;
        double focal = 0.0;
        bool known = false;
    };
    thread_local Answer last;
    if (!last.known || last.width != width || last.height != height ||
        std::memcmp(&last.lens, &l, sizeof l) != 0) {
        last.lens = l;
        last.width = width;
        last.height = height;
        last.focal = searchIdealFocal(l, width, height);
        last.known = true;
    }
    return last.focal;
}

bool validLens(const LensModel& l) {
    const double v[] = {l.fx, l.fy, l.cx, l.cy, l.k1, l.k2, l.k3, l.p1, l.p2};
    for (double x : v) {
        if (!std::isfinite(x)) {
            return false;
        }
    }
    return l.fx > 0.0 && l.fy > 0.0;
}

void distortNormalized(const LensModel& l, double x, double y, double* xd, double* yd) {
    const double r2 = x * x + y * y;
    const double radial = 1.0 + r2 * (l.k1 + r2 * (l.k2 + r2 * l.k3));
    *xd = x * radial + 2.0 * l.p1 * x * y + l.p2 * (r2 + 2.0 * x * x);
    *yd = y * radial + l.p1 * (r2 + 2.0 * y * y) + 2.0 * l.p2 * x * y;
}

void projectNormalized(const LensModel& l, double x, double y, double* u, double* v) {
    double xd, yd;
    distortNormalized(l, x, y, &xd, &yd);
    *u = l.cx + l.fx * xd;
    *v = l.cy + l.fy * yd;
}

bool undistortPixel(const LensModel& l, double u, double v, double* x, double* y) {
    const double xd = (u - l.cx) / l.fx, yd = (v - l.cy) / l.fy;
    double xu = xd, yu = yd;
    for (int i = 0; i < kUndistortSteps; ++i) {
        double px, py;
        distortNormalized(l, xu, yu, &px, &py);
        const double dx = xd - px, dy = yd - py;
        xu += dx;
        yu += dy;
        if (!std::isfinite(xu) || !std::isfinite(yu)) {
            return false;
        }
        if (std::hypot(dx, dy) < kUndistortTolerance) {
            *x = xu;
            *y = yu;
            return true;
        }
    }
    return false;
}

bool idealPixel(const LensModel& l, int width, int height, double u, double v, double* iu,
                double* iv) {
    double x, y;
    if (!undistortPixel(l, u, v, &x, &y)) {
        return false;
    }
    const double f = idealFocalLength(l, width, height);
    *iu = width / 2 + f * x;
    *iv = height / 2 + f * y;
    return true;
}

void pictureOfIdealPixel(const LensModel& l, int width, int height, double iu, double iv,
                         double* u, double* v) {
    projectNormalized(l, (iu - width / 2) / l.fx, (iv - height / 2) / l.fx, u, v);
}

LensModel flippedRows(const LensModel& l, int height) {
    LensModel out = l;
    out.cy = (height - 1) - l.cy;
    out.p1 = -l.p1;
    return out;
}
