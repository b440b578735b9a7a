/*
 * Turns the first animation of an imported scene into per-frame bone matrices. The constructor
 * indexes the animation's channels by node name. The loader then registers bones through bone()
 * while it reads meshes, and sample() runs once all bones are known. Each frame walks the whole
 * node tree: local() rebuilds channelled nodes from interpolated keys, globals() chains them from
 * the root, and each bone's global transform times its offset is written out. Bones keep their
 * first-registered order, so an index from bone() is that bone's slot within every frame.
 */
#include "ModelAnimation.h"

#include <algorithm>
#include <cmath>

namespace {

// Frames per second aimed for; fewer are taken when the matrix budget runs short.
constexpr double kSampleRate = 30.0;
// Deeper hierarchies have been refused by the flattening already.
constexpr int kMaxDepth = 256;

// Linear scan for the key pair around ticks and the fraction between them. With keys at 0, 10 and
// 20, ticks 15 gives (1, 0.5). At or before the first key it gives (0, 0), and at or past the last
// it gives (count - 1, 0), so the end keys hold. Two keys at the same time give fraction 0 rather
// than a division by zero.
template <typename Key>
std::pair<unsigned, double> between(const Key* keys, unsigned count, double ticks) {
    if (count < 2 || ticks <= keys[0].mTime)
        return {0, 0.0};
    for (unsigned i = 0; i + 1 < count; ++i) {
        if (ticks < keys[i + 1].mTime) {
            const double span = keys[i + 1].mTime - keys[i].mTime;
            return {i, span > 0 ? (ticks - keys[i].mTime) / span : 0.0};
        }
    }
    return {count - 1, 0.0};
}

aiVector3D vectorAt(const aiVectorKey* keys, unsigned count, double ticks,
                    const aiVector3D& fallback) {
    if (keys == nullptr || count == 0)
        return fallback;
    const auto [i, f] = between(keys, count, ticks);
    // The last key or a zero fraction needs no blend, and at the last key i + 1 would run past the
    // array.
    if (i + 1 >= count || f == 0.0)
        return keys[i].mValue;
    return keys[i].mValue + (keys[i + 1].mValue - keys[i].mValue) * static_cast<float>(f);
}

aiQuaternion rotationAt(const aiQuatKey* keys, unsigned count, double ticks,
                        const aiQuaternion& fallback) {
    if (keys == nullptr || count == 0)
        return fallback;
    const auto [i, f] = between(keys, count, ticks);
    if (i + 1 >= count || f == 0.0)
        return keys[i].mValue;
    aiQuaternion out;
    // Spherical interpolation, normalized so float drift does not scale the rotation.
    aiQuaternion::Interpolate(out, keys[i].mValue, keys[i + 1].mValue, static_cast<float>(f));
    return out.Normalize();
}

bool finite(const aiMatrix4x4& m) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (!std::isfinite(m[r][c]))
                return false;
    return true;
}

}  // namespace

SceneAnimation::SceneAnimation(const aiScene& scene) : scene_(scene) {
    // Any failed check leaves animation_ null, so animated() is false and sample() yields nothing.
    if (scene.mNumAnimations == 0 || scene.mAnimations == nullptr ||
        scene.mAnimations[0] == nullptr)
        return;
    const aiAnimation& animation = *scene.mAnimations[0];
    if (animation.mNumChannels == 0 || !(animation.mDuration > 0.0) ||
        !std::isfinite(animation.mDuration))
        return;
    // When two channels name the same node, the later one wins.
    for (unsigned i = 0; i < animation.mNumChannels; ++i) {
        if (animation.mChannels[i] != nullptr)
            channels_[animation.mChannels[i]->mNodeName.C_Str()] = animation.mChannels[i];
    }
    if (channels_.empty())
        return;
    animation_ = &animation;
    // Otherwise the header's default of 25 ticks a second stays.
    if (animation.mTicksPerSecond > 0.0 && std::isfinite(animation.mTicksPerSecond))
        ticksPerSecond_ = animation.mTicksPerSecond;
    durationTicks_ = animation.mDuration;
}

bool SceneAnimation::moves(const aiNode& node) const {
    if (!animated())
        return false;
    int depth = 0;
    // Climbs from the node through its parents, at most kMaxDepth + 1 steps.
    for (const aiNode* at = &node; at != nullptr && depth <= kMaxDepth; at = at->mParent, ++depth) {
        if (channels_.count(at->mName.C_Str()) != 0)
            return true;
    }
    return false;
}

int SceneAnimation::bone(const aiNode* node, const aiMatrix4x4& offset, std::uint32_t maxBones) {
    // The same node with an Equal offset shares one index, so meshes skinned to one joint share
    // its matrix.
    for (std::size_t i = 0; i < bones_.size(); ++i) {
        if (bones_[i].node == node && bones_[i].offset.Equal(offset))
            return static_cast<int>(i);
    }
    if (bones_.size() >= maxBones)
        return -1;
    bones_.push_back({node, offset});
    return static_cast<int>(bones_.size() - 1);
}

aiMatrix4x4 SceneAnimation::local(const aiNode& node, double ticks) const {
    const auto channel = channels_.find(node.mName.C_Str());
    if (channel == channels_.end())
        return node.mTransformation;
    // A channel may key only some of scale, rotation and position. The rest come from the node's
    // rest transform, so a rotation-only channel keeps the node's own scale and offset.
    const aiNodeAnim& keys = *channel->second;
    aiVector3D scaling, position;
    aiQuaternion rotation;
    node.mTransformation.Decompose(scaling, rotation, position);
    scaling = vectorAt(keys.mScalingKeys, keys.mNumScalingKeys, ticks, scaling);
    rotation = rotationAt(keys.mRotationKeys, keys.mNumRotationKeys, ticks, rotation);
    position = vectorAt(keys.mPositionKeys, keys.mNumPositionKeys, ticks, position);
    return aiMatrix4x4(scaling, rotation, position);
}

void SceneAnimation::globals(const aiNode& node, const aiMatrix4x4& parent, double ticks,
                             std::map<const aiNode*, aiMatrix4x4>& out) const {
    // Parent first, so each entry is root * ... * node, keyed by the node's address.
    const aiMatrix4x4 global = parent * local(node, ticks);
    out[&node] = global;
    for (unsigned i = 0; i < node.mNumChildren; ++i) {
        if (node.mChildren[i] != nullptr)
            globals(*node.mChildren[i], global, ticks, out);
    }
}

ModelAnimation SceneAnimation::sample(std::uint64_t maxMatrices) const {
    ModelAnimation sampled;
    if (!animated() || bones_.empty() || scene_.mRootNode == nullptr)
        return sampled;
    const double seconds = durationSeconds();
    // A 2-second animation wants ceil(60) + 1 = 61 frames, sampling both ends. With 10 bones and
    // maxMatrices 500, the budget allows 50 frames, and 50 are taken.
    const std::uint64_t wanted = static_cast<std::uint64_t>(std::ceil(seconds * kSampleRate)) + 1;
    const std::uint64_t frames =
        std::max<std::uint64_t>(2, std::min<std::uint64_t>(wanted, maxMatrices / bones_.size()));
    // Even the two-frame minimum exceeds the budget when the bones outnumber half of it; the
    // result is then empty.
    if (frames * bones_.size() > maxMatrices)
        return sampled;
    sampled.boneCount = static_cast<std::uint32_t>(bones_.size());
    sampled.frameCount = static_cast<std::uint32_t>(frames);
    // Fewer frames than the rate asks for spread over the whole animation.
    sampled.framesPerSecond = static_cast<float>((frames - 1) / seconds);
    sampled.matrices.reserve(frames * bones_.size() * kBoneMatrixFloats);
    std::map<const aiNode*, aiMatrix4x4> global;
    for (std::uint64_t f = 0; f < frames; ++f) {
        // Frame 0 falls on tick 0 and the last frame on the duration. In the example, 49 intervals
        // over 2 s give 24.5 frames a second.
        const double ticks =
            durationTicks_ * static_cast<double>(f) / static_cast<double>(frames - 1);
        global.clear();
        globals(*scene_.mRootNode, aiMatrix4x4(), ticks, global);
        for (const Bone& bone : bones_) {
            const auto found = global.find(bone.node);
            // A bone whose node is not reached from the root, or whose product is not finite, gets
            // identity.
            aiMatrix4x4 m = found != global.end() ? found->second * bone.offset : aiMatrix4x4();
            if (!finite(m))
                m = aiMatrix4x4();
            // Only the top three rows are stored, row by row: twelve floats a bone.
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 4; ++c)
                    sampled.matrices.push_back(m[r][c]);
        }
    }
    return sampled;
}
