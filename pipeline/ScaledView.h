// The picture scaled into the view: the pipeline draws one picture at the video's own size,
// into an offscreen framebuffer, and the view shows it as large as fits with its aspect ratio
// kept, centred, with black bars on the remaining sides.
//
// Scaling the finished picture keeps everything in it exact: the frame, the overlay that the
// camera placement lays onto it and the text lines are all drawn at the video's own pixels,
// so a board corner and the overlay drawn at it stay together at every view size. The copy
// into the view filters linearly; at 1:1 it is a plain copy, pixel for pixel. The picture is
// held in a texture, and put into the view by a framebuffer copy (glBlitFramebuffer) or by
// drawing it as one textured quad; both give the same pixels at 1:1, and scaled they differ by
// rounding only. By default each is used where the software renderer takes less time for it:
// the copy at 1:1, the quad when scaled.
//
// Needs framebuffer objects (OpenGL 3.0 or GL_ARB_framebuffer_object). Without them,
// beginPicture returns false and drawing goes straight to the view at the picture's size.
// All calls need the GL context current; release() frees the GL objects.
#pragma once

#include <GL/gl.h>

#include "FlatTexture.h"

// Where a picture goes in a view, in the view's pixels counted from its lower-left corner.
struct PictureRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// The largest rectangle of the picture's aspect ratio that fits the view, centred. An empty
// picture or view gives an empty rectangle.
PictureRect fitPicture(int pictureWidth, int pictureHeight, int viewWidth, int viewHeight);

// Clears the whole framebuffer bound for drawing to black, whatever scissor and colour mask are
// set; leaves them as they were.
void clearToBlack();

class ScaledView {
  public:
    ScaledView() = default;
    ScaledView(const ScaledView&) = delete;
    ScaledView& operator=(const ScaledView&) = delete;

    // Directs drawing to an offscreen picture of the given size (colour and a 24-bit depth
    // buffer) and sets the viewport to it. False when there is no offscreen drawing: then the
    // viewport covers the picture's size at the view's lower-left corner and drawing goes to
    // the view itself.
    bool beginPicture(int width, int height);
    // Puts the picture into the view of the given size (the window's framebuffer): fitPicture's
    // rectangle, the bars cleared black. Leaves the window's framebuffer bound for drawing.
    void showPicture(int viewWidth, int viewHeight);
    // The rectangle the last showPicture filled.
    const PictureRect& shownRect() const { return shown_; }
    // The size of the last beginPicture's picture.
    int pictureWidth() const { return width_; }
    int pictureHeight() const { return height_; }
    // Copies the last picture into bgr: pictureWidth() x pictureHeight() pixels of 3 bytes (blue,
    // green, red), rows packed tightly, the bottom row first. An offscreen picture is read from
    // its framebuffer, which keeps it until the next beginPicture; without offscreen drawing it
    // is read from the lower-left corner of the read buffer the caller has selected. Leaves the
    // framebuffer bindings and the pixel-store state as they were. False when there is no
    // picture yet.
    bool readPicture(unsigned char* bgr) const;
    // Frees the framebuffer; the next beginPicture makes a new one.
    void release();
    // How showPicture puts the picture into the view. Every way leaves every GL state but the
    // framebuffer binding as it was.
    enum class ShowBy { Copy, TexturedQuad, Cheaper };
    void setShowBy(ShowBy way) { showBy_ = way; }
    ShowBy showBy() const { return showBy_; }

  private:
    bool makeFramebuffer(int width, int height);

    GLuint framebuffer_ = 0;
    GLuint colour_ = 0;  // a texture
    GLuint depth_ = 0;
    FlatTextureProgram program_;
    int framebufferWidth_ = 0;
    int framebufferHeight_ = 0;
    int width_ = 0;  // the picture of the last beginPicture
    int height_ = 0;
    bool offscreen_ = false;         // drawing offscreen, until showPicture
    bool pictureOffscreen_ = false;  // the last picture went offscreen
    bool unavailable_ = false;       // the context has no framebuffer objects
    ShowBy showBy_ = ShowBy::Cheaper;
    PictureRect shown_;
};
