// What the overlay builds once and reuses each frame: GLUT's solid teapot compiled into a
// display list, and the two text lines rendered into a texture (through a framebuffer object)
// whenever their words change, shown as one textured quad instead of hundreds of glBitmap
// calls. Under a software renderer each colour of bitmaps costs a draw of its own; the quad
// is one draw of a texture that stays put.
//
// Contract
// - Makes no GL call until first used. Its GL objects are made in the context current then;
//   the object must afterwards be used with that context only (or one sharing its objects),
//   as the viewer's pipeline is with its canvas's.
// - teapot(): calling the list gives the same pixels as glutSolidTeapot(kTeapotSize) with the
//   same state. Before glutInit it is 0 and nothing is compiled (freeglut would end the
//   process).
// - drawTextPicture(): renders the lines with render (into a cleared transparent picture of
//   the given size, its viewport and an orthographic projection with (0, 0) at the top left
//   and y growing downward already set) only when the lines or the size differ from the last
//   ones, and draws the picture with its top-left corner at the current viewport's, one texel
//   per pixel, where render drew (alpha above one half), in the colours it drew. The same
//   pixels as render drawing into the viewport directly, for a viewport at least the
//   picture's size. False, drawing nothing, where framebuffer objects are missing (GL below
//   3.0 without GL_ARB_framebuffer_object) or incomplete: then the caller draws directly.
// - GL state: everything either call changes comes back (attribute groups, matrices, the
//   texture and framebuffer bindings, the viewport), also when drawing into a framebuffer
//   object of the caller's.
// - The destructor makes no GL call (the context may be gone by then); release() deletes
//   the GL objects while their context is current.
#pragma once

#include <string>

class OverlayCache {
  public:
    static constexpr double kTeapotSize = 5.0;

    OverlayCache() = default;
    OverlayCache(const OverlayCache&) = delete;
    OverlayCache& operator=(const OverlayCache&) = delete;

    // The list that draws glutSolidTeapot(kTeapotSize); 0 before glutInit.
    unsigned int teapot();

    using RenderLines = void (*)(const char* first, const char* second);
    bool drawTextPicture(const char* first, const char* second, int width, int height,
                         RenderLines render);

    void release();

  private:
    bool renderTextPicture(const char* first, const char* second, int width, int height,
                           RenderLines render);

    unsigned int teapot_ = 0;
    int framebufferObjects_ = -1;  // -1 not asked yet, 0 missing, 1 present
    unsigned int framebuffer_ = 0;
    unsigned int texture_ = 0;
    int textWidth_ = 0, textHeight_ = 0;
    std::string textFirst_, textSecond_;  // the lines rendered last
};
