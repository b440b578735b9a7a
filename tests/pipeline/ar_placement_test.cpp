// Camera placement: from corners with known camera to f, R, T and the two GL matrices, the
// mends for failed calibrations, and the matrices loaded into (and kept in) GL.
#include <cmath>
#include <limits>

#include <GL/gl.h>
#include <GL/glu.h>
#include <gtest/gtest.h>

#include "CameraPlacement.h"
#include "ar_board.h"
#include "gl_context.h"

namespace {

// Corners are handed over in single precision, so the recovered camera carries their rounding.
const double kFocalTolerance = 1e-4;     // relative
const double kRotationTolerance = 1e-5;  // per element
// Absolute bound on each translation component, in the same units as the camera's translation.
const double kTranslationTolerance = 1e-3;
const double kReprojectionTolerance = 1e-3;  // px, numerically and through GL

// Window position of a scene point through column-major projection and model-view matrices on
// a viewport at (0, 0) of width x height; y counted upward from the bottom edge.
cv::Point2d windowOf(const double* projection, const double* modelView, const cv::Vec3d& p,
                     int width, int height) {
    // The point goes through the model-view first and the projection second; in both matrices
    // element (row r, column c) is read at index 4 * c + r, the column-major order GL uses.
    double eye[4], clip[4];
    const double in[4] = {p[0], p[1], p[2], 1.0};
    for (int r = 0; r < 4; ++r) {
        eye[r] = 0.0;
        for (int c = 0; c < 4; ++c)
            eye[r] += modelView[4 * c + r] * in[c];
    }
    for (int r = 0; r < 4; ++r) {
        clip[r] = 0.0;
        for (int c = 0; c < 4; ++c)
            clip[r] += projection[4 * c + r] * eye[c];
    }
    // The perspective divide by clip[3] gives normalised coordinates in -1..1, which are then
    // stretched onto the viewport; for example, a normalised x of 0 with width 640 lands at 320,
    // and a normalised y of -1 lands on row 0 at the bottom.
    return {(clip[0] / clip[3] + 1.0) * width / 2.0, (clip[1] / clip[3] + 1.0) * height / 2.0};
}

// The camera centre in scene coordinates from a column-major model-view matrix.
cv::Vec3d cameraCentreOf(const double* modelView) {
    // The model-view maps a scene point x to R x + t, so the camera centre is the point it sends
    // to zero, -R^T t; this uses R^T as the inverse, which holds only while R is orthonormal. t is
    // read from elements 12 to 14.
    cv::Matx33d r;
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col)
            r(row, col) = modelView[4 * col + row];
    return -(r.t() * cv::Vec3d(modelView[12], modelView[13], modelView[14]));
}

// One test camera, handed field by field to artest::orbit; f is also the focal length the
// placement must recover, and width and height are the frame size passed to the placement.
struct View {
    double azimuth, elevation, distance, f;
    int width, height;
    double roll;
};

// Tilted and level cameras (roll 0: the camera's x axis parallel to the board, where the
// rotation's square-root arguments are 0 up to rounding).
const View kViews[] = {
    {-75, 40, 60, 700, 640, 480, 12},  {15, 35, 65, 750, 640, 480, -25},
    {100, 60, 55, 520, 640, 480, 5},   {200, 75, 50, 900, 800, 600, 40},
    {290, 30, 80, 1100, 640, 480, -8}, {45, 50, 60, 600, 320, 240, 3},
    {-75, 40, 60, 700, 640, 480, 0},   {15, 35, 65, 750, 640, 480, 0},
    {90, 35, 65, 750, 640, 480, 0},    {0, 55, 60, 700, 640, 480, 0},
    {180, 70, 60, 700, 640, 480, 0},   {270, 45, 60, 700, 640, 480, 0},
};

TEST(ArPlacement, RecoversTheCameraAndMapsEveryCornerBackOntoItsPixel) {
    for (const View& v : kViews) {
        SCOPED_TRACE(testing::Message() << "azimuth " << v.azimuth << " elevation " << v.elevation
                                        << " roll " << v.roll);
        const artest::Camera camera =
            artest::orbit(v.azimuth, v.elevation, v.distance, v.f, v.width, v.height, v.roll);
        CameraPlacementState state;
        CameraPose pose;
        // A return of 1 means the pose was written; the checks that follow compare it with the
        // generating camera.
        ASSERT_EQ(
            computeCameraPlacement(state, v.width, v.height, artest::truthResult(camera), &pose),
            1);
        EXPECT_NEAR(pose.focalLength, v.f, v.f * kFocalTolerance);
        const Rotation r = camera.solverRotation();
        const Translation t = camera.solverTranslation();
        // Reads the nine rotation elements as consecutive doubles starting at r1, for the
        // recovered pose and the truth alike.
        const double* got = &pose.rotation.r1;
        const double* want = &r.r1;
        for (int i = 0; i < 9; ++i)
            EXPECT_NEAR(got[i], want[i], kRotationTolerance) << i;
        EXPECT_NEAR(pose.translation.tx, t.tx, kTranslationTolerance);
        EXPECT_NEAR(pose.translation.ty, t.ty, kTranslationTolerance);
        EXPECT_NEAR(pose.translation.tz, t.tz, kTranslationTolerance);

        const auto truth = artest::truthCorners(camera);
        // Every corner of the default board, sent through the recovered GL matrices, must land on
        // the pixel the true camera gives it.
        for (int k = 0; k < kDefaultBoard.corners(); ++k) {
            const cv::Point2d w = windowOf(pose.projection, pose.modelView, artest::boardCorner(k),
                                           v.width, v.height);
            EXPECT_LT(cv::norm(w - truth[k]), kReprojectionTolerance) << "corner " << k;
        }
        // The content must stand on the camera's side of the board, not under the table.
        const cv::Vec3d centre = cameraCentreOf(pose.modelView);
        EXPECT_GT(centre[2], 0.0);
        // The centre must sit within 0.1% of the orbit distance of the true centre; at distance 60
        // that is 0.06.
        EXPECT_LT(cv::norm(centre - camera.centre()), 1e-3 * v.distance);
    }
}

TEST(ArPlacement, HalfTurnNumberingStillStandsOnTheCameraSide) {
    const artest::Camera camera = artest::orbit(30, 45, 60, 700);
    CornerResult corners = artest::truthResult(camera);
    // Reversing the first count points renumbers corner k as corner count-1-k, the numbering of
    // the board turned by half a turn. Placement must still put the camera on the positive-z side
    // and keep the same focal length.
    std::reverse(corners.points.begin(), corners.points.begin() + corners.count);
    CameraPlacementState state;
    CameraPose pose;
    ASSERT_EQ(computeCameraPlacement(state, 640, 480, corners, &pose), 1);
    EXPECT_GT(cameraCentreOf(pose.modelView)[2], 0.0);
    EXPECT_NEAR(pose.focalLength, 700.0, 700.0 * kFocalTolerance);
}

TEST(ArPlacement, FramesThatYieldNoPoseProduceNothing) {
    const artest::Camera camera = artest::orbit(30, 45, 60, 700);
    const CornerList good = artest::truthCornerList(camera);

    // Corner k is placed at (10 + k, 20 + 2k), so every corner lies on one line of slope 2 and no
    // plane pose fits them.
    CornerList collinear = good;
    for (int k = 0; k < kDefaultBoard.corners(); ++k)
        collinear[k] = cv::Point2f(10.0f + k, 20.0f + 2 * k);
    CornerList notANumber = good;
    // One NaN coordinate is enough to poison the whole fit.
    notANumber[17].x = std::numeric_limits<float>::quiet_NaN();
    CornerList allAtOnePoint;
    allAtOnePoint.fill(cv::Point2f(320.0f, 240.0f));

    struct Case {
        const char* name;
        const CornerList* corners;
        int count;
        int found;
        int width, height;
    };
    // Each case differs from a valid frame in one respect: the found flag is cleared, there are
    // fewer corners than the board has, the geometry is degenerate, or the frame has no size.
    // Every one must return 0.
    const Case cases[] = {
        {"board not found", &good, kDefaultBoard.corners(), 0, 640, 480},
        {"found with fewer corners", &good, 30, 1, 640, 480},
        {"collinear corners", &collinear, kDefaultBoard.corners(), 1, 640, 480},
        {"a corner not a number", &notANumber, kDefaultBoard.corners(), 1, 640, 480},
        {"all corners at one point", &allAtOnePoint, kDefaultBoard.corners(), 1, 640, 480},
        {"no frame size", &good, kDefaultBoard.corners(), 1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CameraPlacementState state;
        CameraPose pose;
        // Sentinel values: after a failed call they must still be there, which proves the pose was
        // left untouched.
        pose.focalLength = -1.0;
        pose.modelView[0] = 42.0;
        CornerResult corners;
        corners.points = *c.corners;
        corners.count = c.count;
        corners.found = c.found;
        EXPECT_EQ(computeCameraPlacement(state, c.width, c.height, corners, &pose), 0);
        EXPECT_EQ(pose.focalLength, -1.0);
        EXPECT_EQ(pose.modelView[0], 42.0);
    }
}

// A fresh 640x480 offscreen context for each test. Both GL matrices are reset to identity, so
// readBack shows only what placeCamera has loaded.
class ArPlacementGl : public testing::Test {
  protected:
    void SetUp() override {
        if (!gl_.ok())
            GTEST_FAIL() << gl_.error();
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
    }

    struct Loaded {
        double projection[16];
        double modelView[16];
        GLint matrixMode;
    };
    Loaded readBack() const {
        Loaded m;
        glGetDoublev(GL_PROJECTION_MATRIX, m.projection);
        glGetDoublev(GL_MODELVIEW_MATRIX, m.modelView);
        glGetIntegerv(GL_MATRIX_MODE, &m.matrixMode);
        return m;
    }

    arv::test::OffscreenGl gl_{640, 480};
};

TEST_F(ArPlacementGl, LoadedMatricesMapEveryCornerOntoItsPixel) {
    const artest::Camera camera = artest::orbit(-40, 50, 60, 700);
    CameraPlacementState state;
    // Unlike computeCameraPlacement, placeCamera loads the matrices into the current GL context;
    // its return value follows the same 1/0 convention.
    ASSERT_EQ(placeCamera(state, 640, 480, artest::truthResult(camera)), 1);
    const Loaded m = readBack();
    // Placement must leave GL in model-view mode, where drawing code expects to add its own
    // transforms.
    EXPECT_EQ(m.matrixMode, GL_MODELVIEW);
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    const auto truth = artest::truthCorners(camera);
    for (int k = 0; k < kDefaultBoard.corners(); ++k) {
        const cv::Vec3d p = artest::boardCorner(k);
        double wx, wy, wz;
        ASSERT_EQ(gluProject(p[0], p[1], p[2], m.modelView, m.projection, viewport, &wx, &wy, &wz),
                  GL_TRUE);
        EXPECT_LT(cv::norm(cv::Point2d(wx, wy) - truth[k]), kReprojectionTolerance) << k;
        // A window depth strictly between 0 and 1 puts the corner between the near and far planes,
        // so it is neither clipped nor behind the camera.
        EXPECT_GT(wz, 0.0);
        EXPECT_LT(wz, 1.0);
    }
}

TEST_F(ArPlacementGl, MatricesStayWhileTheBoardIsLostOrTheCalibrationFails) {
    const artest::Camera first = artest::orbit(-40, 50, 60, 700);
    const artest::Camera second = artest::orbit(60, 40, 70, 700);
    CameraPlacementState state;
    ASSERT_EQ(placeCamera(state, 640, 480, artest::truthResult(first)), 1);
    // The matrices from the good first frame, used as the reference that both failures below must
    // not disturb.
    const Loaded kept = readBack();

    // Board lost.
    CornerResult lost = artest::truthResult(second);
    // With zero corners and found cleared, the frame reads as a board that was not seen.
    lost.count = 0;
    lost.found = 0;
    EXPECT_EQ(placeCamera(state, 640, 480, lost), 0);
    // Board "found" on degenerate corners: the calibration fails.
    CornerResult degenerate = artest::truthResult(second);
    // found and count stay as truthResult set them, so the board is reported as seen; only the
    // geometry is unusable.
    degenerate.points.fill(cv::Point2f(100.0f, 100.0f));
    EXPECT_EQ(placeCamera(state, 640, 480, degenerate), 0);
    const Loaded after = readBack();
    // Exact equality is required: a failing call must not write to the GL matrices at all, not
    // even with nearby values.
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(after.projection[i], kept.projection[i]) << i;
        EXPECT_EQ(after.modelView[i], kept.modelView[i]) << i;
    }

    // The next good frame replaces them.
    ASSERT_EQ(placeCamera(state, 640, 480, artest::truthResult(second)), 1);
    const Loaded replaced = readBack();
    const auto truth = artest::truthCorners(second);
    for (int k = 0; k < kDefaultBoard.corners(); ++k) {
        EXPECT_LT(cv::norm(windowOf(replaced.projection, replaced.modelView, artest::boardCorner(k),
                                    640, 480) -
                           truth[k]),
                  kReprojectionTolerance);
    }
}

}  // namespace
