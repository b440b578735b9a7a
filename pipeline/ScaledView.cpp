// The framebuffer-object entry points are declared only on request.
#define GL_GLEXT_PROTOTYPES
#include "ScaledView.h"

#include <GL/glext.h>

#include "FlatTexture.h"

#include <algorithm>
#include <cmath>

// Scales by the smaller of the two ratios so both sides fit. For example, a 640 x 480 picture in a
// 1920 x 1080 view gives min(3, 2.25) = 2.25, hence 1440 x 1080 at x = 240, y = 0.
PictureRect fitPicture(int pictureWidth, int pictureHeight, int viewWidth, int viewHeight) {
    PictureRect rect;
    if (pictureWidth <= 0 || pictureHeight <= 0 || viewWidth <= 0 || viewHeight <= 0)
        return rect;
    const double scale = std::min(static_cast<double>(viewWidth) / pictureWidth,
                                  static_cast<double>(viewHeight) / pictureHeight);
    // The clamp keeps a side between 1 and the view's size. For example, a 1000 x 1 picture in a
    // 10 x 10 view rounds its height to 0, which becomes 1.
    rect.width = std::clamp(static_cast<int>(std::lround(pictureWidth * scale)), 1, viewWidth);
    rect.height = std::clamp(static_cast<int>(std::lround(pictureHeight * scale)), 1, viewHeight);
    rect.x = (viewWidth - rect.width) / 2;
    rect.y = (viewHeight - rect.height) / 2;
    return rect;
}

void clearToBlack() {
    // Saving these bits keeps the caller's scissor, colour mask and clear colour while the whole
    // buffer is cleared.
    glPushAttrib(GL_COLOR_BUFFER_BIT | GL_SCISSOR_BIT);
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glPopAttrib();
}

bool ScaledView::makeFramebuffer(int width, int height) {
    // Any earlier framebuffer, texture, renderbuffer and program are dropped first, so a size
    // change never leaks the old objects.
    release();
    glGenFramebuffers(1, &framebuffer_);
    // The colour is a texture, so that the view can show it as a textured quad as well as copy
    // it (ShowBy).
    glGenTextures(1, &colour_);
    // The texture binding is pushed so that the caller's binding survives the set-up.
    glPushAttrib(GL_TEXTURE_BIT);
    glBindTexture(GL_TEXTURE_2D, colour_);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glPopAttrib();
    glGenRenderbuffers(1, &depth_);
    glBindRenderbuffer(GL_RENDERBUFFER, depth_);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, width, height);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour_, 0);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth_);
    const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // An incomplete framebuffer frees everything. beginPicture then marks the context unavailable.
    if (!complete) {
        release();
        return false;
    }
    framebufferWidth_ = width;
    framebufferHeight_ = height;
    return true;
}

bool ScaledView::beginPicture(int width, int height) {
    offscreen_ = false;
    width_ = width;
    height_ = height;
    // A new framebuffer is made only when none exists or the size changed. Once unavailable_ is
    // set, nothing here clears it, so later calls draw straight to the view without trying again.
    if (!unavailable_ &&
        (framebuffer_ == 0 || width != framebufferWidth_ || height != framebufferHeight_)) {
        unavailable_ =
            !glHasFeature(3, "GL_ARB_framebuffer_object") || !makeFramebuffer(width, height);
    }
    if (!unavailable_) {
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
        offscreen_ = true;
    }
    pictureOffscreen_ = offscreen_;
    glViewport(0, 0, width, height);
    return offscreen_;
}

void ScaledView::showPicture(int viewWidth, int viewHeight) {
    // Without offscreen drawing, the picture already lies at the view's lower-left corner at its
    // own size.
    if (!offscreen_) {
        shown_ = PictureRect{0, 0, width_, height_};
        return;
    }
    shown_ = fitPicture(width_, height_, viewWidth, viewHeight);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    // Bars are cleared only when the rectangle leaves part of the view uncovered.
    if (shown_.width != viewWidth || shown_.height != viewHeight)
        clearToBlack();
    const bool oneToOne = shown_.width == width_ && shown_.height == height_;
    // With Cheaper, the copy is used at 1:1 and the textured quad when scaled.
    const bool byTexture =
        showBy_ == ShowBy::TexturedQuad || (showBy_ == ShowBy::Cheaper && !oneToOne);
    if (byTexture) {
        // Nearest at 1:1 keeps every pixel; the quad's texel centres fall on pixel centres.
        const FlatTextureScope scope(colour_, oneToOne ? GL_NEAREST : GL_LINEAR, shown_.x, shown_.y,
                                     shown_.width, shown_.height, program_.get());
        drawTextureRect(static_cast<float>(shown_.width), static_cast<float>(shown_.height), 1.0f,
                        1.0f);
    } else {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer_);
        glBlitFramebuffer(0, 0, width_, height_, shown_.x, shown_.y, shown_.x + shown_.width,
                          shown_.y + shown_.height, GL_COLOR_BUFFER_BIT,
                          oneToOne ? GL_NEAREST : GL_LINEAR);
    }
    // Binding 0 to GL_FRAMEBUFFER resets both the read and the draw binding.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    offscreen_ = false;
}

bool ScaledView::readPicture(unsigned char* bgr) const {
    if (width_ <= 0 || height_ <= 0)
        return false;
    GLint readFramebuffer = 0;
    // The caller's read binding is saved and restored, so only an offscreen picture changes it,
    // and only for the read.
    if (pictureOffscreen_) {
        if (framebuffer_ == 0)
            return false;
        glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readFramebuffer);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer_);
    }
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    // An alignment of 1 packs rows without padding. For example, a width of 641 gives rows of 1923
    // bytes, so bgr must hold width x height x 3 bytes.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glPixelStorei(GL_PACK_SKIP_ROWS, 0);
    glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
    glReadPixels(0, 0, width_, height_, GL_BGR, GL_UNSIGNED_BYTE, bgr);
    glPopClientAttrib();
    if (pictureOffscreen_)
        glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(readFramebuffer));
    return true;
}

void ScaledView::release() {
    if (framebuffer_ != 0)
        glDeleteFramebuffers(1, &framebuffer_);
    if (colour_ != 0)
        glDeleteTextures(1, &colour_);
    if (depth_ != 0)
        glDeleteRenderbuffers(1, &depth_);
    // Names are zeroed so that a second release, or the check in beginPicture, sees no
    // framebuffer.
    framebuffer_ = colour_ = depth_ = 0;
    program_.release();
    framebufferWidth_ = framebufferHeight_ = 0;
    // Clearing this makes readPicture read from the caller's read buffer instead of the deleted
    // framebuffer. unavailable_ and the picture size are left as they were.
    pictureOffscreen_ = false;
}
