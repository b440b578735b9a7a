// The lens drawn by GL as a textured grid against Undistortion's remap of every pixel, both from
// the same bottom-up frame, read back from the GL buffer.
//
// How the two are compared, fairly for a resampling that may differ by rounding:
// - positions: small round blobs put where the lens shows a regular grid of points of the ideal
//   camera's picture, every 24 px out to 6 px from the edges; each blob's centroid in the GL
//   picture and in the remap's must agree to kTolerancePx;
// - every pixel: a smooth pattern of waves (a different one in each channel); a displacement d
//   changes a pixel by at most d times the pattern's local gradient, so every pixel of every
//   channel must lie within kTolerancePx times the gradient of the remap's picture around it
//   (the largest over its 3 x 3 neighbourhood), plus kRoundingLevels for the two ways' rounding.
// Each comparison is shown to see a lens wrong by a pixel: the grid of a principal point moved
// by 1 px fails both.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "BackgroundTexture.h"
#include "Clock.h"
#include "LensGrid.h"
#include "LensModel.h"
#include "SimpleFramePipeline.h"
#include "Undistortion.h"
#include "gl_context.h"
#include "gl_readback.h"
#include "pipeline_shell_sources.h"

namespace {

constexpr int kViewWidth = 1280;
constexpr int kViewHeight = 960;
constexpr double kTolerancePx = 0.3;
constexpr double kRoundingLevels = 2.0;
constexpr int kBlobSpacing = 24;
constexpr int kBlobMargin = 6;
constexpr int kCentroidWindow = 8;  // half side of the window a centroid is taken in
constexpr double kBlobSigma = 1.2;

struct LensCase {
    const char* name;
    cv::Size picture;
    LensModel lens;
};

LensModel lensOf(double f, double cx, double cy, double k1, double k2, double k3 = 0.0,
                 double p1 = 0.0, double p2 = 0.0) {
    LensModel lens;
    lens.fx = lens.fy = f;
    lens.cx = cx;
    lens.cy = cy;
    lens.k1 = k1;
    lens.k2 = k2;
    lens.k3 = k3;
    lens.p1 = p1;
    lens.p2 = p2;
    return lens;
}

// Lenses the viewer learns or is given: an action camera's strong barrel with its principal
// point off the centre, one with tangential terms and k3 as a calibration gives them, a
// pincushion, a webcam's mild barrel at odd sizes, and the action camera at 1280 x 960.
std::vector<LensCase> lensCases() {
    return {{"action camera 640x480", {640, 480}, lensOf(560, 332, 249, -0.25, 0.06)},
            {"calibrated, tangential 640x480",
             {640, 480},
             lensOf(600, 318.4, 243.7, -0.18, 0.03, -0.01, 0.001, -0.0015)},
            {"pincushion 640x480", {640, 480}, lensOf(560, 320, 245, 0.08, 0.0)},
            {"webcam 641x479", {641, 479}, lensOf(620, 321.5, 238.2, -0.05, 0.0)},
            {"action camera 1280x960", {1280, 960}, lensOf(1120, 664, 498, -0.25, 0.06)}};
}

// Where the ideal camera's pixel (x, y) looks in the picture, as the remap's maps hold it.
cv::Point2d pictureOfIdeal(const LensModel& lens, cv::Size picture, double x, double y) {
    const double f = idealFocalLength(lens, picture.width, picture.height);
    double u = 0.0, v = 0.0;
    projectNormalized(lens, (x - picture.width / 2) / f, (y - picture.height / 2) / f, &u, &v);
    return {u, v};
}

// The ideal camera's points the blobs stand for, off the pixel centres.
std::vector<cv::Point2d> blobPoints(cv::Size picture) {
    std::vector<cv::Point2d> points;
    for (double y = kBlobMargin + 0.3; y < picture.height - kBlobMargin; y += kBlobSpacing)
        for (double x = kBlobMargin + 0.6; x < picture.width - kBlobMargin; x += kBlobSpacing)
            points.emplace_back(x, y);
    return points;
}

cv::Mat blobFrame(const LensModel& lens, cv::Size picture) {
    cv::Mat sum(picture, CV_32F, cv::Scalar(0));
    const int reach = static_cast<int>(std::ceil(4 * kBlobSigma));
    for (const cv::Point2d& ideal : blobPoints(picture)) {
        const cv::Point2d at = pictureOfIdeal(lens, picture, ideal.x, ideal.y);
        for (int y = std::max(0, cvFloor(at.y) - reach);
             y <= std::min(picture.height - 1, cvFloor(at.y) + reach); ++y)
            for (int x = std::max(0, cvFloor(at.x) - reach);
                 x <= std::min(picture.width - 1, cvFloor(at.x) + reach); ++x) {
                const double r2 = (x - at.x) * (x - at.x) + (y - at.y) * (y - at.y);
                sum.at<float>(y, x) +=
                    static_cast<float>(255.0 * std::exp(-r2 / (2 * kBlobSigma * kBlobSigma)));
            }
    }
    cv::Mat gray, frame;
    sum.convertTo(gray, CV_8U);
    cv::cvtColor(gray, frame, cv::COLOR_GRAY2BGR);
    return frame;
}

cv::Mat waveFrame(cv::Size picture) {
    cv::Mat frame(picture, CV_8UC3);
    const double tau = 2 * CV_PI;
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x) {
            const double b = 128 + 90 * std::sin(tau * x / 37 + 0.3) * std::sin(tau * y / 29 + 1.1);
            const double g = 128 + 90 * std::sin(tau * (x + y) / 41 + 0.7);
            const double r = 128 + 90 * std::cos(tau * (x - 2 * y) / 53);
            frame.at<cv::Vec3b>(y, x) =
                cv::Vec3b(cv::saturate_cast<uchar>(b), cv::saturate_cast<uchar>(g),
                          cv::saturate_cast<uchar>(r));
        }
    return frame;
}

// The ideal camera's picture as the GL grid draws it, bottom-up like the frame.
cv::Mat drawnByGl(BackgroundTexture& background, const cv::Mat& frame, const LensModel& lens) {
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    EXPECT_TRUE(background.upload(frame));
    EXPECT_TRUE(background.drawThroughLens(lens));
    return gltest::readBgr(frame.cols, frame.rows);
}

cv::Mat remapped(const cv::Mat& frame, const LensModel& lens) {
    Undistortion undistortion;
    undistortion.prepare(lens, frame.size());
    return undistortion.apply(frame).clone();
}

// The intensity-weighted centre of the picture's first channel in a window around a point.
bool centroid(const cv::Mat& picture, cv::Point2d around, cv::Point2d* centre) {
    double mass = 0, mx = 0, my = 0;
    const int cx = cvRound(around.x), cy = cvRound(around.y);
    for (int y = std::max(0, cy - kCentroidWindow);
         y <= std::min(picture.rows - 1, cy + kCentroidWindow); ++y)
        for (int x = std::max(0, cx - kCentroidWindow);
             x <= std::min(picture.cols - 1, cx + kCentroidWindow); ++x) {
            const double w = picture.at<cv::Vec3b>(y, x)[0];
            mass += w;
            mx += w * x;
            my += w * y;
        }
    if (mass < 255.0)
        return false;
    *centre = {mx / mass, my / mass};
    return true;
}

// The largest distance between the blobs' centroids in the two pictures.
double largestBlobShift(const cv::Mat& a, const cv::Mat& b, cv::Size picture, int* measured) {
    double largest = 0.0;
    *measured = 0;
    for (const cv::Point2d& ideal : blobPoints(picture)) {
        cv::Point2d ca, cb;
        if (!centroid(a, ideal, &ca) || !centroid(b, ideal, &cb))
            continue;
        ++*measured;
        largest = std::max(largest, cv::norm(ca - cb));
    }
    return largest;
}

// Pixels of any channel further from the reference than kTolerancePx of displacement explains,
// and the largest displacement any pixel implies.
struct WaveComparison {
    int beyond = 0;
    double largestImplied = 0.0;
    int largestDifference = 0;
};

WaveComparison compareWaves(const cv::Mat& drawn, const cv::Mat& reference) {
    WaveComparison result;
    cv::Mat gx, gy, magnitude, steepest;
    cv::Mat ref;
    reference.convertTo(ref, CV_32F);
    // Central differences: a pixel's change per pixel of displacement.
    cv::Sobel(ref, gx, CV_32F, 1, 0, 1, 0.5, 0, cv::BORDER_REPLICATE);
    cv::Sobel(ref, gy, CV_32F, 0, 1, 1, 0.5, 0, cv::BORDER_REPLICATE);
    cv::magnitude(gx.reshape(1), gy.reshape(1), magnitude);
    cv::dilate(magnitude.reshape(3), steepest, cv::Mat::ones(3, 3, CV_8U));
    for (int y = 0; y < drawn.rows; ++y)
        for (int x = 0; x < drawn.cols; ++x)
            for (int c = 0; c < 3; ++c) {
                const double diff =
                    std::abs(drawn.at<cv::Vec3b>(y, x)[c] - reference.at<cv::Vec3b>(y, x)[c]);
                const double gradient = steepest.at<cv::Vec3f>(y, x)[c];
                result.largestDifference =
                    std::max(result.largestDifference, static_cast<int>(diff));
                if (diff > kTolerancePx * gradient + kRoundingLevels)
                    ++result.beyond;
                if (gradient > 1.0)
                    result.largestImplied = std::max(
                        result.largestImplied, std::max(0.0, diff - kRoundingLevels) / gradient);
            }
    return result;
}

class LensGridTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(gl_.ok()) << gl_.error();
        glViewport(0, 0, kViewWidth, kViewHeight);
    }
    void TearDown() override { background_.release(); }
    arv::test::OffscreenGl gl_{kViewWidth, kViewHeight};
    BackgroundTexture background_;
};

TEST_F(LensGridTest, BlobsLandWhereTheRemapPutsThem) {
    for (const LensCase& c : lensCases()) {
        SCOPED_TRACE(c.name);
        const cv::Mat frame = blobFrame(c.lens, c.picture);
        const cv::Mat reference = remapped(frame, c.lens);
        const cv::Mat drawn = drawnByGl(background_, frame, c.lens);
        int measured = 0;
        const double shift = largestBlobShift(drawn, reference, c.picture, &measured);
        EXPECT_EQ(measured, static_cast<int>(blobPoints(c.picture).size()));
        EXPECT_LE(shift, kTolerancePx);
        std::printf("  %-32s %d blobs, largest shift %.3f px\n", c.name, measured, shift);

        // And the reference itself puts them at the ideal camera's points.
        const double fromIdeal = [&] {
            double largest = 0.0;
            for (const cv::Point2d& ideal : blobPoints(c.picture)) {
                cv::Point2d at;
                if (centroid(reference, ideal, &at))
                    largest = std::max(largest, cv::norm(at - ideal));
            }
            return largest;
        }();
        EXPECT_LT(fromIdeal, 0.5);
    }
}

TEST_F(LensGridTest, EveryPixelIsWithinTheToleranceOfTheRemap) {
    for (const LensCase& c : lensCases()) {
        SCOPED_TRACE(c.name);
        const cv::Mat frame = waveFrame(c.picture);
        const WaveComparison result =
            compareWaves(drawnByGl(background_, frame, c.lens), remapped(frame, c.lens));
        EXPECT_EQ(result.beyond, 0);
        std::printf("  %-32s largest difference %d levels, displacement implied %.3f px\n", c.name,
                    result.largestDifference, result.largestImplied);
    }
}

TEST_F(LensGridTest, ALensWrongByAPixelIsSeen) {
    const LensCase c = lensCases().front();
    LensModel moved = c.lens;
    moved.cx += 1.0;
    const cv::Mat blobs = blobFrame(c.lens, c.picture);
    int measured = 0;
    EXPECT_GT(largestBlobShift(drawnByGl(background_, blobs, moved), remapped(blobs, c.lens),
                               c.picture, &measured),
              0.5);
    const cv::Mat waves = waveFrame(c.picture);
    EXPECT_GT(compareWaves(drawnByGl(background_, waves, moved), remapped(waves, c.lens)).beyond,
              1000);
}

// The grid itself: a vertex on each cell corner and the picture's last column and row, texture
// coordinates of the lens's point for the vertex's ray.
TEST(LensGrid, VerticesOnTheCellCornersAndTheEdges) {
    const LensModel lens = lensOf(560, 332, 249, -0.25, 0.06);
    const LensGrid grid = makeLensGrid(lens, 100, 40, 128, 64, 16);
    ASSERT_EQ(grid.columns, 8);  // 0, 16, ..., 96, 100
    ASSERT_EQ(grid.rows, 4);     // 0, 16, 32, 40
    ASSERT_EQ(grid.positions.size(), 2u * 8 * 4);
    ASSERT_EQ(grid.texcoords.size(), grid.positions.size());
    EXPECT_EQ(grid.triangles.size(), 6u * 7 * 3);
    EXPECT_EQ(grid.positions[2 * 7], 100.0f);
    EXPECT_EQ(grid.positions[2 * (3 * 8) + 1], 40.0f);
    const int k = 2 * (1 * 8 + 2);  // the vertex at (32, 16)
    const cv::Point2d at = pictureOfIdeal(lens, cv::Size(100, 40), 31.5, 15.5);
    EXPECT_NEAR(grid.texcoords[k], (at.x + 0.5) / 128, 1e-6);
    EXPECT_NEAR(grid.texcoords[k + 1], (at.y + 0.5) / 64, 1e-6);
    EXPECT_TRUE(makeLensGrid(lens, 0, 40, 128, 64, 16).positions.empty());
    EXPECT_TRUE(makeLensGrid(lens, 100, 40, 128, 64, 0).positions.empty());
}

// The grid's own error, at every pixel centre of the picture: the triangles' linear
// interpolation of the vertices' picture points against the lens's point for the pixel.
double gridErrorAtEveryPixel(const LensModel& lens, cv::Size picture, int cell) {
    const int w = picture.width, h = picture.height;
    const LensGrid grid = makeLensGrid(lens, w, h, w, h, cell);
    const auto vertex = [&](int row, int column) {
        const size_t k = 2 * (static_cast<size_t>(row) * grid.columns + column);
        return cv::Point2d(grid.texcoords[k] * w - 0.5, grid.texcoords[k + 1] * h - 0.5);
    };
    double largest = 0.0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const double px = x + 0.5, py = y + 0.5;  // the pixel's centre in the window
            const int c = std::min(static_cast<int>(px / cell), grid.columns - 2);
            const int r = std::min(static_cast<int>(py / cell), grid.rows - 2);
            const double x0 = grid.positions[2 * c], x1 = grid.positions[2 * (c + 1)];
            const double y0 = grid.positions[2 * r * grid.columns + 1];
            const double y1 = grid.positions[2 * (r + 1) * grid.columns + 1];
            const double a = (px - x0) / (x1 - x0), b = (py - y0) / (y1 - y0);
            const cv::Point2d interpolated =
                a >= b
                    ? (1 - a) * vertex(r, c) + (a - b) * vertex(r, c + 1) + b * vertex(r + 1, c + 1)
                    : (1 - b) * vertex(r, c) + (b - a) * vertex(r + 1, c) +
                          a * vertex(r + 1, c + 1);
            largest =
                std::max(largest, cv::norm(interpolated - pictureOfIdeal(lens, picture, x, y)));
        }
    }
    return largest;
}

// Each lens gets the largest cell whose interpolation stays within kLensGridError at every
// pixel (the estimate from a few points a triangle holds for all of them), and no larger.
TEST(LensGrid, TheCellIsTheLargestWithinTheGridError) {
    for (const LensCase& c : lensCases()) {
        SCOPED_TRACE(c.name);
        const int cell = lensGridCell(c.lens, c.picture.width, c.picture.height);
        const double error = gridErrorAtEveryPixel(c.lens, c.picture, cell);
        std::printf("  %-32s cell %d px, grid error %.3f px\n", c.name, cell, error);
        EXPECT_LE(error, kLensGridError * 1.05);
        const int* larger = std::find(std::begin(kLensGridCells), std::end(kLensGridCells), cell);
        ASSERT_NE(larger, std::end(kLensGridCells));
        if (larger != std::begin(kLensGridCells)) {
            EXPECT_GT(gridErrorAtEveryPixel(c.lens, c.picture, *(larger - 1)), kLensGridError);
        }
    }
}

// The pipeline's own step, on a capture whose frames are the wave pattern.
class BackgroundStep : public SimpleFramePipeline {
  public:
    using SimpleFramePipeline::drawBackground;
    using SimpleFramePipeline::SimpleFramePipeline;
};

// Through a given lens the pipeline's background is the remap's picture exactly (remapped once
// per grab and drawn from the texture, or drawn with glDrawPixels), and the grid's within the
// tolerance; switching between the ways redraws the grab the other way at once.
TEST_F(LensGridTest, ThePipelineDrawsTheLensEveryWayAlike) {
    arv::test::initGlutOnce();
    const LensCase c = lensCases().front();
    const std::vector<cv::Mat> pictures = {waveFrame(c.picture), waveFrame(c.picture) * 0.5};
    CapturePtr capture =
        Capture::fromHandle(std::make_shared<shelltest::SyntheticVideo>(pictures, 25.0, c.picture));
    ManualClock clock;
    BackgroundStep pipeline(clock);
    pipeline.initialize();
    ASSERT_TRUE(pipeline.useLensModel(c.lens, c.picture));
    const auto background = [&] {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        pipeline.drawBackground(capture);
        return gltest::readBgr(c.picture.width, c.picture.height);
    };
    for (int grab = 0; grab < 2; ++grab) {
        SCOPED_TRACE("grab " + std::to_string(grab));
        pipeline.processFrame(capture);
        ASSERT_TRUE(pipeline.lensInUse());
        const cv::Mat reference = remapped(*capture->currentFrame(), c.lens);
        EXPECT_FALSE(pipeline.getLensByGrid());
        EXPECT_EQ(cv::norm(background(), reference, cv::NORM_INF), 0.0);
        pipeline.setLensByGrid(true);
        EXPECT_EQ(compareWaves(background(), reference).beyond, 0);
        pipeline.setLensByGrid(false);
        EXPECT_EQ(cv::norm(background(), reference, cv::NORM_INF), 0.0);
        pipeline.setPictureByTexture(false);
        EXPECT_EQ(cv::norm(background(), reference, cv::NORM_INF), 0.0);
        pipeline.setPictureByTexture(true);
        capture->stepForward();
    }
}

}  // namespace
