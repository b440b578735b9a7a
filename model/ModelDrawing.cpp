#include "ModelDrawing.h"

#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glext.h>

namespace {

constexpr GLfloat kAlphaCut = 0.1f;

}  // namespace

void ModelDrawing::setModel(std::shared_ptr<const ModelData> model) {
    model_ = std::move(model);
    bounds_ = model_ ? modelBounds(*model_) : ModelBounds();
}

void ModelDrawing::release() {
    if (!textures_.empty())
        glDeleteTextures(static_cast<GLsizei>(textures_.size()), textures_.data());
    textures_.clear();
    for (MeshBuffers& mesh : buffers_) {
        if (mesh.names[0] != 0)
            glDeleteBuffers(4, mesh.names);
    }
    buffers_.clear();
    uploadedFor_.reset();
}

void ModelDrawing::uploadMeshes() {
    // A mesh that does not move goes to GL once; a skinned one is posed and sent every frame.
    GLint arrayBound = 0, elementBound = 0;
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &arrayBound);
    glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &elementBound);
    const bool animated = !model_->animation.empty();
    for (const ModelMesh& mesh : model_->meshes) {
        MeshBuffers buffers;
        if (!(mesh.skinned() && animated) && !mesh.indices.empty()) {
            glGenBuffers(4, buffers.names);
            const auto upload = [](GLenum target, GLuint name, const auto& values) {
                glBindBuffer(target, name);
                glBufferData(target, static_cast<GLsizeiptr>(values.size() * sizeof(values[0])),
                             values.empty() ? nullptr : values.data(), GL_STATIC_DRAW);
            };
            upload(GL_ARRAY_BUFFER, buffers.names[0], mesh.positions);
            upload(GL_ARRAY_BUFFER, buffers.names[1], mesh.normals);
            upload(GL_ARRAY_BUFFER, buffers.names[2], mesh.uvs);
            upload(GL_ELEMENT_ARRAY_BUFFER, buffers.names[3], mesh.indices);
        }
        buffers_.push_back(buffers);
    }
    glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(arrayBound));
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLuint>(elementBound));
}

void ModelDrawing::upload() {
    release();
    if (!model_)
        return;
    GLint maxSide = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSide);
    GLint alignment = 4;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    for (const ModelTexture& texture : model_->textures) {
        GLuint name = 0;
        if (texture.width <= static_cast<std::uint32_t>(maxSide) &&
            texture.height <= static_cast<std::uint32_t>(maxSide) &&
            texture.rgba.size() == std::size_t{texture.width} * texture.height * 4) {
            glGenTextures(1, &name);
            glBindTexture(GL_TEXTURE_2D, name);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, GL_TRUE);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, static_cast<GLsizei>(texture.width),
                         static_cast<GLsizei>(texture.height), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                         texture.rgba.data());
        }
        textures_.push_back(name);
    }
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    uploadMeshes();
    uploadedFor_ = model_;
}

void ModelDrawing::draw(const double placement[16], double seconds) {
    if (uploadedFor_ != model_)
        upload();
    if (!model_)
        return;
    glPushAttrib(GL_ENABLE_BIT | GL_LIGHTING_BIT | GL_CURRENT_BIT | GL_TEXTURE_BIT |
                 GL_POLYGON_BIT | GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
    GLint arrayBound = 0, elementBound = 0;
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &arrayBound);
    glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &elementBound);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glMultMatrixd(placement);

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
    for (std::size_t m = 0; m < model_->meshes.size(); ++m) {
        const ModelMesh& mesh = model_->meshes[m];
        if (mesh.indices.empty())
            continue;
        // Static meshes draw from their GL buffers (offsets from 0), the others from memory.
        const MeshBuffers& buffers = buffers_[m];
        const bool inGl = buffers.names[0] != 0;
        const float* positions = inGl ? nullptr : mesh.positions.data();
        const float* normals = inGl ? nullptr : mesh.normals.data();
        const float* uvs = inGl ? nullptr : mesh.uvs.data();
        const std::uint32_t* indices = inGl ? nullptr : mesh.indices.data();
        if (!inGl && mesh.skinned() && !animation.empty()) {
            poseMesh(mesh, animation, frame, posedPositions_, posedNormals_);
            positions = posedPositions_.data();
            normals = posedNormals_.data();
        }
        const GLuint texture = mesh.texture >= 0 && !mesh.uvs.empty() &&
                                       static_cast<std::size_t>(mesh.texture) < textures_.size()
                                   ? textures_[static_cast<std::size_t>(mesh.texture)]
                                   : 0;
        glColor4fv(mesh.diffuse);
        if (mesh.diffuse[3] < 1.0f)
            glEnable(GL_BLEND);
        else
            glDisable(GL_BLEND);
        glBindBuffer(GL_ARRAY_BUFFER, buffers.names[0]);
        glVertexPointer(3, GL_FLOAT, 0, positions);
        glBindBuffer(GL_ARRAY_BUFFER, buffers.names[1]);
        glNormalPointer(GL_FLOAT, 0, normals);
        if (texture != 0) {
            glEnable(GL_TEXTURE_2D);
            glBindTexture(GL_TEXTURE_2D, texture);
            glEnableClientState(GL_TEXTURE_COORD_ARRAY);
            glBindBuffer(GL_ARRAY_BUFFER, buffers.names[2]);
            glTexCoordPointer(2, GL_FLOAT, 0, uvs);
        } else {
            glDisable(GL_TEXTURE_2D);
            glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        }
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers.names[3]);
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(mesh.indices.size()), GL_UNSIGNED_INT,
                       indices);
    }
    glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(arrayBound));
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLuint>(elementBound));

    glPopMatrix();
    glPopClientAttrib();
    glPopAttrib();
}
