// Writes the seeds of the model stream target into <out>/seeds/model_stream/: a small
// textured model, a plain one, an animated one, a refusal, and one large model (about 300 KiB: a
// grid of triangles and a 160 x 160 texture), so that the fuzzer's inputs may grow to sizes where
// the reader's handling of large arrays is reached.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ModelStream.h"

namespace fs = std::filesystem;

namespace {

bool write(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// A grid of side x side quads, textured with a picture of texels x texels when texels > 0.
ModelData grid(int side, std::uint32_t texels) {
    ModelData model;
    ModelMesh mesh;
    for (int y = 0; y <= side; ++y) {
        for (int x = 0; x <= side; ++x) {
            mesh.positions.insert(mesh.positions.end(), {float(x), float(y), float((x * y) % 3)});
            mesh.normals.insert(mesh.normals.end(), {0.0f, 0.0f, 1.0f});
            if (texels > 0)
                mesh.uvs.insert(mesh.uvs.end(), {float(x) / side, float(y) / side});
        }
    }
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            const std::uint32_t a = y * (side + 1) + x, b = a + 1, c = a + side + 1, d = c + 1;
            mesh.indices.insert(mesh.indices.end(), {a, b, d, a, d, c});
        }
    }
    if (texels > 0) {
        ModelTexture texture;
        texture.width = texture.height = texels;
        for (std::uint32_t i = 0; i < texels * texels * 4; ++i)
            texture.rgba.push_back(static_cast<std::uint8_t>(i * 13));
        model.textures.push_back(texture);
        mesh.texture = 0;
    }
    model.meshes.push_back(mesh);
    ModelMesh second = model.meshes[0];
    second.texture = -1;
    second.uvs.clear();
    second.diffuse[1] = 0.5f;
    if (side <= 2)
        model.meshes.push_back(second);
    return model;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2)
        return 2;
    const fs::path seeds = fs::path(argv[1]) / "seeds" / "model_stream";
    fs::create_directories(seeds);
    bool ok = true;
    std::vector<std::uint8_t> bytes;
    writeModelStream(grid(2, 4), bytes);
    ok &= write(seeds / "small.arvm", bytes);
    bytes.clear();
    writeModelStream(grid(1, 0), bytes);
    ok &= write(seeds / "plain.arvm", bytes);
    bytes.clear();
    {
        // Skinned by two bones over three frames.
        ModelData animated = grid(2, 0);
        animated.animation.boneCount = 2;
        animated.animation.frameCount = 3;
        animated.animation.framesPerSecond = 30.0f;
        for (int i = 0; i < 3 * 2 * 12; ++i)
            animated.animation.matrices.push_back(float(i % 5));
        ModelMesh& mesh = animated.meshes[0];
        for (std::size_t v = 0; v < mesh.vertexCount(); ++v) {
            mesh.bones.insert(mesh.bones.end(), {0, 1, 0, 0});
            mesh.weights.insert(mesh.weights.end(), {0.75f, 0.25f, 0.0f, 0.0f});
        }
        writeModelStream(animated, bytes);
        ok &= write(seeds / "animated.arvm", bytes);
        bytes.clear();
    }
    writeRefusalStream("the file is not a model this viewer reads", bytes);
    ok &= write(seeds / "refusal.arvm", bytes);
    bytes.clear();
    writeModelStream(grid(40, 160), bytes);
    ok &= write(seeds / "large.arvm", bytes);
    return ok ? 0 : 1;
}
