// A texture drawn flat into the window with fixed-function GL, one unit a window pixel: the
// common ground of the video background (BackgroundTexture.h) and the scaled view.
//
// FlatTextureScope sets up, for as long as it lives: the viewport (x, y, width, height), an
// orthographic projection of one unit a pixel over it with (0, 0) at its lower-left corner,
// identity modelview and texture matrices; depth and stencil tests, blending, alpha test, fog,
// lighting, face culling, colour sum, logic op, polygon stipple, clip planes and texture
// coordinate generation off, filled polygons; texture unit 0 with only 2D texturing on, the
// texture bound with the given filter (set on the texture object, which is the caller's) and
// its colour replacing the fragment's. Given a program (FlatTextureProgram), it draws with that
// program instead of fixed-function texturing, the same texels. Its end puts every one of these
// back as it was, the matrix mode, the texture binding, the program in use and the client arrays
// included; what is drawn meanwhile may change the client vertex arrays and the current texture
// coordinate freely.
#pragma once

#include <GL/gl.h>

class FlatTextureScope {
  public:
    FlatTextureScope(GLuint texture, GLint filter, int x, int y, int width, int height,
                     GLuint program = 0);
    ~FlatTextureScope();
    FlatTextureScope(const FlatTextureScope&) = delete;
    FlatTextureScope& operator=(const FlatTextureScope&) = delete;

  private:
    GLuint program_ = 0;
    GLint previousProgram_ = 0;
};

// The program of a flat texture where GLSL 1.30 is there: the texture's colour at the texture
// coordinates interpolated linearly across the window. Fixed-function texturing looks each
// pixel's texel up projectively (its coordinates divided by their q), which the software
// renderer pays for at every pixel (a 1920 x 1080 picture 4.4 -> 3.3 ms); a flat drawing's q is
// 1, so the texels are the same. Made on first use, in the context current then, which later
// calls need current; 0, for fixed-function texturing, where it cannot be made. release() frees
// it (it also goes with its context).
class FlatTextureProgram {
  public:
    FlatTextureProgram() = default;
    FlatTextureProgram(const FlatTextureProgram&) = delete;
    FlatTextureProgram& operator=(const FlatTextureProgram&) = delete;

    GLuint get();
    void release();

  private:
    GLuint program_ = 0;
    bool failed_ = false;
};

// The rectangle (0, 0)-(width, height) with the texture's (0, 0)-(s, t) on it.
void drawTextureRect(float width, float height, float s, float t);

// Whether the current context has a feature: OpenGL of at least the given major version, or the
// named extension.
bool glHasFeature(int sinceMajorVersion, const char* extension);
