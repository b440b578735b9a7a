// The overlay drawn from its cache gives the picture GLUT's calls give: the teapot from its
// display list against glutSolidTeapot, lit, from several sides; the text lines from their
// picture against GLUT's bitmaps, on plain and mottled backgrounds, in viewports of several
// places and sizes, as the figures change and come back, and into a framebuffer object of the
// caller's. Pixel for pixel; and the GL state comes back as the steps' contract says.
#define GL_GLEXT_PROTOTYPES
#include <GL/freeglut.h>
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include "Background.h"
#include "CameraPlacement.h"
#include "Overlay.h"
#include "OverlayCache.h"
#include "ar_board.h"
#include "gl_context.h"
#include "gl_readback.h"

namespace {

const int kWidth = 640;
const int kHeight = 480;

class OverlayFromCache : public testing::Test {
  protected:
    void SetUp() override {
        if (!gl_.ok())
            GTEST_FAIL() << gl_.error();
        arv::test::initGlutOnce();
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glViewport(0, 0, kWidth, kHeight);
    }
    void TearDown() override { cache_.release(); }

    // The whole framebuffer, bottom-up.
    static cv::Mat readBack() { return gltest::readBgr(kWidth, kHeight); }

    // The picture under everything else, drawn as the video is, over all of the framebuffer.
    static void fill(const cv::Mat& background) { ASSERT_TRUE(drawVideoBackground(background)); }

    static int differing(const cv::Mat& a, const cv::Mat& b) {
        cv::Mat diff;
        cv::absdiff(a, b, diff);
        cv::Mat channels[3];
        cv::split(diff, channels);
        return cv::countNonZero(channels[0] | channels[1] | channels[2]);
    }

    static cv::Mat mottled() {
        cv::Mat image(kHeight, kWidth, CV_8UC3);
        cv::RNG rng(23);
        rng.fill(image, cv::RNG::UNIFORM, cv::Scalar::all(0), cv::Scalar::all(256));
        return image;
    }

    arv::test::OffscreenGl gl_{kWidth, kHeight};
    OverlayCache cache_;
};

TEST_F(OverlayFromCache, TextLinesAreGlutsPixels) {
    const cv::Mat backgrounds[] = {cv::Mat(kHeight, kWidth, CV_8UC3, cv::Scalar::all(0)),
                                   cv::Mat(kHeight, kWidth, CV_8UC3, cv::Scalar::all(255)),
                                   mottled()};
    const cv::Rect viewports[] = {{0, 0, kWidth, kHeight}, {0, 0, 400, 300}, {90, 70, 320, 240}};
    // Figures that change and come back, as the measuring periods pass: the picture is made
    // again each time, and a stale one would show the last figures.
    const int figures[][2] = {{12, 83}, {7, 5}, {12, 83}, {1234, 0}, {12, 83}};
    int textPixels = 0;
    for (const cv::Rect& vp : viewports) {
        for (const auto& f : figures) {
            for (const cv::Mat& background : backgrounds) {
                SCOPED_TRACE(testing::Message()
                             << "viewport " << vp << ", figures " << f[0] << " and " << f[1]);
                fill(background);
                glViewport(vp.x, vp.y, vp.width, vp.height);
                drawText(f[0], f[1]);
                const cv::Mat direct = readBack();
                fill(background);
                drawText(f[0], f[1], cache_);
                const cv::Mat cached = readBack();
                glViewport(0, 0, kWidth, kHeight);
                EXPECT_EQ(differing(direct, cached), 0);
                textPixels += differing(direct, background);
            }
        }
    }
    // Each comparison had text to compare.
    EXPECT_GT(textPixels, 45 * 300);
}

TEST_F(OverlayFromCache, TextIntoTheCallersFramebufferObject) {
    GLuint colour = 0, framebuffer = 0;
    glGenRenderbuffers(1, &colour);
    glBindRenderbuffer(GL_RENDERBUFFER, colour);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, kWidth, kHeight);
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
    ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER),
              static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
    const cv::Mat background = mottled();
    fill(background);
    drawText(25, 40);
    const cv::Mat direct = readBack();
    fill(background);
    drawText(25, 40, cache_);
    GLint draw = 0, read = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
    EXPECT_EQ(static_cast<GLuint>(draw), framebuffer);
    EXPECT_EQ(static_cast<GLuint>(read), framebuffer);
    const cv::Mat cached = readBack();
    EXPECT_GT(differing(direct, background), 300);
    EXPECT_EQ(differing(direct, cached), 0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteRenderbuffers(1, &colour);
}

TEST_F(OverlayFromCache, TeapotIsGlutSolidTeapotsPixels) {
    const artest::Camera views[] = {
        artest::lookAt({-15, 0, 45}, {-10, 30, 0}, 700),
        artest::lookAt({-60, 60, 40}, {-8, 30, 0}, 650),
        artest::lookAt({20, 70, 35}, {-8, 30, 0}, 800),
    };
    const cv::Mat background(kHeight, kWidth, CV_8UC3, cv::Scalar(90, 40, 30));
    for (const artest::Camera& camera : views) {
        CameraPlacementState state;
        ASSERT_EQ(placeCamera(state, kWidth, kHeight, artest::truthResult(camera)), 1);
        // The list first: compiling it must leave GLUT's own teapot as it was.
        cv::Mat pictures[2];
        for (int cached = 1; cached >= 0; --cached) {
            fill(background);
            glClear(GL_DEPTH_BUFFER_BIT);
            glPushMatrix();
            translateToSceneOrigin();
            cached ? drawTeapot(cache_) : drawTeapot();
            glPopMatrix();
            pictures[cached] = readBack();
        }
        EXPECT_GT(differing(pictures[0], background), 1000) << "the teapot is not in view";
        EXPECT_EQ(differing(pictures[0], pictures[1]), 0);
    }
}

TEST_F(OverlayFromCache, StateComesBack) {
    CameraPlacementState state;
    ASSERT_EQ(placeCamera(state, kWidth, kHeight,
                          artest::truthResult(artest::lookAt({-15, 0, 45}, {-10, 30, 0}, 700))),
              1);
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
    glColor4f(0.25f, 0.5f, 0.75f, 1.0f);
    glClearColor(0.1f, 0.2f, 0.3f, 1.0f);
    // On before, each step turns them off for itself.
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_LIGHTING);
    double projection[16], modelView[16];
    glGetDoublev(GL_PROJECTION_MATRIX, projection);
    glGetDoublev(GL_MODELVIEW_MATRIX, modelView);
    GLint attribDepth = 0;
    glGetIntegerv(GL_ATTRIB_STACK_DEPTH, &attribDepth);
    glViewport(10, 20, 500, 400);

    drawTeapot(cache_);
    drawText(3, 4, cache_);
    drawText(5, 6, cache_);  // made again

    GLint value = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &value);
    EXPECT_EQ(static_cast<GLuint>(value), texture);
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &value);
    EXPECT_EQ(value, 0);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &value);
    EXPECT_EQ(value, 0);
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[0], 10);
    EXPECT_EQ(viewport[1], 20);
    EXPECT_EQ(viewport[2], 500);
    EXPECT_EQ(viewport[3], 400);
    glGetIntegerv(GL_ATTRIB_STACK_DEPTH, &value);
    EXPECT_EQ(value, attribDepth);
    glGetIntegerv(GL_MATRIX_MODE, &value);
    EXPECT_EQ(value, GL_MODELVIEW);
    double after[16];
    glGetDoublev(GL_PROJECTION_MATRIX, after);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(after[i], projection[i]);
    glGetDoublev(GL_MODELVIEW_MATRIX, after);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(after[i], modelView[i]);
    for (GLenum cap : {GL_TEXTURE_2D, GL_ALPHA_TEST, GL_BLEND, GL_CULL_FACE, GL_SCISSOR_TEST})
        EXPECT_FALSE(glIsEnabled(cap)) << cap;
    for (GLenum cap : {GL_LIGHTING, GL_DEPTH_TEST})
        EXPECT_TRUE(glIsEnabled(cap)) << cap;
    GLfloat colour[4], clear[4];
    glGetFloatv(GL_CURRENT_COLOR, colour);
    EXPECT_FLOAT_EQ(colour[0], 0.25f);
    EXPECT_FLOAT_EQ(colour[2], 0.75f);
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    EXPECT_FLOAT_EQ(clear[0], 0.1f);
    EXPECT_FLOAT_EQ(clear[3], 1.0f);
    glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &value);
    EXPECT_EQ(value, GL_DECAL);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    glDeleteTextures(1, &texture);
}

}  // namespace
