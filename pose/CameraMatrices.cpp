/*
 * Fills the two column-major OpenGL arrays described in the header: the model-view from the
 * solver's rotation and translation, and the projection from the focal length and the viewport.
 */
#include "CameraMatrices.h"

void buildModelViewMatrix(const Translation& t, const Rotation& r, double* modelView) {
    // Column 0
    modelView[0] = r.r1;
    modelView[1] = r.r4;
    modelView[2] = -r.r7;
    modelView[3] = 0.0;
    // Column 1
    modelView[4] = r.r2;
    modelView[5] = r.r5;
    modelView[6] = -r.r8;
    modelView[7] = 0.0;
    // Column 2: the world z axis is reversed, and so is the camera's.
    modelView[8] = -r.r3;
    modelView[9] = -r.r6;
    modelView[10] = r.r9;
    modelView[11] = 0.0;
    // Column 3
    modelView[12] = t.tx;
    modelView[13] = t.ty;
    modelView[14] = -t.tz;
    modelView[15] = 1.0;
}

void buildProjectionMatrix(double f, double nearPlane, double farPlane, int width, int height,
                           double* projection) {
    // Half-extents of the near plane: with width 640, near 10 and f 800, a = 4 and projection[0] =
    // 20 / 8 = 2.5 = 2f/width.
    const double a = static_cast<double>(width) * nearPlane / 2.0 / f;
    const double b = static_cast<double>(height) * nearPlane / 2.0 / f;
    const double left = -a, right = a, bottom = -b, top = b;

    // Only seven entries are set below; the rest of the glFrustum matrix is zero.
    for (int i = 0; i < 16; ++i) {
        projection[i] = 0.0;
    }
    projection[0] = 2.0 * nearPlane / (right - left);
    projection[5] = 2.0 * nearPlane / (top - bottom);
    projection[8] = (right + left) / (right - left);
    projection[9] = (top + bottom) / (top - bottom);
    projection[10] = -(farPlane + nearPlane) / (farPlane - nearPlane);
    projection[11] = -1.0;
    projection[14] = -2.0 * farPlane * nearPlane / (farPlane - nearPlane);
}
