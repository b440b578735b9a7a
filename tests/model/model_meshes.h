// Meshes the model tests build: a finely divided dome, textured by its plan position.
#pragma once

#include <cmath>

#include "ModelData.h"

namespace arv::test {

// side x side quads over x, z in [0, 1], two triangles a quad over shared vertices, at the
// height y = height (1 - (2x - 1)^2) (1 - (2z - 1)^2), plus ripples along x of the height
// rippleHeight, `ripples` of them over the side; its normals are the surface's and its texture
// coordinates (u, v) = (x, z).
inline ModelMesh domeGrid(int side, float height = 0.3f, int ripples = 0, float rippleHeight = 0) {
    ModelMesh mesh;
    for (int j = 0; j <= side; ++j) {
        for (int i = 0; i <= side; ++i) {
            const float x = float(i) / side, z = float(j) / side;
            const float a = 1 - (2 * x - 1) * (2 * x - 1), b = 1 - (2 * z - 1) * (2 * z - 1);
            const float phase = 2 * float(M_PI) * ripples * x;
            const float dx = height * -4 * (2 * x - 1) * b +
                             rippleHeight * 2 * float(M_PI) * ripples * std::cos(phase);
            const float dz = height * a * -4 * (2 * z - 1);
            const float length = std::sqrt(dx * dx + 1 + dz * dz);
            mesh.positions.insert(mesh.positions.end(),
                                  {x, height * a * b + rippleHeight * std::sin(phase), z});
            mesh.normals.insert(mesh.normals.end(), {-dx / length, 1 / length, -dz / length});
            mesh.uvs.insert(mesh.uvs.end(), {x, z});
        }
    }
    for (int j = 0; j < side; ++j) {
        for (int i = 0; i < side; ++i) {
            const std::uint32_t a = j * (side + 1) + i, b = a + 1, c = a + side + 1, d = c + 1;
            mesh.indices.insert(mesh.indices.end(), {a, c, d, a, d, b});
        }
    }
    return mesh;
}

}  // namespace arv::test
