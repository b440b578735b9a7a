// The framebuffer-object entry points are declared only on request.
#define GL_GLEXT_PROTOTYPES
#include "OverlayCache.h"

#include <GL/freeglut.h>
#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/glu.h>

#include <cstdlib>
#include <cstring>

namespace {

// glutGet(GLUT_INIT_STATE) is nonzero only after glutInit, so the teapot list is never compiled
// before it.
bool glutReady() {
    return glutGet(GLUT_INIT_STATE) != 0;
}

// Core from GL 3.0; the ARB extension has the same entry points.
bool framebufferObjectsPresent() {
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    // atoi reads the leading major number of the version string: "4.6.0 ..." gives 4. A null
    // string falls through to the extension check.
    if (version != nullptr && std::atoi(version) >= 3) {
        return true;
    }
    const char* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    // A plain substring match against the extension list.
    return extensions != nullptr && std::strstr(extensions, "GL_ARB_framebuffer_object");
}

// Both framebuffer bindings, put back on destruction.
class FramebufferBindings {
  public:
    // Both bindings are saved because binding GL_FRAMEBUFFER sets both. The destructor restores
    // them on every return from renderTextPicture, the incomplete-framebuffer one included.
    FramebufferBindings() {
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw_);
        glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read_);
    }
    ~FramebufferBindings() {
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(draw_));
        glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read_));
    }
    FramebufferBindings(const FramebufferBindings&) = delete;
    FramebufferBindings& operator=(const FramebufferBindings&) = delete;

  private:
    GLint draw_ = 0, read_ = 0;
};

}  // namespace

// Compiled lazily at the first call after glutInit. It stays 0 before then, and the caller draws
// the teapot directly.
unsigned int OverlayCache::teapot() {
    if (teapot_ == 0 && glutReady()) {
        teapot_ = glGenLists(1);
        glNewList(teapot_, GL_COMPILE);
        glutSolidTeapot(kTeapotSize);
        glEndList();
    }
    return teapot_;
}

bool OverlayCache::drawTextPicture(const char* first, const char* second, int width, int height,
                                   RenderLines render) {
    // framebufferObjects_ has three states: negative means not yet probed (the probe needs a
    // current context), 1 means present, and 0 turns the cache off for good. It is also set to 0
    // when a framebuffer proves incomplete.
    if (framebufferObjects_ < 0) {
        framebufferObjects_ = framebufferObjectsPresent() ? 1 : 0;
    }
    if (framebufferObjects_ == 0 || width <= 0 || height <= 0) {
        return false;
    }
    // It renders again only when the size or either line changes. A rate going from 59 to 60 FPS
    // changes the second line and re-renders, while the same figures on the next frame reuse the
    // texture.
    const bool same = texture_ != 0 && width == textWidth_ && height == textHeight_ &&
                      textFirst_ == first && textSecond_ == second;
    // Returning false makes the caller draw the bitmaps directly.
    if (!same && !renderTextPicture(first, second, width, height, render)) {
        return false;
    }

    glPushAttrib(GL_ENABLE_BIT | GL_TEXTURE_BIT | GL_COLOR_BUFFER_BIT | GL_CURRENT_BIT |
                 GL_TRANSFORM_BIT);
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    glDisable(GL_LIGHTING);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    glDisable(GL_FOG);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_COLOR_LOGIC_OP);
    // Only the texels render drew, in their own colours.
    glEnable(GL_ALPHA_TEST);
    // The texture was cleared to alpha 0 and glColor3f draws with alpha 1, so this test keeps the
    // glyph and outline texels and lets the video show elsewhere, without blending.
    glAlphaFunc(GL_GREATER, 0.5f);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, texture_);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    // Viewport pixels, y up: texel (i, j) covers exactly pixel (i, top - height + j).
    gluOrtho2D(0.0, viewport[2], 0.0, viewport[3]);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    // The quad covers width x height pixels from the viewport's top-left corner, with the
    // texture's top row (t = 1) at the top. This matches the downward-growing projection the
    // picture was rendered with.
    const GLfloat top = static_cast<GLfloat>(viewport[3]);
    const GLfloat bottom = top - static_cast<GLfloat>(height);
    glBegin(GL_QUADS);
    glTexCoord2f(0.0f, 0.0f);
    glVertex2f(0.0f, bottom);
    glTexCoord2f(1.0f, 0.0f);
    glVertex2f(static_cast<GLfloat>(width), bottom);
    glTexCoord2f(1.0f, 1.0f);
    glVertex2f(static_cast<GLfloat>(width), top);
    glTexCoord2f(0.0f, 1.0f);
    glVertex2f(0.0f, top);
    glEnd();
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glPopAttrib();  // also the matrix mode
    return true;
}

bool OverlayCache::renderTextPicture(const char* first, const char* second, int width, int height,
                                     RenderLines render) {
    // Declared before the attribute push, so the bindings are restored after glPopAttrib, as the
    // scope ends.
    const FramebufferBindings bindings;
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    // The texture and the framebuffer are created together. Zeroing the size forces the storage to
    // be allocated below.
    if (texture_ == 0) {
        glGenTextures(1, &texture_);
        glGenFramebuffers(1, &framebuffer_);
        textWidth_ = textHeight_ = 0;
    }
    glBindTexture(GL_TEXTURE_2D, texture_);
    // Storage is reallocated only when the size changes. Nearest filtering keeps each texel on
    // exactly one pixel.
    if (width != textWidth_ || height != textHeight_) {
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        textWidth_ = width;
        textHeight_ = height;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture_, 0);
    // The cache is switched off for good. The texture and framebuffer remain until release.
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        glPopAttrib();
        framebufferObjects_ = 0;
        return false;
    }
    // The window's viewport comes back with the GL_ALL_ATTRIB_BITS pop.
    glViewport(0, 0, width, height);
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    // This is the same top-left origin, y growing downward, as the direct path uses, so render
    // draws the same pixels.
    gluOrtho2D(0.0, width, height, 0.0);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    render(first, second);
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glPopAttrib();
    // The text is recorded only after a successful render, so the next call compares against the
    // last picture actually drawn.
    textFirst_ = first;
    textSecond_ = second;
    return true;
}

// Zeroed names make the next use create the objects again. framebufferObjects_ keeps its probed
// value.
void OverlayCache::release() {
    if (teapot_ != 0) {
        glDeleteLists(teapot_, 1);
        teapot_ = 0;
    }
    if (texture_ != 0) {
        // The framebuffer is freed under the texture's check, since the two are created together.
        glDeleteFramebuffers(1, &framebuffer_);
        glDeleteTextures(1, &texture_);
        framebuffer_ = texture_ = 0;
        textWidth_ = textHeight_ = 0;
        textFirst_.clear();
        textSecond_.clear();
    }
}
