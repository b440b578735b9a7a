// The overlay, rendered offscreen through the pipeline's own scene steps and read back: teapot
// and character where the camera placement puts them, hidden behind the occluder, the axes and
// the occluder outline in their colours along their projections, the two text lines, and the
// GL state the steps leave.
#include <cmath>
#include <string>
#include <vector>

#include <GL/freeglut.h>
#include <GL/gl.h>
#include <GL/glu.h>
#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "CameraPlacement.h"
#include "Model.h"
#include "Overlay.h"
#include "SimpleFramePipeline.h"
#include "ar_board.h"
#include "gl_context.h"

namespace {

const int kWidth = 640;
const int kHeight = 480;
const cv::Vec3b kBackground(90, 40, 30);  // BGR, no channel pure and not gray
// Rows this close to the top hold the text lines, which every scene draws.
const int kTextRows = 50;
// The scene is drawn relative to this board point.
const cv::Vec3d kSceneOrigin(0.0, 12.5, 0.0);
const char* const kCharacterConfig = "./data/skeleton.cfg";

// The occluder's three faces in scene coordinates (relative to kSceneOrigin).
const double kFaces[3][4][3] = {
    {{0, 5, 0}, {-24, 5, 0}, {-24, 5, 7.5}, {0, 5, 7.5}},
    {{0, 5, 0}, {0, 5, 7.5}, {0, 22, 7.5}, {0, 22, 0}},
    {{0, 5, 7.5}, {-24, 5, 7.5}, {-24, 22, 7.5}, {0, 22, 7.5}},
};

// The pipeline's occluder and scene steps, run on their own with the matrices a placement
// loaded. Its character is empty until loaded.
class ScenePipeline : public SimpleFramePipeline {
  public:
    using SimpleFramePipeline::drawOccluder;
    using SimpleFramePipeline::drawScene;
    void setSwitches(const SceneSwitches& switches) {
        setDrawAxis(switches.drawAxis);
        setOcclusionWireframe(switches.occlusionWireframe);
    }
};

class ArOverlay : public testing::Test {
  protected:
    void SetUp() override {
        if (!gl_.ok())
            GTEST_FAIL() << gl_.error();
        arv::test::initGlutOnce();
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
    }

    // Loads the matrices of a camera through the placement stage, as a frame would.
    void placeAt(const artest::Camera& camera) {
        CameraPlacementState state;
        ASSERT_EQ(placeCamera(state, kWidth, kHeight, artest::truthResult(camera)), 1);
    }

    // One frame: background, depth cleared, occluder if asked, scene. Read back bottom-up,
    // like the frames: row r is window row r.
    cv::Mat render(bool occluder, const SceneSwitches& switches, ScenePipeline& pipeline) {
        glClearColor(kBackground[2] / 255.0f, kBackground[1] / 255.0f, kBackground[0] / 255.0f,
                     1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glClear(GL_DEPTH_BUFFER_BIT);
        pipeline.setSwitches(switches);
        if (occluder)
            pipeline.drawOccluder();
        pipeline.drawScene();
        return readBack();
    }

    cv::Mat readBack() const {
        glFinish();
        cv::Mat image(kHeight, kWidth, CV_8UC3);
        glReadPixels(0, 0, kWidth, kHeight, GL_BGR, GL_UNSIGNED_BYTE, image.data);
        return image;
    }

    // Window position of a scene point (relative to the board, not to the scene origin).
    cv::Point2d project(const cv::Vec3d& board) const {
        double mv[16], pr[16], x, y, z;
        GLint vp[4];
        glGetDoublev(GL_MODELVIEW_MATRIX, mv);
        glGetDoublev(GL_PROJECTION_MATRIX, pr);
        glGetIntegerv(GL_VIEWPORT, vp);
        gluProject(board[0], board[1], board[2], mv, pr, vp, &x, &y, &z);
        return {x, y};
    }

    // Pixels that differ from the background, outside the text rows.
    cv::Mat drawnMask(const cv::Mat& image) const {
        cv::Mat mask(image.size(), CV_8U, cv::Scalar(0));
        for (int y = 0; y < kHeight - kTextRows; ++y)
            for (int x = 0; x < kWidth; ++x)
                if (image.at<cv::Vec3b>(y, x) != kBackground)
                    mask.at<std::uint8_t>(y, x) = 255;
        return mask;
    }

    // GLUT's teapot of size 5 standing at the board point place, its up axis along the board
    // normal, unlit, culled as the scene culls it: the silhouette the scene's teapot must have.
    cv::Mat referenceTeapotMask(const cv::Vec3d& place) {
        glClearColor(kBackground[2] / 255.0f, kBackground[1] / 255.0f, kBackground[0] / 255.0f,
                     1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glPushAttrib(GL_ALL_ATTRIB_BITS);
        glPushMatrix();
        glEnable(GL_DEPTH_TEST);
        glEnable(GL_CULL_FACE);
        glFrontFace(GL_CW);
        glCullFace(GL_BACK);
        glDisable(GL_LIGHTING);
        glColor3f(1.0f, 1.0f, 1.0f);
        glTranslated(place[0], place[1], place[2]);
        glRotatef(90.0f, 1.0f, 0.0f, 0.0f);
        glutSolidTeapot(5.0);
        glPopMatrix();
        glPopAttrib();
        return drawnMask(readBack());
    }

    // The projected occluder faces, filled.
    cv::Mat occluderMask() const {
        cv::Mat mask(kHeight, kWidth, CV_8U, cv::Scalar(0));
        for (const auto& face : kFaces) {
            std::vector<cv::Point> polygon;
            for (const auto& v : face) {
                const cv::Point2d p = project(kSceneOrigin + cv::Vec3d(v[0], v[1], v[2]));
                polygon.emplace_back(cvRound(p.x), cvRound(p.y));
            }
            cv::fillConvexPoly(mask, polygon, cv::Scalar(255));
        }
        return mask;
    }

    static int countColour(const cv::Mat& image, cv::Vec3b colour, int tolerance = 0) {
        int n = 0;
        for (int y = 0; y < image.rows; ++y)
            for (int x = 0; x < image.cols; ++x) {
                const cv::Vec3b c = image.at<cv::Vec3b>(y, x);
                n += std::abs(c[0] - colour[0]) <= tolerance &&
                     std::abs(c[1] - colour[1]) <= tolerance &&
                     std::abs(c[2] - colour[2]) <= tolerance;
            }
        return n;
    }

    static int count(const cv::Mat& mask) { return cv::countNonZero(mask); }

    // Checks that with the occluder exactly the scene pixels inside its outline give way to
    // the background. Returns the number of pixels hidden.
    int checkOcclusion(ScenePipeline& scene) {
        const SceneSwitches off;
        const cv::Mat open = drawnMask(render(false, off, scene));
        const cv::Mat hidden = drawnMask(render(true, off, scene));
        const cv::Mat box = occluderMask();
        cv::Mat inner, outer;
        cv::erode(box, inner, cv::Mat(), cv::Point(-1, -1), 2);
        cv::dilate(box, outer, cv::Mat(), cv::Point(-1, -1), 2);
        const cv::Mat outside = ~outer;
        EXPECT_GT(count(open & inner), 300) << "nothing behind the box to hide";
        EXPECT_EQ(count(hidden & inner), 0) << "scene pixels drawn through the occluder";
        EXPECT_GT(count(open & outside), 300) << "nothing of the scene outside the box";
        EXPECT_EQ(count((open ^ hidden) & outside), 0) << "occluder changed pixels outside it";
        return count(open & inner);
    }

    arv::test::OffscreenGl gl_{kWidth, kHeight};
};

TEST_F(ArOverlay, TeapotStandsWhereThePlacementPutsIt) {
    // Three views from different sides; the teapot stands at board (-15, 42.5, 0).
    const artest::Camera views[] = {
        artest::lookAt({-15, 0, 45}, {-10, 30, 0}, 700),
        artest::lookAt({-60, 60, 40}, {-8, 30, 0}, 650),
        artest::lookAt({20, 70, 35}, {-8, 30, 0}, 800),
    };
    const cv::Vec3d place = kSceneOrigin + cv::Vec3d(-15, 30, 0);
    for (const artest::Camera& camera : views) {
        placeAt(camera);
        ScenePipeline empty;
        const cv::Mat drawn = drawnMask(render(false, SceneSwitches(), empty));
        ASSERT_GT(count(drawn), 500);
        // The same silhouette as GLUT's teapot drawn by hand at its place: a teapot off by a
        // fraction of a unit leaves a crescent of pixels on either side.
        const cv::Mat reference = referenceTeapotMask(place);
        EXPECT_LE(count(drawn ^ reference), count(reference) / 200)
            << "drawn " << cv::boundingRect(drawn) << ", reference " << cv::boundingRect(reference);
        const cv::Rect drawnBounds = cv::boundingRect(drawn);
        // And its place is inside what was drawn.
        const cv::Point2d centre = project(place);
        EXPECT_TRUE(drawnBounds.contains(cv::Point(cvRound(centre.x), cvRound(centre.y))));
    }
}

TEST_F(ArOverlay, OccluderHidesTheTeapotBehindIt) {
    // From the right: the box's side face covers the teapot's left part only.
    placeAt(artest::lookAt({50, 5, 30}, {-12, 35, 2}, 600));
    ScenePipeline empty;
    checkOcclusion(empty);
}

TEST_F(ArOverlay, OccluderHidesTheCharacterBehindIt) {
    ScenePipeline scene;
    Model& model = scene.model();
    ASSERT_TRUE(model.load(kCharacterConfig)) << "character data missing in the run folder";
    // Walk the character to about (-11, 30.5) from the scene origin: behind the box.
    for (int i = 0; i < 22; ++i)
        model.increaseHeading();
    for (int i = 0; i < 65; ++i)
        model.increaseDistance();
    ASSERT_FLOAT_EQ(model.heading(), 110.0f);
    ASSERT_FLOAT_EQ(model.distance(), 325.0f);
    model.update(0.5f);
    // A low camera that sees the teapot entirely behind the box and the character partly.
    placeAt(artest::lookAt({-2, -25, 14}, {-11, 40, 4}, 650));
    ScenePipeline empty;
    const cv::Mat teapotOnly = drawnMask(render(false, SceneSwitches(), empty));
    const cv::Mat withCharacter = drawnMask(render(false, SceneSwitches(), scene));
    ASSERT_GT(count(withCharacter & ~teapotOnly), 300) << "the character is not in view";
    checkOcclusion(scene);
}

TEST_F(ArOverlay, CharacterFollowsHeadingAndDistance) {
    placeAt(artest::lookAt({5, -40, 45}, {5, 15, 0}, 700));
    ScenePipeline empty;
    const cv::Mat teapot = drawnMask(render(false, SceneSwitches(), empty));
    // heading (degrees), distance: the character's origin is 0.1 * distance away from the
    // scene origin in that direction.
    const struct {
        int headingSteps, distanceSteps;
    } moves[] = {{0, 0}, {0, 30}, {18, 30}, {-18, 20}};
    for (const auto& m : moves) {
        ScenePipeline scene;
        Model& moved = scene.model();
        ASSERT_TRUE(moved.load(kCharacterConfig));
        for (int i = 0; i < std::abs(m.headingSteps); ++i)
            m.headingSteps > 0 ? moved.increaseHeading() : moved.decreaseHeading();
        for (int i = 0; i < m.distanceSteps; ++i)
            moved.increaseDistance();
        moved.update(0.5f);  // poses the skeleton, as every frame does before drawing
        const double h = moved.heading() * M_PI / 180.0;
        const double d = 0.1 * moved.distance();
        const cv::Point2d foot =
            project(kSceneOrigin + cv::Vec3d(d * std::cos(h), d * std::sin(h), 0));
        const cv::Mat character = drawnMask(render(false, SceneSwitches(), scene)) & ~teapot;
        ASSERT_GT(count(character), 200);
        const cv::Rect bounds = cv::boundingRect(character);
        SCOPED_TRACE(testing::Message()
                     << "heading " << moved.heading() << " distance " << moved.distance()
                     << " bounds " << bounds << " foot " << foot);
        // The feet stand at the origin: its projection lies within the figure's columns and
        // near its lowest rows (the board's up is the picture's up from this camera).
        EXPECT_GE(foot.x, bounds.x - 2);
        EXPECT_LE(foot.x, bounds.x + bounds.width + 2);
        EXPECT_NEAR(foot.y, bounds.y, 0.15 * bounds.height + 3);
    }
}

TEST_F(ArOverlay, AxesAlongTheirProjectionsOnlyWhenSwitchedOn) {
    placeAt(artest::lookAt({45, -35, 40}, {5, 15, 0}, 700));
    ScenePipeline empty;
    SceneSwitches on;
    on.drawAxis = true;
    const cv::Mat with = render(false, on, empty);
    const struct {
        cv::Vec3d direction;
        cv::Vec3b colour;
    } axes[] = {{{1, 0, 0}, {0, 0, 255}}, {{0, 1, 0}, {0, 255, 0}}, {{0, 0, 1}, {255, 0, 0}}};
    for (const auto& axis : axes) {
        for (double t : {1.5, 4.0, 8.0, 12.0}) {
            const cv::Point2d p = project(kSceneOrigin + t * axis.direction);
            EXPECT_TRUE(artest::colourNear(with, p, axis.colour, 1))
                << "axis " << axis.direction << " at " << t << " pixel " << p;
        }
    }
    const cv::Mat without = render(false, SceneSwitches(), empty);
    for (const auto& axis : axes) {
        EXPECT_EQ(countColour(without, axis.colour, 8), 0);
        EXPECT_GT(countColour(with, axis.colour, 8), 50);
    }
}

TEST_F(ArOverlay, OutlineInDarkCyanOnTheOccludersEdgesLeftOpen) {
    placeAt(artest::lookAt({15, -30, 35}, {-10, 25, 0}, 700));
    ScenePipeline empty;
    const cv::Vec3b cyan(128, 128, 0);  // (0, 0.5, 0.5) as BGR bytes
    SceneSwitches on;
    on.occlusionWireframe = true;
    const cv::Mat with = render(false, on, empty);
    for (const auto& face : kFaces) {
        for (int i = 0; i < 3; ++i) {  // the three drawn segments of each open strip
            const cv::Vec3d a(face[i][0], face[i][1], face[i][2]);
            const cv::Vec3d b(face[i + 1][0], face[i + 1][1], face[i + 1][2]);
            for (double s : {0.25, 0.5, 0.75}) {
                const cv::Point2d p = project(kSceneOrigin + a + s * (b - a));
                EXPECT_TRUE(artest::colourNear(with, p, cyan, 1, 1))
                    << a << " -> " << b << " at " << s;
            }
        }
    }
    // The side face's closing edge, on the board from (0, 22, 0) to (0, 5, 0), belongs to no
    // other face: an open strip leaves it out.
    for (double s : {0.3, 0.5, 0.7}) {
        const cv::Point2d p = project(kSceneOrigin + cv::Vec3d(0, 22 - 17 * s, 0));
        EXPECT_FALSE(artest::colourNear(with, p, cyan, 1, 1)) << s;
    }
    const cv::Mat without = render(false, SceneSwitches(), empty);
    EXPECT_EQ(countColour(without, cyan, 1), 0);
    EXPECT_GT(countColour(with, cyan, 1), 100);
}

TEST_F(ArOverlay, TextLinesWhiteTwentyAndFortyPixelsBelowTheTop) {
    // The text is placed from the viewport read at draw time: try the whole view and a smaller
    // one in its lower-left corner.
    const cv::Rect viewports[] = {{0, 0, kWidth, kHeight}, {0, 0, 400, 300}};
    for (const cv::Rect& vp : viewports) {
        glViewport(vp.x, vp.y, vp.width, vp.height);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        drawText(12, 83);
        const cv::Mat image = readBack();
        const int top = vp.y + vp.height;  // window row just above the viewport
        int line1 = 0, line2 = 0, line1Right = 0, line2Right = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const cv::Vec3b c = image.at<cv::Vec3b>(y, x);
                if (c == cv::Vec3b(0, 0, 0))
                    continue;
                ASSERT_EQ(c, cv::Vec3b(255, 255, 255)) << "pixel " << x << "," << y;
                const int below = top - 1 - y;  // rows below the top edge, 0-based
                ASSERT_GE(x, 20);
                // Baselines 20 and 40 rows below the top: glyphs rise at most 12 rows above
                // them and descend at most 3 below.
                if (below >= 20 - 12 && below <= 20 + 3) {
                    ++line1;
                    line1Right = std::max(line1Right, x);
                } else if (below >= 40 - 12 && below <= 40 + 3) {
                    ++line2;
                    line2Right = std::max(line2Right, x);
                } else {
                    ADD_FAILURE() << "text pixel " << x << "," << y << " outside both lines";
                }
            }
        EXPECT_GT(line1, 100);
        EXPECT_GT(line2, 20);
        // "Tempo medio por frame: 12 ms" is far longer than "83 FPS".
        EXPECT_GT(line1Right, line2Right + 100);

        // The figures are printed: other numbers change both lines.
        glClear(GL_COLOR_BUFFER_BIT);
        drawText(7, 5);
        const cv::Mat other = readBack();
        cv::Mat diff;
        cv::absdiff(image, other, diff);
        cv::cvtColor(diff, diff, cv::COLOR_BGR2GRAY);
        const int row1 = top - 1 - 20, row2 = top - 1 - 40;
        EXPECT_GT(cv::countNonZero(diff.rowRange(row1 - 3, row1 + 12)), 5);
        EXPECT_GT(cv::countNonZero(diff.rowRange(row2 - 3, row2 + 12)), 5);
    }
    glViewport(0, 0, kWidth, kHeight);
}

// On a white object the text still reads: the same white glyphs as on black, and every pixel
// next to them black; on grey and on a mottled background alike.
TEST_F(ArOverlay, TheTextLinesReadOnAnyBackground) {
    glViewport(0, 0, kWidth, kHeight);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    drawText(12, 83);
    cv::Mat glyphs;
    cv::cvtColor(readBack(), glyphs, cv::COLOR_BGR2GRAY);
    glyphs = glyphs == 255;
    cv::Mat near;
    cv::dilate(glyphs, near, cv::Mat::ones(3, 3, CV_8U));
    const cv::Mat outline = near & ~glyphs;
    ASSERT_GT(cv::countNonZero(glyphs), 100);

    cv::Mat mottled(kHeight, kWidth, CV_8UC3);
    cv::randu(mottled, cv::Scalar::all(0), cv::Scalar::all(256));
    const cv::Mat backgrounds[] = {cv::Mat(kHeight, kWidth, CV_8UC3, cv::Scalar::all(255)),
                                   cv::Mat(kHeight, kWidth, CV_8UC3, cv::Scalar::all(128)),
                                   mottled};
    for (const cv::Mat& background : backgrounds) {
        glPushAttrib(GL_ALL_ATTRIB_BITS);
        glDisable(GL_DEPTH_TEST);
        glMatrixMode(GL_PROJECTION);
        glPushMatrix();
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
        glLoadIdentity();
        glRasterPos2f(-1.0f, -1.0f);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glDrawPixels(kWidth, kHeight, GL_BGR, GL_UNSIGNED_BYTE, background.data);
        glPopMatrix();
        glMatrixMode(GL_PROJECTION);
        glPopMatrix();
        glMatrixMode(GL_MODELVIEW);
        glPopAttrib();
        drawText(12, 83);
        cv::Mat shown;
        cv::cvtColor(readBack(), shown, cv::COLOR_BGR2GRAY);
        EXPECT_EQ(cv::countNonZero((shown != 255) & glyphs), 0) << "glyphs not white";
        EXPECT_EQ(cv::countNonZero((shown != 0) & outline), 0) << "outline not black";
    }
}

TEST_F(ArOverlay, StepsLeaveOnlyTheNamedStatesBehind) {
    placeAt(artest::lookAt({10, -30, 25}, {-12, 35, 2}, 700));
    ScenePipeline scene;
    ASSERT_TRUE(scene.model().load(kCharacterConfig));
    double projectionBefore[16], modelViewBefore[16];
    glGetDoublev(GL_PROJECTION_MATRIX, projectionBefore);
    glGetDoublev(GL_MODELVIEW_MATRIX, modelViewBefore);
    GLint modelViewDepth = 0, projectionDepth = 0, attribDepth = 0;
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &modelViewDepth);
    glGetIntegerv(GL_PROJECTION_STACK_DEPTH, &projectionDepth);
    glGetIntegerv(GL_ATTRIB_STACK_DEPTH, &attribDepth);
    GLfloat width = 0;
    glGetFloatv(GL_LINE_WIDTH, &width);
    EXPECT_EQ(width, 1.0f);

    SceneSwitches outlineOnly;
    outlineOnly.occlusionWireframe = true;
    render(true, outlineOnly, scene);
    glGetFloatv(GL_LINE_WIDTH, &width);
    EXPECT_EQ(width, 1.0f) << "the outline alone does not widen lines";

    SceneSwitches both;
    both.drawAxis = true;
    both.occlusionWireframe = true;
    render(true, both, scene);

    double projection[16], modelView[16];
    glGetDoublev(GL_PROJECTION_MATRIX, projection);
    glGetDoublev(GL_MODELVIEW_MATRIX, modelView);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(projection[i], projectionBefore[i]);
        EXPECT_EQ(modelView[i], modelViewBefore[i]);
    }
    GLint value = 0;
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &value);
    EXPECT_EQ(value, modelViewDepth);
    glGetIntegerv(GL_PROJECTION_STACK_DEPTH, &value);
    EXPECT_EQ(value, projectionDepth);
    glGetIntegerv(GL_ATTRIB_STACK_DEPTH, &value);
    EXPECT_EQ(value, attribDepth);
    glGetIntegerv(GL_MATRIX_MODE, &value);
    EXPECT_EQ(value, GL_MODELVIEW);
    EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
    EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
    GLboolean mask[4];
    glGetBooleanv(GL_COLOR_WRITEMASK, mask);
    EXPECT_TRUE(mask[0] && mask[1] && mask[2] && mask[3]);
    // The states that outlive the frame, by design.
    glGetFloatv(GL_LINE_WIDTH, &width);
    EXPECT_EQ(width, 2.0f);
    glGetIntegerv(GL_FRONT_FACE, &value);
    EXPECT_EQ(value, GL_CW);
    glGetIntegerv(GL_CULL_FACE_MODE, &value);
    EXPECT_EQ(value, GL_BACK);
    GLfloat shininess = 0;
    glGetMaterialfv(GL_FRONT, GL_SHININESS, &shininess);
    EXPECT_EQ(shininess, 64.0f);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
