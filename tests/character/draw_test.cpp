// Drawing in an offscreen GL context, checked by reading the pixels back: the generated
// character shows its textures, the GL state after draw() is the documented one, and
// submeshes that do not fit the static buffers are skipped.
#include <GL/gl.h>
#include <GL/glu.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cal3d/cal3d.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "CharacterBuilder.h"
#include "Model.h"
#include "fixtures.h"
#include "gl_context.h"

namespace cb = character_builder;
using character_test::characterDir;
using character_test::freshDir;
using character_test::writeConfig;

namespace {

constexpr int kSize = 240;
constexpr int kColourTolerance = 6;

using Rgb = std::array<int, 3>;

class Drawing : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(gl_->ok()) << gl_->error();
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        // Orthographic front view: looking along -x at the character, z up, y to the right.
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(-60.0, 60.0, -60.0, 60.0, 1.0, 400.0);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        gluLookAt(200.0, 0.0, 50.0, 0.0, 0.0, 50.0, 0.0, 0.0, 1.0);
    }

    std::vector<std::uint8_t> pixels() {
        std::vector<std::uint8_t> rgb(kSize * kSize * 3);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, kSize, kSize, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
        return rgb;
    }

    int count(const std::vector<std::uint8_t>& rgb, Rgb colour, int tolerance = kColourTolerance) {
        int n = 0;
        for (size_t i = 0; i < rgb.size(); i += 3) {
            if (std::abs(rgb[i] - colour[0]) <= tolerance &&
                std::abs(rgb[i + 1] - colour[1]) <= tolerance &&
                std::abs(rgb[i + 2] - colour[2]) <= tolerance) {
                ++n;
            }
        }
        return n;
    }

    bool load(Model& model, const std::string& config, std::string* err = nullptr) {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        bool ok = model.load(config);
        testing::internal::GetCapturedStdout();
        std::string e = testing::internal::GetCapturedStderr();
        if (err != nullptr) {
            *err = e;
        }
        return ok;
    }

    std::unique_ptr<arv::test::OffscreenGl> gl_ = character_test::openGl(kSize, kSize);
};

const Rgb kTeal = {20, 130, 140};
const Rgb kCream = {235, 225, 200};
const Rgb kTrousers = {40, 60, 110};
const Rgb kShoes = {96, 52, 28};
const Rgb kClothesDiffuse = {170, 170, 170};
const Rgb kWhite = {255, 255, 255};

TEST_F(Drawing, GeneratedCharacterShowsItsTextures) {
    Model model;
    ASSERT_TRUE(load(model, characterDir() + "skeleton.cfg"));
    EXPECT_EQ(model.textures().size(), 2u);
    model.update(0.0f);
    model.update(0.1f);
    model.draw();
    std::vector<std::uint8_t> rgb = pixels();
    EXPECT_GT(count(rgb, kTeal), 300);  // shirt stripes, from the run-length TGA
    EXPECT_GT(count(rgb, kCream), 300);
    EXPECT_GT(count(rgb, kTrousers), 300);
    EXPECT_GT(count(rgb, {232, 188, 156}, 10), 30);  // hands and neck, from the raw texture
    EXPECT_GT(count(rgb, kShoes, 1), 10);            // the untextured shoes in their diffuse colour
    // Textured submeshes are drawn under white, not in their material colour.
    EXPECT_EQ(count(rgb, kClothesDiffuse, 2), 0);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    model.releaseTextures();
    EXPECT_TRUE(model.textures().empty());
}

TEST_F(Drawing, BuildOutputLoadsFromTheRunFolder) {
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(chdir(ARV_RUN_DIR), 0);
    Model model;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    bool ok = model.load("./data/skeleton.cfg");
    std::string out = testing::internal::GetCapturedStdout();
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_EQ(chdir(previous), 0);
    EXPECT_TRUE(ok);
    EXPECT_EQ(err, "");
    EXPECT_EQ(out,
              "Loading skeleton 'skeleton.csf'...\n"
              "Loading animation 'idle.caf'...\n"
              "Loading animation 'wave.caf'...\n"
              "Loading animation 'walk.caf'...\n"
              "Loading animation 'jog.caf'...\n"
              "Loading animation 'strut.caf'...\n"
              "Loading mesh 'body.cmf'...\n"
              "Loading mesh 'skin.cmf'...\n"
              "Loading material 'clothes.crf'...\n"
              "Loading material 'skin.crf'...\n"
              "Loading material 'shoes.crf'...\n");
    EXPECT_EQ(model.textures().size(), 2u);
    EXPECT_EQ(model.state(), Motion);
    model.setState(Idle, 0.3f);
    model.update(0.04f);
    model.draw();
    EXPECT_GT(count(pixels(), kTeal), 300);
}

// Materials found under the second path line: every map uses the last prefix.
TEST_F(Drawing, MissingRawTextureDrawsWhiteAndIsReported) {
    std::string dir = freshDir();
    for (const char* f : {"clothes.crf", "skin.crf", "shoes.crf", "clothes.tga"}) {
        character_test::copyFile(characterDir() + f, dir + f);
    }
    std::string text =
        "path = " + characterDir() +
        "\nskeleton = skeleton.csf\nmesh = body.cmf\nmesh = skin.cmf\npath = " + dir +
        "\nmaterial = clothes.crf\nmaterial = skin.crf\nmaterial = shoes.crf\n";
    Model model;
    std::string err;
    ASSERT_TRUE(load(model, writeConfig(text), &err));
    EXPECT_EQ(err, "Texture file '" + dir + "skin.raw' not found.\n");
    EXPECT_EQ(model.textures().size(), 1u);
    CalCoreMaterial* skin = model.coreModel()->getCoreMaterial(1);
    EXPECT_EQ(skin->getMapUserData(0), nullptr);
    model.update(0.0f);
    model.draw();
    std::vector<std::uint8_t> rgb = pixels();
    // Head and hands: texturing on, texture 0 has no picture, so they show the white
    // current colour.
    EXPECT_GT(count(rgb, kWhite, 0), 200);
    EXPECT_EQ(count(rgb, {232, 188, 156}, 10), 0);
    EXPECT_GT(count(rgb, kTeal), 300);  // the TGA still loaded
    model.releaseTextures();
}

struct AfterDraw {
    const char* name;
    bool withSkinMesh;
    std::array<float, 4> colour;   // current colour after draw
    std::array<float, 4> diffuse;  // front diffuse material after draw
    int texture;                   // index into Model::textures() of the binding after draw
};

class StateAfterDraw : public Drawing, public testing::WithParamInterface<AfterDraw> {};

TEST_P(StateAfterDraw, IsTheDocumentedOne) {
    const AfterDraw& row = GetParam();
    std::string text = "path = " + characterDir() + "\nskeleton = skeleton.csf\nmesh = body.cmf\n" +
                       (row.withSkinMesh ? "mesh = skin.cmf\n" : "") +
                       "material = clothes.crf\nmaterial = skin.crf\nmaterial = shoes.crf\n";
    Model model;
    ASSERT_TRUE(load(model, writeConfig(text)));
    model.update(0.0f);
    glEnable(GL_LIGHTING);
    glShadeModel(GL_FLAT);
    double modelView[16], projection[16], after[16];
    glGetDoublev(GL_MODELVIEW_MATRIX, modelView);
    glGetDoublev(GL_PROJECTION_MATRIX, projection);

    model.draw();

    EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    EXPECT_FALSE(glIsEnabled(GL_COLOR_MATERIAL));
    EXPECT_FALSE(glIsEnabled(GL_VERTEX_ARRAY));
    EXPECT_FALSE(glIsEnabled(GL_NORMAL_ARRAY));
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_COORD_ARRAY));
    EXPECT_TRUE(glIsEnabled(GL_LIGHTING));  // left as it was
    GLint shade = 0;
    glGetIntegerv(GL_SHADE_MODEL, &shade);
    EXPECT_EQ(shade, GL_SMOOTH);
    float colour[4], diffuse[4], shininess = 0.0f;
    glGetFloatv(GL_CURRENT_COLOR, colour);
    glGetMaterialfv(GL_FRONT, GL_DIFFUSE, diffuse);
    glGetMaterialfv(GL_FRONT, GL_SHININESS, &shininess);
    for (int k = 0; k < 4; ++k) {
        EXPECT_NEAR(colour[k], row.colour[k], 1e-6f) << k;
        EXPECT_NEAR(diffuse[k], row.diffuse[k], 1e-6f) << k;
    }
    EXPECT_FLOAT_EQ(shininess, 50.0f);
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    ASSERT_GT(model.textures().size(), static_cast<size_t>(row.texture));
    EXPECT_EQ(static_cast<GLuint>(bound), model.textures()[row.texture]);
    glGetDoublev(GL_MODELVIEW_MATRIX, after);
    for (int k = 0; k < 16; ++k) {
        EXPECT_EQ(after[k], modelView[k]);
    }
    glGetDoublev(GL_PROJECTION_MATRIX, after);
    for (int k = 0; k < 16; ++k) {
        EXPECT_EQ(after[k], projection[k]);
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    model.releaseTextures();
}

INSTANTIATE_TEST_SUITE_P(
    LastSubmesh, StateAfterDraw,
    testing::Values(
        // The skin is drawn last: textured, so white, with the raw texture bound. Colour
        // material is on while it is drawn, so the white colour reaches the front
        // ambient and diffuse material too.
        AfterDraw{"Textured", true, {1.0f, 1.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 1.0f, 1.0f}, 1},
        // The shoes are drawn last: their diffuse bytes 96, 52, 28, 255 as floats; the
        // clothes texture drawn before them stays bound.
        AfterDraw{"Untextured",
                  false,
                  {96 / 255.0f, 52 / 255.0f, 28 / 255.0f, 1.0f},
                  {96 / 255.0f, 52 / 255.0f, 28 / 255.0f, 1.0f},
                  0}),
    [](const testing::TestParamInfo<AfterDraw>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------
// Hand-made meshes: two quads facing the viewer (+x), the first behind the second.

struct QuadSpec {
    int vertexCount;  // at least 4; the extra vertices are never used by a face
    int faceCount;    // at least 2; the extra faces are degenerate
    bool textureCoordinates;
    int material;
    float x, y0, y1, z0, z1;
};

CalCoreSubmesh* quad(const QuadSpec& q) {
    auto* s = new CalCoreSubmesh;
    s->reserve(q.vertexCount, q.textureCoordinates ? 1 : 0, q.faceCount, 0);
    s->setCoreMaterialThreadId(q.material);
    for (int i = 0; i < q.vertexCount; ++i) {
        int corner = i % 4;
        CalCoreSubmesh::Vertex v;
        v.position =
            CalVector(q.x, corner == 1 || corner == 2 ? q.y1 : q.y0, corner >= 2 ? q.z1 : q.z0);
        v.normal = CalVector(1.0f, 0.0f, 0.0f);
        v.vectorInfluence = {{cb::Pelvis, 1.0f}};
        v.collapseId = -1;
        v.faceCollapseCount = 0;
        s->setVertex(i, v);
        if (q.textureCoordinates) {
            s->setTextureCoordinate(i, 0, {0.5f, 0.5f});
        }
    }
    for (int f = 0; f < q.faceCount; ++f) {
        CalCoreSubmesh::Face face;
        if (f == 0) {
            face.vertexId[0] = 0, face.vertexId[1] = 1, face.vertexId[2] = 2;
        } else if (f == 1) {
            face.vertexId[0] = 0, face.vertexId[1] = 2, face.vertexId[2] = 3;
        } else {
            // Extra faces are degenerate, so they cost the rasteriser nothing.
            face.vertexId[0] = face.vertexId[1] = face.vertexId[2] = 1;
        }
        s->setFace(f, face);
    }
    return s;
}

// Material with one diffuse colour and, optionally, a 1 x 1 magenta TGA map.
void writeMaterial(const std::string& path, Rgb diffuse, bool withMap) {
    CalCoreMaterialPtr m(new CalCoreMaterial);
    CalCoreMaterial::Color c = {static_cast<unsigned char>(diffuse[0]),
                                static_cast<unsigned char>(diffuse[1]),
                                static_cast<unsigned char>(diffuse[2]), 255};
    m->setAmbientColor(c);
    m->setDiffuseColor(c);
    m->setSpecularColor(c);
    if (withMap) {
        m->reserve(1);
        CalCoreMaterial::Map map;
        map.strFilename = "magenta.tga";
        map.userData = nullptr;
        m->setMap(0, map);
    }
    ASSERT_TRUE(CalSaver::saveCoreMaterial(path, m.get()));
}

const Rgb kBackColour = {0, 200, 0};
const Rgb kFrontColour = {200, 0, 0};
const Rgb kMagenta = {255, 0, 255};

struct QuadCase {
    const char* name;
    QuadSpec back;
    bool backMap;
    bool backDrawn;
    Rgb backSeen;  // colour the back quad shows when drawn
    QuadSpec front;
    bool frontMap;
    Rgb frontSeen;
    const char* message;  // expected on standard error once, or ""
};

void PrintTo(const QuadCase& c, std::ostream* os) {
    *os << c.name;
}

constexpr float kBackX = 0.0f, kFrontX = 10.0f;
const QuadSpec kFront = {4, 2, false, 1, kFrontX, -10.0f, 10.0f, 40.0f, 60.0f};

QuadSpec back(int vertices, int faces, bool uv = false) {
    return {vertices, faces, uv, 0, kBackX, -50.0f, 50.0f, -5.0f, 105.0f};
}

const QuadCase kQuadCases[] = {
    {"VerticesAtCapacity", back(30000, 2), false, true, kBackColour, kFront, false, kFrontColour,
     ""},
    {"FacesAtCapacity", back(4, 50000), false, true, kBackColour, kFront, false, kFrontColour, ""},
    {"TooManyVertices",
     back(30001, 2),
     false,
     false,
     {},
     kFront,
     false,
     kFrontColour,
     "Character submesh 0 of mesh 0 has 30001 vertices and 2 triangles; at most 30000 and 50000 "
     "are drawn, so it is skipped.\n"},
    {"TooManyFaces",
     back(4, 50001),
     false,
     false,
     {},
     kFront,
     false,
     kFrontColour,
     "Character submesh 0 of mesh 0 has 4 vertices and 50001 triangles; at most 30000 and 50000 "
     "are drawn, so it is skipped.\n"},
    // A map without texture coordinates, and coordinates without a map: both untextured.
    {"MapWithoutCoordinates", back(4, 2, false), true, true, kBackColour, kFront, false,
     kFrontColour, ""},
    {"CoordinatesWithoutMap", back(4, 2, true), false, true, kBackColour, kFront, false,
     kFrontColour, ""},
    // A submesh naming a material thread that does not exist draws in Cal3D's default
    // colours, untextured.
    {"NoSuchMaterialThread",
     {4, 2, true, 7, kBackX, -50.0f, 50.0f, -5.0f, 105.0f},
     false,
     true,
     {192, 192, 192},
     kFront,
     false,
     kFrontColour,
     ""},
    {"MapAndCoordinates", back(4, 2, true), true, true, kMagenta, kFront, false, kFrontColour, ""},
};

class Quads : public Drawing, public testing::WithParamInterface<QuadCase> {};

TEST_P(Quads, DrawOrSkip) {
    const QuadCase& c = GetParam();
    std::string dir = freshDir();
    CalCoreMeshPtr mesh(new CalCoreMesh);
    mesh->addCoreSubmesh(quad(c.back));
    mesh->addCoreSubmesh(quad(c.front));
    ASSERT_TRUE(CalSaver::saveCoreMesh(dir + "quads.cmf", mesh.get()));
    writeMaterial(dir + "back.crf", kBackColour, c.backMap);
    writeMaterial(dir + "front.crf", kFrontColour, c.frontMap);
    // 1 x 1 magenta, uncompressed 24-bit.
    character_test::writeFile(dir + "magenta.tga",
                              std::vector<std::uint8_t>{0, 0, 2, 0, 0, 0,  0, 0,   0, 0,  0,
                                                        0, 1, 0, 1, 0, 24, 0, 255, 0, 255});
    std::string text = "path = " + characterDir() + "\nskeleton = skeleton.csf\npath = " + dir +
                       "\nmesh = quads.cmf\nmaterial = back.crf\nmaterial = front.crf\n";
    Model model;
    ASSERT_TRUE(load(model, writeConfig(text)));
    model.update(0.0f);
    testing::internal::CaptureStderr();
    model.draw();
    model.draw();  // reported once only
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, c.message);
    std::vector<std::uint8_t> rgb = pixels();
    const int frontPixels = count(rgb, c.frontSeen, 0);
    // The front quad is 20 x 20 of a 120 x 120 view.
    EXPECT_NEAR(frontPixels, kSize * kSize / 36, kSize / 2);
    if (c.backDrawn) {
        EXPECT_GT(count(rgb, c.backSeen, 0), kSize * kSize / 2);
    } else {
        EXPECT_EQ(count(rgb, kBackColour, 60), 0);
        EXPECT_EQ(count(rgb, kMagenta, 60), 0);
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    model.releaseTextures();
}

INSTANTIATE_TEST_SUITE_P(Submeshes, Quads, testing::ValuesIn(kQuadCases),
                         [](const testing::TestParamInfo<QuadCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
