// The video background as a texture: the frame is uploaded once per new frame into a texture
// that is kept from frame to frame (made anew only for another picture size) and drawn as one
// quad, or, through a lens, as the grid of the lens's ideal camera (LensGrid.h). A repaint of the
// same frame draws from the texture without uploading anything.
//
// Contract
// - upload: the frame as drawVideoBackground takes it (Background.h): 8-bit BGR, bottom-up, any
//   stride that is a whole number of pixels; its own width and height. False, keeping the
//   picture held so far, for a frame of another kind or one larger than GL's textures may be.
//   The texture is a texel per pixel, the frame's row 0 the texture's bottom row; without
//   textures of any size (GL 2.0 or GL_ARB_texture_non_power_of_two) it is the next power of
//   two a side, the picture in its lower-left corner.
// - draw: the picture held, exactly as drawVideoBackground places the frame: row 0 at the
//   window's bottom edge, the first column at its left edge, one texel per window pixel, the
//   very same pixel values (nearest texel, replaced colour), clipped where the window ends.
// - drawThroughLens: the picture held as the lens's ideal camera takes it, at the same place and
//   size, filtered linearly: Undistortion's picture to within a fraction of a pixel. The grid is
//   built again only for another lens or picture size.
// - Both draw colour only: depth and stencil tests, blending, alpha test, fog, lighting and face
//   culling are off for the draw. Every GL state they change is pushed and popped (attributes,
//   the viewport, the texture binding and environment, client arrays, all three matrices); the
//   matrix mode comes back as it was. False, drawing nothing, when no picture is held.
// - GL objects belong to the context current at the first upload, which every later call needs
//   current; release() frees them (the texture also goes with its context). A texture its
//   context no longer knows counts as no picture, and the next upload makes a new one.
#pragma once

#include <GL/gl.h>

#include <opencv2/core/mat.hpp>

#include "FlatTexture.h"
#include "LensGrid.h"
#include "LensModel.h"

class BackgroundTexture {
  public:
    BackgroundTexture() = default;
    BackgroundTexture(const BackgroundTexture&) = delete;
    BackgroundTexture& operator=(const BackgroundTexture&) = delete;

    bool upload(const cv::Mat& frame);
    bool draw() const;
    bool drawThroughLens(const LensModel& lens);

    // Whether a picture is held (in the texture of the current context), and its size.
    bool holdsPicture() const;
    int width() const { return width_; }
    int height() const { return height_; }
    void release();

  private:
    bool makeTexture(int width, int height);

    GLuint texture_ = 0;
    mutable FlatTextureProgram program_;  // made at the first draw
    cv::Mat bgra_;                        // the frame with a fourth byte a pixel, as it is uploaded
    int width_ = 0;                       // the picture held
    int height_ = 0;
    int textureWidth_ = 0;  // the texture's own size (larger without textures of any size)
    int textureHeight_ = 0;
    LensGrid grid_;
    LensModel gridLens_;
    int gridWidth_ = 0;  // the picture size the grid is for
    int gridHeight_ = 0;
};
