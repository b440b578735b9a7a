// The video background drawn from a texture, read back from the GL buffer: pixel for pixel what
// glDrawPixels draws (odd widths, a stride with padding, a frame larger than the window, an
// offset viewport), repaints without a new upload, and the GL state as it was after every step.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "Background.h"
#include "BackgroundTexture.h"
#include "FlatTexture.h"
#include "gl_context.h"
#include "gl_readback.h"
#include "pipeline_shell_sources.h"

namespace {

constexpr int kViewWidth = 640;
constexpr int kViewHeight = 480;

void clearView() {
    glClearColor(10 / 255.0f, 20 / 255.0f, 30 / 255.0f, 1.0f);
    glClearDepth(1.0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

// The whole view, bottom-up BGR.
cv::Mat readView() {
    return gltest::readBgr(kViewWidth, kViewHeight);
}

int differingPixels(const cv::Mat& a, const cv::Mat& b) {
    cv::Mat diff;
    cv::absdiff(a, b, diff);
    cv::Mat any;
    cv::transform(diff, any, cv::Matx13f(1, 1, 1));
    return cv::countNonZero(any);
}

// A frame whose every pixel differs from its neighbours in all three channels, so that a texel
// off by one anywhere shows.
cv::Mat noiseFrame(cv::Size size, unsigned seed) {
    cv::Mat frame(size, CV_8UC3);
    cv::RNG rng(seed);
    rng.fill(frame, cv::RNG::UNIFORM, 0, 256);
    return frame;
}

// The view as glDrawPixels leaves it for the frame, and as the texture's quad leaves it.
struct TwoWays {
    cv::Mat pixels, texture;
};

TwoWays drawBothWays(const cv::Mat& frame, BackgroundTexture& background) {
    TwoWays views;
    clearView();
    EXPECT_TRUE(drawVideoBackground(frame));
    views.pixels = readView();
    clearView();
    EXPECT_TRUE(background.upload(frame));
    EXPECT_TRUE(background.draw());
    views.texture = readView();
    return views;
}

class BackgroundTextureTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(gl_.ok()) << gl_.error();
        glViewport(0, 0, kViewWidth, kViewHeight);
        clearView();
    }
    void TearDown() override { background_.release(); }
    arv::test::OffscreenGl gl_{kViewWidth, kViewHeight};
    BackgroundTexture background_;
};

TEST_F(BackgroundTextureTest, DrawsTheSamePixelsAsGlDrawPixels) {
    struct Case {
        cv::Size size;
        int paddingPixels;  // the frame a region of a wider image: rows further apart
    };
    // Widths of rows that are no multiple of 4 bytes, a picture larger than the view (clipped
    // alike), and strides with padding; one texture through every size in turn.
    const Case cases[] = {{{640, 480}, 0}, {{64, 48}, 0},  {{33, 17}, 0},   {{7, 5}, 0},
                          {{1, 1}, 0},     {{641, 3}, 0},  {{199, 101}, 5}, {{37, 60}, 64},
                          {{701, 523}, 3}, {{640, 480}, 1}};
    unsigned seed = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.size.width) + "x" + std::to_string(c.size.height) + " +" +
                     std::to_string(c.paddingPixels));
        const cv::Mat wide =
            noiseFrame(cv::Size(c.size.width + c.paddingPixels, c.size.height), seed++);
        const cv::Mat frame = wide(cv::Rect(cv::Point(0, 0), c.size));
        ASSERT_EQ(frame.isContinuous(), c.paddingPixels == 0);
        const TwoWays views = drawBothWays(frame, background_);
        EXPECT_EQ(differingPixels(views.pixels, views.texture), 0);
        EXPECT_EQ(background_.width(), c.size.width);
        EXPECT_EQ(background_.height(), c.size.height);
    }
}

// The program a flat texture is drawn with, where it can be made, and fixed-function texturing
// (what a context without it gets) give the same pixels: at 1:1 with nearest texels, and scaled
// up with linear filtering, within a level where the two interpolate texture coordinates to
// different roundings.
TEST_F(BackgroundTextureTest, TheFlatTextureProgramDrawsWhatFixedFunctionTexturingDraws) {
    FlatTextureProgram program;
    ASSERT_NE(program.get(), 0u) << "this renderer has GLSL 1.30; the comparison needs it";
    const cv::Mat frame = noiseFrame(cv::Size(97, 61), 11);
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, frame.cols, frame.rows, 0, GL_BGR, GL_UNSIGNED_BYTE,
                 frame.data);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D, 0);
    const struct {
        GLint filter;
        int scale;
        int tolerance;  // levels
    } cases[] = {{GL_NEAREST, 1, 0}, {GL_LINEAR, 3, 1}};
    for (const auto& c : cases) {
        cv::Mat views[2];
        for (int way = 0; way < 2; ++way) {
            clearView();
            {
                const FlatTextureScope scope(texture, c.filter, 0, 0, 97 * c.scale, 61 * c.scale,
                                             way == 0 ? 0 : program.get());
                drawTextureRect(97.0f * c.scale, 61.0f * c.scale, 1.0f, 1.0f);
            }
            views[way] = readView();
        }
        cv::Mat diff;
        cv::absdiff(views[0], views[1], diff);
        double largest = 0.0;
        cv::minMaxLoc(diff.reshape(1), nullptr, &largest);
        EXPECT_LE(largest, c.tolerance) << "scale " << c.scale;
        // The texture shown, not the clear colour.
        EXPECT_EQ(differingPixels(views[0](cv::Rect(0, 0, 97, 61)),
                                  c.scale == 1 ? frame : views[1](cv::Rect(0, 0, 97, 61))),
                  0);
    }
    glDeleteTextures(1, &texture);
    program.release();
}

TEST_F(BackgroundTextureTest, PlacedAtTheWindowCornerWhateverTheViewport) {
    const cv::Mat frame = noiseFrame(cv::Size(300, 200), 7);
    glViewport(40, 30, 100, 80);
    const TwoWays views = drawBothWays(frame, background_);
    EXPECT_EQ(differingPixels(views.pixels, views.texture), 0);
    // And upright: the frame's row 0 is the window's bottom row.
    EXPECT_EQ(views.texture.at<cv::Vec3b>(0, 0), frame.at<cv::Vec3b>(0, 0));
    EXPECT_EQ(views.texture.at<cv::Vec3b>(199, 299), frame.at<cv::Vec3b>(199, 299));
}

TEST_F(BackgroundTextureTest, RepaintsDrawThePictureHeldUntilTheNextUpload) {
    EXPECT_FALSE(background_.draw()) << "no picture yet";
    EXPECT_EQ(differingPixels(readView(),
                              [] {
                                  clearView();
                                  return readView();
                              }()),
              0);
    const cv::Mat first = shelltest::makePicture(cv::Size(80, 60), 1);
    const cv::Mat second = shelltest::makePicture(cv::Size(80, 60), 2);
    ASSERT_TRUE(background_.upload(first));
    clearView();
    ASSERT_TRUE(background_.draw());
    const cv::Mat once = readView();
    clearView();
    ASSERT_TRUE(background_.draw());
    EXPECT_EQ(differingPixels(readView(), once), 0);

    // A frame it cannot take keeps the picture held.
    EXPECT_FALSE(background_.upload(cv::Mat(60, 80, CV_8UC1, cv::Scalar(9))));
    EXPECT_FALSE(background_.upload(cv::Mat()));
    clearView();
    ASSERT_TRUE(background_.draw());
    EXPECT_EQ(differingPixels(readView(), once), 0);

    ASSERT_TRUE(background_.upload(second));
    clearView();
    ASSERT_TRUE(background_.draw());
    EXPECT_EQ(shelltest::indexOf(&second), 2);
    const cv::Mat shown = readView()(cv::Rect(0, 0, 80, 60)).clone();
    EXPECT_EQ(shelltest::indexOf(&shown), 2);
}

// The state a drawing step sees is whatever the steps before it left.
struct GlStateSnapshot {
    std::vector<GLint> ints;
    std::vector<GLfloat> floats;
    std::vector<GLboolean> enables;

    static GlStateSnapshot take() {
        GlStateSnapshot s;
        const GLenum intNames[] = {GL_MATRIX_MODE,
                                   GL_UNPACK_ALIGNMENT,
                                   GL_UNPACK_ROW_LENGTH,
                                   GL_TEXTURE_BINDING_2D,
                                   GL_ACTIVE_TEXTURE,
                                   GL_CLIENT_ACTIVE_TEXTURE,
                                   GL_MODELVIEW_STACK_DEPTH,
                                   GL_PROJECTION_STACK_DEPTH,
                                   GL_TEXTURE_STACK_DEPTH,
                                   GL_SHADE_MODEL,
                                   GL_DEPTH_FUNC,
                                   GL_BLEND_SRC,
                                   GL_BLEND_DST,
                                   GL_VERTEX_ARRAY_SIZE,
                                   GL_VERTEX_ARRAY_STRIDE,
                                   GL_CURRENT_PROGRAM};
        for (GLenum name : intNames) {
            GLint v[4] = {0, 0, 0, 0};
            glGetIntegerv(name, v);
            s.ints.push_back(v[0]);
        }
        GLint values[4];
        glGetIntegerv(GL_VIEWPORT, values);
        s.ints.insert(s.ints.end(), values, values + 4);
        glGetIntegerv(GL_POLYGON_MODE, values);
        s.ints.insert(s.ints.end(), values, values + 2);
        GLint env = 0;
        glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &env);
        s.ints.push_back(env);
        GLint filter = 0;
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &filter);
        s.ints.push_back(filter);

        const GLenum floatNames[] = {GL_CURRENT_COLOR, GL_CURRENT_TEXTURE_COORDS,
                                     GL_CURRENT_RASTER_POSITION};
        for (GLenum name : floatNames) {
            GLfloat v[4];
            glGetFloatv(name, v);
            s.floats.insert(s.floats.end(), v, v + 4);
        }
        const GLenum matrices[] = {GL_MODELVIEW_MATRIX, GL_PROJECTION_MATRIX, GL_TEXTURE_MATRIX};
        for (GLenum name : matrices) {
            GLfloat m[16];
            glGetFloatv(name, m);
            s.floats.insert(s.floats.end(), m, m + 16);
        }

        const GLenum enableNames[] = {GL_DEPTH_TEST,   GL_LIGHTING,      GL_BLEND,
                                      GL_TEXTURE_2D,   GL_CULL_FACE,     GL_FOG,
                                      GL_ALPHA_TEST,   GL_TEXTURE_GEN_S, GL_CLIP_PLANE0,
                                      GL_VERTEX_ARRAY, GL_NORMAL_ARRAY,  GL_TEXTURE_COORD_ARRAY,
                                      GL_COLOR_ARRAY};
        for (GLenum name : enableNames)
            s.enables.push_back(glIsEnabled(name));
        return s;
    }
};

TEST_F(BackgroundTextureTest, EveryStepLeavesTheGlStateAsItFoundIt) {
    // States earlier steps may leave: another texture bound and modulated, lighting, depth
    // testing, culling, a clip plane, line polygons, odd matrices, a normal array, a viewport
    // off the corner and a non-default unpack alignment.
    GLuint other = 0;
    glGenTextures(1, &other);
    glBindTexture(GL_TEXTURE_2D, other);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST_MIPMAP_LINEAR);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glEnable(GL_LIGHTING);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
    glEnable(GL_TEXTURE_GEN_S);
    const GLdouble plane[4] = {1.0, 0.0, 0.0, 0.5};
    glClipPlane(GL_CLIP_PLANE0, plane);
    glEnable(GL_CLIP_PLANE0);
    glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    glShadeModel(GL_FLAT);
    glViewport(10, 20, 200, 100);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 8);
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glScalef(2.0f, 3.0f, 1.0f);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-3, 5, -2, 7, -1, 9);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslatef(0.25f, 0.5f, -2.0f);
    glColor4f(0.2f, 0.4f, 0.6f, 0.8f);
    glTexCoord2f(0.3f, 0.7f);
    const GLfloat normals[3] = {0, 0, 1};
    glNormalPointer(GL_FLOAT, 0, normals);
    glEnableClientState(GL_NORMAL_ARRAY);
    glRasterPos2f(0.5f, 0.5f);
    glClearDepth(0.25);
    glClear(GL_DEPTH_BUFFER_BIT);
    ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    const GlStateSnapshot before = GlStateSnapshot::take();
    LensModel lens;
    lens.fx = lens.fy = 300.0;
    lens.cx = 101.0;
    lens.cy = 79.0;
    lens.k1 = -0.2;
    const cv::Mat frame = noiseFrame(cv::Size(203, 157), 3);
    struct Step {
        const char* name;
        bool (*run)(BackgroundTexture&, const cv::Mat&, const LensModel&);
    };
    const Step steps[] = {
        {"upload",
         [](BackgroundTexture& b, const cv::Mat& f, const LensModel&) { return b.upload(f); }},
        {"draw", [](BackgroundTexture& b, const cv::Mat&, const LensModel&) { return b.draw(); }},
        {"draw through the lens", [](BackgroundTexture& b, const cv::Mat&,
                                     const LensModel& l) { return b.drawThroughLens(l); }},
        {"upload of another size",
         [](BackgroundTexture& b, const cv::Mat& f, const LensModel&) {
             return b.upload(f(cv::Rect(0, 0, 100, 90)));
         }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        ASSERT_TRUE(step.run(background_, frame, lens));
        const GlStateSnapshot after = GlStateSnapshot::take();
        EXPECT_EQ(after.ints, before.ints);
        EXPECT_EQ(after.floats, before.floats);
        EXPECT_EQ(after.enables, before.enables);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
    // Colour only: the depth buffer still holds what was there.
    std::vector<float> depth(kViewWidth * kViewHeight);
    glReadPixels(0, 0, kViewWidth, kViewHeight, GL_DEPTH_COMPONENT, GL_FLOAT, depth.data());
    for (float d : depth)
        ASSERT_NEAR(d, 0.25f, 1e-6f);
    glDeleteTextures(1, &other);
}

}  // namespace
