// An offscreen OpenGL context for tests and headless tools.
//
// Uses a GLX pbuffer on the X display named by $DISPLAY (Xvfb in CI), with 8 bits a colour
// channel (as a window of the screen's depth has them; no alpha on a 24-bit screen), a 24-bit
// depth buffer and an 8-bit stencil. The default framebuffer of the pbuffer
// is what glReadPixels reads. Construction makes the context current.
#pragma once

#include <memory>
#include <string>

namespace arv::test {

class OffscreenGl {
public:
    OffscreenGl(int width, int height);
    ~OffscreenGl();
    OffscreenGl(const OffscreenGl&) = delete;
    OffscreenGl& operator=(const OffscreenGl&) = delete;

    // False when no display or no suitable visual exists; the reason is in error().
    bool ok() const { return ok_; }
    const std::string& error() const { return error_; }
    int width() const { return width_; }
    int height() const { return height_; }
    void makeCurrent();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    bool ok_ = false;
    std::string error_;
    int width_;
    int height_;
};

// glutInit once per process with a dummy argv; GLUT's bitmap fonts and teapot need it.
void initGlutOnce();

}  // namespace arv::test
