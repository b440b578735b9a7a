/*
 * Sums vertex and triangle counts over meshes, maps a time to a looping frame, skins a mesh on the
 * CPU at one frame, and finds the box around the vertices that triangles use. modelBounds calls
 * poseMesh at frame 0 for skinned meshes of an animated model and takes every other mesh's
 * positions as they are.
 */
#include "ModelData.h"

#include <algorithm>
#include <cmath>

std::size_t ModelData::vertexCount() const {
    std::size_t count = 0;
    for (const ModelMesh& mesh : meshes)
        count += mesh.vertexCount();
    return count;
}

std::size_t ModelData::triangleCount() const {
    std::size_t count = 0;
    for (const ModelMesh& mesh : meshes)
        count += mesh.triangleCount();
    return count;
}

std::size_t ModelDetailLevel::triangleCount() const {
    std::size_t count = 0;
    for (const ModelMesh& mesh : meshes)
        count += mesh.triangleCount();
    return count;
}

std::uint32_t ModelAnimation::frameAt(double seconds) const {
    // The negated comparisons also send NaN seconds or a NaN rate to frame 0.
    if (frameCount == 0 || !(seconds >= 0.0) || !(framesPerSecond > 0.0f))
        return 0;
    // For example 2.5 s at 30 fps is frame 75; with 40 frames fmod gives 35, always below
    // frameCount.
    const double frames = std::floor(seconds * framesPerSecond);
    return static_cast<std::uint32_t>(std::fmod(frames, static_cast<double>(frameCount)));
}

void poseMesh(const ModelMesh& mesh, const ModelAnimation& animation, std::uint32_t frame,
              std::vector<float>& positions, std::vector<float>& normals) {
    // Frames past the end fall back to the bind pose too, so matrix() is never asked for a frame
    // the buffer does not hold.
    if (!mesh.skinned() || animation.empty() || frame >= animation.frameCount) {
        positions = mesh.positions;
        normals = mesh.normals;
        return;
    }
    const std::size_t n = mesh.vertexCount();
    // Outputs start at zero because each bone adds its weighted share; a vertex whose weights are
    // all zero ends at the origin.
    positions.assign(n * 3, 0.0f);
    normals.assign(n * 3, 0.0f);
    for (std::size_t v = 0; v < n; ++v) {
        const float* p = &mesh.positions[3 * v];
        const float* q = &mesh.normals[3 * v];
        float* outP = &positions[3 * v];
        float* outN = &normals[3 * v];
        for (int k = 0; k < kBonesPerVertex; ++k) {
            const float w = mesh.weights[kBonesPerVertex * v + k];
            const std::uint16_t bone = mesh.bones[kBonesPerVertex * v + k];
            // Zero weights and bones outside the animation add nothing.
            if (w == 0.0f || bone >= animation.boneCount)
                continue;
            const float* m = animation.matrix(frame, bone);
            for (int r = 0; r < 3; ++r) {
                // Row r of the 3 x 4 matrix is m[4r] to m[4r+3], the last being the translation.
                outP[r] += w * (m[4 * r] * p[0] + m[4 * r + 1] * p[1] + m[4 * r + 2] * p[2] +
                                m[4 * r + 3]);
                // Bones of a rig are rotations with a uniform scale at most, so the normal
                // takes the matrix itself; it is normalised when drawn.
                outN[r] += w * (m[4 * r] * q[0] + m[4 * r + 1] * q[1] + m[4 * r + 2] * q[2]);
            }
        }
    }
}

ModelBounds modelBounds(const ModelData& model) {
    ModelBounds bounds;
    std::vector<float> posed, normals;
    for (const ModelMesh& mesh : model.meshes) {
        const std::vector<float>* positions = &mesh.positions;
        if (mesh.skinned() && !model.animation.empty()) {
            poseMesh(mesh, model.animation, 0, posed, normals);
            positions = &posed;
        }
        // Only vertices that a triangle uses: a stray vertex far away must not shrink the
        // model to a dot when it is fitted to the board.
        for (std::uint32_t index : mesh.indices) {
            // Indices past the mesh's vertices are skipped rather than read.
            if (index >= mesh.vertexCount())
                continue;
            const float* p = &(*positions)[3 * std::size_t{index}];
            for (int k = 0; k < 3; ++k) {
                // The first used vertex sets both min and max; later ones only widen them.
                if (!bounds.valid) {
                    bounds.min[k] = bounds.max[k] = p[k];
                } else {
                    bounds.min[k] = std::min(bounds.min[k], p[k]);
                    bounds.max[k] = std::max(bounds.max[k], p[k]);
                }
            }
            bounds.valid = true;
        }
    }
    return bounds;
}
