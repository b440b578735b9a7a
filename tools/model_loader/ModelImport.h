// A model file through the Open Asset Import Library into the viewer's flat form (ModelData.h).
//
// Contract
// - The node hierarchy is flattened: every mesh a node names is emitted once per naming node,
//   with the node's transform (and its parents') applied to positions and, through the inverse
//   transpose, to normals. Points and lines are dropped; polygons are triangulated; normals
//   are generated (smooth) where the file has none, and any normal or position that is not a
//   finite number makes its triangle dropped.
// - The first skeletal or node animation is kept (ModelAnimation.h): meshes that it moves keep
//   their own coordinates and get bones and weights, the bones' matrices sampled over it.
// - A mesh's material gives its diffuse colour (glTF's base colour first) with the material's
//   opacity as alpha, and its diffuse (or base-colour) texture: embedded in the file, or an
//   external file beside the model (the path as written, relative to the model's folder, or
//   else the bare file name in that folder). A texture is read only from a regular file of at
//   most kMaxTextureFileBytes and decoded with OpenCV; a texture that cannot be had leaves the
//   mesh with its colour alone. Textures larger than the limits' side are scaled down.
// - The totals are checked against the limits while flattening; a model above them is
//   refused with a message that names the count and the limit.
#pragma once

#include <cstdint>
#include <string>

#include "ModelData.h"

constexpr std::uint64_t kMaxTextureFileBytes = std::uint64_t{64} << 20;

// Imports path into model; false with *problem set (words that follow the file's name) when
// the file is refused.
bool importModel(const std::string& path, const ModelLimits& limits, ModelData& model,
                 std::string* problem);
