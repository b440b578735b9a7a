/*
 * Draws the recording mark in immediate-mode GL as a filled triangle fan, in view pixel
 * coordinates set up by an orthographic projection. Every state change is wrapped in attribute and
 * matrix push and pop, so the caller's state is left as it was found.
 */
#include "RecordingMark.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kSegments = 32;

}  // namespace

int recordingMarkRadius(const PictureRect& picture) {
    // Example: a 640x360 picture gives 360 / 40 = 9; a shorter side of 160 or less gives 4, and
    // 480 or more gives 12.
    return std::clamp(std::min(picture.width, picture.height) / 40, 4, 12);
}

void drawRecordingMark(int viewWidth, int viewHeight, const PictureRect& picture) {
    if (picture.width <= 0 || picture.height <= 0)
        return;
    const int radius = recordingMarkRadius(picture);
    // The centre sits two radii in from the picture's right and top edges, because y grows upwards
    // from the view's lower-left corner.
    const double cx = picture.x + picture.width - 2.0 * radius;
    const double cy = picture.y + picture.height - 2.0 * radius;

    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    glViewport(0, 0, viewWidth, viewHeight);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0.0, viewWidth, 0.0, viewHeight, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glColor3ub(kRecordingMarkRed, kRecordingMarkGreen, kRecordingMarkBlue);
    glBegin(GL_TRIANGLE_FAN);
    glVertex2d(cx, cy);
    // i runs up to kSegments inclusive, so the last rim vertex repeats the first and the fan
    // closes.
    for (int i = 0; i <= kSegments; ++i) {
        const double angle = 2.0 * M_PI * i / kSegments;
        glVertex2d(cx + radius * std::cos(angle), cy + radius * std::sin(angle));
    }
    glEnd();
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopAttrib();
}
