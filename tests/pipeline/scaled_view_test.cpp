// The scaled view puts the picture into the view in two ways, a framebuffer copy and a textured
// quad, read back from the window's framebuffer: the same pixels at 1:1, the same picture
// within a level of rounding when scaled, black bars alike, and the GL state as it was.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <string>

#include <opencv2/core.hpp>

#include "Background.h"
#include "ScaledView.h"
#include "gl_context.h"
#include "gl_readback.h"

namespace {

constexpr int kWindowWidth = 800;
constexpr int kWindowHeight = 600;

// The view of the given size after the picture was shown in it one way.
cv::Mat shown(ScaledView& view, const cv::Mat& frame, cv::Size into, bool byTexture) {
    view.setShowBy(byTexture ? ScaledView::ShowBy::TexturedQuad : ScaledView::ShowBy::Copy);
    glViewport(0, 0, kWindowWidth, kWindowHeight);
    glClearColor(0.5f, 0.25f, 0.75f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    EXPECT_TRUE(view.beginPicture(frame.cols, frame.rows));
    EXPECT_TRUE(drawVideoBackground(frame));
    view.showPicture(into.width, into.height);
    return gltest::readBgr(into.width, into.height);
}

class ScaledViewTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(gl_.ok()) << gl_.error(); }
    void TearDown() override { view_.release(); }
    arv::test::OffscreenGl gl_{kWindowWidth, kWindowHeight};
    ScaledView view_;
};

TEST_F(ScaledViewTest, ACopyAndATexturedQuadShowTheSamePicture) {
    struct Case {
        cv::Size picture, into;
        double largestDifference;  // levels; 0: every pixel the same
    };
    // 1:1 at odd sizes, and scaled up and down with bars on either side.
    const Case cases[] = {{{641, 479}, {641, 479}, 0.0},
                          {{33, 17}, {33, 17}, 0.0},
                          {{320, 240}, {800, 500}, 1.0},
                          {{640, 480}, {500, 600}, 1.0},
                          {{211, 97}, {777, 333}, 1.0}};
    cv::RNG rng(5);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.picture.width) + "x" + std::to_string(c.picture.height) +
                     " into " + std::to_string(c.into.width) + "x" + std::to_string(c.into.height));
        cv::Mat frame(c.picture, CV_8UC3);
        rng.fill(frame, cv::RNG::UNIFORM, 0, 256);
        const cv::Mat copied = shown(view_, frame, c.into, false);
        const PictureRect copiedRect = view_.shownRect();
        const cv::Mat textured = shown(view_, frame, c.into, true);
        const PictureRect& texturedRect = view_.shownRect();
        EXPECT_EQ(texturedRect.x, copiedRect.x);
        EXPECT_EQ(texturedRect.width, copiedRect.width);
        EXPECT_LE(cv::norm(copied, textured, cv::NORM_INF), c.largestDifference);
        if (c.picture == c.into) {
            EXPECT_EQ(cv::norm(textured, frame, cv::NORM_INF), 0.0);
        }
        // The bars are black both ways.
        cv::Mat bars = textured.clone();
        bars(cv::Rect(texturedRect.x, texturedRect.y, texturedRect.width, texturedRect.height))
            .setTo(cv::Scalar::all(0));
        EXPECT_EQ(cv::countNonZero(bars.reshape(1)), 0);
    }
}

TEST_F(ScaledViewTest, ShowingAsATextureLeavesTheGlStateAsItWas) {
    cv::Mat frame(120, 160, CV_8UC3, cv::Scalar(10, 200, 30));
    GLuint other = 0;
    glGenTextures(1, &other);
    glBindTexture(GL_TEXTURE_2D, other);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_LIGHTING);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-1, 3, -1, 3, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    GLfloat projectionBefore[16];
    glGetFloatv(GL_PROJECTION_MATRIX, projectionBefore);
    shown(view_, frame, cv::Size(400, 300), true);
    GLint value = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &value);
    EXPECT_EQ(static_cast<GLuint>(value), other);
    glGetIntegerv(GL_MATRIX_MODE, &value);
    EXPECT_EQ(value, GL_MODELVIEW);
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_TRUE(glIsEnabled(GL_LIGHTING));
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], 160);  // the picture's, as beginPicture set it
    GLfloat projectionAfter[16];
    glGetFloatv(GL_PROJECTION_MATRIX, projectionAfter);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(projectionAfter[i], projectionBefore[i]);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    glDeleteTextures(1, &other);
}

}  // namespace
