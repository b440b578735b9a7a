// The generator's own geometry: vectors in world coordinates, the camera (rig) with its lens, and
// the smooth ramps the camera paths and the hand's moves are made of. Conventions: SampleScene.h.
#pragma once

#include <algorithm>
#include <cmath>

namespace samplescene {

constexpr double kPi = 3.14159265358979323846;

inline double radians(double degrees) {
    return degrees * kPi / 180.0;
}

// ---------------------------------------------------------------------------------------------
// Small vector algebra in world coordinates.

struct V3 {
    double x, y, z;
};

inline V3 operator+(V3 a, V3 b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
inline V3 operator-(V3 a, V3 b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline V3 operator*(V3 a, double s) {
    return {a.x * s, a.y * s, a.z * s};
}
inline double dot(V3 a, V3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline V3 cross(V3 a, V3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline V3 normalized(V3 a) {
    return a * (1.0 / std::sqrt(dot(a, a)));
}
inline double component(V3 a, int axis) {
    return axis == 0 ? a.x : (axis == 1 ? a.y : a.z);
}

// Rotation of v about the unit axis a by angle (Rodrigues).
inline V3 rotated(V3 v, V3 a, double angle) {
    const double c = std::cos(angle), s = std::sin(angle);
    return v * c + cross(a, v) * s + a * (dot(a, v) * (1.0 - c));
}

// ---------------------------------------------------------------------------------------------
// Camera. A world point P has camera coordinates (right.(P-c), up.(P-c), fwd.(P-c)) and the
// image point (cx, cy) + f (xc, yc) / zc in bottom-up pixels. (right, up, -fwd) is right-handed
// like every real camera; the truth's R is this frame with the world z axis flipped.

struct Rig {
    V3 c, right, up, fwd;
    double f, cx, cy;
    double k1 = 0.0, k2 = 0.0;  // radial distortion of normalised image points
};

inline double radialGain(const Rig& rig, double x, double y) {
    const double r2 = x * x + y * y;
    return 1.0 + rig.k1 * r2 + rig.k2 * r2 * r2;
}

// The undistorted normalised point whose distorted image is (xd, yd): fixed-point iteration,
// which converges for the lenses here (the gain stays well above zero inside the picture).
inline void undistort(const Rig& rig, double xd, double yd, double* x, double* y) {
    constexpr int kIterations = 20;
    *x = xd;
    *y = yd;
    if (rig.k1 == 0.0 && rig.k2 == 0.0) {
        return;
    }
    for (int i = 0; i < kIterations; ++i) {
        const double gain = radialGain(rig, *x, *y);
        *x = xd / gain;
        *y = yd / gain;
    }
}

// A camera looking at target from the direction given by azimuth phi (in the table plane, from
// +x, pointing from the target to the camera), tilt theta from the table normal and distance;
// roll psi turns the picture about the optical axis. With phi near -90 degrees the camera stands
// on the board's -y side and the board's +y axis points up the picture.
inline Rig orbitRig(V3 target, double phi, double theta, double dist, double psi) {
    const V3 toCamera{std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi),
                      std::cos(theta)};
    Rig rig{};
    rig.c = target + toCamera * dist;
    rig.fwd = toCamera * -1.0;
    const V3 right0{-std::sin(phi), std::cos(phi), 0.0};
    const V3 up0 = cross(right0, rig.fwd);
    rig.right = right0 * std::cos(psi) + up0 * std::sin(psi);
    rig.up = up0 * std::cos(psi) - right0 * std::sin(psi);
    return rig;
}

inline void turnRig(Rig* rig, V3 axis, double angle) {
    rig->right = rotated(rig->right, axis, angle);
    rig->up = rotated(rig->up, axis, angle);
    rig->fwd = rotated(rig->fwd, axis, angle);
}

// Ray direction (not unit length; its component along fwd is 1) through bottom-up image point.
inline V3 rayThrough(const Rig& rig, double x, double y) {
    double u, v;
    undistort(rig, (x - rig.cx) / rig.f, (y - rig.cy) / rig.f, &u, &v);
    return rig.right * u + rig.up * v + rig.fwd;
}

inline bool projectRig(const Rig& rig, V3 p, double* x, double* y) {
    const V3 d = p - rig.c;
    const double zc = dot(rig.fwd, d);
    if (zc <= 1e-9) {
        return false;
    }
    const double u = dot(rig.right, d) / zc, v = dot(rig.up, d) / zc;
    const double gain = radialGain(rig, u, v);
    *x = rig.cx + rig.f * gain * u;
    *y = rig.cy + rig.f * gain * v;
    return true;
}

// Toward the scene's lamp: over the table, toward the camera's side and to the left.
inline const V3 kLightDirection = normalized(V3{-0.35, -0.5, 0.8});

// ---------------------------------------------------------------------------------------------
// Smooth ramps over time (seconds).

// 0 before a, 1 after b, and in between a ramp whose speed and acceleration both start and end
// at zero, so the camera never jerks.
inline double smoothStep(double a, double b, double x) {
    const double t = std::clamp((x - a) / (b - a), 0.0, 1.0);
    return t * t * t * (t * (6.0 * t - 15.0) + 10.0);
}

// 0 before start, rises over ramp, stays 1 for hold, falls over ramp.
inline double pulse(double seconds, double start, double ramp, double hold) {
    return smoothStep(start, start + ramp, seconds) -
           smoothStep(start + ramp + hold, start + 2.0 * ramp + hold, seconds);
}

}  // namespace samplescene
