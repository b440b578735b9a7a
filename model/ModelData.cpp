#include "ModelData.h"

#include <algorithm>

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

ModelBounds modelBounds(const ModelData& model) {
    ModelBounds bounds;
    for (const ModelMesh& mesh : model.meshes) {
        // Only vertices that a triangle uses: a stray vertex far away must not shrink the
        // model to a dot when it is fitted to the board.
        for (std::uint32_t index : mesh.indices) {
            if (index >= mesh.vertexCount())
                continue;
            const float* p = &mesh.positions[3 * std::size_t{index}];
            for (int k = 0; k < 3; ++k) {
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
