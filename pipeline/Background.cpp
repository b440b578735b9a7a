/*
 * Draws a BGR frame as the window's background with glDrawPixels, with every GL state change made
 * inside matching pushes and pops.
 */
#include "Background.h"

#include <GL/gl.h>

bool drawVideoBackground(const cv::Mat& frame) {
    if (frame.empty() || frame.type() != CV_8UC3 || frame.dims != 2)
        return false;
    // A 640-pixel-wide frame with a 1920-byte step gives a row length of 640. A step of 1922 bytes
    // is not a whole number of pixels, and GL_UNPACK_ROW_LENGTH counts pixels, so such a frame is
    // refused.
    const size_t pixelBytes = frame.elemSize();
    if (frame.step[0] % pixelBytes != 0)
        return false;
    const GLint rowLength = static_cast<GLint>(frame.step[0] / pixelBytes);

    // Everything changed below sits inside these two pushes, which are popped at the end in
    // reverse order.
    glPushAttrib(GL_ENABLE_BIT | GL_CURRENT_BIT | GL_PIXEL_MODE_BIT | GL_TRANSFORM_BIT);
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);

    glDisable(GL_DEPTH_TEST);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_FOG);
    glDisable(GL_TEXTURE_1D);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_COLOR_LOGIC_OP);
    glPixelZoom(1.0f, 1.0f);

    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, rowLength);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    glPixelStorei(GL_UNPACK_SWAP_BYTES, GL_FALSE);
    glPixelStorei(GL_UNPACK_LSB_FIRST, GL_FALSE);

    // Window position (0, 0) with GL 1.1 calls only: the lower-left corner of the viewport in
    // identity matrices, then a null bitmap moves it by the viewport's offset.
    GLint viewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, viewport);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glRasterPos2f(-1.0f, -1.0f);
    glBitmap(0, 0, 0.0f, 0.0f, static_cast<GLfloat>(-viewport[0]),
             static_cast<GLfloat>(-viewport[1]), nullptr);

    // The size comes from cols and rows, so GL reads no more than the frame's own buffer holds.
    glDrawPixels(frame.cols, frame.rows, GL_BGR, GL_UNSIGNED_BYTE, frame.data);

    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();

    glPopClientAttrib();
    glPopAttrib();
    return true;
}
