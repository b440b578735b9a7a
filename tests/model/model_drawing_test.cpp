// Placing a model on the board (the fit rule, size, turn, position) and drawing it: the
// matrix puts the model's box where the rule says, and the drawing shows the model's colours
// and texture where the matrix puts it, hides behind depth already there, and leaves the GL
// state as it found it; a level of detail draws the full model's picture, and a model sent
// over many draws appears as it would at once. GL tests draw offscreen (run under xvfb-run).
#include <gtest/gtest.h>

#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include <opencv2/core.hpp>

#include "ModelDetail.h"
#include "ModelDrawing.h"
#include "ModelPlacement.h"
#include "gl_context.h"
#include "model_meshes.h"

namespace {

// A box from (x0, y0, z0) to (x1, y1, z1) in model coordinates, one colour, with normals
// pointing out of each face.
ModelMesh boxMesh(const float lo[3], const float hi[3]) {
    ModelMesh mesh;
    for (int axis = 0; axis < 3; ++axis) {
        for (int side = 0; side < 2; ++side) {
            const int u = (axis + 1) % 3, v = (axis + 2) % 3;
            const std::uint32_t first = static_cast<std::uint32_t>(mesh.vertexCount());
            for (int corner = 0; corner < 4; ++corner) {
                float p[3];
                p[axis] = side ? hi[axis] : lo[axis];
                p[u] = (corner == 1 || corner == 2) ? hi[u] : lo[u];
                p[v] = corner >= 2 ? hi[v] : lo[v];
                mesh.positions.insert(mesh.positions.end(), p, p + 3);
                float n[3] = {0, 0, 0};
                n[axis] = side ? 1.0f : -1.0f;
                mesh.normals.insert(mesh.normals.end(), n, n + 3);
                mesh.uvs.insert(mesh.uvs.end(),
                                {float(corner == 1 || corner == 2), float(corner >= 2)});
            }
            mesh.indices.insert(mesh.indices.end(),
                                {first, first + 1, first + 2, first, first + 2, first + 3});
        }
    }
    return mesh;
}

// Applies a column-major matrix to a point.
void apply(const double m[16], const double p[3], double out[3]) {
    for (int r = 0; r < 3; ++r)
        out[r] = m[r] * p[0] + m[4 + r] * p[1] + m[8 + r] * p[2] + m[12 + r];
}

// The placement of a model drawn size units wide at the middle of a board of 3 x 3 corners
// square units apart (its centre at (square, square)).
bool placeOnSmallBoard(const ModelDrawing& drawing, double size, double square, double m[16]) {
    ModelPlacement placement;
    placement.size = size;
    BoardGeometry board;
    board.columns = 3;
    board.rows = 3;
    board.square = square;
    return placementMatrix(drawing.bounds(), placement, board, m);
}

}  // namespace

TEST(ModelPlacement, TheFitRuleAndTheUsersPlacement) {
    ModelBounds bounds;
    bounds.valid = true;
    // 4 wide (x), 10 tall (y, the model's up), 2 deep (z), off its own origin.
    const float lo[3] = {1, -3, 5}, hi[3] = {5, 7, 7};
    for (int k = 0; k < 3; ++k) {
        bounds.min[k] = lo[k];
        bounds.max[k] = hi[k];
    }
    const BoardGeometry board;  // 8 x 6 inner corners, 2.5 a square: 22.5 wide, centre (8.75, 6.25)
    struct Case {
        ModelPlacement placement;
        double size;       // the larger horizontal side it gets
        double centre[2];  // where the base centre lands
        double xDirection[2];
    };
    const double half = 22.5 / 2;
    const Case cases[] = {
        {{}, half, {8.75, 6.25}, {1, 0}},
        {{6.0, 0.0, 0.0, 0.0}, 6.0, {8.75, 6.25}, {1, 0}},
        {{0.0, 90.0, 0.0, 0.0}, half, {8.75, 6.25}, {0, 1}},
        {{3.0, 180.0, -2.0, 4.0}, 3.0, {6.75, 10.25}, {-1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.placement.size);
        SCOPED_TRACE(c.placement.turnDegrees);
        double m[16];
        ASSERT_TRUE(placementMatrix(bounds, c.placement, board, m));
        const double base[3] = {3, -3, 6};
        double at[3];
        apply(m, base, at);
        EXPECT_NEAR(at[0], c.centre[0], 1e-9);
        EXPECT_NEAR(at[1], c.centre[1], 1e-9);
        EXPECT_NEAR(at[2], 0.0, 1e-9);
        const double scale = c.size / 4.0;
        // The model's top is scale * 10 above the board, straight up.
        const double top[3] = {3, 7, 6};
        apply(m, top, at);
        EXPECT_NEAR(at[2], scale * 10, 1e-9);
        EXPECT_NEAR(at[0], c.centre[0], 1e-9);
        // The model's x side runs along the turned direction, c.size long.
        const double right[3] = {5, -3, 6};
        apply(m, right, at);
        EXPECT_NEAR(at[0] - c.centre[0], c.xDirection[0] * c.size / 2, 1e-9);
        EXPECT_NEAR(at[1] - c.centre[1], c.xDirection[1] * c.size / 2, 1e-9);
        // The model's +z (towards a glTF viewer) points to the board's -y, unturned.
        if (c.placement.turnDegrees == 0.0) {
            const double front[3] = {3, -3, 7};
            apply(m, front, at);
            EXPECT_NEAR(at[1] - c.centre[1], -scale, 1e-9);
        }
    }
    // A larger board changes the fitted size.
    BoardGeometry wide;
    wide.columns = 11;
    EXPECT_DOUBLE_EQ(placedSize(ModelPlacement(), wide), 15.0);
    // Nothing to place.
    double m[16];
    EXPECT_FALSE(placementMatrix(ModelBounds(), ModelPlacement(), board, m));
    ModelBounds dot;
    dot.valid = true;
    EXPECT_FALSE(placementMatrix(dot, ModelPlacement(), board, m));
}

class ModelDrawingTest : public ::testing::Test {
  protected:
    static constexpr int kSide = 64;
    void SetUp() override {
        gl_ = std::make_unique<arv::test::OffscreenGl>(kSide, kSide);
        ASSERT_TRUE(gl_->ok()) << gl_->error();
        glViewport(0, 0, kSide, kSide);
        // Looking straight down at the board square [0, 16] x [0, 16].
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0, 16, 0, 16, -100, 100);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
    cv::Vec4b pixel(int x, int y) {
        cv::Vec4b rgba;
        glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &rgba[0]);
        return rgba;
    }
    std::unique_ptr<arv::test::OffscreenGl> gl_;
};

TEST_F(ModelDrawingTest, DrawsTheTexturedModelWhereItIsPlacedAndRestoresTheState) {
    auto model = std::make_shared<ModelData>();
    const float lo[3] = {-1, 0, -1}, hi[3] = {1, 2, 1};
    model->meshes.push_back(boxMesh(lo, hi));
    model->meshes[0].texture = 0;
    ModelTexture texture;
    texture.width = texture.height = 2;
    texture.rgba.assign(16, 0);
    for (int i = 0; i < 4; ++i) {
        texture.rgba[4 * i + 1] = 255;  // green
        texture.rgba[4 * i + 3] = 255;
    }
    model->textures.push_back(texture);

    ModelDrawing drawing;
    drawing.setModel(model);
    // 4 units wide, its base centre at (4, 4): covers [2, 6] x [2, 6] of the board.
    double m[16];
    ASSERT_TRUE(placeOnSmallBoard(drawing, 4.0, 4.0, m));

    GLint texture2d = 0, matrixMode = 0;
    glBindTexture(GL_TEXTURE_2D, 0);
    glEnable(GL_CULL_FACE);
    glFrontFace(GL_CW);
    glColor4f(0.1f, 0.2f, 0.3f, 0.4f);
    // Lit from above, as the default light shines down the view.
    drawing.draw(m);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    // Inside: the texture's green, lit; outside: the cleared black.
    const cv::Vec4b inside = pixel(16, 16);
    EXPECT_GT(inside[1], 100);
    EXPECT_LT(inside[0], 30);
    EXPECT_LT(inside[2], 30);
    EXPECT_EQ(pixel(4, 4)[1], 0);
    EXPECT_EQ(pixel(28, 28)[1], 0);

    // The state as it was.
    EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
    EXPECT_FALSE(glIsEnabled(GL_VERTEX_ARRAY));
    EXPECT_FALSE(glIsEnabled(GL_NORMAL_ARRAY));
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_COORD_ARRAY));
    GLint frontFace = 0;
    glGetIntegerv(GL_FRONT_FACE, &frontFace);
    EXPECT_EQ(frontFace, GL_CW);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture2d);
    EXPECT_EQ(texture2d, 0);
    GLint buffer = -1;
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &buffer);
    EXPECT_EQ(buffer, 0);
    glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &buffer);
    EXPECT_EQ(buffer, 0);
    glGetIntegerv(GL_MATRIX_MODE, &matrixMode);
    EXPECT_EQ(matrixMode, GL_MODELVIEW);
    GLfloat colour[4];
    glGetFloatv(GL_CURRENT_COLOR, colour);
    EXPECT_FLOAT_EQ(colour[0], 0.1f);
    EXPECT_FLOAT_EQ(colour[3], 0.4f);
    GLdouble modelView[16];
    glGetDoublev(GL_MODELVIEW_MATRIX, modelView);
    EXPECT_DOUBLE_EQ(modelView[12], 0.0);
    EXPECT_DOUBLE_EQ(modelView[0], 1.0);

    // Depth already written in front of it (an occluder) hides it.
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glDisable(GL_CULL_FACE);
    glEnable(GL_DEPTH_TEST);
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    glBegin(GL_QUADS);  // over the left half of the model, above it
    glVertex3f(0, 0, 50);
    glVertex3f(4, 0, 50);
    glVertex3f(4, 16, 50);
    glVertex3f(0, 16, 50);
    glEnd();
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDisable(GL_DEPTH_TEST);
    drawing.draw(m);
    EXPECT_EQ(pixel(12, 16)[1], 0);    // behind the occluder
    EXPECT_GT(pixel(20, 16)[1], 100);  // beside it
    drawing.release();
}

TEST_F(ModelDrawingTest, AColouredModelShowsItsColourAndANewModelReplacesTheOld) {
    auto red = std::make_shared<ModelData>();
    const float lo[3] = {-1, 0, -1}, hi[3] = {1, 1, 1};
    red->meshes.push_back(boxMesh(lo, hi));
    red->meshes[0].uvs.clear();
    red->meshes[0].diffuse[1] = red->meshes[0].diffuse[2] = 0.0f;
    ModelDrawing drawing;
    drawing.setModel(red);
    double m[16];
    ASSERT_TRUE(placeOnSmallBoard(drawing, 8.0, 8.0, m));  // centre (8, 8)
    drawing.draw(m);
    cv::Vec4b p = pixel(32, 32);
    EXPECT_GT(p[0], 100);
    EXPECT_LT(p[1], 20);

    drawing.setModel(nullptr);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    drawing.draw(m);
    EXPECT_EQ(pixel(32, 32)[0], 0);
}

// An animated model is drawn at the frame of the time given: a box whose one bone moves it
// across the view between its two frames.
TEST_F(ModelDrawingTest, AnAnimatedModelIsDrawnAtTheTimesFrame) {
    auto model = std::make_shared<ModelData>();
    const float lo[3] = {-1, 0, -1}, hi[3] = {1, 2, 1};
    model->meshes.push_back(boxMesh(lo, hi));
    ModelMesh& mesh = model->meshes[0];
    mesh.uvs.clear();
    mesh.diffuse[0] = mesh.diffuse[2] = 0.0f;  // green
    mesh.bones.assign(mesh.vertexCount() * kBonesPerVertex, 0);
    mesh.weights.assign(mesh.vertexCount() * kBonesPerVertex, 0.0f);
    for (std::size_t v = 0; v < mesh.vertexCount(); ++v)
        mesh.weights[v * kBonesPerVertex] = 1.0f;
    // Frame 0 where the box is; frame 1 moved by 4 along the model's x.
    model->animation.boneCount = 1;
    model->animation.frameCount = 2;
    model->animation.framesPerSecond = 2.0f;
    model->animation.matrices = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0,
                                 1, 0, 0, 4, 0, 1, 0, 0, 0, 0, 1, 0};
    ModelDrawing drawing;
    drawing.setModel(model);
    // 4 units wide (scale 2: the move is 8 board units), centre (2, 2): the box covers
    // [0, 4] x [0, 4], then [8, 12] x [0, 4].
    double m[16];
    ASSERT_TRUE(placeOnSmallBoard(drawing, 4.0, 2.0, m));
    const struct {
        double seconds;
        bool left;
    } times[] = {{0.0, true}, {0.6, false}, {1.1, true}, {1.7, false}};
    for (const auto& t : times) {
        SCOPED_TRACE(t.seconds);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        drawing.draw(m, t.seconds);
        EXPECT_EQ(pixel(8, 8)[1] > 100, t.left);
        EXPECT_EQ(pixel(40, 8)[1] > 100, !t.left);
    }
    drawing.release();
}

namespace {

// A dome of side x side quads textured with red and blue squares (mipmapped as a loaded
// model's are), and its coarser levels.
std::shared_ptr<ModelData> checkeredDome(int side, std::uint32_t texels, std::uint32_t square,
                                         int ripples = 0) {
    auto model = std::make_shared<ModelData>();
    model->meshes.push_back(arv::test::domeGrid(side, 0.3f, ripples, 0.03f));
    model->meshes[0].texture = 0;
    ModelTexture texture;
    texture.width = texture.height = texels;
    for (std::uint32_t y = 0; y < texels; ++y) {
        for (std::uint32_t x = 0; x < texels; ++x) {
            const bool red = (x / square + y / square) % 2 == 0;
            texture.rgba.insert(texture.rgba.end(), {std::uint8_t(red ? 230 : 30), 40,
                                                     std::uint8_t(red ? 30 : 230), 255});
        }
    }
    model->textures.push_back(texture);
    addMipmaps(*model);
    addDetailLevels(*model);
    return model;
}

cv::Mat readView(int side) {
    cv::Mat rgba(side, side, CV_8UC4);
    glReadPixels(0, 0, side, side, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data);
    return rgba;
}

// The share of the pixels that either picture covers (not the cleared black) where the two
// differ by more than `by` in some channel, and how many such pixels there are.
double changedShare(const cv::Mat& a, const cv::Mat& b, int by, int* covered) {
    int changed = 0;
    *covered = 0;
    for (int y = 0; y < a.rows; ++y) {
        for (int x = 0; x < a.cols; ++x) {
            const cv::Vec4b p = a.at<cv::Vec4b>(y, x), q = b.at<cv::Vec4b>(y, x);
            if (p[0] + p[1] + p[2] == 0 && q[0] + q[1] + q[2] == 0)
                continue;
            ++*covered;
            int most = 0;
            for (int k = 0; k < 3; ++k)
                most = std::max(most, std::abs(int(p[k]) - int(q[k])));
            changed += most > by;
        }
    }
    return *covered > 0 ? double(changed) / *covered : 1.0;
}

}  // namespace

// A finely divided model seen small is drawn from a coarser level whose picture is the full
// model's but for a few pixels; seen large, or reaching behind the eye, it is drawn in full.
TEST_F(ModelDrawingTest, ALevelOfDetailDrawsThePictureOfTheFullModel) {
    constexpr int kView = 160;
    gl_.reset();  // the fixture's, made current no more before this one is
    gl_ = std::make_unique<arv::test::OffscreenGl>(kView, kView);
    ASSERT_TRUE(gl_->ok()) << gl_->error();
    glViewport(0, 0, kView, kView);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glFrustum(-0.1, 0.1, -0.1, 0.1, 0.2, 100.0);  // 160 pixels per unit at a distance of 1
    glMatrixMode(GL_MODELVIEW);
    // Ripples about 9 pixels apart: the light on them is lost if the cells grow too large.
    const std::shared_ptr<ModelData> model = checkeredDome(200, 256, 32, 6);
    ASSERT_FALSE(model->levels.empty());
    // The dome's centre at the origin.
    const double placement[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -0.5, 0, -0.5, 1};
    const auto view = [&](double distance, double maxErrorPixels, ModelDrawing& drawing,
                          double maxCellPixels = ModelDrawingOptions().maxCellPixels) {
        glLoadIdentity();
        glTranslated(0, 0, -distance);
        glRotated(50, 1, 0, 0);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        ModelDrawingOptions options;
        options.maxErrorPixels = maxErrorPixels;
        options.maxCellPixels = maxCellPixels;
        drawing.setOptions(options);
        // A model this large is sent over a few draws.
        for (int draws = 0; draws < 10 && !drawing.uploaded(); ++draws)
            drawing.draw(placement);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        drawing.draw(placement);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        return readView(kView);
    };
    ModelDrawing drawing;
    drawing.setModel(model);
    const double kDefault = ModelDrawingOptions().maxErrorPixels;

    // About 55 pixels across: a level of a small share of the triangles.
    const cv::Mat full = view(3.0, 0.0, drawing);
    EXPECT_EQ(drawing.drawnLevel(), -1);
    EXPECT_EQ(drawing.drawnTriangles(), model->triangleCount());
    const cv::Mat coarse = view(3.0, kDefault, drawing);
    EXPECT_GE(drawing.drawnLevel(), 0);
    const std::size_t far = drawing.drawnTriangles();
    EXPECT_LT(far * 5, model->triangleCount());
    int covered = 0;
    EXPECT_LT(changedShare(full, coarse, 48, &covered), 0.01);
    EXPECT_GT(covered, 1500);
    // The comparison sees what a level far coarser than the screen asks for does to the light
    // on the ripples.
    const cv::Mat tooCoarse = view(3.0, 16.0, drawing, 64.0);
    EXPECT_LT(drawing.drawnTriangles(), far);
    EXPECT_GT(changedShare(full, tooCoarse, 48, &covered), 0.03);

    // Closer, a finer level; so close that the model passes the eye, the full model.
    view(1.2, kDefault, drawing);
    EXPECT_GT(drawing.drawnTriangles(), far);
    view(0.3, kDefault, drawing);
    EXPECT_EQ(drawing.drawnLevel(), -1);
    EXPECT_EQ(drawing.drawnTriangles(), model->triangleCount());
    drawing.release();
}

// A model larger than a draw's upload appears once all of it is in GL, as it would have at
// once, and the draws that send it leave the state as they found it.
TEST_F(ModelDrawingTest, AModelSentOverManyDrawsAppearsWhole) {
    const std::shared_ptr<ModelData> model = checkeredDome(40, 64, 8);
    // The dome over the whole view, seen from above.
    const double placement[16] = {16, 0, 0, 0, 0, 0, 16, 0, 0, 16, 0, 0, 0, 0, 0, 1};
    ModelDrawing whole;
    ModelDrawingOptions inFull;
    inFull.maxErrorPixels = 0.0;
    whole.setOptions(inFull);
    whole.setModel(model);
    whole.draw(placement);
    ASSERT_TRUE(whole.uploaded());
    const cv::Mat expected = readView(kSide);
    whole.release();

    ModelDrawing sliced;
    ModelDrawingOptions options;
    options.uploadBytesPerDraw = 4096;
    options.maxErrorPixels = 0.0;  // the full model, sent last
    sliced.setOptions(options);
    sliced.setModel(model);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    int draws = 0;
    while (!sliced.uploaded() && draws < 1000) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        sliced.draw(placement);
        ++draws;
        if (!sliced.uploaded()) {
            EXPECT_EQ(sliced.drawnTriangles(), 0u);
            EXPECT_EQ(pixel(kSide / 2, kSide / 2)[0], 0);
        }
        GLint value = -1;
        glGetIntegerv(GL_UNPACK_ALIGNMENT, &value);
        EXPECT_EQ(value, 1);
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &value);
        EXPECT_EQ(value, 0);
        glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &value);
        EXPECT_EQ(value, 0);
        glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &value);
        EXPECT_EQ(value, 0);
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    EXPECT_GT(draws, 20);
    EXPECT_GT(sliced.drawnTriangles(), 0u);
    const cv::Mat drawn = readView(kSide);
    int covered = 0;
    EXPECT_EQ(changedShare(expected, drawn, 0, &covered), 0.0);
    EXPECT_GT(covered, kSide * kSide / 2);
    sliced.release();
}
