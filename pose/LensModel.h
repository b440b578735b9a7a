// A camera's lens: focal lengths, principal point and distortion, in the form OpenCV keeps a
// calibrated camera (Brown-Conrady: three radial and two tangential terms), in the viewer's
// bottom-up pixel coordinates.
//
// A point with normalised undistorted coordinates (x, y) = (Xc / Zc, Yc / Zc), r^2 = x^2 + y^2,
// shows at
//     x' = x (1 + k1 r^2 + k2 r^4 + k3 r^6) + 2 p1 x y + p2 (r^2 + 2 x^2)
//     y' = y (1 + k1 r^2 + k2 r^4 + k3 r^6) + p1 (r^2 + 2 y^2) + 2 p2 x y
//     u = cx + fx x',   v = cy + fy y'
// with (u, v) in pixels of the picture, v counted upward from the bottom row (the viewer's
// frames are bottom-up). Image files and OpenCV count rows downward: a principal point (cx, r)
// there is (cx, height - 1 - r) here, and y and p1 change sign (lensFromTopDown).
//
// The ideal camera of a model for a width x height picture is a pinhole with its principal point
// at (width div 2, height div 2), the camera the viewer's placement and GL projection assume,
// and the focal length idealFocalLength: the shortest for which every pixel of the ideal
// camera's picture sees a point inside the picture taken through the lens (every pixel valid,
// as the library's optimal new camera matrix with alpha 0 chooses it, here with the principal
// point kept at the centre). A lens whose principal point is off the centre, or whose
// distortion pulls the picture's edges in, thus gets a picture without black bands. A point of
// the picture maps to the ideal camera by undistortion, and an undistorted picture is drawn for
// it.
#pragma once

struct LensModel {
    double fx = 0.0, fy = 0.0;
    double cx = 0.0, cy = 0.0;
    double k1 = 0.0, k2 = 0.0, k3 = 0.0;
    double p1 = 0.0, p2 = 0.0;
};

// True when the focal lengths are positive and every value finite.
bool validLens(const LensModel& lens);

// The distorted normalised point of (x, y).
void distortNormalized(const LensModel& lens, double x, double y, double* xd, double* yd);

// The picture point (u, v) of the normalised undistorted point (x, y).
void projectNormalized(const LensModel& lens, double x, double y, double* u, double* v);

// The normalised undistorted point of the picture point (u, v), by fixed-point iteration to
// kUndistortTolerance. False when it does not converge (far outside the picture of a strong
// lens), leaving x and y untouched.
bool undistortPixel(const LensModel& lens, double u, double v, double* x, double* y);

// The focal length of the ideal camera of a width x height picture (see above): every pixel of
// the picture's border, at the centre's distance over that focal length, lands inside the
// picture through the lens (no further from its edge rows and columns than their centres), and
// the lens's radial term stays one-to-one out to the picture's corners. fx for a lens for which
// no focal length up to kMaxIdealZoom times fx gives that. The last answer is kept per thread:
// asking again for the same lens and size costs a comparison.
double idealFocalLength(const LensModel& lens, int width, int height);

// The picture point (u, v) as the ideal camera of a width x height picture sees it.
bool idealPixel(const LensModel& lens, int width, int height, double u, double v, double* iu,
                double* iv);
// Its inverse: the picture point (u, v) of the ideal camera's pixel (iu, iv).
void pictureOfIdealPixel(const LensModel& lens, int width, int height, double iu, double iv,
                         double* u, double* v);

// The same lens with the picture's rows counted the other way (bottom-up <-> top-down).
LensModel flippedRows(const LensModel& lens, int height);
