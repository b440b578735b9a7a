// The pictures of the built videos: the viewer's corner search finds the board where the truth
// says, in the truth's numbering, and the box is drawn where the truth puts it.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "SampleScene.h"
#include "scene_files.h"

namespace {

using samplescene::FrameTruth;

constexpr double kCornerTolerance = 0.15;  // px, the search against the truth
constexpr double kBiasTolerance = 0.03;    // px, mean signed error over a whole video

std::string runPath(const std::string& name) {
    return std::string(ARV_RUN_DIR) + "/" + name;
}

struct Loaded {
    std::vector<cv::Mat> frames;
    std::vector<FrameTruth> rows;
};

Loaded load(const std::string& video) {
    Loaded loaded;
    double fps = 0.0;
    int fourcc = 0;
    EXPECT_TRUE(scenetest::readVideo(runPath(video), &loaded.frames, &fps, &fourcc));
    std::string error;
    EXPECT_TRUE(
        samplescene::readTruthFile(samplescene::truthPathFor(runPath(video)), &loaded.rows, &error))
        << error;
    EXPECT_EQ(loaded.frames.size(), loaded.rows.size());
    return loaded;
}

class CornerSearch : public ::testing::TestWithParam<const char*> {};

// On every frame where the whole board is visible, the search finds it, numbers the corners as
// the truth does (corner k near truth corner k, not near 47 - k) and lands within 0.15 px.
TEST_P(CornerSearch, FindsEveryVisibleBoardInTheTruthNumbering) {
    const Loaded scene = load(GetParam());
    std::vector<double> errors;
    double sumX = 0.0, sumY = 0.0;
    int visible = 0;
    for (std::size_t i = 0; i < scene.rows.size() && i < scene.frames.size(); ++i) {
        const FrameTruth& truth = scene.rows[i];
        if (!truth.visible) {
            continue;
        }
        ++visible;
        std::vector<cv::Point2f> corners;
        const bool found =
            scenetest::findBoardCorners(scenetest::trackerGray(scene.frames[i]), &corners);
        ASSERT_TRUE(found) << "frame " << i;
        ASSERT_EQ(corners.size(), 48u);
        const double worst = scenetest::maxCornerError(corners, truth, &errors);
        EXPECT_LE(worst, kCornerTolerance) << "frame " << i;
        for (int k = 0; k < 48; ++k) {
            sumX += corners[k].x - truth.corners[2 * k];
            sumY += corners[k].y - truth.corners[2 * k + 1];
        }
    }
    ASSERT_GT(visible, 0);
    // No half-pixel offset between the truth's pixel convention and the search's.
    EXPECT_LT(std::fabs(sumX / (48.0 * visible)), kBiasTolerance);
    EXPECT_LT(std::fabs(sumY / (48.0 * visible)), kBiasTolerance);
    std::sort(errors.begin(), errors.end());
    std::printf(
        "[ figures  ] %s: %d visible frames, corner error median %.4f px, max %.4f px, "
        "mean offset (%.4f, %.4f) px\n",
        GetParam(), visible, errors[errors.size() / 2], errors.back(), sumX / (48.0 * visible),
        sumY / (48.0 * visible));
}

INSTANTIATE_TEST_SUITE_P(BuiltScenes, CornerSearch,
                         ::testing::Values("sample-scene.avi", "sample-scene-small.avi"));

// Projects world points (the scene frame: z up toward the camera) with a truth camera into
// top-down pixel positions of the decoded frame.
cv::Point2f topDownPixel(const FrameTruth& row, double x, double y, double z) {
    const double b[3] = {x, y, -z};
    double c[3];
    for (int i = 0; i < 3; ++i) {
        c[i] = row.r[3 * i] * b[0] + row.r[3 * i + 1] * b[1] + row.r[3 * i + 2] * b[2] + row.t[i];
    }
    const double px = 320.0 + row.f * c[0] / c[2];
    const double py = 240.0 + row.f * c[1] / c[2];
    return cv::Point2f(static_cast<float>(px), static_cast<float>(479.0 - py));
}

// Mask of a convex world polygon, shrunk by margin pixels.
cv::Mat polygonMask(const FrameTruth& row, const std::vector<cv::Point3d>& world, int margin) {
    std::vector<cv::Point> points;
    for (const cv::Point3d& p : world) {
        const cv::Point2f q = topDownPixel(row, p.x, p.y, p.z);
        points.emplace_back(cvRound(q.x), cvRound(q.y));
    }
    std::vector<cv::Point> hull;
    cv::convexHull(points, hull);
    cv::Mat mask(480, 640, CV_8U, cv::Scalar(0));
    cv::fillConvexPoly(mask, hull, cv::Scalar(255));
    if (margin > 0) {
        cv::erode(mask, mask,
                  cv::getStructuringElement(cv::MORPH_RECT, {2 * margin + 1, 2 * margin + 1}));
    }
    return mask;
}

// The box is painted blue; the table is wood-coloured and the board gray.
bool looksLikeBox(const cv::Vec3b& bgr) {
    return bgr[0] > bgr[2] + 40 && bgr[0] > bgr[1] + 15;
}

double boxLikeShare(const cv::Mat& frame, const cv::Mat& mask, int* count) {
    int inside = 0, boxLike = 0;
    for (int y = 0; y < mask.rows; ++y) {
        for (int x = 0; x < mask.cols; ++x) {
            if (mask.at<std::uint8_t>(y, x) != 0) {
                ++inside;
                boxLike += looksLikeBox(frame.at<cv::Vec3b>(y, x)) ? 1 : 0;
            }
        }
    }
    *count = inside;
    return inside > 0 ? static_cast<double>(boxLike) / inside : 0.0;
}

double meanGray(const cv::Mat& frame, const cv::Mat& mask) {
    cv::Mat gray;
    cv::cvtColor(frame, gray, cv::COLOR_BGR2GRAY);
    return cv::mean(gray, mask)[0];
}

TEST(BoxPicture, ProjectedOutlineCoversBoxPixelsOnly) {
    const Loaded scene = load("sample-scene.avi");
    using samplescene::kBoxHeight;
    using samplescene::kBoxMaxX;
    using samplescene::kBoxMaxY;
    using samplescene::kBoxMinX;
    using samplescene::kBoxMinY;
    std::vector<cv::Point3d> box;
    for (int corner = 0; corner < 8; ++corner) {
        box.emplace_back((corner & 1) ? kBoxMaxX : kBoxMinX, (corner & 2) ? kBoxMaxY : kBoxMinY,
                         (corner & 4) ? kBoxHeight : 0.0);
    }
    int checked = 0;
    for (std::size_t i = 0; i < scene.frames.size(); i += 10) {
        SCOPED_TRACE("frame " + std::to_string(i));
        const FrameTruth& row = scene.rows[i];
        const cv::Mat inner = polygonMask(row, box, 3);
        cv::Mat outline = polygonMask(row, box, 0);
        cv::Mat ring;
        cv::dilate(outline, ring, cv::getStructuringElement(cv::MORPH_RECT, {13, 13}));
        cv::dilate(outline, outline, cv::getStructuringElement(cv::MORPH_RECT, {7, 7}));
        ring -= outline;
        int innerCount = 0, ringCount = 0;
        const double innerShare = boxLikeShare(scene.frames[i], inner, &innerCount);
        const double ringShare = boxLikeShare(scene.frames[i], ring, &ringCount);
        if (innerCount < 3000 || ringCount < 1000) {
            continue;  // the box is mostly out of the picture
        }
        ++checked;
        EXPECT_GT(innerShare, 0.97);
        EXPECT_LT(ringShare, 0.02);
    }
    EXPECT_GE(checked, 20);
}

TEST(BoxPicture, FacesAreShadedLikeABoxUnderOneLamp) {
    const Loaded scene = load("sample-scene.avi");
    using samplescene::kBoxHeight;
    using samplescene::kBoxMaxX;
    using samplescene::kBoxMaxY;
    using samplescene::kBoxMinX;
    using samplescene::kBoxMinY;
    const double h = kBoxHeight;
    const std::vector<cv::Point3d> top = {{kBoxMinX, kBoxMinY, h},
                                          {kBoxMaxX, kBoxMinY, h},
                                          {kBoxMaxX, kBoxMaxY, h},
                                          {kBoxMinX, kBoxMaxY, h}};
    const std::vector<cv::Point3d> front = {{kBoxMinX, kBoxMinY, 0.0},
                                            {kBoxMaxX, kBoxMinY, 0.0},
                                            {kBoxMaxX, kBoxMinY, h},
                                            {kBoxMinX, kBoxMinY, h}};
    const std::vector<cv::Point3d> side = {{kBoxMaxX, kBoxMinY, 0.0},
                                           {kBoxMaxX, kBoxMaxY, 0.0},
                                           {kBoxMaxX, kBoxMaxY, h},
                                           {kBoxMaxX, kBoxMinY, h}};
    int checked = 0;
    for (std::size_t i = 0; i < scene.frames.size(); i += 10) {
        const FrameTruth& row = scene.rows[i];
        // The side face x = kBoxMaxX faces +x: seen only from a camera beyond it. (Camera
        // centre -R^T T, x component.)
        const double cameraX = -(row.r[0] * row.t[0] + row.r[3] * row.t[1] + row.r[6] * row.t[2]);
        if (cameraX < kBoxMaxX + 5.0) {
            continue;
        }
        const cv::Mat topMask = polygonMask(row, top, 3);
        const cv::Mat frontMask = polygonMask(row, front, 3);
        const cv::Mat sideMask = polygonMask(row, side, 3);
        if (cv::countNonZero(topMask) < 400 || cv::countNonZero(frontMask) < 400 ||
            cv::countNonZero(sideMask) < 150) {
            continue;
        }
        ++checked;
        const double topGray = meanGray(scene.frames[i], topMask);
        const double frontGray = meanGray(scene.frames[i], frontMask);
        const double sideGray = meanGray(scene.frames[i], sideMask);
        // The lamp is above, toward the camera and to the left: the top is brightest, the
        // face toward the camera next, the face toward +x (away from the lamp) darkest.
        EXPECT_GT(topGray, frontGray + 8.0) << "frame " << i;
        EXPECT_GT(frontGray, sideGray + 8.0) << "frame " << i;
    }
    EXPECT_GE(checked, 5);
}

}  // namespace
