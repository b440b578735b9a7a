// Procedural humanoid for the viewer, built with Cal3D's core classes and written with
// Cal3D's saver, plus the writers for its two texture files.
//
// Contract
// - Axes: up +z, facing +x, left +y; feet at z = 0, top of the head at z = 100.
// - Skeleton: kBoneCount bones, all with identity rest rotation (bone frames are
//   parallel to the model frame at rest), so a bone's bone-space transform is a pure
//   translation by minus its rest head position.
// - Rotations are written in the usual right-hand sense; rotationDegrees() converts to
//   Cal3D's quaternion, which rotates the opposite way, and Cal3D's "q *= r" applies q
//   first.
// - Skin: every vertex has 1 to 3 influences whose weights sum to 1.
// - Animations, in the slot order the viewer expects: idle, wave, walk, jog, strut. All
//   are seamless cycles in place; every keyframe carries its bone's translation.
// - Meshes: "body" (submesh 0 clothes with material thread 0, submesh 1 shoes with
//   thread 2) and "skin" (submesh 0, head, neck and hands, thread 1). Materials:
//   0 clothes (run-length encoded TGA), 1 skin (headered raw), 2 shoes (no map).
// - Texture coordinates: t = 0 is the first row uploaded to GL.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <cal3d/cal3d.h>
#include <cal3d/corekeyframe.h>
#include <cal3d/coretrack.h>

namespace character_builder {

enum Bone : int {
    Pelvis,
    Spine,
    Chest,
    Neck,
    Head,
    UpperArmL,
    ForeArmL,
    HandL,
    UpperArmR,
    ForeArmR,
    HandR,
    ThighL,
    ShinL,
    FootL,
    ThighR,
    ShinR,
    FootR,
    kBoneCount
};

enum Motion : int { Idle, Wave, Walk, Jog, Strut, kMotionCount };

struct BoneSpec {
    const char* name;
    int parent;
    float head[3];  // rest position of the joint in model space
};
const BoneSpec& boneSpec(int bone);
const char* motionName(int motion);  // file stem, e.g. "walk"
float motionDuration(int motion);    // seconds per cycle

// Right-hand rotation by degrees about a unit axis, as a Cal3D quaternion.
CalQuaternion rotationDegrees(float ax, float ay, float az, float degrees);

CalCoreSkeletonPtr buildSkeleton();
CalCoreAnimationPtr buildAnimation(int motion, int keysPerCycle = 24);
CalCoreMeshPtr buildBodyMesh();
CalCoreMeshPtr buildSkinMesh();
CalCoreMaterialPtr buildMaterial(int material);  // 0 clothes, 1 skin, 2 shoes

// Cal3D never frees an animation's tracks and keyframes; call before the last reference
// to the animation goes.
void freeTracks(CalCoreAnimation* animation);

// Texture pictures, rows in GL upload order (row 0 is t = 0), tightly packed RGB.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;
};
Picture clothesPicture();
Picture skinPicture();

// 24-bit TGA, image type 10, rows stored bottom-up (descriptor bit 5 clear).
bool writeRleTga(const std::string& path, const Picture& picture);
// Headered raw: width, height, depth (3) as little-endian uint32, then the rows.
bool writeRaw(const std::string& path, const Picture& picture);

// Writes the whole character and its skeleton.cfg into directory dir (which must
// exist). pathPrefix is the value of the configuration's path line. On failure returns
// false with a reason in *error.
bool writeCharacter(const std::string& dir, const std::string& pathPrefix, std::string* error);

}  // namespace character_builder
