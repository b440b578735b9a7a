#include "LensModel.h"

#include <cmath>

namespace {

// Undistortion: fixed-point steps until a step moves the point less than this (normalised
// units, about a thousandth of a pixel at f = 1000), at most this many steps.
constexpr double kUndistortTolerance = 1e-6;
constexpr int kUndistortSteps = 50;

}  // namespace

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
    *iu = width / 2 + l.fx * x;
    *iv = height / 2 + l.fx * y;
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
