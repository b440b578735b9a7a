// Drawing a model (ModelData.h) in the viewer's fixed-function GL path.
//
// Contract
// - setModel makes no GL call: a new model is uploaded from its first draw on, and what was
//   uploaded for the model it replaces is deleted then, with the context current.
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
// - The meshes that do not move are drawn from GL buffers; the buffer bindings are put back
//   after each draw.
// - Uploads are spread over draws: each draw sends at most options.uploadBytesPerDraw bytes of
//   the model's textures (with their mipmaps when the model has them, ModelDetail.h; GL makes
//   them otherwise) and buffers, the textures first, then its coarser levels from the coarsest,
//   then its full meshes. A draw whose textures or chosen meshes are not all in GL yet draws
//   nothing; a small model is wholly sent by its first draw.
// - Level of detail: of the model's coarser levels (ModelData.h), draw takes the coarsest whose
//   error (how far the model's surface lies from the level's, ModelDetail.h) looks at most
//   options.maxErrorPixels and whose cells look at most options.maxCellPixels anywhere in the
//   model's box on the screen (measured at the box's corners, where the projection magnifies
//   most); the full model when none does or when the box reaches behind the camera.
// - release deletes the uploaded textures and buffers (context current); the destructor makes
//   no GL call.
// - A texture larger than GL takes is left out; its meshes keep their colour.
// - A model with an animation is drawn at the frame `seconds` gives (played in a loop): its
//   skinned meshes are posed on the processor (poseMesh, ModelData.h) into buffers kept from
//   draw to draw, as the character is.
#pragma once

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

#include "ModelData.h"

struct ModelDrawingOptions {
    // The largest a level's error and its cells may look on the screen, in pixels; either 0
    // always draws in full. The error moves the outline and the light; the cells bound the
    // triangles over which texture and light are spread.
    double maxErrorPixels = 0.5;
    double maxCellPixels = 8.0;
    std::size_t uploadBytesPerDraw = std::size_t{4} << 20;
};

class ModelDrawing {
  public:
    ModelDrawing() = default;
    ModelDrawing(const ModelDrawing&) = delete;
    ModelDrawing& operator=(const ModelDrawing&) = delete;

    void setOptions(const ModelDrawingOptions& options) { options_ = options; }
    void setModel(std::shared_ptr<const ModelData> model);
    const std::shared_ptr<const ModelData>& model() const { return model_; }
    // The model's bounds, worked out once by setModel.
    const ModelBounds& bounds() const { return bounds_; }
    // The placement matrix: column-major, model to board coordinates (ModelPlacement.h).
    void draw(const double placement[16], double seconds = 0.0);
    void release();
    // What the last draw drew: its triangles (0 when it drew nothing) and its level (-1: the
    // full model).
    std::size_t drawnTriangles() const { return drawnTriangles_; }
    int drawnLevel() const { return drawnLevel_; }
    // Whether everything of the model is in GL.
    bool uploaded() const { return uploadedFor_ == model_ && next_ == pieces_.size(); }

  private:
    // GL buffers of a static mesh: positions, normals, uvs, indices; all 0 for a mesh drawn
    // from memory. `missing` counts its pieces not yet sent.
    struct MeshBuffers {
        unsigned int names[4] = {0, 0, 0, 0};
        int missing = 0;
    };
    // One upload: a buffer, a mipmap level of a texture, or a texture whose mipmaps GL makes.
    struct Piece {
        enum Kind { Buffer, TextureLevel, WholeTexture } kind = Buffer;
        unsigned int target = 0;
        unsigned int name = 0;
        const unsigned char* data = nullptr;
        std::size_t size = 0;
        std::size_t done = 0;
        unsigned int width = 0, height = 0;
        int level = 0;
        int* missing = nullptr;  // the owner's count
    };
    void plan();
    void planMeshes(const std::vector<ModelMesh>& meshes, std::vector<MeshBuffers>& buffers);
    void send();
    bool sendPiece(Piece& piece, std::size_t& budget);
    int chooseLevel() const;

    ModelDrawingOptions options_;
    std::shared_ptr<const ModelData> model_;
    ModelBounds bounds_;
    std::shared_ptr<const ModelData> uploadedFor_;
    std::vector<unsigned int> textures_;  // one per model texture, 0 when left out
    std::vector<int> texturesMissing_;
    // [0] the full meshes, [1 + l] level l's.
    std::vector<std::vector<MeshBuffers>> buffers_;
    std::vector<Piece> pieces_;
    std::size_t next_ = 0;
    std::vector<float> posedPositions_;
    std::vector<float> posedNormals_;
    // The meshes a draw takes, kept from draw to draw.
    std::vector<std::pair<const ModelMesh*, const MeshBuffers*>> parts_;
    std::size_t drawnTriangles_ = 0;
    int drawnLevel_ = -1;
};
