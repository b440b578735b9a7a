// What the pipeline carries from frame to frame, seen through processFrame and the matrices it
// loads: a new source starts the steady camera over (its focal length included), a jump within
// a source (a seek) starts the search and the smoothing over so that the frame after it shows
// the camera of its own corners, and the picture's size is always the decoded frame's, whatever
// the source reports.
#include <vector>

#include <GL/gl.h>
#include <GL/glu.h>
#include <gtest/gtest.h>

#include "SimpleFramePipeline.h"
#include "ar_board.h"
#include "gl_context.h"
#include "pipeline_shell_sources.h"

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 240;

// A slow pan around the board at the given focal length, tilted well away from facing it so
// that every frame fixes the focal length.
artest::Camera panAt(int frame, double f, double startAzimuth = -80.0) {
    return artest::orbit(startAzimuth + 1.5 * frame, 50, 60, f, kWidth, kHeight);
}

// Top-down pictures of those cameras, as a video file would hold them.
std::vector<cv::Mat> picturesOf(const std::vector<artest::Camera>& cameras) {
    std::vector<cv::Mat> pictures;
    for (std::size_t i = 0; i < cameras.size(); ++i) {
        artest::FrameStyle style;
        style.seed = 300 + static_cast<unsigned>(i);
        cv::Mat topDown;
        cv::flip(artest::renderBoardFrame(cameras[i], style), topDown, 0);
        pictures.push_back(topDown);
    }
    return pictures;
}

CapturePtr sourceOf(const std::vector<cv::Mat>& pictures, cv::Size reported) {
    return Capture::fromHandle(
        Capture::Handle(new shelltest::SyntheticVideo(pictures, 25.0, reported)));
}

class PipelineSources : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(gl_.ok()) << gl_.error();
        arv::test::initGlutOnce();
        glViewport(0, 0, kWidth, kHeight);
        pipeline_.initialize();
    }

    // Plays the capture from where it stands until the steady camera has settled.
    void playUntilSettled(const CapturePtr& capture) {
        capture->play();
        for (int k = 0; k < 80 && !pipeline_.steadyPose().settled(); ++k) {
            pipeline_.processFrame(capture);
            capture->advance();
        }
        ASSERT_TRUE(pipeline_.steadyPose().settled());
    }

    // The focal length of the loaded projection (its first diagonal term is 2f / width).
    static double loadedFocalLength() {
        double projection[16];
        glGetDoublev(GL_PROJECTION_MATRIX, projection);
        return projection[0] * kWidth / 2.0;
    }

    // Largest distance between the board corners through the loaded matrices and the camera's
    // own projection of them, in pixels of the view (either numbering: the board looks the same
    // after a half-turn).
    static double loadedCornerError(const artest::Camera& camera) {
        double modelView[16], projection[16];
        GLint viewport[4];
        glGetDoublev(GL_MODELVIEW_MATRIX, modelView);
        glGetDoublev(GL_PROJECTION_MATRIX, projection);
        glGetIntegerv(GL_VIEWPORT, viewport);
        std::array<cv::Point2d, kDefaultBoard.corners()> loaded;
        for (int k = 0; k < kDefaultBoard.corners(); ++k) {
            const cv::Vec3d p = artest::boardCorner(k);
            double z;
            gluProject(p[0], p[1], p[2], modelView, projection, viewport, &loaded[k].x,
                       &loaded[k].y, &z);
        }
        return artest::cornerError(loaded, artest::truthCorners(camera));
    }

    arv::test::OffscreenGl gl_{kWidth, kHeight};
    SimpleFramePipeline pipeline_;
};

TEST_F(PipelineSources, ANewSourceStartsTheSteadyCameraOverWithItsOwnFocalLength) {
    std::vector<artest::Camera> first, second;
    for (int k = 0; k < 60; ++k) {
        first.push_back(panAt(k, 300.0));
        second.push_back(panAt(k, 450.0, 30.0));
    }
    CapturePtr a = sourceOf(picturesOf(first), cv::Size(kWidth, kHeight));
    playUntilSettled(a);
    ASSERT_NEAR(pipeline_.steadyPose().focalLength(), 300.0, 3.0);

    CapturePtr b = sourceOf(picturesOf(second), cv::Size(kWidth, kHeight));
    pipeline_.processFrame(b);
    EXPECT_FALSE(pipeline_.steadyPose().settled());
    EXPECT_NEAR(loadedFocalLength(), 450.0, 4.5);
    EXPECT_LT(loadedCornerError(second[0]), 0.5);
    playUntilSettled(b);
    EXPECT_NEAR(pipeline_.steadyPose().focalLength(), 450.0, 4.5);
}

TEST_F(PipelineSources, AFrameAfterASeekShowsTheCameraOfItsOwnCorners) {
    std::vector<artest::Camera> cameras;
    for (int k = 0; k < 60; ++k) {
        cameras.push_back(panAt(k, 300.0));
    }
    // The last frame, a quarter turn round the board from where the camera settles (a board
    // turned by a half turn looks the same, so a larger turn would look smaller).
    cameras.push_back(panAt(0, 300.0, 25.0));
    CapturePtr capture = sourceOf(picturesOf(cameras), cv::Size(kWidth, kHeight));
    playUntilSettled(capture);
    pipeline_.processFrame(capture);
    ASSERT_EQ(pipeline_.steadyPose().lastVerdict(), SteadyVerdict::Steady);

    capture->pause();
    capture->seekFrame(static_cast<int>(cameras.size()) - 1);
    pipeline_.processFrame(capture);
    EXPECT_EQ(pipeline_.boardSearch().lastOutcome(), BoardSearch::Outcome::Located);
    EXPECT_EQ(pipeline_.steadyPose().lastVerdict(), SteadyVerdict::Steady);
    EXPECT_LT(loadedCornerError(cameras.back()), 0.5);

    // And back: the search starts afresh there too, and the camera is that frame's.
    capture->seekFrame(10);
    pipeline_.processFrame(capture);
    EXPECT_EQ(pipeline_.boardSearch().lastOutcome(), BoardSearch::Outcome::Located);
    EXPECT_LT(loadedCornerError(cameras[10]), 0.5);
}

// A source that reports another size than it decodes: the corners are found in the decoded
// frame, and the camera must be placed for that frame too, or the overlay would miss the board
// by the difference of the two centres.
TEST_F(PipelineSources, TheCameraIsPlacedForTheDecodedFrameNotTheReportedSize) {
    const artest::Camera camera = panAt(5, 300.0);
    for (cv::Size reported : {cv::Size(640, 480), cv::Size(300, 200), cv::Size(0, 0)}) {
        SimpleFramePipeline pipeline;
        pipeline.initialize();
        pipeline.setSteadyOverlay(false);
        CapturePtr capture = sourceOf(picturesOf({camera}), reported);
        pipeline.processFrame(capture);
        ASSERT_EQ(pipeline.lastCorners().found, 1) << reported;
        EXPECT_LT(loadedCornerError(camera), 0.1) << reported;
    }
}

}  // namespace
