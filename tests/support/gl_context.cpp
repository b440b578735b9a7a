#include "gl_context.h"

#include <GL/freeglut.h>
#include <GL/glx.h>
#include <X11/Xlib.h>

#include <chrono>
#include <thread>

namespace arv::test {

struct OffscreenGl::Impl {
    Display* display = nullptr;
    GLXPbuffer pbuffer = 0;
    GLXContext context = nullptr;
};

OffscreenGl::OffscreenGl(int width, int height)
    : impl_(std::make_unique<Impl>()), width_(width), height_(height) {
    // Several test programs start at once under one virtual server, which now and then refuses
    // a connection for a moment; a few short retries ride over it.
    for (int attempt = 0; attempt < 20 && !impl_->display; ++attempt) {
        impl_->display = XOpenDisplay(nullptr);
        if (!impl_->display) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!impl_->display) {
        error_ = "no X display (run under xvfb-run)";
        return;
    }
    const int configAttribs[] = {GLX_DRAWABLE_TYPE, GLX_PBUFFER_BIT,
                                 GLX_RENDER_TYPE,   GLX_RGBA_BIT,
                                 GLX_RED_SIZE,      8,
                                 GLX_GREEN_SIZE,    8,
                                 GLX_BLUE_SIZE,     8,
                                 GLX_ALPHA_SIZE,    0,
                                 GLX_DEPTH_SIZE,    24,
                                 GLX_STENCIL_SIZE,  8,
                                 None};
    int count = 0;
    GLXFBConfig* configs = glXChooseFBConfig(impl_->display, DefaultScreen(impl_->display),
                                             configAttribs, &count);
    if (!configs || count == 0) {
        error_ = "no GLX framebuffer configuration with RGBA8 and depth";
        if (configs) XFree(configs);
        return;
    }
    // The list starts with deeper colour (Mesa's software renderer offers 10 bits a channel
    // first, which it converts every pixel to and from): the first with 8 bits a channel and an
    // X visual of the screen's depth is what a window gets, and the renderer's own layout.
    GLXFBConfig config = configs[0];
    const int screenDepth = DefaultDepth(impl_->display, DefaultScreen(impl_->display));
    for (int i = 0; i < count; ++i) {
        int red = 0, green = 0, blue = 0;
        glXGetFBConfigAttrib(impl_->display, configs[i], GLX_RED_SIZE, &red);
        glXGetFBConfigAttrib(impl_->display, configs[i], GLX_GREEN_SIZE, &green);
        glXGetFBConfigAttrib(impl_->display, configs[i], GLX_BLUE_SIZE, &blue);
        XVisualInfo* visual = glXGetVisualFromFBConfig(impl_->display, configs[i]);
        const bool screenVisual = visual && visual->depth == screenDepth;
        if (visual) XFree(visual);
        if (red == 8 && green == 8 && blue == 8 && screenVisual) {
            config = configs[i];
            break;
        }
    }
    const int pbufferAttribs[] = {GLX_PBUFFER_WIDTH, width, GLX_PBUFFER_HEIGHT, height, None};
    impl_->pbuffer = glXCreatePbuffer(impl_->display, config, pbufferAttribs);
    impl_->context = glXCreateNewContext(impl_->display, config, GLX_RGBA_TYPE, nullptr, True);
    XFree(configs);
    if (!impl_->pbuffer || !impl_->context) {
        error_ = "could not create a GLX pbuffer or context";
        return;
    }
    ok_ = glXMakeContextCurrent(impl_->display, impl_->pbuffer, impl_->pbuffer, impl_->context);
    if (!ok_) {
        error_ = "could not make the GLX context current";
        return;
    }
    glViewport(0, 0, width, height);
}

OffscreenGl::~OffscreenGl() {
    if (!impl_->display) return;
    glXMakeContextCurrent(impl_->display, None, None, nullptr);
    if (impl_->context) glXDestroyContext(impl_->display, impl_->context);
    if (impl_->pbuffer) glXDestroyPbuffer(impl_->display, impl_->pbuffer);
    XCloseDisplay(impl_->display);
}

void OffscreenGl::makeCurrent() {
    if (ok_) glXMakeContextCurrent(impl_->display, impl_->pbuffer, impl_->pbuffer, impl_->context);
}

void initGlutOnce() {
    static bool done = false;
    if (done) return;
    int argc = 1;
    char name[] = "arviewer-test";
    char* argv[] = {name, nullptr};
    glutInit(&argc, argv);
    done = true;
}

}  // namespace arv::test
