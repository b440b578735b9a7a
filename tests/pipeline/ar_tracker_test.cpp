// The gray image and the chessboard tracker on synthetic frames with known corners.
#include <cmath>
#include <cstdint>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include "Image.h"
#include "Tracker.h"
#include "ar_board.h"

namespace {

// Largest corner error accepted against the rendered truth, in pixels.
const double kCornerTolerance = 0.15;

cv::Mat uniformFrame(std::uint8_t b, std::uint8_t g, std::uint8_t r) {
    return cv::Mat(48, 64, CV_8UC3, cv::Scalar(b, g, r));
}

struct GrayCase {
    std::uint8_t b, g, r;
    int expected;
};

TEST(ArGrayImage, MeanOfTheThreeChannels) {
    const GrayCase cases[] = {
        {255, 255, 255, 255}, {30, 60, 90, 60}, {90, 60, 30, 60}, {0, 0, 0, 0},
        {255, 0, 0, 85},      {0, 0, 255, 85},  {10, 20, 33, 21}, {200, 100, 0, 100},
    };
    for (const GrayCase& c : cases) {
        ImagePtr gray = preProcessImage(uniformFrame(c.b, c.g, c.r));
        ASSERT_TRUE(gray);
        EXPECT_EQ(gray->type(), CV_8UC1);
        EXPECT_EQ(gray->size(), cv::Size(64, 48));
        double lo = 0, hi = 0;
        cv::minMaxLoc(*gray, &lo, &hi);
        EXPECT_EQ(lo, c.expected) << int(c.b) << "," << int(c.g) << "," << int(c.r);
        EXPECT_EQ(hi, c.expected) << int(c.b) << "," << int(c.g) << "," << int(c.r);
    }
}

TEST(ArGrayImage, WithinOneLevelOfTheExactMeanOnRandomPixels) {
    cv::Mat frame(97, 131, CV_8UC3);  // odd sizes: no row padding assumed
    cv::RNG rng(7);
    rng.fill(frame, cv::RNG::UNIFORM, 0, 256);
    ImagePtr gray = preProcessImage(frame);
    int exact = 0;
    for (int y = 0; y < frame.rows; ++y) {
        for (int x = 0; x < frame.cols; ++x) {
            const cv::Vec3b p = frame.at<cv::Vec3b>(y, x);
            const double mean = (p[0] + p[1] + p[2]) / 3.0;
            const int value = gray->at<std::uint8_t>(y, x);
            ASSERT_LE(std::abs(value - mean), 1.0) << "pixel " << x << "," << y;
            exact += value == static_cast<int>(std::lround(mean));
        }
    }
    // The rounded partial sum costs a level only in a minority of pixels.
    EXPECT_GT(exact, frame.rows * frame.cols * 3 / 4);
}

TEST(ArGrayImage, OnlyTheGrayImageOutlivesTheCallAndItGoesWithItsLastHandle) {
    const cv::Mat frame = uniformFrame(1, 2, 3);
    const int before = liveImageCount();
    {
        ImagePtr gray = preProcessImage(frame);
        EXPECT_EQ(liveImageCount(), before + 1);
        ImagePtr copy = gray;
        gray.reset();
        EXPECT_EQ(liveImageCount(), before + 1);
    }
    EXPECT_EQ(liveImageCount(), before);
}

struct View {
    double azimuth, elevation, distance, f;
};

// Seeded views around the board, near-frontal to steep, from every side.
const View kViews[] = {
    {-75, 40, 60, 700}, {-20, 55, 55, 650}, {15, 35, 65, 750},  {50, 70, 50, 600},
    {100, 45, 60, 720}, {160, 60, 70, 800}, {205, 38, 58, 680}, {290, 80, 45, 560},
};

TEST(ArTracker, FindsTheWholeBoardWithSubPixelCornersInRowOrder) {
    unsigned seed = 11;
    for (const View& v : kViews) {
        const artest::Camera camera = artest::orbit(v.azimuth, v.elevation, v.distance, v.f);
        artest::FrameStyle style;
        style.seed = seed++;
        const cv::Mat frame = artest::renderBoardFrame(camera, style);
        ImagePtr gray = preProcessImage(frame);
        CornerList corners = emptyCornerList();
        int count = -1;
        const int found = trackChessboard(*gray, corners, count);
        SCOPED_TRACE(testing::Message() << "azimuth " << v.azimuth << " elevation " << v.elevation);
        ASSERT_NE(found, 0);
        ASSERT_EQ(count, kBoardCorners);
        EXPECT_LT(artest::cornerError(corners, artest::truthCorners(camera)), kCornerTolerance);
    }
}

TEST(ArTracker, ReportsNothingWithoutTheBoardAndLeavesTheListAlone) {
    artest::FrameStyle style;
    style.drawBoard = false;
    style.noiseSigma = 6.0;
    // Small: the search is slow on flat noise.
    const cv::Mat frame = artest::renderBoardFrame(artest::orbit(0, 50, 60, 350, 320, 240), style);
    ImagePtr gray = preProcessImage(frame);
    CornerList corners;
    corners.fill(cv::Point2f(-7.0f, -7.0f));
    int count = -1;
    EXPECT_EQ(trackChessboard(*gray, corners, count), 0);
    EXPECT_EQ(count, 0);
    for (const cv::Point2f& p : corners) {
        EXPECT_EQ(p, cv::Point2f(-7.0f, -7.0f));
    }
}

TEST(ArTracker, BoardPartlyOutOfViewIsNotFound) {
    artest::Camera camera = artest::orbit(20, 50, 55, 350, 320, 240);
    camera.translation[0] += 20.0;  // pushes the board past the right edge
    const cv::Mat frame = artest::renderBoardFrame(camera);
    ImagePtr gray = preProcessImage(frame);
    CornerList corners = emptyCornerList();
    int count = -1;
    EXPECT_EQ(trackChessboard(*gray, corners, count), 0);
    EXPECT_GE(count, 0);
    EXPECT_LT(count, kBoardCorners);
}

TEST(ArTracker, RefinementMovesOnlyTheReportedCornersOntoTheSaddlePoints) {
    const artest::Camera camera = artest::orbit(30, 50, 55, 700);
    const cv::Mat frame = artest::renderBoardFrame(camera);
    ImagePtr gray = preProcessImage(frame);
    const auto truth = artest::truthCorners(camera);
    // Coarse corners as a failed search could leave them: off by up to 1.5 px.
    cv::RNG rng(3);
    CornerList corners = emptyCornerList();
    for (int k = 0; k < kBoardCorners; ++k) {
        corners[k] = cv::Point2f(static_cast<float>(truth[k].x + rng.uniform(-1.5, 1.5)),
                                 static_cast<float>(truth[k].y + rng.uniform(-1.5, 1.5)));
    }
    const CornerList coarse = corners;
    const int count = 20;
    refineCorners(*gray, corners, count);
    for (int k = 0; k < count; ++k) {
        EXPECT_LT(cv::norm(cv::Point2d(corners[k].x, corners[k].y) - truth[k]), 0.2) << k;
    }
    for (int k = count; k < kBoardCorners; ++k) {
        EXPECT_EQ(corners[k], coarse[k]) << k;
    }

    CornerList untouched = coarse;
    refineCorners(*gray, untouched, 0);
    EXPECT_EQ(untouched, coarse);
}

}  // namespace
