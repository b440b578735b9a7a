// The first animation of an imported scene, sampled into the bone matrices of ModelData.h.
//
// Contract
// - A scene is animated when its first animation has node channels and a positive duration
//   (ticks per second 25 when the file gives none).
// - A node moves when it or one of its parents has a channel; meshes under such nodes, and
//   meshes with bones, are skinned by the loader (a mesh without bones under a moving node is
//   bound whole to its node).
// - Bones are (node, offset matrix) pairs; a bone's matrix at a time is the node's transform
//   from the scene root at that time times the offset. Channels are read between their keys:
//   positions and scales linearly, rotations by spherical interpolation; before the first key
//   and after the last, the first and last key hold.
#pragma once

#include <map>
#include <string>
#include <vector>

#include <assimp/anim.h>
#include <assimp/scene.h>

#include "ModelData.h"

class SceneAnimation {
  public:
    explicit SceneAnimation(const aiScene& scene);

    bool animated() const { return animation_ != nullptr; }
    double durationSeconds() const { return durationTicks_ / ticksPerSecond_; }
    // Whether the node or a parent of it has a channel.
    bool moves(const aiNode& node) const;

    // The index of the bone (node, offset), added when new; -1 past maxBones.
    int bone(const aiNode* node, const aiMatrix4x4& offset, std::uint32_t maxBones);
    std::size_t boneCount() const { return bones_.size(); }

    // The bones' matrices sampled over the whole animation, at most maxMatrices in all; empty
    // without bones.
    ModelAnimation sample(std::uint64_t maxMatrices) const;

  private:
    struct Bone {
        const aiNode* node;
        aiMatrix4x4 offset;
    };
    aiMatrix4x4 local(const aiNode& node, double ticks) const;
    void globals(const aiNode& node, const aiMatrix4x4& parent, double ticks,
                 std::map<const aiNode*, aiMatrix4x4>& out) const;

    const aiScene& scene_;
    const aiAnimation* animation_ = nullptr;
    double ticksPerSecond_ = 25.0;
    double durationTicks_ = 0.0;
    std::map<std::string, const aiNodeAnim*> channels_;
    std::vector<Bone> bones_;
};
