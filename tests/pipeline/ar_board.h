// Synthetic board frames with known truth, for the tracker, camera placement and overlay tests.
//
// Scene coordinates: the board lies in the plane Z = 0, inner corner k at
// (2.5 * (k mod 8), 2.5 * (k div 8), 0), +Z up from the table. A camera is a pinhole with focal
// length f (pixels) and its principal point at (width div 2, height div 2), placed with a
// look-at in scene coordinates. Its eye frame is OpenGL's (x right, y up, looking along -z).
//
// Frames are stored bottom-up like the viewer's: a scene point projects to
//     x = f * xe / -ze + width div 2,   y = f * ye / -ze + height div 2
// where y is the memory row index counted from row 0 at the bottom of the picture. Pixel
// centres sit at integer coordinates.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "CoplanarCalibration.h"
#include "CornerResult.h"

namespace artest {

constexpr int kCorners = 48;
constexpr double kSpacing = 2.5;

struct Camera {
    double f = 700.0;
    int width = 640;
    int height = 480;
    cv::Matx33d rotation = cv::Matx33d::eye();  // scene -> eye
    cv::Vec3d translation{0, 0, 0};             // scene -> eye

    cv::Vec3d toEye(const cv::Vec3d& p) const { return rotation * p + translation; }

    // Pixel of a scene point (memory coordinates of a bottom-up frame).
    cv::Point2d project(const cv::Vec3d& p) const {
        const cv::Vec3d e = toEye(p);
        return {f * e[0] / -e[2] + width / 2, f * e[1] / -e[2] + height / 2};
    }

    // Where the camera stands, in scene coordinates.
    cv::Vec3d centre() const { return -(rotation.t() * translation); }

    // The same camera in the solver's convention: camera z forward, world z reversed.
    Rotation solverRotation() const {
        const cv::Matx33d d(1, 0, 0, 0, 1, 0, 0, 0, -1);
        const cv::Matx33d r = d * rotation * d;
        return {r(0, 0), r(0, 1), r(0, 2), r(1, 0), r(1, 1), r(1, 2), r(2, 0), r(2, 1), r(2, 2)};
    }
    Translation solverTranslation() const {
        return {translation[0], translation[1], -translation[2]};
    }
};

inline cv::Vec3d boardCorner(int k) {
    return {kSpacing * (k % 8), kSpacing * (k / 8), 0.0};
}

// A camera at eye looking at target, with scene +Z as the up direction of the picture.
inline Camera lookAt(const cv::Vec3d& eye, const cv::Vec3d& target, double f, int width = 640,
                     int height = 480) {
    const cv::Vec3d forward = cv::normalize(target - eye);
    const cv::Vec3d right = cv::normalize(forward.cross(cv::Vec3d(0, 0, 1)));
    const cv::Vec3d up = right.cross(forward);
    Camera c;
    c.f = f;
    c.width = width;
    c.height = height;
    c.rotation = cv::Matx33d(right[0], right[1], right[2], up[0], up[1], up[2], -forward[0],
                             -forward[1], -forward[2]);
    c.translation = -(c.rotation * eye);
    return c;
}

// A camera on a sphere around the board centre: azimuth and elevation in degrees; the picture
// turned by roll degrees about the viewing axis (0: held level).
inline Camera orbit(double azimuthDeg, double elevationDeg, double distance, double f,
                    int width = 640, int height = 480, double rollDeg = 0.0) {
    const double a = azimuthDeg * M_PI / 180.0;
    const double e = elevationDeg * M_PI / 180.0;
    const cv::Vec3d target(8.75, 6.25, 0.0);
    const cv::Vec3d eye = target + distance * cv::Vec3d(std::cos(e) * std::cos(a),
                                                        std::cos(e) * std::sin(a), std::sin(e));
    Camera c = lookAt(eye, target, f, width, height);
    const double r = rollDeg * M_PI / 180.0;
    const cv::Matx33d roll(std::cos(r), -std::sin(r), 0, std::sin(r), std::cos(r), 0, 0, 0, 1);
    c.rotation = roll * c.rotation;
    c.translation = roll * c.translation;
    return c;
}

inline std::array<cv::Point2d, kCorners> truthCorners(const Camera& c) {
    std::array<cv::Point2d, kCorners> corners;
    for (int k = 0; k < kCorners; ++k)
        corners[k] = c.project(boardCorner(k));
    return corners;
}

struct FrameStyle {
    std::uint8_t background = 120;
    std::uint8_t dark = 25;
    std::uint8_t light = 230;
    double noiseSigma = 2.0;
    bool drawBoard = true;
    unsigned seed = 1;
};

// Renders the printed board (9 x 7 squares with a white margin one square wide) as the camera
// sees it, 4 x 4 point samples per pixel, plus seeded Gaussian noise. 8-bit BGR, bottom-up.
inline cv::Mat renderBoardFrame(const Camera& c, const FrameStyle& style = FrameStyle()) {
    const int s = 8;
    // Image point -> board plane: the inverse of the plane's homography.
    cv::Matx33d h;
    for (int col = 0; col < 3; ++col) {
        const cv::Vec3d p = col == 0   ? cv::Vec3d(1, 0, 0)
                            : col == 1 ? cv::Vec3d(0, 1, 0)
                                       : cv::Vec3d(0, 0, 0);
        const cv::Vec3d e = col == 2 ? c.translation : c.rotation * p;
        h(0, col) = c.f * e[0] + (c.width / 2) * -e[2];
        h(1, col) = c.f * e[1] + (c.height / 2) * -e[2];
        h(2, col) = -e[2];
    }
    const cv::Matx33d inv = h.inv();
    cv::Mat fine(c.height * s, c.width * s, CV_8UC1);
    for (int j = 0; j < fine.rows; ++j) {
        std::uint8_t* row = fine.ptr<std::uint8_t>(j);
        const double y = (j + 0.5) / s - 0.5;
        for (int i = 0; i < fine.cols; ++i) {
            const double x = (i + 0.5) / s - 0.5;
            const cv::Vec3d b = inv * cv::Vec3d(x, y, 1.0);
            std::uint8_t value = style.background;
            if (style.drawBoard && b[2] > 0) {
                const double bx = b[0] / b[2], by = b[1] / b[2];
                if (bx >= -5.0 && bx < 22.5 && by >= -5.0 && by < 17.5) {
                    value = style.light;
                    if (bx >= -2.5 && bx < 20.0 && by >= -2.5 && by < 15.0) {
                        const int sx = static_cast<int>(std::floor((bx + 2.5) / kSpacing));
                        const int sy = static_cast<int>(std::floor((by + 2.5) / kSpacing));
                        if ((sx + sy) % 2 == 0)
                            value = style.dark;
                    }
                }
            }
            row[i] = value;
        }
    }
    cv::Mat gray;
    cv::resize(fine, gray, cv::Size(c.width, c.height), 0, 0, cv::INTER_AREA);
    cv::Mat noise(gray.size(), CV_32F);
    cv::RNG rng(style.seed);
    rng.fill(noise, cv::RNG::NORMAL, 0.0, style.noiseSigma);
    cv::Mat noisy;
    gray.convertTo(noisy, CV_32F);
    noisy += noise;
    noisy.convertTo(gray, CV_8U);
    cv::Mat frame;
    cv::cvtColor(gray, frame, cv::COLOR_GRAY2BGR);
    return frame;
}

// Largest distance between measured corners and the truth, taking the better of the two
// numberings a half-turn-symmetric board allows (k and 47 - k).
template <typename Points>
double cornerError(const Points& measured, const std::array<cv::Point2d, kCorners>& truth) {
    double direct = 0.0, turned = 0.0;
    for (int k = 0; k < kCorners; ++k) {
        const cv::Point2d m(measured[k].x, measured[k].y);
        direct = std::max(direct, cv::norm(m - truth[k]));
        turned = std::max(turned, cv::norm(m - truth[kCorners - 1 - k]));
    }
    return std::min(direct, turned);
}

// The true corners as the tracker hands them on: single-precision points, in the library's order.
inline CornerList truthCornerList(const Camera& c) {
    const auto truth = truthCorners(c);
    CornerList corners{};
    for (int k = 0; k < kCorners; ++k) {
        corners[k] = cv::Point2f(static_cast<float>(truth[k].x), static_cast<float>(truth[k].y));
    }
    return corners;
}

// The whole board found at its true corners, as a search hands it on.
inline CornerResult truthResult(const Camera& c) {
    CornerResult result;
    result.points = truthCornerList(c);
    result.count = kCorners;
    result.found = 1;
    return result;
}

// A point on one of the axes drawn at the scene origin, board point (0, 12.5, 0), and the axis's
// colour (B, G, R).
struct AxisSample {
    cv::Vec3d point;
    cv::Vec3b colour;
};

// Three points on each axis, clear of the character, who stands at the origin about 10 units
// tall.
inline std::vector<AxisSample> axisSamples() {
    const cv::Vec3d origin(0, 12.5, 0);
    const struct {
        cv::Vec3d direction;
        cv::Vec3b colour;
        double at[3];
    } axes[] = {{{1, 0, 0}, {0, 0, 255}, {4, 7, 10}},
                {{0, 1, 0}, {0, 255, 0}, {4, 7, 10}},
                {{0, 0, 1}, {255, 0, 0}, {12, 15, 18}}};
    std::vector<AxisSample> samples;
    for (const auto& axis : axes)
        for (double t : axis.at)
            samples.push_back({origin + t * axis.direction, axis.colour});
    return samples;
}

// Whether a pixel within radius pixels of p (a square neighbourhood) has the colour, each
// channel within tolerance.
inline bool colourNear(const cv::Mat& image, cv::Point2d p, cv::Vec3b colour, int radius,
                       int tolerance = 0) {
    for (int dy = -radius; dy <= radius; ++dy)
        for (int dx = -radius; dx <= radius; ++dx) {
            const int x = cvRound(p.x) + dx, y = cvRound(p.y) + dy;
            if (x < 0 || y < 0 || x >= image.cols || y >= image.rows)
                continue;
            const cv::Vec3b c = image.at<cv::Vec3b>(y, x);
            if (std::abs(c[0] - colour[0]) <= tolerance &&
                std::abs(c[1] - colour[1]) <= tolerance && std::abs(c[2] - colour[2]) <= tolerance)
                return true;
        }
    return false;
}

}  // namespace artest
