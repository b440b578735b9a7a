// A model as the viewer draws it: flat lists of triangle meshes in the model's own coordinates
// (every node transform already applied), each with its material's diffuse colour and at most
// one diffuse texture, and the textures decoded to RGBA. The loader program fills it from a
// model file; the viewer receives it through the stream of ModelStream.h.
//
// Contract
// - A mesh has vertexCount() positions and as many normals (unit length or zero), uvs either
//   for every vertex or for none, and indices in threes, each below vertexCount().
// - A texture's pixels are RGBA, 4 bytes a pixel, rows from the bottom of the picture up (so
//   that a texture coordinate v = 0 is its bottom row, as GL reads it).
// - texture is -1 or the index of one of the model's textures.
// - Skeletal animation (optional): the model's first animation, sampled at framesPerSecond
//   into frameCount frames, each holding one 3 x 4 matrix (row order: the rows of [R | t]) per
//   bone. A skinned mesh has 4 bone indices (each below boneCount) and 4 weights per vertex,
//   and its positions and normals are in its own bind space: the vertex drawn at frame f is
//   the weighted sum of the bones' matrices of frame f applied to it. Other meshes are drawn as
//   they are, whatever the frame. A mesh is skinned only in a model with an animation.
// - ModelLimits bounds what the viewer takes: the stream reader checks every count against
//   them before it allocates anything.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct ModelTexture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;
    // The smaller versions, half the size each down to 1 x 1 (ModelDetail.h), or none.
    std::vector<std::vector<std::uint8_t>> mipmaps;
};

struct ModelMesh {
    std::vector<float> positions;        // x, y, z per vertex
    std::vector<float> normals;          // x, y, z per vertex
    std::vector<float> uvs;              // u, v per vertex, or empty
    std::vector<std::uint32_t> indices;  // three per triangle
    float diffuse[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    std::int32_t texture = -1;
    std::vector<std::uint16_t> bones;  // four per vertex, or empty
    std::vector<float> weights;        // four per vertex, or empty

    std::size_t vertexCount() const { return positions.size() / 3; }
    bool skinned() const { return !bones.empty(); }
    std::size_t triangleCount() const { return indices.size() / 3; }
};

constexpr int kBonesPerVertex = 4;
constexpr int kBoneMatrixFloats = 12;

struct ModelAnimation {
    std::uint32_t boneCount = 0;
    std::uint32_t frameCount = 0;
    float framesPerSecond = 30.0f;
    std::vector<float> matrices;  // frameCount * boneCount * 12

    bool empty() const { return frameCount == 0; }
    // The frame shown `seconds` into the animation, played in a loop.
    std::uint32_t frameAt(double seconds) const;
    const float* matrix(std::uint32_t frame, std::uint32_t bone) const {
        return &matrices[(std::size_t{frame} * boneCount + bone) * kBoneMatrixFloats];
    }
};

// A coarser copy of a model's meshes (ModelDetail.h): one mesh per model mesh, in order; an
// empty one (a skinned mesh) is drawn from the model's own.
struct ModelDetailLevel {
    float cell = 0.0f;   // the side of the cells its vertices were merged in, model units
    float error = 0.0f;  // how far the model's surface lies from the level's (ModelDetail.h)
    std::vector<ModelMesh> meshes;
    std::size_t triangleCount() const;
};

struct ModelData {
    std::vector<ModelMesh> meshes;
    std::vector<ModelTexture> textures;
    ModelAnimation animation;
    // Finest first; worked out by the viewer after loading, not part of the stream.
    std::vector<ModelDetailLevel> levels;

    std::size_t vertexCount() const;
    std::size_t triangleCount() const;
    bool empty() const { return triangleCount() == 0; }
};

// What the viewer takes from a model file and from the loader's stream. The vertex and
// triangle counts are totals over all meshes. A million vertices is about 30 MB to draw from;
// the texture caps are the character's (4096 x 4096 a texture, 64 MiB as RGBA) with room for a
// few such textures in one model.
struct ModelLimits {
    std::uint64_t maxFileBytes = std::uint64_t{256} << 20;
    std::uint64_t maxVertices = 2000000;
    std::uint64_t maxTriangles = 2000000;
    std::uint32_t maxMeshes = 65536;
    std::uint32_t maxTextures = 256;
    std::uint32_t maxTextureSide = 4096;
    std::uint64_t maxTexturePixels = std::uint64_t{4096} * 4096;
    std::uint64_t maxTotalTexturePixels = std::uint64_t{4} * 4096 * 4096;
    // An animation: its bones, and its bone matrices over all frames (a minute at 30 frames a
    // second of 500 bones; 43 MB).
    std::uint32_t maxBones = 1024;
    std::uint64_t maxBoneMatrices = 900000;
};

// The positions and normals of a mesh at a frame of the animation: skinned meshes are moved
// by their bones, others copied as they are.
void poseMesh(const ModelMesh& mesh, const ModelAnimation& animation, std::uint32_t frame,
              std::vector<float>& positions, std::vector<float>& normals);

// The axis-aligned box around every vertex that some triangle uses, in the animation's first
// frame.
struct ModelBounds {
    bool valid = false;  // false for a model without triangles
    float min[3] = {0.0f, 0.0f, 0.0f};
    float max[3] = {0.0f, 0.0f, 0.0f};
};

ModelBounds modelBounds(const ModelData& model);
