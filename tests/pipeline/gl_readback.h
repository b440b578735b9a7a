// Reading the picture back from the GL framebuffer bound for reading, for tests that check what
// was drawn.
#pragma once

#include <GL/gl.h>

#include <opencv2/core.hpp>

namespace gltest {

// The lower-left width x height pixels as a bottom-up BGR image: row r is window row r from the
// bottom. Leaves the pixel-store state as it was.
inline cv::Mat readBgr(int width, int height) {
    cv::Mat view(height, width, CV_8UC3);
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glPixelStorei(GL_PACK_SKIP_ROWS, 0);
    glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
    glReadPixels(0, 0, width, height, GL_BGR, GL_UNSIGNED_BYTE, view.data);
    glPopClientAttrib();
    return view;
}

}  // namespace gltest
