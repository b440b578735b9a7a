/*
 * Draws a model with fixed-function GL and feeds its data to GL a little at a time. plan() makes
 * the texture and buffer names and queues pieces (one per texture level or mesh array) that point
 * into the model's own vectors and at counters in texturesMissing_ and buffers_. send() uploads
 * pieces in order, up to uploadBytesPerDraw bytes per call, and lowers a counter each time a piece
 * finishes. draw() re-plans when the model changed, sends, picks a level with chooseLevel() under
 * the current matrices, and draws only once every texture and every chosen mesh has no piece left
 * missing.
 */
#include "ModelDrawing.h"

#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cmath>

namespace {

// Fragments whose alpha is at or below this are dropped by the alpha test in draw().
constexpr GLfloat kAlphaCut = 0.1f;
// A corner of the model's box this close to the eye (or behind it) gets the full model.
constexpr double kNearestW = 1e-6;
// The step, as a share of the model's size, over which the projection's stretch is measured.
constexpr double kMagnificationStep = 1e-3;

}  // namespace

// Only swaps the model and its bounds; the GL objects of the old one stay until draw() sees
// uploadedFor_ differ from model_ and calls plan(), which releases them first.
void ModelDrawing::setModel(std::shared_ptr<const ModelData> model) {
    model_ = std::move(model);
    bounds_ = model_ ? modelBounds(*model_) : ModelBounds();
}

// Uses GL, so the model's context must be current. Only planned meshes have names[0] set, since
// glGenBuffers fills all four names at once. Resetting uploadedFor_ makes the next draw() plan
// again.
void ModelDrawing::release() {
    if (!textures_.empty())
        glDeleteTextures(static_cast<GLsizei>(textures_.size()), textures_.data());
    textures_.clear();
    texturesMissing_.clear();
    for (std::vector<MeshBuffers>& meshes : buffers_) {
        for (MeshBuffers& mesh : meshes) {
            if (mesh.names[0] != 0)
                glDeleteBuffers(4, mesh.names);
        }
    }
    buffers_.clear();
    pieces_.clear();
    next_ = 0;
    uploadedFor_.reset();
}

// Skinned meshes of an animated model and meshes without triangles get no buffers; their names
// stay 0, which draw() reads as drawing from memory. Each piece points at names.missing, so the
// caller must have sized the vector already. An empty uvs vector gives a zero-size piece that
// finishes on its first send.
void ModelDrawing::planMeshes(const std::vector<ModelMesh>& meshes,
                              std::vector<MeshBuffers>& buffers) {
    // A mesh that does not move goes to GL once; a skinned one is posed and sent every frame.
    const bool animated = !model_->animation.empty();
    for (std::size_t m = 0; m < meshes.size(); ++m) {
        const ModelMesh& mesh = meshes[m];
        MeshBuffers& names = buffers[m];
        if ((mesh.skinned() && animated) || mesh.indices.empty())
            continue;
        glGenBuffers(4, names.names);
        const auto add = [&](GLenum target, GLuint name, const auto& values) {
            Piece piece;
            piece.target = target;
            piece.name = name;
            piece.data = reinterpret_cast<const unsigned char*>(values.data());
            piece.size = values.size() * sizeof(values[0]);
            piece.missing = &names.missing;
            ++names.missing;
            pieces_.push_back(piece);
        };
        add(GL_ARRAY_BUFFER, names.names[0], mesh.positions);
        add(GL_ARRAY_BUFFER, names.names[1], mesh.normals);
        add(GL_ARRAY_BUFFER, names.names[2], mesh.uvs);
        add(GL_ELEMENT_ARRAY_BUFFER, names.names[3], mesh.indices);
    }
}

// Textures are queued first, then the levels from the last (coarsest) to the first, then the full
// meshes, so upload order follows that. The texture binding is saved and put back because setting
// parameters needs a bound texture.
void ModelDrawing::plan() {
    release();
    if (!model_)
        return;
    GLint maxSide = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSide);
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    // Sized before any piece points at a count.
    textures_.assign(model_->textures.size(), 0);
    texturesMissing_.assign(model_->textures.size(), 0);
    buffers_.assign(1 + model_->levels.size(), {});
    buffers_[0].resize(model_->meshes.size());
    for (std::size_t l = 0; l < model_->levels.size(); ++l)
        buffers_[1 + l].resize(model_->levels[l].meshes.size());

    for (std::size_t t = 0; t < model_->textures.size(); ++t) {
        const ModelTexture& texture = model_->textures[t];
        // Too large or wrongly sized textures get no name; textures_ keeps 0 for them and draw()
        // then draws their meshes untextured.
        if (texture.width > static_cast<std::uint32_t>(maxSide) ||
            texture.height > static_cast<std::uint32_t>(maxSide) ||
            texture.rgba.size() != std::size_t{texture.width} * texture.height * 4)
            continue;
        GLuint name = 0;
        glGenTextures(1, &name);
        glBindTexture(GL_TEXTURE_2D, name);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
        textures_[t] = name;
        Piece piece;
        // With no mipmaps of its own, a texture is one piece that GL completes with its generated
        // mipmaps; otherwise each level is its own piece.
        piece.kind = texture.mipmaps.empty() ? Piece::WholeTexture : Piece::TextureLevel;
        piece.name = name;
        piece.width = texture.width;
        piece.height = texture.height;
        piece.missing = &texturesMissing_[t];
        for (int level = 0; level <= static_cast<int>(texture.mipmaps.size()); ++level) {
            const std::vector<std::uint8_t>& pixels =
                level == 0 ? texture.rgba : texture.mipmaps[level - 1];
            piece.level = level;
            piece.data = pixels.data();
            piece.size = pixels.size();
            ++texturesMissing_[t];
            pieces_.push_back(piece);
            // Sizes halve as in addMipmaps: 5 x 3 gives 2 x 1, then 1 x 1.
            piece.width = std::max(1u, piece.width / 2);
            piece.height = std::max(1u, piece.height / 2);
        }
    }
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
    for (std::size_t l = model_->levels.size(); l > 0; --l)
        planMeshes(model_->levels[l - 1].meshes, buffers_[l]);
    planMeshes(model_->meshes, buffers_[0]);
    uploadedFor_ = model_;
}

// Returns whether the piece is finished; the caller has already bound its name. Each call sends at
// least one byte or one row even if the budget is spent, so an unfinished piece always advances.
bool ModelDrawing::sendPiece(Piece& piece, std::size_t& budget) {
    // Whole rows of a texture level, whole buffers when they fit; at least some of the piece.
    if (piece.kind == Piece::Buffer) {
        // Storage is allocated once, on the first chunk, then filled chunk by chunk.
        if (piece.done == 0)
            glBufferData(piece.target, static_cast<GLsizeiptr>(piece.size), nullptr,
                         GL_STATIC_DRAW);
        // Example: a 10000-byte buffer with a budget of 4096 sends 4096 bytes, leaves the budget
        // at 0 and returns false; later calls go on from done.
        const std::size_t count =
            std::min(piece.size - piece.done, std::max<std::size_t>(budget, 1));
        if (count > 0)
            glBufferSubData(piece.target, static_cast<GLintptr>(piece.done),
                            static_cast<GLsizeiptr>(count), piece.data + piece.done);
        piece.done += count;
        budget -= std::min(budget, count);
        return piece.done == piece.size;
    }
    // Sent whole in one call whatever the budget, since GL generates the mipmaps from the complete
    // image.
    if (piece.kind == Piece::WholeTexture) {
        glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, GL_TRUE);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, static_cast<GLsizei>(piece.width),
                     static_cast<GLsizei>(piece.height), 0, GL_RGBA, GL_UNSIGNED_BYTE, piece.data);
        budget -= std::min(budget, piece.size);
        piece.done = piece.size;
        return true;
    }
    const std::size_t row = std::size_t{piece.width} * 4;
    if (piece.done == 0)
        glTexImage2D(GL_TEXTURE_2D, piece.level, GL_RGBA, static_cast<GLsizei>(piece.width),
                     static_cast<GLsizei>(piece.height), 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    // Rows are whole, so done stays a multiple of row. Example: width 256 gives 1024-byte rows; a
    // budget of 3000 sends 2 rows.
    const std::size_t first = piece.done / row;
    const std::size_t rows =
        std::min<std::size_t>(piece.height - first, std::max<std::size_t>(1, budget / row));
    glTexSubImage2D(GL_TEXTURE_2D, piece.level, 0, static_cast<GLint>(first),
                    static_cast<GLsizei>(piece.width), static_cast<GLsizei>(rows), GL_RGBA,
                    GL_UNSIGNED_BYTE, piece.data + piece.done);
    piece.done += rows * row;
    budget -= std::min(budget, rows * row);
    return piece.done == piece.size;
}

// Saves and restores the bindings and unpack alignment it changes, so the caller's GL state is
// left as it was. Alignment 4 matches the RGBA rows, whose length is always a multiple of 4 bytes.
void ModelDrawing::send() {
    if (next_ == pieces_.size())
        return;
    GLint alignment = 4, texture = 0, arrayBound = 0, elementBound = 0;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture);
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &arrayBound);
    glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &elementBound);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    std::size_t budget = options_.uploadBytesPerDraw;
    while (next_ < pieces_.size() && budget > 0) {
        Piece& piece = pieces_[next_];
        if (piece.kind == Piece::Buffer)
            glBindBuffer(piece.target, piece.name);
        else
            glBindTexture(GL_TEXTURE_2D, piece.name);
        // An unfinished piece stays at next_ and ends this call; its counter drops only when it
        // completes.
        if (!sendPiece(piece, budget))
            break;
        --*piece.missing;
        ++next_;
    }
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture));
    glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(arrayBound));
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLuint>(elementBound));
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
}

// Returns the index of the last level whose cell and error, in pixels at the measured
// magnification, fit the options' limits, or -1 for the full model. Levels come finest first, so
// the last one that fits is the coarsest allowed; each level is checked, since error need not grow
// with cell. It reads the current modelview, so it must run after the placement is multiplied in.
int ModelDrawing::chooseLevel() const {
    if (model_->levels.empty() || !bounds_.valid || !(options_.maxCellPixels > 0.0) ||
        !(options_.maxErrorPixels > 0.0))
        return -1;
    GLdouble modelView[16], projection[16];
    GLint viewport[4];
    glGetDoublev(GL_MODELVIEW_MATRIX, modelView);
    glGetDoublev(GL_PROJECTION_MATRIX, projection);
    glGetIntegerv(GL_VIEWPORT, viewport);
    // GL matrices are column-major, so element r of column c sits at [4 * c + r]. A point near or
    // behind the eye (w not above kNearestW) fails, and the caller then gives the full model.
    const auto window = [&](const double p[3], double out[2]) {
        double eye[4], clip[4];
        for (int r = 0; r < 4; ++r)
            eye[r] = modelView[r] * p[0] + modelView[4 + r] * p[1] + modelView[8 + r] * p[2] +
                     modelView[12 + r];
        for (int r = 0; r < 4; ++r)
            clip[r] = projection[r] * eye[0] + projection[4 + r] * eye[1] +
                      projection[8 + r] * eye[2] + projection[12 + r] * eye[3];
        if (!(clip[3] > kNearestW))
            return false;
        out[0] = (clip[0] / clip[3] + 1.0) * 0.5 * viewport[2];
        out[1] = (clip[1] / clip[3] + 1.0) * 0.5 * viewport[3];
        return true;
    };
    double extent = 0.0;
    for (int k = 0; k < 3; ++k)
        extent = std::max(extent, double(bounds_.max[k]) - bounds_.min[k]);
    const double step = extent * kMagnificationStep;
    // Pixels per model unit: the most the projection stretches a step from a corner.
    double magnification = 0.0;
    for (int corner = 0; corner < 8; ++corner) {
        double p[3];
        for (int k = 0; k < 3; ++k)
            p[k] = (corner >> k) & 1 ? bounds_.max[k] : bounds_.min[k];
        double at[2];
        if (!window(p, at))
            return -1;
        for (int k = 0; k < 3; ++k) {
            double q[3] = {p[0], p[1], p[2]}, to[2];
            // The step goes inward from each corner, so it stays within the box. Example: a step
            // of 0.01 that moves 0.5 pixels gives 50 pixels per unit, and a level of cell 0.1 then
            // spans 5 pixels.
            q[k] += (corner >> k) & 1 ? -step : step;
            if (!window(q, to))
                return -1;
            magnification =
                std::max(magnification, std::hypot(to[0] - at[0], to[1] - at[1]) / step);
        }
    }
    int chosen = -1;
    for (std::size_t l = 0; l < model_->levels.size(); ++l) {
        const ModelDetailLevel& level = model_->levels[l];
        if (level.cell * magnification <= options_.maxCellPixels &&
            level.error * magnification <= options_.maxErrorPixels)
            chosen = static_cast<int>(l);
    }
    return chosen;
}

void ModelDrawing::draw(const double placement[16], double seconds) {
    drawnTriangles_ = 0;
    drawnLevel_ = -1;
    // Plans again when the model changed or after release(), which reset uploadedFor_.
    if (uploadedFor_ != model_)
        plan();
    if (!model_)
        return;
    send();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glMultMatrixd(placement);
    // The placement is already on the modelview here, so the level follows where the model is put.
    const int level = chooseLevel();
    // The meshes this draw takes, and whether they (and the textures) are all in GL.
    const bool animated = !model_->animation.empty();
    parts_.clear();
    bool ready = std::all_of(texturesMissing_.begin(), texturesMissing_.end(),
                             [](int missing) { return missing == 0; });
    for (std::size_t m = 0; m < model_->meshes.size(); ++m) {
        const ModelMesh* mesh = &model_->meshes[m];
        const MeshBuffers* buffers = &buffers_[0][m];
        // Skinned meshes of an animated model always come from the full model; their level meshes
        // are empty.
        if (level >= 0 && !(animated && mesh->skinned())) {
            mesh = &model_->levels[static_cast<std::size_t>(level)].meshes[m];
            buffers = &buffers_[1 + static_cast<std::size_t>(level)][m];
        }
        if (mesh->indices.empty())
            continue;
        ready = ready && buffers->missing == 0;
        parts_.emplace_back(mesh, buffers);
    }
    // Until every texture and every chosen mesh is uploaded, nothing is drawn this frame; only the
    // pushed matrix is undone.
    if (!ready) {
        glPopMatrix();
        return;
    }
    glPushAttrib(GL_ENABLE_BIT | GL_LIGHTING_BIT | GL_CURRENT_BIT | GL_TEXTURE_BIT |
                 GL_POLYGON_BIT | GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
    GLint arrayBound = 0, elementBound = 0;
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &arrayBound);
    glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &elementBound);

    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    glDisable(GL_CULL_FACE);
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glEnable(GL_NORMALIZE);
    // One-sided: the normals decide the light, whatever the winding, which model files do
    // not agree on.
    glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, GL_FALSE);
    glShadeModel(GL_SMOOTH);
    glColorMaterial(GL_FRONT, GL_AMBIENT_AND_DIFFUSE);
    glEnable(GL_COLOR_MATERIAL);
    glEnable(GL_ALPHA_TEST);
    glAlphaFunc(GL_GREATER, kAlphaCut);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);

    const ModelAnimation& animation = model_->animation;
    const std::uint32_t frame = animation.frameAt(seconds);
    for (const auto& [mesh, buffers] : parts_) {
        // Static meshes draw from their GL buffers (offsets from 0), the others from memory.
        const bool inGl = buffers->names[0] != 0;
        // With a buffer bound, a null pointer is offset 0 into it; with buffer 0 bound, the
        // pointers are client memory.
        const float* positions = inGl ? nullptr : mesh->positions.data();
        const float* normals = inGl ? nullptr : mesh->normals.data();
        const float* uvs = inGl ? nullptr : mesh->uvs.data();
        const std::uint32_t* indices = inGl ? nullptr : mesh->indices.data();
        if (!inGl && mesh->skinned() && animated) {
            // The posed arrays are reused for each mesh; GL reads client arrays during
            // glDrawElements, before the next mesh overwrites them.
            poseMesh(*mesh, animation, frame, posedPositions_, posedNormals_);
            positions = posedPositions_.data();
            normals = posedNormals_.data();
        }
        // A texture is used only when the mesh has coordinates, its index is in range and the
        // texture got a name.
        const GLuint texture = mesh->texture >= 0 && !mesh->uvs.empty() &&
                                       static_cast<std::size_t>(mesh->texture) < textures_.size()
                                   ? textures_[static_cast<std::size_t>(mesh->texture)]
                                   : 0;
        glColor4fv(mesh->diffuse);
        // Blending is on only for a translucent diffuse colour; opaque meshes keep depth writes
        // without it.
        if (mesh->diffuse[3] < 1.0f)
            glEnable(GL_BLEND);
        else
            glDisable(GL_BLEND);
        glBindBuffer(GL_ARRAY_BUFFER, buffers->names[0]);
        glVertexPointer(3, GL_FLOAT, 0, positions);
        glBindBuffer(GL_ARRAY_BUFFER, buffers->names[1]);
        glNormalPointer(GL_FLOAT, 0, normals);
        if (texture != 0) {
            glEnable(GL_TEXTURE_2D);
            glBindTexture(GL_TEXTURE_2D, texture);
            glEnableClientState(GL_TEXTURE_COORD_ARRAY);
            glBindBuffer(GL_ARRAY_BUFFER, buffers->names[2]);
            glTexCoordPointer(2, GL_FLOAT, 0, uvs);
        } else {
            glDisable(GL_TEXTURE_2D);
            glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        }
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers->names[3]);
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(mesh->indices.size()), GL_UNSIGNED_INT,
                       indices);
        drawnTriangles_ += mesh->triangleCount();
    }
    drawnLevel_ = level;
    glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(arrayBound));
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLuint>(elementBound));

    // Pops in the reverse order of the pushes: the matrix, then client state, then the attributes.
    glPopMatrix();
    glPopClientAttrib();
    glPopAttrib();
}
