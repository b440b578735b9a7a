// Drawing the skinned character with fixed-function vertex arrays.
//
// States that outlive draw(): depth test off, GL_SMOOTH shading, the front material of
// the last submesh drawn (shininess 50), the current colour (that submesh's diffuse
// colour, or white when it was textured) and the last texture bound to GL_TEXTURE_2D.
// Texturing, colour material and the vertex, normal and texture-coordinate arrays are
// switched off again.
#include <GL/gl.h>

#include <cstdint>
#include <iostream>

#include <cal3d/cal3d.h>

#include "Model.h"

namespace {

// Shared by all submeshes and refilled for each one; draw() is not reentrant.
float meshVertices[Model::kMaxVertices][3];
float meshNormals[Model::kMaxVertices][3];
float meshTextureCoordinates[Model::kMaxVertices][2];
CalIndex meshFaces[Model::kMaxFaces][3];

static_assert(sizeof(CalIndex) == sizeof(GLuint), "faces are drawn as GL_UNSIGNED_INT");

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
    glEnable(GL_DEPTH_TEST);
    glShadeModel(GL_SMOOTH);
    drawMesh();
    glDisable(GL_DEPTH_TEST);
}

void Model::drawMesh() {
    CalRenderer* renderer = calModel_->getRenderer();
    if (!renderer->beginRendering()) {
        return;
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

            renderer->getVertices(&meshVertices[0][0], 0);
            renderer->getNormals(&meshNormals[0][0], 0);
            int textureCoordinateCount =
                renderer->getTextureCoordinates(0, &meshTextureCoordinates[0][0], 0);
            int triangles = renderer->getFaces(&meshFaces[0][0]);

            glVertexPointer(3, GL_FLOAT, 0, meshVertices);
            glNormalPointer(GL_FLOAT, 0, meshNormals);

            bool textured = renderer->getMapCount() > 0 && textureCoordinateCount > 0;
            if (textured) {
                glEnable(GL_TEXTURE_2D);
                glEnableClientState(GL_TEXTURE_COORD_ARRAY);
                glEnable(GL_COLOR_MATERIAL);
                GLuint texture = static_cast<GLuint>(
                    reinterpret_cast<std::uintptr_t>(renderer->getMapUserData(0)));
                glBindTexture(GL_TEXTURE_2D, texture);
                glTexCoordPointer(2, GL_FLOAT, 0, meshTextureCoordinates);
                glColor3f(1.0f, 1.0f, 1.0f);
            }
            glDrawElements(GL_TRIANGLES, triangles * 3, GL_UNSIGNED_INT, meshFaces);
            if (textured) {
                glDisable(GL_COLOR_MATERIAL);
                glDisableClientState(GL_TEXTURE_COORD_ARRAY);
                glDisable(GL_TEXTURE_2D);
            }
        }
    }

    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisable(GL_DEPTH_TEST);
    renderer->endRendering();
}
