// Fuzz target: the loader's output stream through the viewer's reader (ModelStream.h), with
// the viewer's own limits. A model that passes holds every promise of ModelData.h, and it
// is exactly what the input said: written back, it gives the input's bytes.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ModelStream.h"

namespace {

// Any broken promise aborts, which libFuzzer reports as a crash and keeps the input that caused
// it.
void check(bool condition) {
    if (!condition)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Default limits, built once and shared by every run, are the same ones the viewer uses.
    static const ModelLimits limits;
    MemorySource source(data, size);
    ModelData model;
    const StreamResult result = readModelStream(source, limits, model);
    // A read that yields no model must leave nothing half filled: no meshes, no textures, and a
    // message unless the stream was only refused.
    if (result.outcome != StreamOutcome::Model) {
        check(model.meshes.empty() && model.textures.empty());
        check(!result.message.empty() || result.outcome == StreamOutcome::Refused);
        // The message has no control bytes such as a newline, so it fits on one line of a status
        // display.
        for (char c : result.message)
            check(static_cast<unsigned char>(c) >= 0x20);
        return 0;
    }
    check(model.vertexCount() <= limits.maxVertices);
    check(model.triangleCount() <= limits.maxTriangles);
    check(model.textures.size() <= limits.maxTextures);
    for (const ModelTexture& texture : model.textures) {
        check(texture.width > 0 && texture.height > 0);
        // The width is widened to size_t before multiplying, so the expected size cannot wrap in
        // 32 bits.
        check(texture.rgba.size() == std::size_t{texture.width} * texture.height * 4);
    }
    for (const ModelMesh& mesh : model.meshes) {
        const std::size_t vertices = mesh.vertexCount();
        check(mesh.positions.size() == vertices * 3);
        check(mesh.normals.size() == vertices * 3);
        check(mesh.uvs.empty() || mesh.uvs.size() == vertices * 2);
        check(mesh.indices.size() % 3 == 0);
        for (std::uint32_t index : mesh.indices)
            check(index < vertices);
        check(mesh.texture >= -1 && mesh.texture < static_cast<int>(model.textures.size()));
        for (float v : mesh.positions)
            check(std::isfinite(v));
        // A skinned mesh has exactly four bones per vertex; weights match bones in length, so an
        // unskinned mesh has neither.
        check(!mesh.skinned() || mesh.bones.size() == vertices * kBonesPerVertex);
        check(mesh.weights.size() == mesh.bones.size());
        for (std::uint16_t bone : mesh.bones)
            check(bone < model.animation.boneCount);
    }
    check(model.animation.matrices.size() ==
          std::size_t{model.animation.boneCount} * model.animation.frameCount * kBoneMatrixFloats);
    // Posing every skinned mesh at every frame stays within the buffers.
    if (model.animation.frameCount <= 4) {
        std::vector<float> positions, normals;
        for (const ModelMesh& mesh : model.meshes)
            for (std::uint32_t f = 0; f < model.animation.frameCount; ++f)
                poseMesh(mesh, model.animation, f, positions, normals);
    }
    (void)modelBounds(model);
    // Writing the model back must give the input byte for byte: the reader used every byte and
    // kept every value it read.
    std::vector<std::uint8_t> again;
    writeModelStream(model, again);
    check(again.size() == size && std::memcmp(again.data(), data, size) == 0);
    return 0;
}
