#include "ScenePaths.h"

#include <algorithm>
#include <cmath>

namespace samplescene {
namespace {

constexpr double kTabletopSeconds = 12.0;
constexpr double kHandheldSeconds = 15.0;
constexpr double kNoBoardSeconds = 4.0;
constexpr double kHandSeconds = 12.0;
constexpr double kCloseupSeconds = 14.0;
constexpr double kTabletopFocal = 700.0;
constexpr double kHandheldFocal = 600.0;

// The stretch where the board leaves the view: the camera slides sideways to its left, so the
// picture pans toward the box, most of the board leaves at the right edge for 2 s while the box
// stays in view, then the camera comes back.
constexpr double kHideStart = 6.3;
constexpr double kHideRamp = 1.0;
constexpr double kHideHold = 0.8;
constexpr double kHideShift = 36.0;

// The sample scene's camera: around the board from its -y side, tilts 16..64 degrees, azimuth
// within +-27 degrees; steeper views come closer so that the far squares stay large enough for
// the corner search.
Rig tabletopRig(double s, bool withHideStretch, V3 boardShift) {
    const double w = 2.0 * kPi;
    const double phi = radians(-90.0 + 27.0 * std::sin(w * s + 0.4));
    const double tiltDegrees = 40.0 - 24.0 * std::cos(w * 1.5 * s);
    const double theta = radians(tiltDegrees);
    const double dist = 84.0 - 0.7 * (tiltDegrees - 16.0) + 4.0 * std::sin(w * 2.0 * s + 1.1);
    const double psi = radians(4.0 * std::sin(w * 1.3 * s + 0.7));
    V3 target{4.0 + 2.0 * std::sin(w * s), 9.0 + 1.5 * std::cos(w * 1.7 * s), 0.0};
    target = target + boardShift;
    if (withHideStretch) {
        const double away = pulse(s * kTabletopSeconds, kHideStart, kHideRamp, kHideHold);
        const V3 left{std::sin(phi), -std::cos(phi), 0.0};
        target = target + left * (kHideShift * away);
    }
    return orbitRig(target, phi, theta, dist, psi);
}

// Sum of sines: a smooth, aperiodic-looking wobble with the given amplitudes (degrees) and
// frequencies (Hz).
double wobble(double seconds, const double (&amp)[3], const double (&hz)[3], double phase) {
    double sum = 0.0;
    for (int i = 0; i < 3; ++i) {
        sum += amp[i] * std::sin(2.0 * kPi * hz[i] * seconds + phase + 1.7 * i);
    }
    return sum;
}

constexpr double kPanStarts[2] = {4.6, 10.4};
constexpr double kPanAngles[2] = {32.0, -30.0};  // degrees, about the picture's up axis
constexpr double kPanRamp = 0.3;
constexpr double kPanHold = 0.35;

// Rough footage: the first moments almost facing the board, easing into the path ...
constexpr double kFacingTiltDeg = 1.5;
constexpr double kFacingHold = 0.1;  // seconds
constexpr double kFacingEase = 0.7;  // seconds
// ... and jolts: a quick turn and back within a few milliseconds. The rolling shutter reads
// only a band of rows meanwhile, so a few corners of the frame it falls into are torn and
// smeared off their place while the rest stay where they were.
constexpr double kJoltStarts[4] = {2.7207, 5.9207, 8.3207, 12.9207};
constexpr double kJoltAngles[4] = {0.5, -0.45, 0.55, -0.5};  // degrees
constexpr double kJoltRamp = 0.0003;
constexpr double kJoltHold = 0.0;

// A hand-held camera almost facing the board: tilt 3.5..18.5 degrees plus shake, and two fast
// pans that sweep the board out of the picture and back; rough, it starts facing the board and
// jolts instead of panning. boardShift moves the whole path with the middle of the board.
Rig handheldRig(double s, V3 boardShift, bool rough) {
    const double w = 2.0 * kPi;
    const double seconds = s * kHandheldSeconds;
    const double phi = radians(-90.0 + 22.0 * std::sin(w * 0.8 * s + 0.2));
    double tiltDegrees = 11.0 + 7.5 * std::sin(w * 1.6 * s + 0.5);
    if (rough) {
        const double eased = smoothStep(kFacingHold, kFacingHold + kFacingEase, seconds);
        tiltDegrees = kFacingTiltDeg + (tiltDegrees - kFacingTiltDeg) * eased;
    }
    const double theta = radians(tiltDegrees);
    const double dist = 58.0 + 10.0 * std::sin(w * 1.1 * s + 2.0);
    const double psi = radians(3.0 * std::sin(w * 0.9 * s));
    const V3 drift{0.15 * std::sin(w * 3.1 * seconds), 0.12 * std::sin(w * 2.3 * seconds + 1.0),
                   0.1 * std::sin(w * 1.9 * seconds + 2.0)};
    const V3 target =
        V3{5.0 + 4.0 * std::sin(w * 0.7 * s), 9.0 + 3.0 * std::sin(w * 1.3 * s + 1.0), 0.0} +
        boardShift;
    Rig rig = orbitRig(target, phi, theta, dist, psi);
    rig.c = rig.c + drift;

    static const double kShakeAmp[3] = {0.22, 0.12, 0.07};
    static const double kShakeHz[3] = {1.7, 4.3, 7.9};
    static const double kShakeHz2[3] = {2.1, 5.3, 8.7};
    turnRig(&rig, rig.up, radians(wobble(seconds, kShakeAmp, kShakeHz, 0.0)));
    turnRig(&rig, rig.right, radians(wobble(seconds, kShakeAmp, kShakeHz2, 0.9)));
    turnRig(&rig, rig.fwd, radians(0.5 * wobble(seconds, kShakeAmp, kShakeHz, 2.3)));
    // Rough footage has no fast pans: its rolling shutter would skew the board far beyond
    // what a jolt does, and the plain hand-held scene has them already.
    for (int i = 0; !rough && i < 2; ++i) {
        const double amount = pulse(seconds, kPanStarts[i], kPanRamp, kPanHold);
        if (amount > 0.0) {
            turnRig(&rig, rig.up, radians(kPanAngles[i] * amount));
        }
    }
    for (int i = 0; rough && i < 4; ++i) {
        const double amount = pulse(seconds, kJoltStarts[i], kJoltRamp, kJoltHold);
        if (amount > 0.0) {
            turnRig(&rig, i % 2 == 0 ? rig.up : rig.right, radians(kJoltAngles[i] * amount));
        }
    }
    return rig;
}

// The hand scene's camera: a gentle drift around a view of the whole board from its -y side
// (tilt 25..35 degrees, azimuth within +-7 degrees), slow enough that the hand is what moves.
Rig gentleRig(double s, V3 boardShift) {
    const double w = 2.0 * kPi;
    const double seconds = s * kHandSeconds;
    const double phi = radians(-90.0 + 7.0 * std::sin(w * 0.09 * seconds + 0.3));
    const double theta = radians(30.0 + 5.0 * std::sin(w * 0.07 * seconds + 1.0));
    const double dist = 56.0 + 3.0 * std::sin(w * 0.11 * seconds + 2.0);
    const double psi = radians(2.5 * std::sin(w * 0.05 * seconds));
    const V3 target = V3{8.75 + 1.0 * std::sin(w * 0.08 * seconds),
                         6.25 + 0.8 * std::sin(w * 0.1 * seconds + 0.5), 0.0} +
                      boardShift;
    return orbitRig(target, phi, theta, dist, psi);
}

// The close-up scene: from a view of the whole board the camera moves in and slides (turning a
// little the same way) until most of the board has left the picture at one side, stays, and comes
// back to the whole board; the left, right, top and bottom side in turn. On two of the sides it
// goes on for a moment until only one column or row of corners is left.
struct Excursion {
    double start;   // seconds
    double dx, dy;  // the aim's slide over the board (board units)
    double turn;    // degrees about the picture's up (dx) or right (dy) axis
    double dip;     // further slide for the moment with few corners (board units)
};

constexpr double kCloseupFar = 62.0;   // distance of the whole-board view
constexpr double kCloseupNear = 30.0;  // distance at the far end of an excursion
constexpr double kExcursionRamp = 1.0;
constexpr double kExcursionHold = 0.6;
constexpr double kDipRamp = 0.15;
constexpr double kDipHold = 0.1;
constexpr Excursion kExcursions[4] = {
    {1.5, 16.0, 0.0, -4.0, 2.5},   // the board leaves at the left
    {4.4, -13.5, 0.0, 4.0, 4.0},   // at the right
    {7.3, 0.0, -13.5, -4.0, 0.0},  // at the top
    {10.2, 0.0, 9.5, 4.0, 0.0},    // at the bottom
};

Rig closeupRig(double s, V3 boardShift) {
    const double w = 2.0 * kPi;
    const double seconds = s * kCloseupSeconds;
    const double phi = radians(-90.0 + 4.0 * std::sin(w * 0.07 * seconds));
    const double theta = radians(30.0 + 3.0 * std::sin(w * 0.09 * seconds + 1.0));
    const double psi = radians(2.0 * std::sin(w * 0.06 * seconds));
    V3 target = V3{8.75, 6.25, 0.0} + boardShift;
    double dist = kCloseupFar;
    double turnUp = 0.0, turnRight = 0.0;
    for (const Excursion& e : kExcursions) {
        const double amount = pulse(seconds, e.start, kExcursionRamp, kExcursionHold);
        const double dip = pulse(
            seconds, e.start + kExcursionRamp + 0.5 * kExcursionHold - kDipRamp - 0.5 * kDipHold,
            kDipRamp, kDipHold);
        const double along = amount + (e.dip / std::hypot(e.dx, e.dy)) * dip;
        target = target + V3{e.dx, e.dy, 0.0} * along;
        dist += (kCloseupNear - kCloseupFar) * amount;
        (e.dx != 0.0 ? turnUp : turnRight) += e.turn * amount;
    }
    Rig rig = orbitRig(target, phi, theta, dist, psi);
    turnRig(&rig, rig.up, radians(turnUp));
    turnRig(&rig, rig.right, radians(turnRight));
    return rig;
}

// How far the middle of the chosen board lies from the middle of the 8 x 6 board (0 for that).
V3 boardShift(const Options& options) {
    return V3{0.5 * kSquareSize * (options.boardColumns - kCornersPerRow),
              0.5 * kSquareSize * (options.boardRows - kCornerRows), 0.0};
}

}  // namespace

double pathSeconds(Variant variant) {
    switch (variant) {
        case Variant::Tabletop:
            return kTabletopSeconds;
        case Variant::Handheld:
            return kHandheldSeconds;
        case Variant::Hand:
            return kHandSeconds;
        case Variant::Closeup:
            return kCloseupSeconds;
        case Variant::FlatNoise:
        case Variant::Cluttered:
            break;
    }
    return kNoBoardSeconds;
}

double baseFocal(Variant variant) {
    return variant == Variant::Handheld ? kHandheldFocal : kTabletopFocal;
}

Rig rigAt(const Options& options, double s) {
    Rig rig;
    switch (options.variant) {
        case Variant::Handheld:
            rig = handheldRig(s, boardShift(options), options.rough);
            break;
        case Variant::Hand:
            rig = gentleRig(s, boardShift(options));
            break;
        case Variant::Closeup:
            rig = closeupRig(s, boardShift(options));
            break;
        case Variant::Tabletop:
        case Variant::FlatNoise:
        case Variant::Cluttered:
            rig = tabletopRig(s, options.variant == Variant::Tabletop, boardShift(options));
            break;
    }
    rig.f = focalLength(options.variant, options.width, options.height);
    // The offset is given as image files count rows (down); these coordinates count up.
    const double scale = std::min(static_cast<double>(options.width) / kBaseWidth,
                                  static_cast<double>(options.height) / kBaseHeight);
    rig.cx = static_cast<double>(options.width / 2) + scale * options.lens.principalDx;
    rig.cy = static_cast<double>(options.height / 2) - scale * options.lens.principalDy;
    rig.k1 = options.lens.k1;
    rig.k2 = options.lens.k2;
    return rig;
}

double framePosition(const Options& options, int frame) {
    return static_cast<double>(frame) / static_cast<double>(frameCount(options));
}

}  // namespace samplescene
