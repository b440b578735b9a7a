// Per-frame cost of the pose estimation on the 48 board corners: regularizeCorners followed by
// calibrateCoplanar, beside cv::findHomography (all points, method 0) followed by cv::solvePnP
// (planar IPPE, camera matrix from our focal length, principal point 0) on the same points in
// the same run. Both sides are timed call by call, interleaved, over seeded synthetic frames
// with 0.3 px corner noise; the figures are medians in microseconds.
//
// For scale, the literal transcription of the homography fit (full design and normal matrices,
// pivot search rescanning every row; kept with the tests) is timed as well.
//
// Then the whole per-frame work of the viewer's camera placement with the steady camera on:
// regularizeCorners, calibrateCoplanar and SteadyPose::update, in that order, over the seeded
// hand-held paths of the steady-camera tests (0.5 px noise, a fast pan), frame after frame as
// the viewer runs them; the corner check of the steady camera (findCornerOutliers, which
// SteadyPose::update runs first) is timed on its own on the same frames, outside the sequence.
//
// Usage: bench_pose [frames-per-pose]   (default 400)
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>

#include "CoplanarCalibration.h"
#include "CornerGrid.h"
#include "CornerOutliers.h"
#include "SteadyPose.h"
#include "steady_handheld.h"
#include "transcription.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Frame {
    double xw[kDefaultBoard.corners()], yw[kDefaultBoard.corners()], xd[kDefaultBoard.corners()],
        yd[kDefaultBoard.corners()];
    std::vector<cv::Point2d> world2, image;
    std::vector<cv::Point3d> world3;
    double f;  // our estimate, used as OpenCV's camera matrix
};

// A camera at `distance` from the board centre, tilted by `tiltDeg` toward `azimDeg`, rolled
// by `rollDeg`; corners projected with focal length f and perturbed by Gaussian noise.
Frame makeFrame(double f, double tiltDeg, double azimDeg, double rollDeg, double distance,
                std::mt19937& rng) {
    const double pi = std::acos(-1.0);
    const double tilt = tiltDeg * pi / 180, azim = azimDeg * pi / 180, roll = rollDeg * pi / 180;
    const double target[3] = {8.75, 6.25, 0.0};
    const double centre[3] = {target[0] + distance * std::sin(tilt) * std::cos(azim),
                              target[1] + distance * std::sin(tilt) * std::sin(azim),
                              -distance * std::cos(tilt)};
    cv::Vec3d z(target[0] - centre[0], target[1] - centre[1], target[2] - centre[2]);
    z = cv::normalize(z);
    cv::Vec3d x0 = cv::normalize(cv::Vec3d(0, 1, 0).cross(z));
    cv::Vec3d y0 = z.cross(x0);
    const cv::Vec3d x = std::cos(roll) * x0 + std::sin(roll) * y0;
    const cv::Vec3d y = -std::sin(roll) * x0 + std::cos(roll) * y0;
    const cv::Vec3d c(centre[0], centre[1], centre[2]);
    std::normal_distribution<double> noise(0.0, 0.3);
    Frame fr;
    for (int j = 0; j < kDefaultBoard.corners(); ++j) {
        const cv::Vec3d p(kDefaultBoard.square * (j % kDefaultBoard.columns),
                          kDefaultBoard.square * (j / kDefaultBoard.columns), 0.0);
        const cv::Vec3d d = p - c;
        fr.xw[j] = p[0];
        fr.yw[j] = p[1];
        fr.xd[j] = f * x.dot(d) / z.dot(d) + noise(rng);
        fr.yd[j] = f * y.dot(d) / z.dot(d) + noise(rng);
        fr.world2.emplace_back(p[0], p[1]);
        fr.world3.emplace_back(p[0], p[1], 0.0);
        fr.image.emplace_back(fr.xd[j], fr.yd[j]);
    }
    return fr;
}

double micros(Clock::duration d) {
    return std::chrono::duration<double, std::micro>(d).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

// The camera placement's per-frame work with the steady camera, on the hand-held paths.
void steadyPlacement() {
    const handheld::PathSetup paths[] = {{"webcam", 700.0, 0.5, 1.0, 3u},
                                         {"phone", 1100.0, 0.5, -1.0, 8u}};
    constexpr int n = kDefaultBoard.corners();
    std::vector<double> grid, calib, steady, total, outliers;
    int placed = 0, frames = 0;
    double checksum = 0.0;
    for (int pass = 0; pass < 2; ++pass) {
        for (const handheld::PathSetup& path : paths) {
            SteadyPose steadyPose;
            steadyPose.setPicture(640, 480);
            for (int k = 0; k < handheld::kFrames; ++k) {
                const synth::Board b = synth::makeBoard(handheld::cameraAt(path, k), path.noisePx,
                                                        path.seed * 7919u + k);
                double gx[n], gy[n], gxd[n], gyd[n];
                CameraEstimate perFrame{}, out{};
                const Clock::time_point a0 = Clock::now();
                const int okGrid = regularizeCorners(n, b.xw, b.yw, b.xd, b.yd,
                                                     kDefaultBoard.columns, kDefaultBoard.rows,
                                                     gx, gy, gxd, gyd);
                const Clock::time_point a1 = Clock::now();
                const bool okCalib =
                    okGrid &&
                    calibrateCoplanar(n, gx, gy, gxd, gyd, &perFrame.f, &perFrame.t,
                                      &perFrame.r) == 1 &&
                    validEstimate(perFrame);
                const Clock::time_point a2 = Clock::now();
                const int okSteady =
                    okGrid ? steadyPose.update({n, b.xw, b.yw, b.xd, b.yd}, {n, gx, gy, gxd, gyd},
                                               okCalib ? &perFrame : nullptr, &out)
                           : 0;
                const Clock::time_point a3 = Clock::now();
                bool outlier[n];
                const Clock::time_point c0 = Clock::now();
                const int found = findCornerOutliers({n, b.xw, b.yw, b.xd, b.yd}, outlier);
                const Clock::time_point c1 = Clock::now();
                if (pass == 0) {
                    continue;
                }
                ++frames;
                placed += okSteady;
                checksum += okSteady ? out.t.tz + out.f : 0.0;
                checksum += found;
                grid.push_back(micros(a1 - a0));
                calib.push_back(micros(a2 - a1));
                steady.push_back(micros(a3 - a2));
                total.push_back(micros(a3 - a0));
                outliers.push_back(micros(c1 - c0));
            }
        }
    }
    std::printf(
        "camera placement with the steady camera, %d corners, %d hand-held frames, median us:\n",
        n, frames);
    std::printf("  regularizeCorners %8.2f  calibrateCoplanar %8.2f  SteadyPose::update %8.2f  "
                "total %8.2f\n",
                median(grid), median(calib), median(steady), median(total));
    std::printf("  of which the corner check (findCornerOutliers) %8.2f\n", median(outliers));
    std::printf("  frames placed %d of %d   (checksum %.9g)\n", placed, frames, checksum);
}

}  // namespace

int main(int argc, char** argv) {
    const int framesPerPose = argc > 1 ? std::max(1, std::atoi(argv[1])) : 400;
    struct Pose {
        double f, tilt, azim, roll, distance;
    } poses[] = {{400, 5, 30, 0, 40},   {700, 20, 120, 10, 60},  {700, 35, 200, 75, 60},
                 {550, 45, 250, 0, 50}, {900, 55, 300, -30, 80}, {1200, 65, 45, 170, 110}};

    std::mt19937 rng(2024);
    std::vector<Frame> frames;
    for (const Pose& p : poses) {
        for (int k = 0; k < framesPerPose; ++k) {
            frames.push_back(makeFrame(p.f, p.tilt, p.azim, p.roll, p.distance, rng));
        }
    }

    // Our focal length for OpenCV's camera matrix, computed outside the timing.
    for (Frame& fr : frames) {
        double gx[kDefaultBoard.corners()], gy[kDefaultBoard.corners()],
            gxd[kDefaultBoard.corners()], gyd[kDefaultBoard.corners()];
        Translation t;
        Rotation r;
        fr.f = 700;
        if (regularizeCorners(kDefaultBoard.corners(), fr.xw, fr.yw, fr.xd, fr.yd,
                              kDefaultBoard.columns, kDefaultBoard.rows, gx, gy, gxd, gyd)) {
            calibrateCoplanar(kDefaultBoard.corners(), gx, gy, gxd, gyd, &fr.f, &t, &r);
        }
    }

    std::vector<double> ours, oursGrid, oursCalib, cv, cvHomography, cvPnp, literalHomography;
    double checksum = 0.0;
    int oursFailed = 0, cvFailed = 0;
    // One untimed pass warms caches and OpenCV's lazy initialisation.
    for (int pass = 0; pass < 2; ++pass) {
        for (const Frame& fr : frames) {
            double gx[kDefaultBoard.corners()], gy[kDefaultBoard.corners()],
                gxd[kDefaultBoard.corners()], gyd[kDefaultBoard.corners()];
            double f = 0;
            Translation t;
            Rotation r;
            const Clock::time_point a0 = Clock::now();
            const int okGrid =
                regularizeCorners(kDefaultBoard.corners(), fr.xw, fr.yw, fr.xd, fr.yd,
                                  kDefaultBoard.columns, kDefaultBoard.rows, gx, gy, gxd, gyd);
            const Clock::time_point a1 = Clock::now();
            const int okCalib =
                calibrateCoplanar(kDefaultBoard.corners(), gx, gy, gxd, gyd, &f, &t, &r);
            const Clock::time_point a2 = Clock::now();

            const cv::Matx33d k(fr.f, 0, 0, 0, fr.f, 0, 0, 0, 1);
            cv::Mat rvec, tvec;
            const Clock::time_point b0 = Clock::now();
            const cv::Mat h = cv::findHomography(fr.world2, fr.image, 0);
            const Clock::time_point b1 = Clock::now();
            const bool okPnp = cv::solvePnP(fr.world3, fr.image, k, cv::noArray(), rvec, tvec,
                                            false, cv::SOLVEPNP_IPPE);
            const Clock::time_point b2 = Clock::now();

            double hLiteral[9];
            const Clock::time_point c0 = Clock::now();
            literal::computeHomography(hLiteral, kDefaultBoard.corners(), fr.xw, fr.yw, fr.xd,
                                       fr.yd);
            const Clock::time_point c1 = Clock::now();

            if (pass == 0) {
                continue;
            }
            literalHomography.push_back(micros(c1 - c0));
            checksum += hLiteral[0];
            oursFailed += !(okGrid && okCalib);
            cvFailed += h.empty() || !okPnp;
            checksum += f + t.tz + gxd[5] + (h.empty() ? 0 : h.at<double>(0, 0)) +
                        (okPnp ? tvec.at<double>(2) : 0);
            oursGrid.push_back(micros(a1 - a0));
            oursCalib.push_back(micros(a2 - a1));
            ours.push_back(micros(a2 - a0));
            cvHomography.push_back(micros(b1 - b0));
            cvPnp.push_back(micros(b2 - b1));
            cv.push_back(micros(b2 - b0));
        }
    }

    const double mOurs = median(ours), mCv = median(cv);
    std::printf("pose estimation on %d corners, %zu frames (6 poses, 0.3 px noise), median us:\n",
                kDefaultBoard.corners(), ours.size());
    std::printf("  ours    regularizeCorners %8.2f  calibrateCoplanar %8.2f  total %8.2f\n",
                median(oursGrid), median(oursCalib), mOurs);
    std::printf("  OpenCV  findHomography    %8.2f  solvePnP (IPPE)   %8.2f  total %8.2f\n",
                median(cvHomography), median(cvPnp), mCv);
    std::printf("  literal transcription of computeHomography: %.2f (ours: %.2f)\n",
                median(literalHomography), median(oursGrid));
    std::printf("  ratio ours / OpenCV: %.3f (goal <= 1.0)\n", mOurs / mCv);
    std::printf("  failures: ours %d, OpenCV %d   (checksum %.6g)\n", oursFailed, cvFailed,
                checksum);
    steadyPlacement();
    return 0;
}
