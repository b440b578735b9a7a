// The video background, read back from the GL buffer: every frame pixel lands on its window
// pixel, upright, whatever the frame's width, and nothing else changes.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <opencv2/core.hpp>

#include "Background.h"
#include "Clock.h"
#include "SimpleFramePipeline.h"
#include "gl_context.h"
#include "pipeline_shell_sources.h"

namespace {

constexpr int kViewWidth = 640;
constexpr int kViewHeight = 480;
const cv::Vec3b kClearColour(30, 20, 10);  // B, G, R

void clearView() {
    glClearColor(kClearColour[2] / 255.0f, kClearColour[1] / 255.0f, kClearColour[0] / 255.0f,
                 1.0f);
    glClearDepth(1.0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

// The whole view as a bottom-up BGR image: row r is window row r from the bottom.
cv::Mat readView() {
    cv::Mat view(kViewHeight, kViewWidth, CV_8UC3);
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, kViewWidth, kViewHeight, GL_BGR, GL_UNSIGNED_BYTE, view.data);
    glPopClientAttrib();
    return view;
}

// Counts the pixels that differ from what a picture (top-down) drawn at window (0, 0) must
// give: the picture upright in the lower-left corner, the clear colour elsewhere.
int mismatches(const cv::Mat& view, const cv::Mat& picture) {
    int bad = 0;
    for (int r = 0; r < view.rows; ++r) {
        for (int c = 0; c < view.cols; ++c) {
            const bool inside = r < picture.rows && c < picture.cols;
            const cv::Vec3b expected =
                inside ? picture.at<cv::Vec3b>(picture.rows - 1 - r, c) : kClearColour;
            if (view.at<cv::Vec3b>(r, c) != expected)
                ++bad;
        }
    }
    return bad;
}

cv::Mat bottomUp(const cv::Mat& picture) {
    cv::Mat frame;
    cv::flip(picture, frame, 0);
    return frame;
}

class BackgroundTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(gl_.ok()) << gl_.error();
        glViewport(0, 0, kViewWidth, kViewHeight);
        clearView();
    }
    arv::test::OffscreenGl gl_{kViewWidth, kViewHeight};
};

TEST_F(BackgroundTest, EveryWidthIsDrawnUprightPixelForPixel) {
    // Widths whose rows are not a multiple of 4 bytes included (33 * 3 = 99, 7 * 3 = 21).
    const cv::Size sizes[] = {{64, 48}, {33, 17}, {7, 5}, {1, 1}, {641, 3}, {640, 480}};
    for (const cv::Size& size : sizes) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
        clearView();
        const cv::Mat picture = shelltest::makePicture(size, 3);
        ASSERT_TRUE(drawVideoBackground(bottomUp(picture)));
        // A frame wider than the view is clipped at the right edge.
        const cv::Mat visible = picture(
            cv::Rect(0, 0, std::min(size.width, kViewWidth), std::min(size.height, kViewHeight)));
        EXPECT_EQ(mismatches(readView(), visible), 0);
    }
}

TEST_F(BackgroundTest, TopRowOfThePictureIsAtTheTopOfTheView) {
    const cv::Mat picture = shelltest::makePicture(cv::Size(kViewWidth, kViewHeight), 0);
    ASSERT_TRUE(drawVideoBackground(bottomUp(picture)));
    const cv::Mat view = readView();
    // The picture's green grows downwards: 0 in its top row, 255 in its bottom row.
    EXPECT_EQ(view.at<cv::Vec3b>(kViewHeight - 1, 0)[1], 0);
    EXPECT_EQ(view.at<cv::Vec3b>(0, 0)[1], 255);
    EXPECT_EQ(view.at<cv::Vec3b>(0, kViewWidth - 1)[2], 255);
}

TEST_F(BackgroundTest, RowsAreReadWithTheFrameOwnStride) {
    // A region of a larger image: its rows are further apart than its width.
    const cv::Mat large = shelltest::makePicture(cv::Size(101, 60), 2);
    const cv::Mat frame = bottomUp(large)(cv::Rect(5, 0, 37, 60));
    ASSERT_FALSE(frame.isContinuous());
    ASSERT_TRUE(drawVideoBackground(frame));
    EXPECT_EQ(mismatches(readView(), large(cv::Rect(5, 0, 37, 60))), 0);
}

TEST_F(BackgroundTest, FramesItCannotShowDrawNothing) {
    const cv::Mat frames[] = {cv::Mat(), cv::Mat(16, 16, CV_8UC1, cv::Scalar(200)),
                              cv::Mat(16, 16, CV_8UC4, cv::Scalar(200, 200, 200, 200)),
                              cv::Mat(16, 16, CV_16UC3, cv::Scalar(200, 200, 200))};
    for (const cv::Mat& frame : frames) {
        EXPECT_FALSE(drawVideoBackground(frame));
        EXPECT_EQ(mismatches(readView(), cv::Mat(0, 0, CV_8UC3)), 0);
    }
}

TEST_F(BackgroundTest, LeavesTheGlStateAsItFoundIt) {
    // States a previous step may have left: depth testing on, a projection matrix mode, a
    // non-default unpack alignment, a moved raster position and an offset viewport.
    glClearDepth(0.25);
    glClear(GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 8);
    glViewport(10, 20, 200, 100);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glRasterPos2f(0.5f, 0.5f);
    GLfloat rasterBefore[4];
    glGetFloatv(GL_CURRENT_RASTER_POSITION, rasterBefore);

    const cv::Mat picture = shelltest::makePicture(cv::Size(50, 40), 1);
    ASSERT_TRUE(drawVideoBackground(bottomUp(picture)));

    GLint value = 0;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &value);
    EXPECT_EQ(value, 8);
    glGetIntegerv(GL_UNPACK_ROW_LENGTH, &value);
    EXPECT_EQ(value, 0);
    glGetIntegerv(GL_MATRIX_MODE, &value);
    EXPECT_EQ(value, GL_PROJECTION);
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    GLfloat rasterAfter[4];
    glGetFloatv(GL_CURRENT_RASTER_POSITION, rasterAfter);
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(rasterAfter[i], rasterBefore[i]);
    GLint stack = 0;
    glGetIntegerv(GL_PROJECTION_STACK_DEPTH, &stack);
    EXPECT_EQ(stack, 1);
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &stack);
    EXPECT_EQ(stack, 1);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    // Colour only: the depth buffer still holds what was there.
    std::vector<float> depth(kViewWidth * kViewHeight);
    glReadPixels(0, 0, kViewWidth, kViewHeight, GL_DEPTH_COMPONENT, GL_FLOAT, depth.data());
    for (float d : depth)
        ASSERT_NEAR(d, 0.25f, 1e-6f);
    // Placed at the window's corner, not the viewport's.
    EXPECT_EQ(mismatches(readView(), picture), 0);
}

// The pipeline's own step, on a capture whose reported size disagrees with its frames.
class BackgroundStep : public SimpleFramePipeline {
  public:
    using SimpleFramePipeline::drawBackground;
    using SimpleFramePipeline::SimpleFramePipeline;
};

TEST_F(BackgroundTest, PipelineStepTakesTheSizeFromTheFrameNotTheReportedSize) {
    const cv::Size actual(32, 24);
    CapturePtr capture =
        shelltest::syntheticCapture(4, actual, 25.0, cv::Size(kViewWidth, kViewHeight));
    ASSERT_EQ(capture->width(), kViewWidth);
    ManualClock clock;
    BackgroundStep pipeline(clock);
    pipeline.drawBackground(capture);
    EXPECT_EQ(mismatches(readView(), shelltest::makePicture(actual, 0)), 0);
}

TEST_F(BackgroundTest, RepaintsOfAPausedSourceDrawTheSameFrame) {
    CapturePtr capture = shelltest::syntheticCapture(4, cv::Size(80, 60));
    capture->stepForward();  // the frame after the first
    capture->pause();
    ASSERT_EQ(shelltest::indexOf(capture->currentFrame()), 1);
    ManualClock clock;
    BackgroundStep pipeline(clock);
    pipeline.drawBackground(capture);
    const cv::Mat first = readView();
    capture->advance();  // a tick while paused grabs nothing
    clearView();
    pipeline.drawBackground(capture);
    const cv::Mat second = readView();
    EXPECT_EQ(cv::norm(first, second, cv::NORM_INF), 0.0);
    EXPECT_EQ(mismatches(second, shelltest::makePicture(cv::Size(80, 60), 1)), 0);
}

TEST_F(BackgroundTest, NoFrameNoDrawing) {
    CapturePtr capture = shelltest::syntheticCapture(2, cv::Size(40, 30));
    capture->seekFrame(5);  // past the end: no current frame
    ASSERT_EQ(capture->currentFrame(), nullptr);
    ManualClock clock;
    BackgroundStep pipeline(clock);
    pipeline.drawBackground(capture);
    pipeline.drawBackground(nullptr);
    EXPECT_EQ(mismatches(readView(), cv::Mat(0, 0, CV_8UC3)), 0);
}

// The step draws from its texture: each new grab shows, the same pixels as glDrawPixels draws,
// also after another source of another size took the texture in between.
TEST_F(BackgroundTest, PipelineStepFromItsTextureShowsEveryNewGrabAsGlDrawPixelsDoes) {
    ManualClock clock;
    BackgroundStep pipeline(clock);
    ASSERT_TRUE(pipeline.getPictureByTexture());
    CapturePtr small = shelltest::syntheticCapture(3, cv::Size(33, 17));
    CapturePtr capture = shelltest::syntheticCapture(4, cv::Size(81, 60));
    for (int grab = 0; grab < 3; ++grab) {
        SCOPED_TRACE("grab " + std::to_string(grab));
        clearView();
        pipeline.drawBackground(capture);
        EXPECT_EQ(mismatches(readView(), shelltest::makePicture(cv::Size(81, 60), grab)), 0);
        clearView();
        pipeline.drawBackground(small);
        EXPECT_EQ(mismatches(readView(), shelltest::makePicture(cv::Size(33, 17), grab)), 0);
        capture->stepForward();
        small->stepForward();
    }
    // And the old way, switched back, draws the same.
    clearView();
    pipeline.drawBackground(capture);
    const cv::Mat fromTexture = readView();
    pipeline.setPictureByTexture(false);
    clearView();
    pipeline.drawBackground(capture);
    EXPECT_EQ(cv::norm(fromTexture, readView(), cv::NORM_INF), 0.0);
}

}  // namespace
