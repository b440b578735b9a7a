// OpenGL matrices from the calibrated camera (see CoplanarCalibration.h for R, T and f).
//
// Storage: 16 doubles in OpenGL column-major order, element 4*c + r is row r, column c, ready
// for glLoadMatrixd.
//
// Model-view: the solver's world-to-camera transform with the camera z axis reversed (OpenGL
// looks along -z) and the world z axis reversed, so a scene point (X, Y, Z) stands for the
// solver's world point (X, Y, -Z) and the board lies in the scene plane Z = 0:
//     |  r1   r2  -r3   Tx |
//     |  r4   r5  -r6   Ty |
//     | -r7  -r8   r9  -Tz |
//     |  0    0    0    1  |
// The upper-left block stays a proper rotation.
//
// Projection: the glFrustum matrix for left = -a, right = a, bottom = -b, top = b with
// a = width * near / 2 / f and b = height * near / 2 / f; its diagonal reduces to 2f/width and
// 2f/height, the depth terms are -(far + near)/(far - near) and -2 far near/(far - near), and
// row 3 is (0, 0, -1, 0). On a width x height viewport a camera-frame point reaches window
// coordinates (f*xc/zc + width/2, f*yc/zc + height/2), window y counted upward from the bottom
// edge: exactly the corner's pixel position again in a bottom-up frame of even size.
#pragma once

#include "CoplanarCalibration.h"

// Near and far clipping planes of the viewer, in world units.
constexpr double kNearPlane = 10.0;
constexpr double kFarPlane = 1000.0;

void buildModelViewMatrix(const Translation& t, const Rotation& r, double* modelView);

// f in pixels (positive), planes in world units, width and height in pixels.
void buildProjectionMatrix(double f, double nearPlane, double farPlane, int width, int height,
                           double* projection);
