// The video background: the current frame drawn with glDrawPixels as the picture behind
// everything else in the view. The pipeline draws it from a texture (BackgroundTexture.h), to
// the same pixels; this stays for GL that cannot hold the frame in a texture, and as the
// measure of those pixels.
//
// Contract
// - frame: 8-bit BGR (CV_8UC3), stored bottom-up (row 0 is the bottom row of the picture),
//   as Capture::currentFrame() delivers it. Its width and height are taken from the image
//   itself (cols, rows), never from a capture's reported properties, which may disagree with
//   the decoded frame and would make glDrawPixels read past the pixel buffer.
// - Placement: stored row 0 at the bottom edge of the window, the first column at its left
//   edge (window position (0, 0)), one frame pixel per window pixel (no zoom). A frame
//   larger than the view is clipped at the top and right.
// - Rows are read with the frame's own stride (unpack alignment 1 and a row length taken from
//   the step), so any width draws correctly.
// - Colour only: depth and stencil tests, blending, alpha test, fog and texturing are off
//   for the draw, so the depth buffer is not written.
// - GL state: every change is pushed and popped (attributes, client pixel-store state and
//   both matrices); the raster position and the matrix mode come back as they were.
//
// Returns false, drawing nothing, for an empty frame, a frame of another type, or a stride
// that is not a whole number of pixels.
#pragma once

#include <opencv2/core/mat.hpp>

bool drawVideoBackground(const cv::Mat& frame);
