// Drawing a model (ModelData.h) in the viewer's fixed-function GL path.
//
// Contract
// - setModel makes no GL call: the textures of a new model are uploaded at its first draw,
//   and those of the model it replaces are deleted then, with the context current.
// - draw multiplies the model-view matrix by the placement matrix and draws every mesh from
//   vertex arrays: lit by the scene's lights as the teapot is (lighting and light 0 on, normals
//   rescaled), no face culled and the light taken from the normals alone (model files do not
//   agree on winding), the
//   mesh's diffuse colour as ambient and diffuse material, its texture modulating it, depth
//   tested and written, so that the occluder's depth hides what lies behind it. A mesh whose
//   colour is not opaque is blended; texels with alpha below 0.1 are left out.
// - Everything draw changes is saved and restored: the enable, lighting, current, texture,
//   polygon and colour-buffer attribute groups, the client vertex arrays and the model-view
//   matrix; the unpack alignment is set and put back around the uploads.
// - The meshes that do not move are uploaded to GL buffers with the textures, and drawn from
//   them; the buffer bindings are put back after each draw.
// - release deletes the uploaded textures and buffers (context current); the destructor makes
//   no GL call.
// - A texture larger than GL takes is left out; its meshes keep their colour.
// - A model with an animation is drawn at the frame `seconds` gives (played in a loop): its
//   skinned meshes are posed on the processor (poseMesh, ModelData.h) into buffers kept from
//   draw to draw, as the character is.
#pragma once

#include <memory>
#include <vector>

#include "ModelData.h"

class ModelDrawing {
  public:
    ModelDrawing() = default;
    ModelDrawing(const ModelDrawing&) = delete;
    ModelDrawing& operator=(const ModelDrawing&) = delete;

    void setModel(std::shared_ptr<const ModelData> model);
    const std::shared_ptr<const ModelData>& model() const { return model_; }
    // The model's bounds, worked out once by setModel.
    const ModelBounds& bounds() const { return bounds_; }
    // The placement matrix: column-major, model to board coordinates (ModelPlacement.h).
    void draw(const double placement[16], double seconds = 0.0);
    void release();

  private:
    void upload();
    void uploadMeshes();
    // GL buffers of a static mesh: positions, normals, uvs, indices; all 0 for a mesh drawn
    // from memory.
    struct MeshBuffers {
        unsigned int names[4] = {0, 0, 0, 0};
    };
    std::vector<MeshBuffers> buffers_;

    std::shared_ptr<const ModelData> model_;
    ModelBounds bounds_;
    std::shared_ptr<const ModelData> uploadedFor_;
    std::vector<unsigned int> textures_;  // one per model texture, 0 when left out
    std::vector<float> posedPositions_;
    std::vector<float> posedNormals_;
};
