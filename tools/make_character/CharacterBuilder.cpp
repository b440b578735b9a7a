/*
 * Builds a small humanoid character for Cal3D and writes every file the viewer loads for it. The
 * skeleton comes from a fixed bone table, and the five looping animations come from sampling pose
 * functions over one cycle. The two meshes are made of skinned tubes, there are three materials,
 * and the two procedural textures are written as a run-length TGA and a plain raw file. All
 * builders share kBones and the bone enum, whose order is relied on throughout: a thigh is
 * followed by its shin and foot, and an upper arm by its forearm and hand. writeCharacter drives
 * everything in a fixed order and stops at the first failed write, leaving earlier files in place.
 */
#include "CharacterBuilder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <list>

namespace character_builder {
namespace {

constexpr float kPi = 3.14159265358979f;

// Indexed by the bone enum: name, parent index (-1 for the root) and rest head position in model
// units (+z up, +y the character's left). Every parent comes before its children, which
// buildSkeleton needs. The enum order also gives thigh+1 = shin, thigh+2 = foot, upper+1 = forearm
// and upper+2 = hand.
const BoneSpec kBones[kBoneCount] = {
    {"pelvis", -1, {0.0f, 0.0f, 50.0f}},
    {"spine", Pelvis, {0.0f, 0.0f, 60.0f}},
    {"chest", Spine, {0.0f, 0.0f, 72.0f}},
    {"neck", Chest, {0.0f, 0.0f, 86.0f}},
    {"head", Neck, {0.0f, 0.0f, 91.0f}},
    {"upperarm_l", Chest, {0.0f, 17.0f, 84.0f}},
    {"forearm_l", UpperArmL, {0.0f, 18.0f, 68.0f}},
    {"hand_l", ForeArmL, {0.0f, 18.5f, 54.0f}},
    {"upperarm_r", Chest, {0.0f, -17.0f, 84.0f}},
    {"forearm_r", UpperArmR, {0.0f, -18.0f, 68.0f}},
    {"hand_r", ForeArmR, {0.0f, -18.5f, 54.0f}},
    {"thigh_l", Pelvis, {0.0f, 5.5f, 48.0f}},
    {"shin_l", ThighL, {0.0f, 5.5f, 26.0f}},
    {"foot_l", ShinL, {0.0f, 5.5f, 5.0f}},
    {"thigh_r", Pelvis, {0.0f, -5.5f, 48.0f}},
    {"shin_r", ThighR, {0.0f, -5.5f, 26.0f}},
    {"foot_r", ShinR, {0.0f, -5.5f, 5.0f}},
};

// Indexed by the motion enum; each name is also the base of the animation file name, as in
// walk.caf.
const char* const kMotionNames[kMotionCount] = {"idle", "wave", "walk", "jog", "strut"};
// Cycle lengths in seconds; buildAnimation spreads its keys over exactly this span, so one walk
// cycle lasts 1.1 s.
const float kMotionDurations[kMotionCount] = {3.0f, 2.0f, 1.1f, 0.7f, 1.2f};

// Gives a bone's translation relative to its parent; the root gets its absolute head. For example,
// spine (0,0,60) minus pelvis (0,0,50) gives (0,0,10).
CalVector restOffset(int bone) {
    const BoneSpec& b = kBones[bone];
    if (b.parent < 0) {
        return CalVector(b.head[0], b.head[1], b.head[2]);
    }
    const BoneSpec& p = kBones[b.parent];
    return CalVector(b.head[0] - p.head[0], b.head[1] - p.head[1], b.head[2] - p.head[2]);
}

// ---------------------------------------------------------------------------------------
// Poses. Angles in degrees about the parent-aligned axes: roll about x, pitch about y,
// yaw about z, applied in that order: pitch, then roll, then yaw. With the character
// facing +x: negative pitch swings a hanging limb forward, positive pitch bends a knee
// back, positive pitch leans an upright segment forward, positive roll swings a hanging
// limb towards +y (the character's left).

struct Pose {
    // Zero-initialised per-bone angles, so a pose sets only the bones it moves and every other
    // bone keeps its rest orientation.
    float roll[kBoneCount] = {};
    float pitch[kBoneCount] = {};
    float yaw[kBoneCount] = {};
    float lift = 0.0f;  // pelvis height above its rest height
};

// Keeps only the positive half of a wave, which turns a sine into a one-sided bump.
float positive(float x) {
    return x > 0.0f ? x : 0.0f;
}

// Mirrored roll signs spread both arms outwards, because positive roll swings a hanging limb
// towards +y. The forearms bend 10 degrees forward.
void relaxedArms(Pose& p, float sway) {
    p.roll[UpperArmL] = 5.0f + sway;
    p.roll[UpperArmR] = -5.0f - sway;
    p.pitch[ForeArmL] = -10.0f;
    p.pitch[ForeArmR] = -10.0f;
}

// A gait: thigh swing amplitude, knee bend, arm swing and elbow bend, bob and lean.
struct Gait {
    // Amplitudes in degrees, except bob, which is in height units. kneeExponent sharpens the knee
    // bend towards its peak.
    float thighForward, thighBack, kneeStance, kneeSwing, kneeExponent;
    float armSwing, elbow, bob, lean;
};

// The shin and foot are reached as thigh+1 and thigh+2. Walk example: at s = 1 the thigh angle is
// -25 (forward); at s = -1 it is -20·(-1) = +20 (back); at c = 1 the knee is 5+45 = 50, and for c
// ≤ 0 it is 5.
void gaitLeg(Pose& p, int thigh, float s, float c, const Gait& g) {
    // s > 0 while this leg is in front; c > 0 while it swings forward.
    float thighAngle = s > 0.0f ? -g.thighForward * s : -g.thighBack * s;
    // positive() keeps the base of std::pow non-negative, since a negative base with a fractional
    // exponent gives NaN.
    float knee = g.kneeStance + g.kneeSwing * std::pow(positive(c), g.kneeExponent);
    p.pitch[thigh] = thighAngle;
    p.pitch[thigh + 1] = knee;
    // Keep the sole near level: undo most of the leg's swing at the ankle.
    p.pitch[thigh + 2] = -0.8f * (thighAngle + knee);
}

// Pelvis height change that keeps the lower ankle at its rest height: each leg reaches
// thigh * cos(a) + shin * cos(a + k) below the hip for thigh pitch a and knee bend k.
float groundedLift(const Pose& p) {
    // Segment lengths come from the rest heights: thigh 48-26 = 22, shin 26-5 = 21.
    auto length = [](int from, int to) { return kBones[from].head[2] - kBones[to].head[2]; };
    float reach = 0.0f;
    for (int thigh : {ThighL, ThighR}) {
        float a = p.pitch[thigh] * kPi / 180.0f;
        float k = p.pitch[thigh + 1] * kPi / 180.0f;
        // The leg that reaches lowest below the hip decides the pelvis height, so the other leg
        // never pushes through the ground.
        reach = std::max(reach, length(thigh, thigh + 1) * std::cos(a) +
                                    length(thigh + 1, thigh + 2) * std::cos(a + k));
    }
    // Subtracts the straight-leg reach of 43, so straight legs give 0 and any bend gives a drop.
    // For example, a = -25°, k = 5° gives 22·cos25° + 21·cos20° ≈ 39.7, a lift of about -3.3.
    return reach - length(ThighL, ThighL + 1) - length(ThighL + 1, ThighL + 2);
}

// phase runs over [0,1) for one cycle. The right leg gets -s and -c, which puts it half a cycle
// after the left.
void gait(Pose& p, float phase, const Gait& g) {
    float s = std::sin(2.0f * kPi * phase);
    float c = std::cos(2.0f * kPi * phase);
    gaitLeg(p, ThighL, s, c, g);
    gaitLeg(p, ThighR, -s, -c, g);
    // Arms swing against the legs.
    p.pitch[UpperArmL] = g.armSwing * s;
    p.pitch[UpperArmR] = -g.armSwing * s;
    p.roll[UpperArmL] = 6.0f;
    p.roll[UpperArmR] = -6.0f;
    p.pitch[ForeArmL] = -g.elbow - 0.3f * g.elbow * positive(-s);
    p.pitch[ForeArmR] = -g.elbow - 0.3f * g.elbow * positive(s);
    // Pelvis and chest yaw with opposite signs, so the shoulders counter-rotate against the hips.
    p.yaw[Pelvis] = 5.0f * s;
    p.yaw[Chest] = -9.0f * s;
    p.pitch[Spine] = g.lean;
    // The head pitches back by 0.6 of the spine lean, partly undoing it.
    p.pitch[Head] = -0.6f * g.lean;
    // Grounded, plus a small spring in the step.
    p.lift = groundedLift(p) + g.bob * positive(std::cos(4.0f * kPi * phase));
}

// Builds one pose of a motion at a phase in [0,1). An unknown motion index falls to default and
// returns the rest pose with zero lift.
Pose pose(int motion, float phase) {
    Pose p;
    float s = std::sin(2.0f * kPi * phase);
    switch (motion) {
        case Idle:
            // Breathing, a slow look around and a little weight shift.
            relaxedArms(p, 1.5f * s);
            p.pitch[Chest] = -1.5f * s;
            p.pitch[Spine] = 1.0f * s;
            p.yaw[Head] = 10.0f * s;
            // Double frequency: two nods per breathing cycle.
            p.pitch[Head] = 3.0f * std::sin(4.0f * kPi * phase);
            p.roll[Pelvis] = 1.5f * s;
            p.roll[ThighL] = -1.5f * s;
            p.roll[ThighR] = -1.5f * s;
            p.roll[Spine] = -2.0f * s;
            p.lift = 0.3f * std::sin(4.0f * kPi * phase);
            break;
        case Wave: {
            // Right arm up beside the head, forearm and hand waving side to side.
            relaxedArms(p, 0.0f);
            // Twice the cycle frequency, so the hand waves back and forth twice per cycle.
            float w = std::sin(4.0f * kPi * phase);
            // -150 degrees of roll swings the right arm out towards -y and up past horizontal.
            p.roll[UpperArmR] = -150.0f;
            p.pitch[UpperArmR] = -10.0f;
            p.roll[ForeArmR] = 25.0f * w;
            p.pitch[ForeArmR] = 0.0f;
            p.roll[HandR] = 15.0f * w;
            p.roll[Chest] = 4.0f;
            p.roll[Head] = -6.0f;
            p.yaw[Head] = -10.0f;
            break;
        }
        case Walk:
            gait(p, phase, Gait{25.0f, 20.0f, 5.0f, 45.0f, 1.5f, 20.0f, 12.0f, 0.5f, 3.0f});
            break;
        case Jog:
            gait(p, phase, Gait{42.0f, 30.0f, 20.0f, 75.0f, 1.2f, 35.0f, 85.0f, 1.5f, 10.0f});
            break;
        case Strut: {
            // High knees, chest out and back, hips swaying, shoulders rolling, a nod per step.
            float c = std::cos(2.0f * kPi * phase);
            // The thigh lifts up to 50 degrees forward while s > 0 and goes 12 degrees back while
            // s < 0; the right leg mirrors this with -s.
            p.pitch[ThighL] = -50.0f * positive(s) + 12.0f * positive(-s);
            p.pitch[ShinL] = 5.0f + 80.0f * positive(s);
            // Adds up to 30 degrees of toe point while the leg is lifted and undoes 0.8 of the
            // thigh angle plus the shin's base 5 degrees.
            p.pitch[FootL] = 30.0f * positive(s) - 0.8f * (p.pitch[ThighL] + 5.0f);
            p.pitch[ThighR] = -50.0f * positive(-s) + 12.0f * positive(s);
            p.pitch[ShinR] = 5.0f + 80.0f * positive(-s);
            p.pitch[FootR] = 30.0f * positive(-s) - 0.8f * (p.pitch[ThighR] + 5.0f);
            p.roll[Pelvis] = 8.0f * s;
            p.roll[Chest] = -6.0f * s;
            p.yaw[Chest] = -14.0f * s;
            p.pitch[Spine] = -6.0f;
            p.pitch[Chest] = -4.0f;
            p.pitch[Head] = 6.0f + 8.0f * std::fabs(s);
            p.pitch[UpperArmL] = 30.0f * s;
            p.pitch[UpperArmR] = -30.0f * s;
            p.roll[UpperArmL] = 18.0f;
            p.roll[UpperArmR] = -18.0f;
            p.pitch[ForeArmL] = -45.0f;
            p.pitch[ForeArmR] = -45.0f;
            // c·c-0.5 is positive near phases 0 and 0.5, giving a rise of at most 0.5 units twice
            // per cycle on top of the grounded height.
            p.lift = groundedLift(p) + 1.0f * positive(c * c - 0.5f);
            break;
        }
        default:
            break;
    }
    return p;
}

// Composes pitch, roll and yaw with rotationDegrees in that order. A bone whose three angles are
// all zero gets the identity quaternion.
CalQuaternion poseRotation(const Pose& p, int bone) {
    CalQuaternion q = rotationDegrees(0.0f, 1.0f, 0.0f, p.pitch[bone]);
    q *= rotationDegrees(1.0f, 0.0f, 0.0f, p.roll[bone]);
    q *= rotationDegrees(0.0f, 0.0f, 1.0f, p.yaw[bone]);
    return q;
}

// ---------------------------------------------------------------------------------------
// Mesh generation: tubes around an axis with a profile, skinned by anchors along it.

struct Anchor {
    // Position along the tube axis (0 at p0, 1 at p1; it may lie outside that range) and the bone
    // that gets full weight there. The anchors must be sorted by t.
    float t;
    int bone;
};

using Profile = std::function<void(float t, float& r1, float& r2)>;

// Each ring i sits at t = i/rings, and its cross-section is an ellipse with radii r1 along e1 and
// r2 along e2, taken from the profile. u0..u1 spans the texture around the tube and v0..v1 along
// it; a cap closes an end with a triangle fan.
struct Tube {
    CalVector p0, p1;  // axis from t = 0 to t = 1
    CalVector e1, e2;  // ring basis, e1 x e2 along the axis; the angle 0 (texture u 0.5) is e1
    Profile profile;
    std::vector<Anchor> anchors;
    float u0 = 0.0f, u1 = 1.0f, v0 = 0.0f, v1 = 1.0f;
    int rings = 12;
    int segments = 20;
    bool capStart = false;
    bool capEnd = false;
};

// Outside the anchor range a vertex goes wholly to the end anchor's bone; between two neighbours
// the weight is blended linearly, so the weights sum to 1. The anchors must not be empty. Repeated
// bones are merged and zero weights dropped. Arm example: at t = 1, between upper (t 0.897) and
// Chest (t 1.069), w ≈ 0.6, giving upper 0.4 and Chest 0.6.
std::vector<CalCoreSubmesh::Influence> weightsAt(const std::vector<Anchor>& anchors, float t) {
    std::vector<CalCoreSubmesh::Influence> out;
    auto add = [&out](int bone, float w) {
        if (w <= 0.0f) {
            return;
        }
        for (auto& inf : out) {
            if (inf.boneId == bone) {
                inf.weight += w;
                return;
            }
        }
        out.push_back({bone, w});
    };
    if (t <= anchors.front().t) {
        add(anchors.front().bone, 1.0f);
    } else if (t >= anchors.back().t) {
        add(anchors.back().bone, 1.0f);
    } else {
        for (size_t k = 0; k + 1 < anchors.size(); ++k) {
            if (t >= anchors[k].t && t <= anchors[k + 1].t) {
                float span = anchors[k + 1].t - anchors[k].t;
                // Two anchors at the same t would give a zero span; the full weight then goes to
                // the second anchor.
                float w = span > 0.0f ? (t - anchors[k].t) / span : 1.0f;
                add(anchors[k].bone, 1.0f - w);
                add(anchors[k + 1].bone, w);
                break;
            }
        }
    }
    return out;
}

CalVector cross(const CalVector& a, const CalVector& b) {
    return CalVector(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

// Collects vertices, uvs and faces in parallel arrays. Face indices are global across every tube
// added to the same builder. uvs are always collected but emitted by build only when textured_ is
// set.
class SubmeshBuilder {
  public:
    explicit SubmeshBuilder(bool textured) : textured_(textured) {}

    // Returns the new vertex's index. A collapseId of -1 and a faceCollapseCount of 0 give the
    // vertex no collapse target.
    int addVertex(const CalVector& position, const CalVector& normal,
                  const std::vector<CalCoreSubmesh::Influence>& influences, float u, float v) {
        CalCoreSubmesh::Vertex vertex;
        vertex.position = position;
        vertex.normal = normal;
        vertex.vectorInfluence = influences;
        vertex.collapseId = -1;
        vertex.faceCollapseCount = 0;
        vertices_.push_back(vertex);
        uvs_.push_back({u, v});
        return static_cast<int>(vertices_.size()) - 1;
    }

    void addTriangle(int a, int b, int c) {
        CalCoreSubmesh::Face f;
        f.vertexId[0] = a;
        f.vertexId[1] = b;
        f.vertexId[2] = c;
        faces_.push_back(f);
    }

    // Emits (rings+1)·(segments+1) vertices. The j = 0 and j = segments columns coincide in
    // position but get u0 and u1, so the texture wraps without stretching back across the tube.
    // theta runs from -π to π, which puts theta 0 (along e1) at u midway.
    void addTube(const Tube& tube) {
        CalVector axis = tube.p1 - tube.p0;
        auto point = [&tube, &axis](float t, float theta) {
            float r1 = 0.0f, r2 = 0.0f;
            tube.profile(t, r1, r2);
            return tube.p0 + axis * t + tube.e1 * (r1 * std::cos(theta)) +
                   tube.e2 * (r2 * std::sin(theta));
        };
        CalVector axisDir = axis;
        axisDir.normalize();
        CalVector backDir = axisDir * -1.0f;
        int first = static_cast<int>(vertices_.size());
        int stride = tube.segments + 1;
        for (int i = 0; i <= tube.rings; ++i) {
            float t = static_cast<float>(i) / tube.rings;
            auto influences = weightsAt(tube.anchors, t);
            for (int j = 0; j <= tube.segments; ++j) {
                float theta = -kPi + 2.0f * kPi * j / tube.segments;
                const float h = 1e-3f;
                // Central differences with step h: dTheta runs around the ring and dT along the
                // axis. Because e1 × e2 points along the axis, dTheta × dT points outward.
                CalVector dTheta = point(t, theta + h) - point(t, theta - h);
                CalVector dT =
                    point(std::min(1.0f, t + h), theta) - point(std::max(0.0f, t - h), theta);
                CalVector n = cross(dTheta, dT);
                // Where the profile radius is zero, as at an ellipsoid's ends, dTheta vanishes.
                // The normal then falls back to the axis direction of the nearer end.
                if (n.length() < 1e-9f) {
                    n = t < 0.5f ? backDir : axisDir;  // pole of a closed end
                }
                n.normalize();
                float u = tube.u0 + (tube.u1 - tube.u0) * j / tube.segments;
                float v = tube.v0 + (tube.v1 - tube.v0) * t;
                addVertex(point(t, theta), n, influences, u, v);
            }
        }
        // a = (i,j), b = (i,j+1), c = (i+1,j+1), d = (i+1,j). Both triangles wind
        // counter-clockwise seen from outside, which agrees with the normals.
        for (int i = 0; i < tube.rings; ++i) {
            for (int j = 0; j < tube.segments; ++j) {
                int a = first + i * stride + j;
                int b = a + 1;
                int c = b + stride;
                int d = a + stride;
                addTriangle(a, b, c);
                addTriangle(a, c, d);
            }
        }
        if (tube.capStart) {
            // Fan over ring 0 wound (centre, j+1, j), so it faces backDir. Cap vertices are
            // separate from the ring vertices, which keep their side normals and leave a hard
            // edge.
            int centre = addVertex(tube.p0, backDir, weightsAt(tube.anchors, 0.0f),
                                   0.5f * (tube.u0 + tube.u1), tube.v0);
            for (int j = 0; j < tube.segments; ++j) {
                addTriangle(centre, first + j + 1, first + j);
            }
        }
        if (tube.capEnd) {
            int ring = first + tube.rings * stride;
            int centre = addVertex(tube.p1, axisDir, weightsAt(tube.anchors, 1.0f),
                                   0.5f * (tube.u0 + tube.u1), tube.v1);
            for (int j = 0; j < tube.segments; ++j) {
                // Reversed winding (centre, j, j+1) makes the end cap face along the axis.
                addTriangle(centre, ring + j, ring + j + 1);
            }
        }
    }

    // materialThread picks the material: 0 clothes, 1 skin, 2 shoes, in the order of buildMaterial
    // and the cfg. One texture-coordinate set is reserved only when textured, and no springs. The
    // new submesh is passed straight to addCoreSubmesh by the callers.
    CalCoreSubmesh* build(int materialThread) const {
        auto* submesh = new CalCoreSubmesh;
        int vertexCount = static_cast<int>(vertices_.size());
        submesh->reserve(vertexCount, textured_ ? 1 : 0, static_cast<int>(faces_.size()), 0);
        submesh->setCoreMaterialThreadId(materialThread);
        for (int i = 0; i < vertexCount; ++i) {
            submesh->setVertex(i, vertices_[i]);
            if (textured_) {
                submesh->setTextureCoordinate(i, 0, uvs_[i]);
            }
        }
        for (size_t f = 0; f < faces_.size(); ++f) {
            submesh->setFace(static_cast<int>(f), faces_[f]);
        }
        return submesh;
    }

  private:
    bool textured_;
    std::vector<CalCoreSubmesh::Vertex> vertices_;
    std::vector<CalCoreSubmesh::TextureCoordinate> uvs_;
    std::vector<CalCoreSubmesh::Face> faces_;
};

// Piecewise linear profile through (t, r1, r2) keys.
Profile keyed(std::vector<std::array<float, 3>> keys) {
    // The keys are copied into the lambda, which owns them. They must be non-empty and sorted by
    // t; values are clamped outside their range. Arm example: t 0.3 lies between keys 0 (2.9) and
    // 0.55 (3.6), w ≈ 0.545, radius ≈ 3.28.
    return [keys](float t, float& r1, float& r2) {
        if (t <= keys.front()[0]) {
            r1 = keys.front()[1];
            r2 = keys.front()[2];
            return;
        }
        for (size_t k = 0; k + 1 < keys.size(); ++k) {
            if (t <= keys[k + 1][0]) {
                float w = (t - keys[k][0]) / (keys[k + 1][0] - keys[k][0]);
                r1 = keys[k][1] + w * (keys[k + 1][1] - keys[k][1]);
                r2 = keys[k][2] + w * (keys[k + 1][2] - keys[k][2]);
                return;
            }
        }
        r1 = keys.back()[1];
        r2 = keys.back()[2];
    };
}

// The radii scale by sqrt(1-x²) with x = 2t-1: zero at both ends, which closes the poles, and full
// radii at t 0.5. For example, t 0.25 gives 0.866 of the radii. The max guards against rounding
// below zero.
Profile ellipsoid(float r1, float r2) {
    return [r1, r2](float t, float& a, float& b) {
        float x = 2.0f * t - 1.0f;
        float s = std::sqrt(std::max(0.0f, 1.0f - x * x));
        a = r1 * s;
        b = r2 * s;
    };
}

// Vertical tube from z0 up to z1 at (x, y), facing +x; anchors given by height.
Tube vertical(float x, float y, float z0, float z1, Profile profile,
              std::vector<std::pair<float, int>> anchorsByZ) {
    Tube tube;
    tube.p0 = CalVector(x, y, z0);
    tube.p1 = CalVector(x, y, z1);
    tube.e1 = CalVector(1.0f, 0.0f, 0.0f);
    tube.e2 = CalVector(0.0f, 1.0f, 0.0f);
    tube.profile = std::move(profile);
    for (auto& a : anchorsByZ) {
        // Heights become t = (z-z0)/(z1-z0), so z1 must differ from z0. An anchor above z1 gets t
        // > 1 and still acts as a blend target, as the arm's Chest anchor at 86 does.
        tube.anchors.push_back({(a.first - z0) / (z1 - z0), a.second});
    }
    // Callers may list anchors in any height order; weightsAt needs them ascending.
    std::sort(tube.anchors.begin(), tube.anchors.end(),
              [](const Anchor& l, const Anchor& r) { return l.t < r.t; });
    return tube;
}

// Texture regions of the clothes atlas (t rows): shirt on top, trousers below.
constexpr float kShirtV0 = 0.02f, kShirtV1 = 0.48f;
// clothesPicture switches from shirt to trousers at t 0.5, inside the gap between the two ranges.
constexpr float kTrouserV0 = 0.52f, kTrouserV1 = 0.98f;
// Skin picture: the face band and a plain band.
constexpr float kFaceV0 = 0.0f, kFaceV1 = 0.5f;
// skinPicture draws the face only for t below kFaceV1; the plain band is all plain skin colour.
constexpr float kPlainV0 = 0.6f, kPlainV1 = 0.95f;

// side +1 is the left (+y), -1 the right. The wrist-to-shoulder tube is capped at both ends, and
// its top is then pulled in to y 17.3 so it leans towards the shoulder. Its anchors still come
// from heights.
void addArm(SubmeshBuilder& b, int side) {
    float y = side > 0 ? 1.0f : -1.0f;
    int upper = side > 0 ? UpperArmL : UpperArmR;
    Tube arm = vertical(
        0.0f, 18.0f * y, 55.0f, 84.0f,
        keyed({{0.0f, 2.9f, 2.9f}, {0.55f, 3.6f, 3.6f}, {0.9f, 4.6f, 4.4f}, {1.0f, 3.2f, 3.2f}}),
        {{86.0f, Chest},
         {81.0f, upper},
         {71.0f, upper},
         {65.0f, upper + 1},
         {57.0f, upper + 1},
         {55.0f, upper + 2}});
    arm.p1 = CalVector(0.0f, 17.3f * y, 84.0f);
    arm.v0 = kShirtV0;
    arm.v1 = kShirtV1;
    arm.capStart = true;
    arm.capEnd = true;
    b.addTube(arm);
    // A rounded shoulder over the joint, shared by the chest and the upper arm.
    Tube shoulder = vertical(0.0f, 17.0f * y, 80.0f, 88.5f, ellipsoid(4.4f, 4.4f),
                             {{80.0f, upper}, {88.0f, Chest}});
    // The shoulder samples only the lower part of the shirt band, 0.3 into it.
    shoulder.v0 = kShirtV0 + 0.3f;
    shoulder.v1 = kShirtV1;
    shoulder.rings = 8;
    shoulder.segments = 16;
    b.addTube(shoulder);
}

// The ankle end is capped and the top left open; the hips tube in buildBodyMesh spans 38 to 50
// over it.
void addLeg(SubmeshBuilder& b, int side) {
    float y = side > 0 ? 5.5f : -5.5f;
    int thigh = side > 0 ? ThighL : ThighR;
    Tube leg = vertical(
        0.0f, y, 4.0f, 50.0f,
        keyed({{0.0f, 3.4f, 3.4f}, {0.45f, 4.8f, 4.6f}, {0.95f, 7.5f, 6.2f}, {1.0f, 7.0f, 5.5f}}),
        {{50.0f, Pelvis},
         {44.0f, thigh},
         {29.0f, thigh},
         {23.0f, thigh + 1},
         {8.0f, thigh + 1},
         {4.0f, thigh + 2}});
    leg.v0 = kTrouserV0;
    leg.v1 = kTrouserV1;
    leg.rings = 16;
    leg.capStart = true;
    b.addTube(leg);
}

// Runs along +x from heel (-4) to toe (13) at height 2.5. e1 up and e2 towards -y keep e1 × e2
// along +x, so the normals point outward. The single anchor gives every vertex fully to the foot
// bone.
void addFoot(SubmeshBuilder& b, int side) {
    float y = side > 0 ? 5.5f : -5.5f;
    Tube foot;
    foot.p0 = CalVector(-4.0f, y, 2.5f);
    foot.p1 = CalVector(13.0f, y, 2.5f);
    foot.e1 = CalVector(0.0f, 0.0f, 1.0f);
    foot.e2 = CalVector(0.0f, -1.0f, 0.0f);
    foot.profile =
        keyed({{0.0f, 2.5f, 3.0f}, {0.15f, 2.5f, 3.6f}, {0.85f, 2.5f, 4.0f}, {1.0f, 1.5f, 2.5f}});
    foot.anchors = {{0.0f, side > 0 ? FootL : FootR}};
    foot.capStart = true;
    foot.capEnd = true;
    foot.rings = 8;
    foot.segments = 16;
    b.addTube(foot);
}

// Clamps to 0..255 and rounds to nearest; for example 245.4 gives 245 and 300 gives 255.
std::uint8_t toByte(float v) {
    return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f) + 0.5f);
}

// Row-major RGB with three bytes per pixel; x and y must lie inside the picture.
void setPixel(Picture& p, int x, int y, float r, float g, float b) {
    size_t i = (static_cast<size_t>(y) * p.width + x) * 3;
    p.rgb[i] = toByte(r);
    p.rgb[i + 1] = toByte(g);
    p.rgb[i + 2] = toByte(b);
}

// An empty dir yields the bare name, relative to the working directory.
std::string joinPath(const std::string& dir, const std::string& name) {
    if (dir.empty() || dir.back() == '/') {
        return dir + name;
    }
    return dir + "/" + name;
}

}  // namespace

// No range check: bone must be in 0..kBoneCount-1, and the motion functions below likewise need
// 0..kMotionCount-1.
const BoneSpec& boneSpec(int bone) {
    return kBones[bone];
}
const char* motionName(int motion) {
    return kMotionNames[motion];
}
float motionDuration(int motion) {
    return kMotionDurations[motion];
}

CalQuaternion rotationDegrees(float ax, float ay, float az, float degrees) {
    // Cal3D rotates a vector v by q as conj(q) v q, the inverse of the usual q v conj(q),
    // so the usual quaternion of the opposite angle does the right-hand rotation.
    float half = -0.5f * degrees * kPi / 180.0f;
    float s = std::sin(half);
    return CalQuaternion(ax * s, ay * s, az * s, std::cos(half));
}

// Bones are added in table order, so ids equal table indices, and each parent already exists when
// addChildId is called on it. Rest rotations are identity and translations come from restOffset.
CalCoreSkeletonPtr buildSkeleton() {
    CalCoreSkeletonPtr skeleton(new CalCoreSkeleton);
    for (int i = 0; i < kBoneCount; ++i) {
        auto* bone = new CalCoreBone(kBones[i].name);
        bone->setParentId(kBones[i].parent);
        bone->setTranslation(restOffset(i));
        bone->setRotation(CalQuaternion());
        bone->setCoreSkeleton(skeleton.get());
        int id = skeleton->addCoreBone(bone);
        if (kBones[i].parent >= 0) {
            skeleton->getCoreBone(kBones[i].parent)->addChildId(id);
        }
    }
    // The loop below reads absolute transforms, so it must follow calculateState. Bone space is
    // the inverse of the absolute rest transform. With identity rotations it is just minus the
    // head position, for example spine (0,0,-60).
    skeleton->calculateState();
    for (int i = 0; i < kBoneCount; ++i) {
        CalCoreBone* bone = skeleton->getCoreBone(i);
        CalQuaternion toBone = bone->getRotationAbsolute();
        toBone.conjugate();
        CalVector offset = bone->getTranslationAbsolute();
        offset *= -1.0f;
        offset *= toBone;
        bone->setRotationBoneSpace(toBone);
        bone->setTranslationBoneSpace(offset);
    }
    return skeleton;
}

// Writes keysPerCycle+1 evenly spaced keys from 0 to the duration for every bone, moving or not;
// keysPerCycle must be positive. Walk example with 10 keys: times 0, 0.11, …, 1.1. Translations
// stay at the rest offset except the pelvis z, which adds the pose lift.
CalCoreAnimationPtr buildAnimation(int motion, int keysPerCycle) {
    CalCoreAnimationPtr animation(new CalCoreAnimation);
    float duration = kMotionDurations[motion];
    animation->setDuration(duration);
    animation->setName(kMotionNames[motion]);
    std::vector<Pose> poses;
    for (int k = 0; k <= keysPerCycle; ++k) {
        // The last key repeats the first so the cycle closes without a jump.
        poses.push_back(pose(motion, static_cast<float>(k % keysPerCycle) / keysPerCycle));
    }
    for (int bone = 0; bone < kBoneCount; ++bone) {
        auto* track = new CalCoreTrack;
        track->create();
        track->setCoreBoneId(bone);
        for (int k = 0; k <= keysPerCycle; ++k) {
            auto* key = new CalCoreKeyframe;
            key->create();
            key->setTime(duration * k / keysPerCycle);
            CalVector t = restOffset(bone);
            if (bone == Pelvis) {
                t.z += poses[k].lift;
            }
            key->setTranslation(t);
            key->setRotation(poseRotation(poses[k], bone));
            track->addCoreKeyframe(key);
        }
        animation->addCoreTrack(track);
    }
    return animation;
}

// Releases the raw tracks added by buildAnimation, and accepts null. Clearing the list leaves the
// animation without pointers to freed tracks.
void freeTracks(CalCoreAnimation* animation) {
    if (animation == nullptr) {
        return;
    }
    std::list<CalCoreTrack*>& tracks = animation->getListCoreTrack();
    for (CalCoreTrack* track : tracks) {
        track->destroy();  // frees the keyframes
        delete track;
    }
    tracks.clear();
}

// The clothes submesh is textured (material 0): torso, hips, two arms and two legs. The shoes
// submesh is untextured (material 2). Torso vertices below 46 follow the pelvis, blend into spine
// between 52 and 60 and into chest up to 70, and follow the chest above that. r2 above r1 makes
// the torso wider across y than deep along x.
CalCoreMeshPtr buildBodyMesh() {
    SubmeshBuilder clothes(true);
    Tube torso = vertical(0.0f, 0.0f, 42.0f, 88.0f,
                          keyed({{0.0f, 8.0f, 12.0f},
                                 {0.1f, 8.5f, 12.8f},
                                 {0.35f, 7.6f, 11.2f},
                                 {0.7f, 9.2f, 14.5f},
                                 {0.88f, 8.4f, 15.0f},
                                 {0.95f, 7.0f, 12.0f},
                                 {1.0f, 4.0f, 5.0f}}),
                          {{46.0f, Pelvis}, {52.0f, Pelvis}, {60.0f, Spine}, {70.0f, Chest}});
    torso.v0 = kShirtV0;
    torso.v1 = kShirtV1;
    torso.rings = 16;
    torso.segments = 24;
    torso.capEnd = true;
    clothes.addTube(torso);
    Tube hips = vertical(0.0f, 0.0f, 38.0f, 50.0f,
                         keyed({{0.0f, 6.0f, 9.0f}, {0.4f, 7.8f, 12.0f}, {1.0f, 8.0f, 12.2f}}),
                         {{50.0f, Pelvis}});
    hips.v0 = kTrouserV0;
    // The hips use only the top 0.1 of the trouser band; capStart closes their bottom at height
    // 38.
    hips.v1 = kTrouserV0 + 0.1f;
    hips.rings = 4;
    hips.segments = 24;
    hips.capStart = true;
    clothes.addTube(hips);
    addArm(clothes, +1);
    addArm(clothes, -1);
    addLeg(clothes, +1);
    addLeg(clothes, -1);

    SubmeshBuilder shoes(false);
    addFoot(shoes, +1);
    addFoot(shoes, -1);

    CalCoreMeshPtr mesh(new CalCoreMesh);
    mesh->setName("body");
    mesh->addCoreSubmesh(clothes.build(0));
    mesh->addCoreSubmesh(shoes.build(2));
    return mesh;
}

// One textured submesh on material 1. The head's theta 0 faces +x at u 0.5, and its v runs from
// chin to crown across the face band, matching skinPicture's azimuth and elevation. The neck tube
// is open at both ends; each hand is a closed ellipsoid held fully by its hand bone.
CalCoreMeshPtr buildSkinMesh() {
    SubmeshBuilder skin(true);
    Tube head =
        vertical(0.0f, 0.0f, 83.0f, 100.0f, ellipsoid(8.0f, 7.0f), {{83.0f, Neck}, {87.0f, Head}});
    head.v0 = kFaceV0;
    head.v1 = kFaceV1;
    head.rings = 16;
    head.segments = 24;
    skin.addTube(head);
    Tube neck = vertical(0.0f, 0.0f, 84.0f, 90.0f, keyed({{0.0f, 3.8f, 3.8f}, {1.0f, 3.4f, 3.4f}}),
                         {{84.0f, Chest}, {87.0f, Neck}, {90.0f, Head}});
    neck.v0 = kPlainV0;
    neck.v1 = kPlainV1;
    neck.rings = 3;
    skin.addTube(neck);
    for (int side : {+1, -1}) {
        Tube hand = vertical(0.0f, 18.8f * side, 44.0f, 56.0f, ellipsoid(2.8f, 1.9f),
                             {{56.0f, side > 0 ? HandL : HandR}});
        hand.v0 = kPlainV0;
        hand.v1 = kPlainV1;
        hand.rings = 8;
        hand.segments = 12;
        skin.addTube(hand);
    }
    CalCoreMeshPtr mesh(new CalCoreMesh);
    mesh->setName("skin");
    mesh->addCoreSubmesh(skin.build(1));
    return mesh;
}

// The index 0..2 matches the material thread ids. Colours are RGBA bytes, and only clothes and
// skin get a map, naming the texture files that writeCharacter writes.
CalCoreMaterialPtr buildMaterial(int material) {
    struct Look {
        const char* name;
        CalCoreMaterial::Color ambient, diffuse, specular;
        const char* map;
    };
    static const Look looks[3] = {
        {"clothes", {60, 60, 60, 255}, {170, 170, 170, 255}, {40, 40, 40, 255}, "clothes.tga"},
        {"skin", {70, 55, 45, 255}, {230, 190, 160, 255}, {30, 30, 30, 255}, "skin.raw"},
        {"shoes", {30, 18, 10, 255}, {96, 52, 28, 255}, {80, 80, 80, 255}, nullptr},
    };
    const Look& look = looks[material];
    CalCoreMaterialPtr m(new CalCoreMaterial);
    m->setName(look.name);
    m->setAmbientColor(look.ambient);
    m->setDiffuseColor(look.diffuse);
    m->setSpecularColor(look.specular);
    m->setShininess(50.0f);
    if (look.map != nullptr) {
        m->reserve(1);
        CalCoreMaterial::Map map;
        map.strFilename = look.map;
        map.userData = nullptr;
        m->setMap(0, map);
    }
    return m;
}

// 64 × 64: rows 0–31 hold the shirt stripes, four rows per colour; the rest hold the trousers,
// with seam columns at x 16 and 48.
Picture clothesPicture() {
    Picture p;
    p.width = 64;
    p.height = 64;
    p.rgb.assign(static_cast<size_t>(p.width) * p.height * 3, 0);
    for (int y = 0; y < p.height; ++y) {
        float t = (y + 0.5f) / p.height;
        for (int x = 0; x < p.width; ++x) {
            if (t < 0.5f) {
                // Shirt: teal and cream bands, four rows each.
                if ((y / 4) % 2 == 0) {
                    setPixel(p, x, y, 20, 130, 140);
                } else {
                    setPixel(p, x, y, 235, 225, 200);
                }
            } else {
                // Trousers: dark blue with a lighter seam on each side (u 0.25 and 0.75).
                bool seam = x == p.width / 4 || x == 3 * p.width / 4;
                if (seam) {
                    setPixel(p, x, y, 90, 120, 180);
                } else {
                    setPixel(p, x, y, 40, 60, 110);
                }
            }
        }
    }
    return p;
}

// 128 × 128: the top half holds the face band, the rest is plain skin. Hair covers elevation above
// 0.8, or above 0.42 where |a| exceeds 1.9 radians towards the back. Each eye is an ellipse with a
// dark inner half, centred at a = ±0.33, e = 0.6.
Picture skinPicture() {
    Picture p;
    p.width = 128;
    p.height = 128;
    p.rgb.assign(static_cast<size_t>(p.width) * p.height * 3, 0);
    for (int y = 0; y < p.height; ++y) {
        float t = (y + 0.5f) / p.height;
        for (int x = 0; x < p.width; ++x) {
            float u = (x + 0.5f) / p.width;
            float r = 232, g = 188, b = 156;
            if (t < kFaceV1) {
                // The head: elevation e from chin (0) to crown (1), azimuth a (0 = front).
                float e = (t - kFaceV0) / (kFaceV1 - kFaceV0);
                float a = (u - 0.5f) * 2.0f * kPi;
                bool hair = e > 0.8f || (e > 0.42f && std::fabs(a) > 1.9f);
                float eyeL = std::hypot((a - 0.33f) / 0.12f, (e - 0.6f) / 0.05f);
                float eyeR = std::hypot((a + 0.33f) / 0.12f, (e - 0.6f) / 0.05f);
                bool mouth = std::fabs(a) < 0.22f && std::fabs(e - 0.33f) < 0.018f;
                if (hair) {
                    r = 70;
                    g = 42;
                    b = 20;
                } else if (eyeL < 0.5f || eyeR < 0.5f) {
                    r = g = b = 20;
                } else if (eyeL < 1.0f || eyeR < 1.0f) {
                    r = g = b = 245;
                } else if (mouth) {
                    r = 150;
                    g = 40;
                    b = 40;
                } else {
                    // A little shading towards the ears keeps the face readable.
                    float shade = 1.0f - 0.12f * std::fabs(std::sin(a));
                    r *= shade;
                    g *= shade;
                    b *= shade;
                }
            }
            setPixel(p, x, y, r, g, b);
        }
    }
    return p;
}

// Writes an 18-byte header: type 10, little-endian width and height, 24 bits per pixel. Pixels are
// packed into 32 bits only to compare runs. Returns false if the file cannot be opened or any
// write failed.
bool writeRleTga(const std::string& path, const Picture& picture) {
    std::ofstream out(path, std::ios::binary);
    if (!out) {
        return false;
    }
    std::uint8_t header[18] = {};
    header[2] = 10;  // run-length encoded true colour
    header[12] = static_cast<std::uint8_t>(picture.width & 0xff);
    header[13] = static_cast<std::uint8_t>(picture.width >> 8);
    header[14] = static_cast<std::uint8_t>(picture.height & 0xff);
    header[15] = static_cast<std::uint8_t>(picture.height >> 8);
    header[16] = 24;
    header[17] = 0;  // bottom row first
    out.write(reinterpret_cast<const char*>(header), sizeof header);
    // Pixels in file order: the picture's last upload row is its bottom row.
    std::vector<std::uint32_t> pixels;
    for (int y = picture.height - 1; y >= 0; --y) {
        for (int x = 0; x < picture.width; ++x) {
            size_t i = (static_cast<size_t>(y) * picture.width + x) * 3;
            pixels.push_back(picture.rgb[i] | (picture.rgb[i + 1] << 8) |
                             (picture.rgb[i + 2] << 16));
        }
    }
    auto writePixel = [&out](std::uint32_t rgb) {
        // TGA stores blue, green, red; blue sits in bits 16–23 of the packed value.
        char bgr[3] = {static_cast<char>((rgb >> 16) & 0xff), static_cast<char>((rgb >> 8) & 0xff),
                       static_cast<char>(rgb & 0xff)};
        out.write(bgr, 3);
    };
    size_t i = 0;
    while (i < pixels.size()) {
        size_t run = 1;
        // Runs are capped at 128, the most a 7-bit count minus one can hold.
        while (i + run < pixels.size() && run < 128 && pixels[i + run] == pixels[i]) {
            ++run;
        }
        if (run >= 2) {
            out.put(static_cast<char>(0x80 | (run - 1)));
            writePixel(pixels[i]);
            i += run;
            continue;
        }
        // Literal packet up to the next run of two equal pixels.
        size_t count = 1;
        // A literal packet stops before any two equal pixels so they can start a run packet.
        // Example: A A A B C C becomes run 0x82 A, literal 0x00 B, run 0x81 C.
        while (i + count < pixels.size() && count < 128 &&
               !(i + count + 1 < pixels.size() && pixels[i + count] == pixels[i + count + 1])) {
            ++count;
        }
        out.put(static_cast<char>(count - 1));
        for (size_t k = 0; k < count; ++k) {
            writePixel(pixels[i + k]);
        }
        i += count;
    }
    return static_cast<bool>(out);
}

// Writes a 12-byte header of little-endian width, height and channel count 3, then the RGB rows in
// picture order from row 0. Returns false if any write failed.
bool writeRaw(const std::string& path, const Picture& picture) {
    std::ofstream out(path, std::ios::binary);
    if (!out) {
        return false;
    }
    auto put32 = [&out](std::uint32_t v) {
        for (int k = 0; k < 4; ++k) {
            out.put(static_cast<char>((v >> (8 * k)) & 0xff));
        }
    };
    put32(static_cast<std::uint32_t>(picture.width));
    put32(static_cast<std::uint32_t>(picture.height));
    put32(3);
    out.write(reinterpret_cast<const char*>(picture.rgb.data()),
              static_cast<std::streamsize>(picture.rgb.size()));
    return static_cast<bool>(out);
}

// dir receives the files, pathPrefix goes into the cfg's path line, and error is optional. The
// first failure returns false with a message, leaving files written before it in place.
bool writeCharacter(const std::string& dir, const std::string& pathPrefix, std::string* error) {
    auto fail = [error](const std::string& what) {
        if (error != nullptr) {
            *error = what;
        }
        return false;
    };
    CalCoreSkeletonPtr skeleton = buildSkeleton();
    if (!CalSaver::saveCoreSkeleton(joinPath(dir, "skeleton.csf"), skeleton.get())) {
        return fail("cannot write the skeleton: " + CalError::getLastErrorText());
    }
    for (int m = 0; m < kMotionCount; ++m) {
        CalCoreAnimationPtr animation = buildAnimation(m);
        bool saved = CalSaver::saveCoreAnimation(
            joinPath(dir, std::string(kMotionNames[m]) + ".caf"), animation.get());
        // Freed before the result is checked, so the tracks are released on a failed save too.
        freeTracks(animation.get());
        if (!saved) {
            return fail(std::string("cannot write the animation ") + kMotionNames[m]);
        }
    }
    // Each mesh lives until its save returns; if the body mesh fails, the skin mesh is never
    // built.
    if (!CalSaver::saveCoreMesh(joinPath(dir, "body.cmf"), buildBodyMesh().get()) ||
        !CalSaver::saveCoreMesh(joinPath(dir, "skin.cmf"), buildSkinMesh().get())) {
        return fail("cannot write the meshes");
    }
    // The order matches buildMaterial's index and the material thread ids 0, 1 and 2 set in
    // build().
    const char* materials[3] = {"clothes.crf", "skin.crf", "shoes.crf"};
    for (int m = 0; m < 3; ++m) {
        if (!CalSaver::saveCoreMaterial(joinPath(dir, materials[m]), buildMaterial(m).get())) {
            return fail(std::string("cannot write the material ") + materials[m]);
        }
    }
    if (!writeRleTga(joinPath(dir, "clothes.tga"), clothesPicture()) ||
        !writeRaw(joinPath(dir, "skin.raw"), skinPicture())) {
        return fail("cannot write the textures");
    }
    std::ofstream cfg(joinPath(dir, "skeleton.cfg"), std::ios::binary);
    // The animation lines follow the kMotionNames order, and the material lines follow the thread
    // ids.
    cfg << "# The viewer's character, generated by make_character: a humanoid about 100 units\n"
           "# tall, up +z, facing +x. Animation order matters: idle, a second one, then the\n"
           "# three motion cycles.\n"
           "scale = 1.0\n"
           "path = "
        << pathPrefix
        << "\n"
           "skeleton = skeleton.csf\n"
           "animation = idle.caf\n"
           "animation = wave.caf\n"
           "animation = walk.caf\n"
           "animation = jog.caf\n"
           "animation = strut.caf\n"
           "mesh = body.cmf\n"
           "mesh = skin.cmf\n"
           "material = clothes.crf\n"
           "material = skin.crf\n"
           "material = shoes.crf\n";
    // Checks the stream state after all the text has been inserted.
    if (!cfg) {
        return fail("cannot write skeleton.cfg");
    }
    return true;
}

}  // namespace character_builder
