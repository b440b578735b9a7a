// The GL matrices: their layout, the frustum of the viewer's 640 x 480 case, and the whole chain
// from corners to window pixels, checked numerically and by rendering with the matrices loaded
// into OpenGL and reading the pixels back.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <cmath>
#include <string>
#include <vector>

#include "CameraMatrices.h"
#include "CornerGrid.h"
#include "gl_context.h"
#include "synthetic.h"

namespace {

TEST(ProjectionMatrix, ViewerFrustumFor700PixelsAt640x480) {
    double p[16];
    buildProjectionMatrix(700.0, kNearPlane, kFarPlane, 640, 480, p);
    const double expected[16] = {
        1400.0 / 640,   0, 0, 0, 0, 1400.0 / 480, 0, 0, 0, 0, -1010.0 / 990, -1, 0, 0,
        -20000.0 / 990, 0};
    for (int k = 0; k < 16; ++k) {
        EXPECT_NEAR(p[k], expected[k], 4e-16 * std::fabs(expected[k])) << "element " << k;
        EXPECT_EQ(p[k] == 0.0, expected[k] == 0.0) << "element " << k;
    }
}

struct FrustumCase {
    const char* name;
    double f, nearPlane, farPlane;
    int width, height;
};

const FrustumCase kFrustumCases[] = {
    {"f400_320x240", 400, 10, 1000, 320, 240},
    {"f1200_1280x720", 1200, 10, 1000, 1280, 720},
    {"oddWidth_f650", 650, 1, 100, 641, 481},
};

class Frustum : public ::testing::TestWithParam<FrustumCase> {};

// Diagonal 2f/width and 2f/height whatever the planes; depth maps near to -1 and far to +1.
TEST_P(Frustum, DiagonalAndDepthRange) {
    const FrustumCase& c = GetParam();
    double p[16];
    buildProjectionMatrix(c.f, c.nearPlane, c.farPlane, c.width, c.height, p);
    EXPECT_NEAR(p[0], 2 * c.f / c.width, 1e-14 * p[0]);
    EXPECT_NEAR(p[5], 2 * c.f / c.height, 1e-14 * p[5]);
    EXPECT_EQ(p[8], 0.0);
    EXPECT_EQ(p[9], 0.0);
    EXPECT_EQ(p[11], -1.0);
    EXPECT_EQ(p[15], 0.0);
    for (double zEye : {-c.nearPlane, -c.farPlane}) {
        const double ndcZ = (p[10] * zEye + p[14]) / (p[11] * zEye);
        EXPECT_NEAR(ndcZ, zEye == -c.nearPlane ? -1.0 : 1.0, 1e-12);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Frustum, ::testing::ValuesIn(kFrustumCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ModelViewMatrix, ColumnMajorWithBothZAxesReversed) {
    const Rotation r = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    const Translation t = {10, 11, 12};
    double m[16];
    buildModelViewMatrix(t, r, m);
    const double expected[16] = {1, 4, -7, 0, 2, 5, -8, 0, -3, -6, 9, 0, 10, 11, -12, 1};
    for (int k = 0; k < 16; ++k) {
        EXPECT_EQ(m[k], expected[k]) << "element " << k;
    }
}

// Window coordinates of a scene point through projection x model-view on a width x height
// viewport at the origin (y counted upward, as glViewport does).
void toWindow(const double* p, const double* mv, double x, double y, double z, int width,
              int height, double* wx, double* wy, double* ndcZ) {
    const double in[4] = {x, y, z, 1.0};
    double eye[4], clip[4];
    for (int r = 0; r < 4; ++r) {
        eye[r] = 0.0;
        for (int c = 0; c < 4; ++c) {
            eye[r] += mv[4 * c + r] * in[c];
        }
    }
    for (int r = 0; r < 4; ++r) {
        clip[r] = 0.0;
        for (int c = 0; c < 4; ++c) {
            clip[r] += p[4 * c + r] * eye[c];
        }
    }
    *wx = (clip[0] / clip[3] + 1.0) * width / 2.0;
    *wy = (clip[1] / clip[3] + 1.0) * height / 2.0;
    *ndcZ = clip[2] / clip[3];
}

struct ChainResult {
    double f;
    double projection[16], modelView[16];
    synth::Board board;
};

// What the camera placement does with a frame of even size: corners in frame pixels (row 0 at
// the bottom), centred by width div 2 and height div 2, regularised, calibrated, turned into
// matrices.
bool runChain(const synth::Camera& cam, int width, int height, ChainResult* out) {
    out->board = synth::makeBoard(cam, 0.0, 1);
    double px[kDefaultBoard.corners()], py[kDefaultBoard.corners()];
    for (int j = 0; j < kDefaultBoard.corners(); ++j) {
        px[j] = out->board.xd[j] + width / 2;
        py[j] = out->board.yd[j] + height / 2;
    }
    double xd[kDefaultBoard.corners()], yd[kDefaultBoard.corners()];
    for (int j = 0; j < kDefaultBoard.corners(); ++j) {
        xd[j] = px[j] - width / 2;
        yd[j] = py[j] - height / 2;
    }
    double gx[kDefaultBoard.corners()], gy[kDefaultBoard.corners()], gxd[kDefaultBoard.corners()],
        gyd[kDefaultBoard.corners()];
    if (!regularizeCorners(kDefaultBoard.corners(), out->board.xw, out->board.yw, xd, yd,
                           kDefaultBoard.columns, kDefaultBoard.rows, gx, gy, gxd, gyd)) {
        return false;
    }
    Translation t;
    Rotation r;
    if (!calibrateCoplanar(kDefaultBoard.corners(), gx, gy, gxd, gyd, &out->f, &t, &r)) {
        return false;
    }
    buildModelViewMatrix(t, r, out->modelView);
    buildProjectionMatrix(out->f, kNearPlane, kFarPlane, width, height, out->projection);
    return true;
}

class Chain : public ::testing::TestWithParam<synth::CameraSetup> {};

// Every board corner lands on its own pixel (within 1e-6 px) and inside the depth range; a
// point off the board at scene height Z lands where the camera sees the world point
// (X, Y, -Z).
TEST_P(Chain, BoardCornersReturnToTheirPixels) {
    const int width = 640, height = 480;
    const synth::Camera cam = synth::makeCamera(GetParam());
    ChainResult c;
    ASSERT_TRUE(runChain(cam, width, height, &c));
    for (int j = 0; j < kDefaultBoard.corners(); ++j) {
        double wx, wy, z;
        toWindow(c.projection, c.modelView, c.board.xw[j], c.board.yw[j], 0.0, width, height, &wx,
                 &wy, &z);
        EXPECT_NEAR(wx, c.board.xd[j] + width / 2, 1e-6) << "corner " << j;
        EXPECT_NEAR(wy, c.board.yd[j] + height / 2, 1e-6) << "corner " << j;
        EXPECT_GT(z, -1.0);
        EXPECT_LT(z, 1.0);
    }
    for (double sceneZ : {3.0, -3.0}) {
        double wx, wy, z, xd, yd;
        toWindow(c.projection, c.modelView, 5.0, 7.5, sceneZ, width, height, &wx, &wy, &z);
        synth::project(cam, 5.0, 7.5, -sceneZ, &xd, &yd);
        EXPECT_NEAR(wx, xd + width / 2, 1e-6) << "scene z " << sceneZ;
        EXPECT_NEAR(wy, yd + height / 2, 1e-6) << "scene z " << sceneZ;
    }
}

// The same chain through OpenGL itself: with the matrices loaded as the placement stage loads
// them, a point drawn at each board corner lights the pixel that contains the corner.
TEST_P(Chain, OpenGlDrawsTheCornersOnTheirPixels) {
    const int width = 640, height = 480;
    arv::test::OffscreenGl gl(width, height);
    ASSERT_TRUE(gl.ok()) << gl.error();
    const synth::Camera cam = synth::makeCamera(GetParam());
    ChainResult c;
    ASSERT_TRUE(runChain(cam, width, height, &c));

    glViewport(0, 0, width, height);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glDisable(GL_DEPTH_TEST);
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixd(c.projection);
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixd(c.modelView);
    glPointSize(1.0f);
    glColor3f(1, 1, 1);
    glBegin(GL_POINTS);
    for (int j = 0; j < kDefaultBoard.corners(); ++j) {
        glVertex3d(c.board.xw[j], c.board.yw[j], 0.0);
    }
    glEnd();
    glFinish();
    std::vector<unsigned char> pixels(width * height);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RED, GL_UNSIGNED_BYTE, pixels.data());
    ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    int lit = 0;
    for (unsigned char v : pixels) {
        lit += v > 128;
    }
    EXPECT_EQ(lit, kDefaultBoard.corners());
    for (int j = 0; j < kDefaultBoard.corners(); ++j) {
        const double wx = c.board.xd[j] + width / 2, wy = c.board.yd[j] + height / 2;
        const int col = static_cast<int>(std::floor(wx)), row = static_cast<int>(std::floor(wy));
        // A corner within rounding of a pixel edge may light its neighbour.
        bool found = false;
        for (int dy = -1; dy <= 1 && !found; ++dy) {
            for (int dx = -1; dx <= 1 && !found; ++dx) {
                const int cc = col + dx, rr = row + dy;
                const bool nearEdge = dx == 0 || std::fabs(wx - std::round(wx)) < 1e-3;
                const bool nearEdgeY = dy == 0 || std::fabs(wy - std::round(wy)) < 1e-3;
                if (nearEdge && nearEdgeY && cc >= 0 && cc < width && rr >= 0 && rr < height) {
                    found = pixels[rr * width + cc] > 128;
                }
            }
        }
        EXPECT_TRUE(found) << "corner " << j << " expected at pixel (" << col << ", " << row << ")";
    }
}

INSTANTIATE_TEST_SUITE_P(Poses, Chain, ::testing::ValuesIn(synth::kPoses),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
