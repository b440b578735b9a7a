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
};

struct ModelMesh {
    std::vector<float> positions;        // x, y, z per vertex
    std::vector<float> normals;          // x, y, z per vertex
    std::vector<float> uvs;              // u, v per vertex, or empty
    std::vector<std::uint32_t> indices;  // three per triangle
    float diffuse[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    std::int32_t texture = -1;

    std::size_t vertexCount() const { return positions.size() / 3; }
    std::size_t triangleCount() const { return indices.size() / 3; }
};

struct ModelData {
    std::vector<ModelMesh> meshes;
    std::vector<ModelTexture> textures;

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
};

// The axis-aligned box around every vertex that some triangle uses.
struct ModelBounds {
    bool valid = false;  // false for a model without triangles
    float min[3] = {0.0f, 0.0f, 0.0f};
    float max[3] = {0.0f, 0.0f, 0.0f};
};

ModelBounds modelBounds(const ModelData& model);
