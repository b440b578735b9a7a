// A texture drawn flat into the window with fixed-function GL, one unit a window pixel: the
// common ground of the video background (BackgroundTexture.h) and the scaled view.
//
// FlatTextureScope sets up, for as long as it lives: the viewport (x, y, width, height), an
// orthographic projection of one unit a pixel over it with (0, 0) at its lower-left corner,
// identity modelview and texture matrices; depth and stencil tests, blending, alpha test, fog,
// lighting, face culling, colour sum, logic op, polygon stipple, clip planes and texture
// coordinate generation off, filled polygons; texture unit 0 with only 2D texturing on, the
// texture bound with the given filter (set on the texture object, which is the caller's) and
// its colour replacing the fragment's. Its end puts every one of these back as it was, the
// matrix mode, the texture binding and the client arrays included; what is drawn meanwhile may
// change the client vertex arrays and the current texture coordinate freely.
#pragma once

#include <GL/gl.h>

class FlatTextureScope {
  public:
    FlatTextureScope(GLuint texture, GLint filter, int x, int y, int width, int height);
    ~FlatTextureScope();
    FlatTextureScope(const FlatTextureScope&) = delete;
    FlatTextureScope& operator=(const FlatTextureScope&) = delete;
};

// The rectangle (0, 0)-(width, height) with the texture's (0, 0)-(s, t) on it.
void drawTextureRect(float width, float height, float s, float t);

// Whether the current context has a feature: OpenGL of at least the given major version, or the
// named extension.
bool glHasFeature(int sinceMajorVersion, const char* extension);
