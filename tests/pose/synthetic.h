// Seeded synthetic cameras looking at the 8 x 6 board, with the solver's conventions: a proper
// rotation R (world to camera), camera = R * world + T, image (f*xc/zc, f*yc/zc) in pixels
// relative to the image centre.
#pragma once

#include <cmath>
#include <ostream>
#include <random>

#include "CoplanarCalibration.h"
#include "CornerGrid.h"

namespace synth {

// Where the camera stands, relative to the board centre (8.75, 6.25, 0).
struct CameraSetup {
    const char* name;
    double f;         // pixels
    double tiltDeg;   // angle between the viewing direction and the board normal
    double azimDeg;   // direction of the tilt around the board normal
    double rollDeg;   // rotation of the camera around its viewing direction
    double distance;  // from the camera centre to the board centre, world units
    double side;      // +1: camera on the world z > 0 side of the board, -1: on z < 0
};

// Readable test names in failure messages.
inline void PrintTo(const CameraSetup& s, std::ostream* os) {
    *os << s.name;
}

struct Camera {
    double f;
    Rotation r;
    Translation t;
};

struct Board {
    double xw[kDefaultBoard.corners()], yw[kDefaultBoard.corners()], xd[kDefaultBoard.corners()],
        yd[kDefaultBoard.corners()];
};

inline void cross(const double* a, const double* b, double* out) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

inline void normalize(double* v) {
    const double l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    v[0] /= l;
    v[1] /= l;
    v[2] /= l;
}

inline Camera makeCamera(const CameraSetup& s) {
    const double pi = std::acos(-1.0);
    const double tilt = s.tiltDeg * pi / 180, azim = s.azimDeg * pi / 180;
    const double roll = s.rollDeg * pi / 180;
    const double target[3] = {8.75, 6.25, 0.0};
    const double centre[3] = {target[0] + s.distance * std::sin(tilt) * std::cos(azim),
                              target[1] + s.distance * std::sin(tilt) * std::sin(azim),
                              s.side * s.distance * std::cos(tilt)};
    double forward[3] = {target[0] - centre[0], target[1] - centre[1], target[2] - centre[2]};
    normalize(forward);
    // Any hint not parallel to the view direction gives a valid frame; roll then turns it.
    const double hint[3] = {0.0, 1.0, 0.0};
    double x0[3], y0[3];
    cross(hint, forward, x0);
    normalize(x0);
    cross(forward, x0, y0);
    double x[3], y[3];
    for (int k = 0; k < 3; ++k) {
        x[k] = std::cos(roll) * x0[k] + std::sin(roll) * y0[k];
        y[k] = -std::sin(roll) * x0[k] + std::cos(roll) * y0[k];
    }
    Camera c;
    c.f = s.f;
    // Rows x, y, forward with x cross y = forward: a proper rotation.
    c.r = {x[0], x[1], x[2], y[0], y[1], y[2], forward[0], forward[1], forward[2]};
    const double* rows[3] = {x, y, forward};
    double t[3];
    for (int k = 0; k < 3; ++k) {
        t[k] = -(rows[k][0] * centre[0] + rows[k][1] * centre[1] + rows[k][2] * centre[2]);
    }
    c.t = {t[0], t[1], t[2]};
    return c;
}

inline void project(const Camera& c, double xw, double yw, double zw, double* xd, double* yd) {
    const Rotation& r = c.r;
    const double xc = r.r1 * xw + r.r2 * yw + r.r3 * zw + c.t.tx;
    const double yc = r.r4 * xw + r.r5 * yw + r.r6 * zw + c.t.ty;
    const double zc = r.r7 * xw + r.r8 * yw + r.r9 * zw + c.t.tz;
    *xd = c.f * xc / zc;
    *yd = c.f * yc / zc;
}

// The board corners in the tracker's row-by-row order, with Gaussian pixel noise of the given
// standard deviation (0 for exact corners).
inline Board makeBoard(const Camera& c, double noisePx, unsigned seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, noisePx > 0 ? noisePx : 1.0);
    Board b;
    for (int k = 0; k < kDefaultBoard.rows; ++k) {
        for (int l = 0; l < kDefaultBoard.columns; ++l) {
            const int j = kDefaultBoard.columns * k + l;
            b.xw[j] = kDefaultBoard.square * l;
            b.yw[j] = kDefaultBoard.square * k;
            project(c, b.xw[j], b.yw[j], 0.0, &b.xd[j], &b.yd[j]);
            if (noisePx > 0) {
                b.xd[j] += noise(rng);
                b.yd[j] += noise(rng);
            }
        }
    }
    return b;
}

// Largest element-wise difference of two rotations.
inline double rotationDifference(const Rotation& a, const Rotation& b) {
    const double* pa = &a.r1;
    const double* pb = &b.r1;
    double d = 0.0;
    for (int k = 0; k < 9; ++k) {
        d = std::fmax(d, std::fabs(pa[k] - pb[k]));
    }
    return d;
}

// Angle of the rotation a^T b, degrees.
inline double rotationAngleDeg(const Rotation& a, const Rotation& b) {
    const double* pa = &a.r1;
    const double* pb = &b.r1;
    double trace = 0.0;
    for (int k = 0; k < 9; ++k) {
        trace += pa[k] * pb[k];
    }
    const double c = std::fmax(-1.0, std::fmin(1.0, (trace - 1.0) / 2.0));
    return std::acos(c) * 180.0 / std::acos(-1.0);
}

inline double translationRelative(const Translation& a, const Translation& b) {
    const double dx = a.tx - b.tx, dy = a.ty - b.ty, dz = a.tz - b.tz;
    return std::sqrt(dx * dx + dy * dy + dz * dz) /
           std::sqrt(b.tx * b.tx + b.ty * b.ty + b.tz * b.tz);
}

// From near-frontal to steep tilts, f from 400 to 1200, both sides of the board plane; the
// distances keep the whole board inside a 640 x 480 picture.
inline const CameraSetup kPoses[] = {
    {"nearFrontal_f400", 400, 5, 30, 0, 40, -1},
    {"mild_f700", 700, 20, 120, 10, 60, -1},
    {"oblique_f700_otherSide", 700, 35, 200, 75, 60, +1},
    {"moderate_f550", 550, 45, 250, 0, 50, -1},
    {"steep_f900", 900, 55, 300, -30, 80, -1},
    {"steep_f1200_otherSide", 1200, 65, 45, 170, 110, +1},
};

}  // namespace synth
