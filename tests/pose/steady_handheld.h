// A seeded hand-held camera path for the steady-camera tests: the board 2 to 20 degrees from
// facing the camera, distance, azimuth and roll drifting, hand shake, and one fast pan, at 25
// frames per second. Conventions of synthetic.h (the solver's).
#pragma once

#include <cmath>
#include <cstring>

#include "SteadyPose.h"
#include "synthetic.h"

namespace handheld {

constexpr double kPi = 3.14159265358979323846;
constexpr double kFramesPerSecond = 25.0;
constexpr int kFrames = 375;
// The fast pan: the camera turns about its own vertical axis by kPanDeg and back.
constexpr int kPanStart = 250;
constexpr int kPanFrames = 16;
constexpr double kPanDeg = 12.0;

struct PathSetup {
    const char* name;
    double f;
    double noisePx;
    double side;  // as in synth::CameraSetup
    unsigned seed;
    // The board's angle from facing the camera swings between mid - swing and mid + swing.
    double tiltMidDeg = 11.0;
    double tiltSwingDeg = 9.0;
};

inline void PrintTo(const PathSetup& s, std::ostream* os) {
    *os << s.name;
}

// Turns the camera about its own axes (radians, x then y) and keeps its centre.
inline synth::Camera turned(const synth::Camera& c, double aboutX, double aboutY) {
    const double* r = &c.r.r1;
    double centre[3];
    for (int j = 0; j < 3; ++j) {
        centre[j] = -(r[j] * c.t.tx + r[3 + j] * c.t.ty + r[6 + j] * c.t.tz);
    }
    const double cx = std::cos(aboutX), sx = std::sin(aboutX);
    const double cy = std::cos(aboutY), sy = std::sin(aboutY);
    // Q = Ry * Rx, applied in the camera frame.
    const double q[9] = {cy, sy * sx, sy * cx, 0.0, cx, -sx, -sy, cy * sx, cy * cx};
    double out[9];
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            out[3 * i + j] = q[3 * i] * r[j] + q[3 * i + 1] * r[3 + j] + q[3 * i + 2] * r[6 + j];
        }
    }
    synth::Camera t = c;
    std::memcpy(&t.r.r1, out, sizeof out);
    t.t.tx = -(out[0] * centre[0] + out[1] * centre[1] + out[2] * centre[2]);
    t.t.ty = -(out[3] * centre[0] + out[4] * centre[1] + out[5] * centre[2]);
    t.t.tz = -(out[6] * centre[0] + out[7] * centre[1] + out[8] * centre[2]);
    return t;
}

inline double panDeg(int frame) {
    if (frame < kPanStart || frame >= kPanStart + kPanFrames) {
        return 0.0;
    }
    const double s = static_cast<double>(frame - kPanStart) / kPanFrames;
    return kPanDeg * std::sin(kPi * s);
}

// The true camera of a frame.
inline synth::Camera cameraAt(const PathSetup& p, int frame) {
    const double s = frame / kFramesPerSecond;
    const double w = 2.0 * kPi;
    const double phase = 0.37 * p.seed;
    const double tilt = p.tiltMidDeg + p.tiltSwingDeg * std::sin(w * 0.13 * s + phase);
    const double azim = 270.0 + 25.0 * std::sin(w * 0.05 * s + 2.0 * phase);
    const double roll = 3.0 * std::sin(w * 0.06 * s);
    const double distance = 58.0 + 8.0 * std::sin(w * 0.07 * s + 1.0 + phase);
    const synth::CameraSetup setup{p.name, p.f, tilt, azim, roll, distance, p.side};
    const double shakeX = 0.2 * std::sin(w * 1.7 * s) + 0.1 * std::sin(w * 4.3 * s + 1.0) +
                          0.05 * std::sin(w * 7.9 * s + 2.0);
    const double shakeY = 0.2 * std::sin(w * 2.1 * s + 0.5) + 0.1 * std::sin(w * 5.3 * s) +
                          0.05 * std::sin(w * 8.7 * s + 1.5);
    const double degree = kPi / 180.0;
    return turned(synth::makeCamera(setup), shakeX * degree, (shakeY + panDeg(frame)) * degree);
}

// The same view of the board from scale times as far from its centre through a lens scale times
// as long: the board keeps its size in the picture, only the perspective differs, and the
// frame's own focal length is scale times the camera's.
inline synth::Camera fromFartherWithLongerLens(const synth::Camera& c, double scale) {
    const double* r = &c.r.r1;
    const double centre[3] = {8.75, 6.25, 0.0};
    double moved[3];
    for (int j = 0; j < 3; ++j) {
        const double at = -(r[j] * c.t.tx + r[3 + j] * c.t.ty + r[6 + j] * c.t.tz);
        moved[j] = centre[j] + scale * (at - centre[j]);
    }
    synth::Camera out = c;
    out.f *= scale;
    out.t = {-(r[0] * moved[0] + r[1] * moved[1] + r[2] * moved[2]),
             -(r[3] * moved[0] + r[4] * moved[1] + r[5] * moved[2]),
             -(r[6] * moved[0] + r[7] * moved[1] + r[8] * moved[2])};
    return out;
}

// A camera that starts almost facing the board and tilts away: tilt 1.5 degrees for the first
// frames (too little for a focal sample), 20 degrees after a second.
inline synth::Camera facingStartAt(int frame, double f) {
    const double eased = std::fmin(std::fmax((frame - 5) / 25.0, 0.0), 1.0);
    const double tilt = 1.5 + 18.5 * eased * eased * (3.0 - 2.0 * eased);
    return synth::makeCamera({"facing", f, tilt, 250.0 + 0.4 * frame, 2.0, 60.0, -1});
}

// The point 10 units above the board centre, towards the camera, in pixels.
inline void topPoint(const synth::Camera& c, double side, double* x, double* y) {
    synth::project(c, 8.75, 6.25, 10.0 * side, x, y);
}

inline synth::Camera asCamera(const CameraEstimate& e) {
    return synth::Camera{e.f, e.r, e.t};
}

// One frame as the viewer's per-frame path sees it: the measured corners, the regularised
// grid, and the full calibration of that grid (ok false when it failed).
struct Frame {
    synth::Board board;
    double gx[kDefaultBoard.corners()], gy[kDefaultBoard.corners()], gxd[kDefaultBoard.corners()],
        gyd[kDefaultBoard.corners()];
    bool ok = false;
    CameraEstimate perFrame{};

    PlanarPoints measured() const {
        return PlanarPoints{kDefaultBoard.corners(), board.xw, board.yw, board.xd, board.yd};
    }
    PlanarPoints grid() const { return PlanarPoints{kDefaultBoard.corners(), gx, gy, gxd, gyd}; }
    const CameraEstimate* calibration() const { return ok ? &perFrame : nullptr; }
};

inline Frame frameFromBoard(const synth::Board& board) {
    Frame fr;
    fr.board = board;
    fr.ok = regularizeCorners(kDefaultBoard.corners(), board.xw, board.yw, board.xd, board.yd,
                              kDefaultBoard.columns, kDefaultBoard.rows, fr.gx, fr.gy, fr.gxd,
                              fr.gyd) &&
            calibrateCoplanar(kDefaultBoard.corners(), fr.gx, fr.gy, fr.gxd, fr.gyd, &fr.perFrame.f,
                              &fr.perFrame.t, &fr.perFrame.r);
    return fr;
}

inline Frame frameAt(const PathSetup& p, int frame) {
    return frameFromBoard(synth::makeBoard(cameraAt(p, frame), p.noisePx, p.seed * 7919u + frame));
}

}  // namespace handheld
