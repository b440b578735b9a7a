// The GL 1.3 texture-unit calls are declared only on request.
#define GL_GLEXT_PROTOTYPES
#include "FlatTexture.h"

#include <GL/glext.h>

#include <cstdlib>
#include <cstring>

namespace {

void pushIdentity(GLenum mode) {
    glMatrixMode(mode);
    glPushMatrix();
    glLoadIdentity();
}

void popMatrix(GLenum mode) {
    glMatrixMode(mode);
    glPopMatrix();
}

}  // namespace

FlatTextureScope::FlatTextureScope(GLuint texture, GLint filter, int x, int y, int width,
                                   int height) {
    glPushAttrib(GL_ENABLE_BIT | GL_TEXTURE_BIT | GL_VIEWPORT_BIT | GL_TRANSFORM_BIT |
                 GL_POLYGON_BIT | GL_CURRENT_BIT);
    glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);

    glDisable(GL_DEPTH_TEST);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_FOG);
    glDisable(GL_LIGHTING);
    glDisable(GL_CULL_FACE);
    glDisable(GL_COLOR_LOGIC_OP);
    glDisable(GL_COLOR_SUM);
    glDisable(GL_POLYGON_STIPPLE);
    GLint clipPlanes = 0;
    glGetIntegerv(GL_MAX_CLIP_PLANES, &clipPlanes);
    for (GLint p = 0; p < clipPlanes; ++p)
        glDisable(static_cast<GLenum>(GL_CLIP_PLANE0 + p));
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);

    glActiveTexture(GL_TEXTURE0);
    glClientActiveTexture(GL_TEXTURE0);
    glDisable(GL_TEXTURE_1D);
    glDisable(GL_TEXTURE_3D);
    glDisable(GL_TEXTURE_CUBE_MAP);
    glDisable(GL_TEXTURE_GEN_S);
    glDisable(GL_TEXTURE_GEN_T);
    glDisable(GL_TEXTURE_GEN_R);
    glDisable(GL_TEXTURE_GEN_Q);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);

    glViewport(x, y, width, height);
    pushIdentity(GL_TEXTURE);
    pushIdentity(GL_MODELVIEW);
    pushIdentity(GL_PROJECTION);
    glOrtho(0.0, width, 0.0, height, -1.0, 1.0);
}

FlatTextureScope::~FlatTextureScope() {
    popMatrix(GL_PROJECTION);
    popMatrix(GL_MODELVIEW);
    popMatrix(GL_TEXTURE);
    glPopClientAttrib();
    glPopAttrib();
}

void drawTextureRect(float width, float height, float s, float t) {
    glBegin(GL_QUADS);
    glTexCoord2f(0.0f, 0.0f);
    glVertex2f(0.0f, 0.0f);
    glTexCoord2f(s, 0.0f);
    glVertex2f(width, 0.0f);
    glTexCoord2f(s, t);
    glVertex2f(width, height);
    glTexCoord2f(0.0f, t);
    glVertex2f(0.0f, height);
    glEnd();
}

bool glHasFeature(int sinceMajorVersion, const char* extension) {
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    if (version != nullptr && std::atoi(version) >= sinceMajorVersion)
        return true;
    const char* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    return extensions != nullptr && std::strstr(extensions, extension) != nullptr;
}
