// The whole processFrame over the generated sample scene (small variant): one gray image made
// at the first frame and written in place by every later one, no other image left behind, the
// loaded camera follows the truth and holds while the board is away, and the overlay lands on
// the video where the true camera puts it.
#include <cmath>
#include <string>
#include <vector>

#include <GL/gl.h>
#include <GL/glu.h>
#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include "Capture.h"
#include "Image.h"
#include "SampleScene.h"
#include "SimpleFramePipeline.h"
#include "ar_board.h"
#include "gl_context.h"

namespace {

using samplescene::FrameTruth;

const char* const kVideo = "sample-scene-small.avi";
const char* const kTruth = "sample-scene-small-truth.csv";
const double kMatrixTolerance = 0.5;  // px

// Where the true camera puts a scene point (board point (X, Y, Z), Z towards the camera), in
// bottom-up pixels.
cv::Point2d trueProjection(const FrameTruth& row, const cv::Vec3d& p, int width, int height) {
    const double zb = -p[2];  // the solver's board z axis points away from the camera side
    const double xc = row.r[0] * p[0] + row.r[1] * p[1] + row.r[2] * zb + row.t[0];
    const double yc = row.r[3] * p[0] + row.r[4] * p[1] + row.r[5] * zb + row.t[1];
    const double zc = row.r[6] * p[0] + row.r[7] * p[1] + row.r[8] * zb + row.t[2];
    return {width / 2 + row.f * xc / zc, height / 2 + row.f * yc / zc};
}

class ArPipeline : public testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(samplescene::readTruthFile(kTruth, &truth_, &error)) << error;
        ASSERT_FALSE(truth_.empty()) << "no truth in " << kTruth;
        capture_ = Capture::fromFile(kVideo);
        ASSERT_TRUE(capture_->isOpened()) << "cannot open " << kVideo;
        width_ = capture_->width();
        height_ = capture_->height();
        gl_ = std::make_unique<arv::test::OffscreenGl>(width_, height_);
        ASSERT_TRUE(gl_->ok()) << gl_->error();
        arv::test::initGlutOnce();
        pipeline_.initialize();
        ASSERT_TRUE(pipeline_.model().isLoaded()) << "character data missing in the run folder";
    }

    cv::Mat readBack() const {
        glFinish();
        cv::Mat image(height_, width_, CV_8UC3);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, width_, height_, GL_BGR, GL_UNSIGNED_BYTE, image.data);
        return image;
    }

    std::vector<FrameTruth> truth_;
    CapturePtr capture_;
    int width_ = 0, height_ = 0;
    std::unique_ptr<arv::test::OffscreenGl> gl_;
    SimpleFramePipeline pipeline_;  // driven as the canvas drives it
};

TEST_F(ArPipeline, OneGrayImageForAllFramesAndTheCameraFollowsTheTruth) {
    const int baseline = liveImageCount();
    const uchar* grayPixels = nullptr;
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    double lastProjection[16] = {}, lastModelView[16] = {};
    int frames = 0, held = 0, placed = 0;
    capture_->play();
    for (const cv::Mat* frame = capture_->currentFrame(); frame;
         capture_->advance(), frame = capture_->currentFrame(), ++frames) {
        SCOPED_TRACE(testing::Message() << "frame " << frames);
        ASSERT_LT(frames, static_cast<int>(truth_.size()));
        pipeline_.processFrame(capture_);
        // The pipeline's gray image, and nothing else made for the frame, outlives the call;
        // the frames all have one size, so every frame after the first writes into it.
        EXPECT_EQ(liveImageCount(), baseline + 1);
        ASSERT_NE(pipeline_.grayImage(), nullptr);
        if (frames == 0) {
            grayPixels = pipeline_.grayImage()->data;
        }
        EXPECT_EQ(pipeline_.grayImage()->data, grayPixels);

        double projection[16], modelView[16];
        glGetDoublev(GL_PROJECTION_MATRIX, projection);
        glGetDoublev(GL_MODELVIEW_MATRIX, modelView);
        GLint mode = 0;
        glGetIntegerv(GL_MATRIX_MODE, &mode);
        EXPECT_EQ(mode, GL_MODELVIEW);
        const bool changed = !std::equal(projection, projection + 16, lastProjection) ||
                             !std::equal(modelView, modelView + 16, lastModelView);
        const FrameTruth& row = truth_[frames];
        if (row.visible) {
            ASSERT_TRUE(changed) << "a frame with the whole board must place the camera";
        }
        if (changed) {
            ++placed;
            // Where the picture shown has the true point: once the pipeline draws the picture
            // through the lens it learnt, as that lens's ideal camera takes it.
            const bool throughLens = pipeline_.lensInUse();
            const LensModel& lens = pipeline_.lensEstimator().model();
            const auto shownTruth = [&](const cv::Vec3d& p) {
                cv::Point2d t = trueProjection(row, p, width_, height_);
                if (throughLens) {
                    EXPECT_TRUE(idealPixel(lens, width_, height_, t.x, t.y, &t.x, &t.y));
                }
                return t;
            };
            // Either numbering of the half-turn-symmetric board: the best of the two.
            double direct = 0, turned = 0;
            for (int k = 0; k < 48; ++k) {
                const cv::Vec3d corner(2.5 * (k % 8), 2.5 * (k / 8), 0.0);
                const cv::Vec3d opposite(2.5 * ((47 - k) % 8), 2.5 * ((47 - k) / 8), 0.0);
                double wx, wy, wz;
                gluProject(corner[0], corner[1], corner[2], modelView, projection, viewport, &wx,
                           &wy, &wz);
                direct = std::max(direct, cv::norm(cv::Point2d(wx, wy) - shownTruth(corner)));
                turned = std::max(turned, cv::norm(cv::Point2d(wx, wy) - shownTruth(opposite)));
            }
            EXPECT_LT(std::min(direct, turned), kMatrixTolerance);
            std::copy(projection, projection + 16, lastProjection);
            std::copy(modelView, modelView + 16, lastModelView);
        } else if (placed > 0) {
            ++held;
        }
    }
    EXPECT_EQ(frames, static_cast<int>(truth_.size()));
    EXPECT_GE(held, 3) << "the board never left the view long enough to test the held pose";
}

TEST_F(ArPipeline, OverlayLandsOnTheVideoWhereTheTrueCameraPutsIt) {
    pipeline_.setDrawAxis(true);
    pipeline_.setOcclusionWireframe(true);
    // The first frame shows the whole board.
    ASSERT_TRUE(truth_[0].visible);
    const cv::Mat frame = capture_->currentFrame()->clone();
    pipeline_.processFrame(capture_);
    const cv::Mat image = readBack();
    const FrameTruth& row = truth_[0];
    int axisHits = 0, axisSamples = 0;
    for (const artest::AxisSample& sample : artest::axisSamples()) {
        const cv::Point2d p = trueProjection(row, sample.point, width_, height_);
        if (p.x < 0 || p.y < 0 || p.x >= width_ || p.y >= height_)
            continue;
        ++axisSamples;
        axisHits += artest::colourNear(image, p, sample.colour, 2);
    }
    EXPECT_GE(axisSamples, 6);
    EXPECT_EQ(axisHits, axisSamples);
    // The outline's top edge along x at the box's far side, drawn over the real box.
    const cv::Vec3d origin(0, 12.5, 0);
    int outlineHits = 0;
    for (double s : {0.2, 0.4, 0.6, 0.8}) {
        const cv::Point2d p =
            trueProjection(row, origin + cv::Vec3d(-24 * s, 5, 7.5), width_, height_);
        outlineHits += artest::colourNear(image, p, cv::Vec3b(128, 128, 0), 2, 1);
    }
    EXPECT_GE(outlineHits, 3);
    // Far from the overlay the picture is the frame itself.
    const cv::Rect corner(width_ - 40, 0, 40, 40);  // bottom-right corner of the view
    EXPECT_EQ(cv::norm(image(corner), frame(corner), cv::NORM_INF), 0.0);
}

}  // namespace
