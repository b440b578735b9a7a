// The character's drawing gives the picture of the skinned mesh as Cal3D delivers it: draw()
// (positions and normals skinned together, faces and texture coordinates read once) against
// the same submeshes drawn from positions, normals, texture coordinates and faces asked of
// Cal3D one by one, pixel for pixel, lit and unlit, over several moments of the animation and
// after a change of state.
#include <GL/gl.h>
#include <GL/glu.h>
#include <gtest/gtest.h>

#include <cal3d/cal3d.h>

#include <cstdint>
#include <vector>

#include "Model.h"
#include "fixtures.h"
#include "gl_context.h"

namespace {

constexpr int kSize = 200;

class SkinnedDrawing : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(gl_->ok()) << gl_->error();
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        gluPerspective(40.0, 1.0, 10.0, 600.0);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        // From the front, a little to the side and above, so that arms and legs overlap.
        gluLookAt(180.0, 90.0, 110.0, 0.0, 0.0, 50.0, 0.0, 0.0, 1.0);
        testing::internal::CaptureStdout();
        ASSERT_TRUE(model_.load(character_test::characterDir() + "skeleton.cfg"));
        testing::internal::GetCapturedStdout();
    }
    void TearDown() override { model_.releaseTextures(); }

    std::vector<std::uint8_t> render(bool lit, bool reference) {
        glClearColor(0.2f, 0.3f, 0.4f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glPushAttrib(GL_ALL_ATTRIB_BITS);
        if (lit) {
            glEnable(GL_LIGHTING);
            glEnable(GL_LIGHT0);
        }
        reference ? drawApart() : model_.draw();
        glPopAttrib();
        std::vector<std::uint8_t> rgb(kSize * kSize * 3);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, kSize, kSize, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
        return rgb;
    }

    // Each submesh with the materials and texture draw() gives it, from Cal3D's separate
    // skinning of positions and normals.
    void drawApart() {
        CalRenderer* renderer = model_.calModel()->getRenderer();
        ASSERT_TRUE(renderer->beginRendering());
        glEnable(GL_DEPTH_TEST);
        glShadeModel(GL_SMOOTH);
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_NORMAL_ARRAY);
        for (int mesh = 0; mesh < renderer->getMeshCount(); ++mesh) {
            for (int submesh = 0; submesh < renderer->getSubmeshCount(mesh); ++submesh) {
                ASSERT_TRUE(renderer->selectMeshSubmesh(mesh, submesh));
                const int vertices = renderer->getVertexCount();
                std::vector<float> positions(vertices * 3), normals(vertices * 3),
                    coordinates(vertices * 2);
                std::vector<CalIndex> faces(renderer->getFaceCount() * 3);
                renderer->getVertices(positions.data());
                renderer->getNormals(normals.data());
                const int withCoordinates = renderer->getTextureCoordinates(0, coordinates.data());
                const int triangles = renderer->getFaces(faces.data());
                unsigned char bytes[4];
                float ambient[4], diffuse[4], specular[4], shininess = 50.0f;
                renderer->getAmbientColor(bytes);
                for (int k = 0; k < 4; ++k)
                    ambient[k] = bytes[k] / 255.0f;
                renderer->getDiffuseColor(bytes);
                for (int k = 0; k < 4; ++k)
                    diffuse[k] = bytes[k] / 255.0f;
                renderer->getSpecularColor(bytes);
                for (int k = 0; k < 4; ++k)
                    specular[k] = bytes[k] / 255.0f;
                glMaterialfv(GL_FRONT, GL_AMBIENT, ambient);
                glMaterialfv(GL_FRONT, GL_DIFFUSE, diffuse);
                glColor4fv(diffuse);
                glMaterialfv(GL_FRONT, GL_SPECULAR, specular);
                glMaterialfv(GL_FRONT, GL_SHININESS, &shininess);
                glVertexPointer(3, GL_FLOAT, 0, positions.data());
                glNormalPointer(GL_FLOAT, 0, normals.data());
                const bool textured = renderer->getMapCount() > 0 && withCoordinates > 0;
                glPushAttrib(GL_ENABLE_BIT | GL_TEXTURE_BIT);
                glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
                if (textured) {
                    glEnable(GL_TEXTURE_2D);
                    glEnable(GL_COLOR_MATERIAL);
                    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
                    glBindTexture(GL_TEXTURE_2D,
                                  static_cast<GLuint>(reinterpret_cast<std::uintptr_t>(
                                      renderer->getMapUserData(0))));
                    glTexCoordPointer(2, GL_FLOAT, 0, coordinates.data());
                    glColor3f(1.0f, 1.0f, 1.0f);
                }
                glDrawElements(GL_TRIANGLES, triangles * 3, GL_UNSIGNED_INT, faces.data());
                glPopClientAttrib();
                glPopAttrib();
            }
        }
        renderer->endRendering();
    }

    std::unique_ptr<arv::test::OffscreenGl> gl_ = character_test::openGl(kSize, kSize);
    Model model_;
};

int differing(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    int n = 0;
    for (std::size_t i = 0; i < a.size(); i += 3)
        n += a[i] != b[i] || a[i + 1] != b[i + 1] || a[i + 2] != b[i + 2];
    return n;
}

// Pixels unlike the bottom-left one, which the character does not reach.
int notBackground(const std::vector<std::uint8_t>& rgb) {
    int n = 0;
    for (std::size_t i = 0; i < rgb.size(); i += 3)
        n += rgb[i] != rgb[0] || rgb[i + 1] != rgb[1] || rgb[i + 2] != rgb[2];
    return n;
}

TEST_F(SkinnedDrawing, SamePixelsAsCalThreeDsSeparateSkinning) {
    // Moments of the walk the character starts in, then of the idle cycle after the change.
    const float steps[] = {0.0f, 0.37f, 0.81f, 1.6f};
    for (bool idle : {false, true}) {
        if (idle)
            model_.setState(Idle, 0.2f);
        for (float step : steps) {
            model_.update(step);
            for (bool lit : {false, true}) {
                SCOPED_TRACE(testing::Message() << (idle ? "idle" : "walk") << " after " << step
                                                << " s, " << (lit ? "lit" : "unlit"));
                const std::vector<std::uint8_t> drawn = render(lit, false);
                const std::vector<std::uint8_t> apart = render(lit, true);
                ASSERT_GT(notBackground(apart), kSize * kSize / 20)
                    << "the character is not in view";
                EXPECT_EQ(differing(drawn, apart), 0);
                // And again: what draw() keeps from the first frame still holds.
                EXPECT_EQ(differing(render(lit, false), apart), 0);
            }
        }
    }
}

}  // namespace
