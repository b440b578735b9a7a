// The overlay in a process that never initialised GLUT: freeglut would end the process at the
// teapot or the text, so those are left out and everything else is still drawn.
#include <GL/freeglut.h>
#include <GL/gl.h>
#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include "SimpleFramePipeline.h"
#include "gl_context.h"

namespace {

// The pipeline's scene step on its own.
class ScenePipeline : public SimpleFramePipeline {
  public:
    using SimpleFramePipeline::drawScene;
};

TEST(ArOverlayWithoutGlut, DrawsTheLinesAndLeavesOutTeapotAndText) {
    ASSERT_EQ(glutGet(GLUT_INIT_STATE), 0) << "this test must run without glutInit";
    arv::test::OffscreenGl gl(160, 120);
    ASSERT_TRUE(gl.ok()) << gl.error();
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-40, 40, -30, 30, -100, 100);  // a plain view of the scene around the board
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslatef(0.0f, -20.0f, 0.0f);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

    ScenePipeline empty;  // the character is not loaded
    empty.setDrawAxis(true);
    empty.drawScene();
    glFinish();
    cv::Mat image(120, 160, CV_8UC3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, 160, 120, GL_BGR, GL_UNSIGNED_BYTE, image.data);
    int red = 0, white = 0, other = 0;
    for (int y = 0; y < image.rows; ++y)
        for (int x = 0; x < image.cols; ++x) {
            const cv::Vec3b c = image.at<cv::Vec3b>(y, x);
            if (c == cv::Vec3b(0, 0, 255))
                ++red;
            else if (c == cv::Vec3b(255, 255, 255))
                ++white;
            else if (c != cv::Vec3b(0, 0, 0) && c != cv::Vec3b(0, 255, 0) &&
                     c != cv::Vec3b(255, 0, 0))
                ++other;
        }
    EXPECT_GT(red, 20) << "the axes are still drawn";
    EXPECT_EQ(white, 0) << "no text without GLUT";
    EXPECT_EQ(other, 0) << "no shaded teapot without GLUT";
    EXPECT_EQ(glutGet(GLUT_INIT_STATE), 0);
}

}  // namespace
