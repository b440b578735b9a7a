#include "SceneHand.h"

#include <algorithm>
#include <cmath>

#include "ScenePaths.h"

namespace samplescene {
namespace {

// ---------------------------------------------------------------------------------------------
// The hand's moves: poses held or reached at given seconds; between two of them the hand goes
// along a smooth ramp (no jerk at either end). Fingers point along angle; the forearm runs the
// other way, off the picture.

struct Key {
    double seconds;
    double x, y, angleDeg, height, spreadDeg;
};

constexpr Key kKeys[] = {
    {0.0, 46.0, 11.0, 180.0, 5.0, 5.0},    // beyond the picture's right edge
    {1.6, 46.0, 11.0, 180.0, 5.0, 5.0},    // ... until the board has been seen whole
    {2.6, -3.0, 11.5, 175.0, 5.0, 7.0},    // a fast sweep over the far rows, raised
    {3.2, 46.0, 11.0, 180.0, 5.0, 5.0},    // back out at the right
    {3.4, 46.0, -0.6, 180.0, 3.0, 3.0},    // (out of the picture)
    {4.4, 4.0, -0.6, 180.0, 1.1, 3.0},     // in along the first row of corners
    {5.8, 4.0, -0.6, 180.0, 1.1, 3.0},     // resting there
    {6.6, -0.3, 4.6, 100.0, 1.1, 6.0},     // turning onto the board's corner 0
    {8.2, -0.3, 4.6, 100.0, 1.1, 6.0},     // resting there
    {8.8, 4.0, -26.0, 110.0, 3.0, 6.0},    // out at the bottom
    {9.0, 26.0, -30.0, 135.0, 3.0, 9.0},   // (out of the picture)
    {9.7, 16.0, 9.0, 135.0, 1.2, 9.0},     // in from the bottom right onto the far right part
    {10.3, 16.0, 9.0, 135.0, 1.2, 9.0},    // resting there
    {10.9, 44.0, -24.0, 130.0, 5.0, 6.0},  // away past the picture's bottom right corner, fast
    {12.0, 44.0, -24.0, 130.0, 5.0, 6.0},
};

// A small restlessness of a hand at rest: it is never quite still.
constexpr double kFidget = 0.12;          // board units
constexpr double kFidgetDeg = 1.5;        // degrees of turn
constexpr double kSpreadFidgetDeg = 1.0;  // degrees of the fingers' spread

// ---------------------------------------------------------------------------------------------
// The silhouette in the hand's own frame: u along the fingers (0 at the knuckles), v to the
// thumb's side; board units (about centimetres, a square being 2.5).

using P = HandOutline::Point;

double segmentDistance(P p, P a, P b) {
    const double bu = b.u - a.u, bv = b.v - a.v;
    const double pu = p.u - a.u, pv = p.v - a.v;
    const double t = std::clamp((pu * bu + pv * bv) / (bu * bu + bv * bv), 0.0, 1.0);
    const double du = pu - bu * t, dv = pv - bv * t;
    return std::sqrt(du * du + dv * dv);
}

double capsule(P p, P a, P b, double radius) {
    return segmentDistance(p, a, b) - radius;
}

double roundedBox(P p, P centre, double halfU, double halfV, double rounding) {
    const double qu = std::fabs(p.u - centre.u) - (halfU - rounding);
    const double qv = std::fabs(p.v - centre.v) - (halfV - rounding);
    const double ou = std::max(qu, 0.0), ov = std::max(qv, 0.0);
    const double outside = std::sqrt(ou * ou + ov * ov);
    return outside + std::min(std::max(qu, qv), 0.0) - rounding;
}

// Union that rounds the joins (the web between fingers, the wrist into the palm).
double smoothUnion(double a, double b, double k) {
    const double h = std::max(k - std::fabs(a - b), 0.0) / k;
    return std::min(a, b) - 0.25 * k * h * h;
}

constexpr double kForearmRadius = 3.3;
constexpr double kBlend = 0.7;
// Index, middle, ring and little finger: where they leave the palm (v), length, radius.
constexpr double kFingerV[4] = {2.55, 0.85, -0.85, -2.5};
constexpr double kFingerLength[4] = {7.0, 7.8, 7.3, 5.8};
constexpr double kFingerRadius[4] = {0.86, 0.9, 0.84, 0.74};
constexpr double kFingerFan[4] = {1.5, 0.5, -0.5, -1.5};  // times the spread
constexpr double kFingerBaseU = -1.2;
// Beyond this box around the hand nothing reaches; the hand without its forearm lies inside a
// circle (kPalmCentre, kPalmRadius). Distances beyond kExact need not be exact (the widest soft
// ramp, the shadow's, reaches less far).
constexpr double kReachU = 10.5;
constexpr double kReachV = 9.5;
constexpr double kFar = 100.0;
constexpr double kPalmCentreU = -2.5;
constexpr double kPalmCentreV = 0.5;
constexpr double kPalmRadius = 11.0;
constexpr double kExact = 3.0;

HandOutline outlineOf(const HandPose& pose) {
    HandOutline s;
    s.pose = pose;
    s.cosA = std::cos(pose.angle);
    s.sinA = std::sin(pose.angle);
    for (int i = 0; i < 4; ++i) {
        const double a = pose.spread * kFingerFan[i];
        s.tips[i] = {kFingerBaseU + kFingerLength[i] * std::cos(a),
                     kFingerV[i] + kFingerLength[i] * std::sin(a)};
    }
    s.thumbTip = {-1.0 + 2.0 * pose.spread, 6.4};
    return s;
}

// Signed distance to the outline: negative inside.
double handDistance(const HandOutline& s, P p) {
    if (p.u > kReachU || std::fabs(p.v) > kReachV) {
        return kFar;
    }
    double d = capsule(p, P{-11.0, 0.0}, P{-70.0, 0.0}, kForearmRadius);
    const double cu = p.u - kPalmCentreU, cv = p.v - kPalmCentreV;
    if (cu * cu + cv * cv > (kPalmRadius + kExact) * (kPalmRadius + kExact)) {
        return std::min(d, std::sqrt(cu * cu + cv * cv) - kPalmRadius);
    }
    d = smoothUnion(d, capsule(p, P{-11.5, 0.0}, P{-8.0, 0.0}, 2.7), kBlend);
    d = smoothUnion(d, roundedBox(p, P{-4.5, 0.0}, 3.9, 3.2, 1.5), kBlend);
    for (int i = 0; i < 4; ++i) {
        d = smoothUnion(d, capsule(p, P{kFingerBaseU, kFingerV[i]}, s.tips[i], kFingerRadius[i]),
                        0.35);
    }
    d = smoothUnion(d, capsule(p, P{-7.0, 2.4}, P{-3.6, 5.1}, 1.25), kBlend);
    d = smoothUnion(d, capsule(p, P{-3.6, 5.1}, P{s.thumbTip.u, s.thumbTip.v}, 1.0), 0.35);
    return d;
}

// ---------------------------------------------------------------------------------------------
// Look.

const V3 kSkin{0.40, 0.53, 0.79};       // blue, green, red reflectance
constexpr double kHandThickness = 1.2;  // board units; rounds the shading and lifts the shadow
constexpr double kAmbient = 0.36;
constexpr double kShadowDepth = 0.45;    // share of the light the hand takes from the table
constexpr double kShadowSoftness = 1.2;  // penumbra width: this plus kShadowSpread times the height
constexpr double kShadowSpread = 0.4;    // a broad lamp: the penumbra widens fast with height
constexpr double kMaxBlurStep =
    2.0;  // pixels of the hand's motion between two moments (its outline is softer)
constexpr int kMaxMoments = 16;

P toHand(const HandOutline& s, double x, double y) {
    const double dx = x - s.pose.x, dy = y - s.pose.y;
    return P{s.cosA * dx + s.sinA * dy, -s.sinA * dx + s.cosA * dy};
}

}  // namespace

HandPose handPoseAt(double seconds) {
    constexpr int kCount = static_cast<int>(sizeof kKeys / sizeof kKeys[0]);
    int i = 0;
    while (i + 2 < kCount && seconds >= kKeys[i + 1].seconds) {
        ++i;
    }
    const Key& a = kKeys[i];
    const Key& b = kKeys[i + 1];
    const double t = smoothStep(a.seconds, b.seconds, seconds);
    auto mixed = [t](double p, double q) { return p + (q - p) * t; };
    HandPose pose;
    pose.x = mixed(a.x, b.x) + kFidget * std::sin(2.0 * kPi * 0.7 * seconds);
    pose.y = mixed(a.y, b.y) + kFidget * std::sin(2.0 * kPi * 0.55 * seconds + 1.3);
    pose.angle = radians(mixed(a.angleDeg, b.angleDeg) +
                         kFidgetDeg * std::sin(2.0 * kPi * 0.45 * seconds + 0.4));
    pose.height = mixed(a.height, b.height);
    pose.spread = radians(mixed(a.spreadDeg, b.spreadDeg) +
                          kSpreadFidgetDeg * std::sin(2.0 * kPi * 0.8 * seconds + 2.0));
    return pose;
}

HandLayer::HandLayer(const Options& options, int frame, const Rig& rig) : rig_(rig) {
    const double seconds = framePosition(options, frame) * pathSeconds(options.variant);
    const double frameSeconds = pathSeconds(options.variant) / frameCount(options);
    const double half = 0.5 * kShutterFraction * frameSeconds;
    // How far the hand's outermost points move over the exposure, in pixels: as many moments
    // as keep each step under kMaxBlurStep.
    const HandPose from = handPoseAt(seconds - half), to = handPoseAt(seconds + half);
    double motion = 0.0;
    const P marks[3] = {{8.0, 0.0}, {-4.5, 4.0}, {-11.0, 0.0}};
    for (const P& m : marks) {
        double px[2] = {}, py[2] = {};
        bool seen = true;
        int k = 0;
        for (const HandPose* pose : {&from, &to}) {
            const double c = std::cos(pose->angle), s = std::sin(pose->angle);
            const V3 w{pose->x + c * m.u - s * m.v, pose->y + s * m.u + c * m.v, pose->height};
            seen = seen && projectRig(rig_, w, &px[k], &py[k]);
            ++k;
        }
        if (seen) {
            motion = std::max(motion, std::hypot(px[1] - px[0], py[1] - py[0]));
        }
    }
    const int moments =
        std::clamp(static_cast<int>(std::ceil(motion / kMaxBlurStep)), 1, kMaxMoments);
    for (int k = 0; k < moments; ++k) {
        const double at =
            moments == 1 ? seconds : seconds - half + 2.0 * half * (k + 0.5) / moments;
        outlines_.push_back(outlineOf(handPoseAt(at)));
    }
    const HandPose& middle = outlines_[outlines_.size() / 2].pose;
    const V3 knuckles{middle.x, middle.y, middle.height};
    const V3 away = knuckles - rig_.c;
    pixelsPerUnit_ = rig_.f / std::sqrt(dot(away, away));
}

HandLayer::Sample HandLayer::sample(double x, double y, bool look) const {
    Sample out{0.0, 0.0, V3{0.0, 0.0, 0.0}};
    const V3 d = rayThrough(rig_, x, y);
    if (d.z >= 0.0) {
        out.shadowGain = 1.0;
        return out;
    }
    const double share = 1.0 / static_cast<double>(outlines_.size());
    const double edge = kHandEdgePixels / pixelsPerUnit_;
    const V3 onTable = rig_.c + d * (-rig_.c.z / d.z);
    for (const HandOutline& outline : outlines_) {
        const HandPose& pose = outline.pose;
        // The hand, where the ray crosses its plane.
        const V3 onHand = rig_.c + d * ((pose.height - rig_.c.z) / d.z);
        const P p = toHand(outline, onHand.x, onHand.y);
        const double sd = handDistance(outline, p);
        const double alpha = smoothStep(0.5 * edge, -0.5 * edge, sd);
        out.coverage += alpha * share;
        if (!look) {
            continue;
        }
        if (alpha > 0.0) {
            // A rounded body: the surface turns away toward the outline, so the side facing
            // the lamp is lit and the other side falls into shade.
            constexpr double h = 0.05;
            const double gu =
                handDistance(outline, P{p.u + h, p.v}) - handDistance(outline, P{p.u - h, p.v});
            const double gv =
                handDistance(outline, P{p.u, p.v + h}) - handDistance(outline, P{p.u, p.v - h});
            const double length = std::max(std::sqrt(gu * gu + gv * gv), 1e-9);
            const double ox = (outline.cosA * gu - outline.sinA * gv) / length;
            const double oy = (outline.sinA * gu + outline.cosA * gv) / length;
            const double depth = std::clamp(-sd / kHandThickness, 0.0, 1.0);
            const double tilt = 0.5 * kPi * 0.8 * (1.0 - depth);
            const V3 normal{ox * std::sin(tilt), oy * std::sin(tilt), std::cos(tilt)};
            const double light =
                kAmbient + (1.0 - kAmbient) * std::max(0.0, dot(normal, kLightDirection));
            out.skin = out.skin + kSkin * (light * alpha * share);
        }
        // The shadow on the table: the point of the hand between it and the lamp.
        const double lift = pose.height + kHandThickness;
        const P q = toHand(outline, onTable.x + kLightDirection.x * lift / kLightDirection.z,
                           onTable.y + kLightDirection.y * lift / kLightDirection.z);
        const double penumbra = kShadowSoftness + kShadowSpread * lift;
        const double shade = smoothStep(0.5 * penumbra, -0.5 * penumbra, handDistance(outline, q));
        out.shadowGain += (1.0 - kShadowDepth * shade) * (1.0 - alpha) * share;
    }
    return out;
}

double HandLayer::coverage(double x, double y) const {
    return sample(x, y, false).coverage;
}

void HandLayer::apply(cv::Mat* radiance) const {
    const int height = radiance->rows;
    for (int r = 0; r < height; ++r) {
        float* row = radiance->ptr<float>(height - 1 - r);
        for (int c = 0; c < radiance->cols; ++c) {
            const Sample s = sample(c, r, true);
            if (s.coverage == 0.0 && s.shadowGain == 1.0) {
                continue;
            }
            row[3 * c + 0] = static_cast<float>(row[3 * c + 0] * s.shadowGain + s.skin.x);
            row[3 * c + 1] = static_cast<float>(row[3 * c + 1] * s.shadowGain + s.skin.y);
            row[3 * c + 2] = static_cast<float>(row[3 * c + 2] * s.shadowGain + s.skin.z);
        }
    }
}

}  // namespace samplescene
