// The coarser levels of a model and its textures' mipmaps: merged vertices stay in their cells
// with their texture following them, outlines, seams and creases are kept, small parts and
// skinned meshes are left whole, and each mipmap texel is the mean of the ones above it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "ModelDetail.h"
#include "model_meshes.h"

namespace {

using arv::test::domeGrid;

constexpr float kExact = 1e-5f;

float domeHeight(float x, float z, float height = 0.3f) {
    return height * (1 - (2 * x - 1) * (2 * x - 1)) * (1 - (2 * z - 1) * (2 * z - 1));
}

void expectValidMesh(const ModelMesh& mesh) {
    EXPECT_EQ(mesh.normals.size(), mesh.positions.size());
    EXPECT_TRUE(mesh.uvs.empty() || mesh.uvs.size() / 2 == mesh.vertexCount());
    EXPECT_EQ(mesh.indices.size() % 3, 0u);
    for (std::uint32_t index : mesh.indices)
        ASSERT_LT(index, mesh.vertexCount());
}

// A flat side x side grid over x, z in [x0, x1] x [0, 1], texture u = x + shift, v = z, appended
// to mesh with vertices of its own.
void addFlatGrid(ModelMesh& mesh, int side, float x0, float x1, float shift) {
    const std::uint32_t first = static_cast<std::uint32_t>(mesh.vertexCount());
    for (int j = 0; j <= side; ++j) {
        for (int i = 0; i <= side; ++i) {
            const float x = x0 + (x1 - x0) * i / side, z = float(j) / side;
            mesh.positions.insert(mesh.positions.end(), {x, 0.0f, z});
            mesh.normals.insert(mesh.normals.end(), {0.0f, 1.0f, 0.0f});
            mesh.uvs.insert(mesh.uvs.end(), {x + shift, z});
        }
    }
    for (int j = 0; j < side; ++j) {
        for (int i = 0; i < side; ++i) {
            const std::uint32_t a = first + j * (side + 1) + i, b = a + 1, c = a + side + 1,
                                d = c + 1;
            mesh.indices.insert(mesh.indices.end(), {a, c, d, a, d, b});
        }
    }
}

}  // namespace

TEST(ModelDetail, MergedVerticesStayOnTheSurfaceWithTheirTextureAndTheOutlineStays) {
    const ModelMesh dome = domeGrid(100);
    const float origin[3] = {0, 0, 0};
    for (const float cell : {1.0f / 8, 1.0f / 20, 1.0f / 50}) {
        SCOPED_TRACE(cell);
        const ModelMesh merged = mergedMesh(dome, origin, cell);
        expectValidMesh(merged);
        EXPECT_GT(merged.triangleCount(), 0u);
        EXPECT_LT(merged.triangleCount(), dome.triangleCount() / 2);
        // The texture coordinate is the plan position on the dome: a merged vertex's must
        // still be its own position's, and the vertex must lie near the surface.
        float onEdge[4][2] = {{2, -1}, {2, -1}, {2, -1}, {2, -1}};  // z=0, z=1, x=0, x=1: extent
        for (std::size_t v = 0; v < merged.vertexCount(); ++v) {
            const float* p = &merged.positions[3 * v];
            const float* uv = &merged.uvs[2 * v];
            ASSERT_NEAR(uv[0], p[0], kExact);
            ASSERT_NEAR(uv[1], p[2], kExact);
            EXPECT_NEAR(p[1], domeHeight(p[0], p[2]), 0.25f * cell);
            const float* n = &merged.normals[3 * v];
            EXPECT_NEAR(n[0] * n[0] + n[1] * n[1] + n[2] * n[2], 1.0f, 1e-4f);
            const bool lines[4] = {p[2] == 0.0f, p[2] == 1.0f, p[0] == 0.0f, p[0] == 1.0f};
            const float along[4] = {p[0], p[0], p[2], p[2]};
            for (int e = 0; e < 4; ++e) {
                if (lines[e]) {
                    onEdge[e][0] = std::min(onEdge[e][0], along[e]);
                    onEdge[e][1] = std::max(onEdge[e][1], along[e]);
                }
            }
        }
        // The outline's vertices merge among themselves: each side of the square keeps
        // vertices on its line from the cell after the corner's at one end to the one before
        // the corner's at the other.
        for (int e = 0; e < 4; ++e) {
            SCOPED_TRACE(e);
            EXPECT_LE(onEdge[e][0], 2 * cell);
            EXPECT_GE(onEdge[e][1], 1.0f - 2 * cell);
        }
    }
}

TEST(ModelDetail, SeamsAndCreasesStayApart) {
    // Two halves of a square meeting at x = 0.5 with the texture jumping there: no merged
    // vertex takes a texture coordinate between the halves'.
    ModelMesh seam;
    addFlatGrid(seam, 20, 0.0f, 0.5f, 0.0f);
    addFlatGrid(seam, 20, 0.5f, 1.0f, 0.4f);
    const float origin[3] = {0, 0, 0};
    const ModelMesh merged = mergedMesh(seam, origin, 0.1f);
    expectValidMesh(merged);
    EXPECT_LT(merged.triangleCount(), seam.triangleCount() / 4);
    for (std::size_t v = 0; v < merged.vertexCount(); ++v) {
        const float shift = merged.uvs[2 * v] - merged.positions[3 * v];
        EXPECT_TRUE(std::abs(shift) < kExact || std::abs(shift - 0.4f) < kExact) << shift;
    }

    // A cube of finely divided faces with their own normals: merged in cells of a third of its
    // side, every normal is still a face's.
    ModelMesh cube;
    for (int face = 0; face < 6; ++face) {
        ModelMesh side;
        addFlatGrid(side, 10, 0.0f, 1.0f, 0.0f);
        const int axis = face / 2;
        const float level = face % 2 ? 1.0f : 0.0f;
        for (std::size_t v = 0; v < side.vertexCount(); ++v) {
            float* p = &side.positions[3 * v];
            float* n = &side.normals[3 * v];
            const float a = p[0], b = p[2];
            p[axis] = level;
            p[(axis + 1) % 3] = a;
            p[(axis + 2) % 3] = b;
            n[0] = n[1] = n[2] = 0.0f;
            n[axis] = face % 2 ? 1.0f : -1.0f;
        }
        const std::uint32_t first = static_cast<std::uint32_t>(cube.vertexCount());
        cube.positions.insert(cube.positions.end(), side.positions.begin(), side.positions.end());
        cube.normals.insert(cube.normals.end(), side.normals.begin(), side.normals.end());
        for (std::uint32_t index : side.indices)
            cube.indices.push_back(first + index);
    }
    const ModelMesh box = mergedMesh(cube, origin, 0.3f);
    expectValidMesh(box);
    EXPECT_GT(box.triangleCount(), 0u);
    EXPECT_LT(box.triangleCount(), cube.triangleCount() / 4);
    for (std::size_t v = 0; v < box.vertexCount(); ++v) {
        const float* n = &box.normals[3 * v];
        EXPECT_NEAR(std::max({std::abs(n[0]), std::abs(n[1]), std::abs(n[2])}), 1.0f, kExact);
    }
}

TEST(ModelDetail, LevelsGetCoarserAndLeaveSmallPartsAndSkinnedMeshesWhole) {
    ModelData model;
    model.meshes.push_back(domeGrid(150));
    // A part far smaller than any level's cell.
    ModelMesh speck;
    speck.positions = {0.5f, 0.4f, 0.5f, 0.501f, 0.4f, 0.5f, 0.5f, 0.401f, 0.5f};
    speck.normals = {0, 0, 1, 0, 0, 1, 0, 0, 1};
    speck.indices = {0, 1, 2};
    model.meshes.push_back(speck);
    addDetailLevels(model);
    ASSERT_GE(model.levels.size(), 3u);
    std::size_t before = model.triangleCount();
    float cell = 0.0f;
    for (const ModelDetailLevel& level : model.levels) {
        SCOPED_TRACE(level.cell);
        EXPECT_GT(level.cell, cell);
        cell = level.cell;
        EXPECT_LE(double(level.triangleCount()), kDetailKeptShare * double(before));
        before = level.triangleCount();
        ASSERT_EQ(level.meshes.size(), 2u);
        expectValidMesh(level.meshes[0]);
        EXPECT_GT(level.meshes[0].triangleCount(), 0u);
        EXPECT_EQ(level.meshes[1].indices, speck.indices);
        EXPECT_EQ(level.meshes[1].positions, speck.positions);
    }

    // The error: none for a flat square, however coarse (its outline's corners are kept); small
    // against the cell for the smooth dome; ripples flattened by coarse cells show in it.
    const struct {
        float height;
        int ripples;
        float cellShare;  // the error at most this share of the cell, every level
        float coarsest;   // and at least this at the coarsest level
    } surfaces[] = {{0.0f, 0, 1e-5f, 0.0f}, {0.3f, 0, 0.1f, 0.0f}, {0.3f, 6, 1.0f, 0.01f}};
    for (const auto& surface : surfaces) {
        SCOPED_TRACE(surface.height + surface.ripples);
        ModelData one;
        one.meshes.push_back(domeGrid(120, surface.height, surface.ripples, 0.03f));
        addDetailLevels(one);
        ASSERT_FALSE(one.levels.empty());
        for (const ModelDetailLevel& level : one.levels)
            EXPECT_LE(level.error, surface.cellShare * level.cell);
        EXPECT_GE(one.levels.back().error, surface.coarsest);
    }

    // In an animated model the skinned meshes are drawn from the model's own.
    ModelData animated;
    animated.meshes.push_back(domeGrid(60));
    animated.meshes.push_back(domeGrid(60));
    ModelMesh& skinned = animated.meshes[1];
    skinned.bones.assign(skinned.vertexCount() * kBonesPerVertex, 0);
    skinned.weights.assign(skinned.vertexCount() * kBonesPerVertex, 0.0f);
    animated.animation.boneCount = 1;
    animated.animation.frameCount = 1;
    animated.animation.matrices = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    addDetailLevels(animated);
    ASSERT_FALSE(animated.levels.empty());
    for (const ModelDetailLevel& level : animated.levels) {
        EXPECT_GT(level.meshes[0].triangleCount(), 0u);
        EXPECT_LT(level.meshes[0].triangleCount(), animated.meshes[0].triangleCount());
        EXPECT_TRUE(level.meshes[1].indices.empty());
    }
}

TEST(ModelDetail, EachMipmapTexelIsTheMeanOfTheTexelsAbove) {
    const struct {
        std::uint32_t width, height;
        std::vector<std::uint8_t> red;  // the red channel, rows in order; other channels 255
        std::vector<std::vector<std::uint8_t>> levels;
    } cases[] = {
        {4, 2, {0, 4, 8, 12, 100, 104, 108, 112}, {{52, 60}, {56}}},
        {1, 2, {10, 30}, {{20}}},
        {3, 1, {10, 30, 200}, {{20}}},  // the odd side's last texel is left out
        {1, 1, {10}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width * 10 + c.height);
        ModelData model;
        ModelTexture texture;
        texture.width = c.width;
        texture.height = c.height;
        for (std::uint8_t red : c.red)
            texture.rgba.insert(texture.rgba.end(), {red, 255, 255, 255});
        model.textures.push_back(texture);
        addMipmaps(model);
        const std::vector<std::vector<std::uint8_t>>& mipmaps = model.textures[0].mipmaps;
        ASSERT_EQ(mipmaps.size(), c.levels.size());
        for (std::size_t l = 0; l < mipmaps.size(); ++l) {
            ASSERT_EQ(mipmaps[l].size(), c.levels[l].size() * 4);
            for (std::size_t t = 0; t < c.levels[l].size(); ++t) {
                EXPECT_EQ(mipmaps[l][4 * t], c.levels[l][t]);
                EXPECT_EQ(mipmaps[l][4 * t + 3], 255);
            }
        }
    }
}
