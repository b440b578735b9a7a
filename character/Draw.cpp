// Drawing the skinned character with fixed-function vertex arrays.
//
// draw() saves the switches it changes and restores them, so the depth test, texturing, colour
// material and the vertex, normal and texture-coordinate arrays come back as they were. They
// are read and set one by one rather than pushed: the scene step pushes every attribute group
// around the character, and Mesa's attribute stack forgets, at a nested pop, which groups
// changed since the outer push, so that the outer pop would leave the character's material
// behind. States that outlive draw(), as the scene step expects of it:
// GL_SMOOTH shading, the front material of the last submesh drawn (shininess 50), the current
// colour (that submesh's diffuse colour, or white when it was textured) and the last texture
// bound to GL_TEXTURE_2D.
#include <GL/gl.h>

#include <cstdint>
#include <iostream>

#include <cal3d/cal3d.h>

#include "Model.h"

namespace {

// Each vertex's position followed by its normal, as Cal3D skins them together. Shared by all
// submeshes and refilled for each one; draw() is not reentrant.
float meshVerticesAndNormals[Model::kMaxVertices][6];
constexpr GLsizei kVertexStride = sizeof meshVerticesAndNormals[0];

static_assert(sizeof(CalIndex) == sizeof(GLuint), "faces are drawn as GL_UNSIGNED_INT");
static_assert(sizeof(CalIndex) == sizeof(std::uint32_t), "faces are kept as 32-bit indices");

// The switches drawMesh changes: server-side capabilities and client arrays alike, as
// glIsEnabled reports them.
const GLenum kSwitches[] = {GL_DEPTH_TEST,   GL_TEXTURE_2D,   GL_COLOR_MATERIAL,
                            GL_VERTEX_ARRAY, GL_NORMAL_ARRAY, GL_TEXTURE_COORD_ARRAY};
constexpr int kSwitchCount = sizeof kSwitches / sizeof kSwitches[0];

bool isClientArray(GLenum cap) {
    return cap == GL_VERTEX_ARRAY || cap == GL_NORMAL_ARRAY || cap == GL_TEXTURE_COORD_ARRAY;
}

void setSwitch(GLenum cap, bool on) {
    if (isClientArray(cap)) {
        on ? glEnableClientState(cap) : glDisableClientState(cap);
    } else {
        on ? glEnable(cap) : glDisable(cap);
    }
}

void toFloats(const unsigned char bytes[4], float out[4]) {
    for (int k = 0; k < 4; ++k) {
        out[k] = bytes[k] / 255.0f;
    }
}

}  // namespace

void Model::draw() {
    if (calModel_ == nullptr) {
        return;
    }
    drawMesh();
}

void Model::drawMesh() {
    CalRenderer* renderer = calModel_->getRenderer();
    if (!renderer->beginRendering()) {
        return;
    }
    bool saved[kSwitchCount];
    for (int i = 0; i < kSwitchCount; ++i) {
        saved[i] = glIsEnabled(kSwitches[i]) == GL_TRUE;
    }
    glEnable(GL_DEPTH_TEST);
    glShadeModel(GL_SMOOTH);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);

    const float shininess = 50.0f;
    int meshCount = renderer->getMeshCount();
    for (int mesh = 0; mesh < meshCount; ++mesh) {
        int submeshCount = renderer->getSubmeshCount(mesh);
        for (int submesh = 0; submesh < submeshCount; ++submesh) {
            if (!renderer->selectMeshSubmesh(mesh, submesh)) {
                continue;
            }
            // The renderer writes into the buffers without knowing their size.
            int vertexCount = renderer->getVertexCount();
            int faceCount = renderer->getFaceCount();
            if (vertexCount > kMaxVertices || faceCount > kMaxFaces) {
                if (oversizeReported_.insert({mesh, submesh}).second) {
                    std::cerr << "Character submesh " << submesh << " of mesh " << mesh << " has "
                              << vertexCount << " vertices and " << faceCount
                              << " triangles; at most " << kMaxVertices << " and " << kMaxFaces
                              << " are drawn, so it is skipped." << std::endl;
                }
                continue;
            }

            unsigned char colour[4];
            float ambient[4], diffuse[4], specular[4];
            renderer->getAmbientColor(colour);
            toFloats(colour, ambient);
            glMaterialfv(GL_FRONT, GL_AMBIENT, ambient);
            renderer->getDiffuseColor(colour);
            toFloats(colour, diffuse);
            glMaterialfv(GL_FRONT, GL_DIFFUSE, diffuse);
            glColor4fv(diffuse);
            renderer->getSpecularColor(colour);
            toFloats(colour, specular);
            glMaterialfv(GL_FRONT, GL_SPECULAR, specular);
            glMaterialfv(GL_FRONT, GL_SHININESS, &shininess);

            // One skinning pass for both: asked apart, Cal3D blends the bones twice.
            renderer->getVerticesAndNormals(&meshVerticesAndNormals[0][0], 0);
            const SubmeshArrays& arrays = submeshArrays(mesh, submesh, vertexCount, faceCount);

            glVertexPointer(3, GL_FLOAT, kVertexStride, &meshVerticesAndNormals[0][0]);
            glNormalPointer(GL_FLOAT, kVertexStride, &meshVerticesAndNormals[0][3]);

            bool textured = renderer->getMapCount() > 0 && !arrays.textureCoordinates.empty();
            if (textured) {
                glEnable(GL_TEXTURE_2D);
                glEnableClientState(GL_TEXTURE_COORD_ARRAY);
                glEnable(GL_COLOR_MATERIAL);
                GLuint texture = static_cast<GLuint>(
                    reinterpret_cast<std::uintptr_t>(renderer->getMapUserData(0)));
                glBindTexture(GL_TEXTURE_2D, texture);
                glTexCoordPointer(2, GL_FLOAT, 0, arrays.textureCoordinates.data());
                glColor3f(1.0f, 1.0f, 1.0f);
            }
            glDrawElements(GL_TRIANGLES, arrays.triangles * 3, GL_UNSIGNED_INT,
                           arrays.faces.data());
            if (textured) {
                glDisable(GL_COLOR_MATERIAL);
                glDisableClientState(GL_TEXTURE_COORD_ARRAY);
                glDisable(GL_TEXTURE_2D);
            }
        }
    }

    for (int i = 0; i < kSwitchCount; ++i) {
        setSwitch(kSwitches[i], saved[i]);
    }
    renderer->endRendering();
}

// The renderer has the submesh selected; vertexCount and faceCount are its own, within the
// drawing buffers' capacities.
const Model::SubmeshArrays& Model::submeshArrays(int mesh, int submesh, int vertexCount,
                                                 int faceCount) {
    SubmeshArrays& arrays = submeshArrays_[{mesh, submesh}];
    if (arrays.faceCount == faceCount) {
        return arrays;
    }
    CalRenderer* renderer = calModel_->getRenderer();
    arrays.faceCount = faceCount;
    arrays.faces.resize(static_cast<std::size_t>(faceCount) * 3);
    arrays.triangles =
        faceCount > 0 ? renderer->getFaces(reinterpret_cast<CalIndex*>(arrays.faces.data())) : 0;
    arrays.textureCoordinates.resize(static_cast<std::size_t>(vertexCount) * 2);
    const int coordinates =
        vertexCount > 0 ? renderer->getTextureCoordinates(0, arrays.textureCoordinates.data(), 0)
                        : 0;
    if (coordinates <= 0) {
        arrays.textureCoordinates.clear();
    }
    return arrays;
}
