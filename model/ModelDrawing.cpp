#include "ModelDrawing.h"

#include <GL/gl.h>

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
    uploadedFor_.reset();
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
    for (const ModelMesh& mesh : model_->meshes) {
        if (mesh.indices.empty())
            continue;
        const float* positions = mesh.positions.data();
        const float* normals = mesh.normals.data();
        if (mesh.skinned() && !animation.empty()) {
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
        glVertexPointer(3, GL_FLOAT, 0, positions);
        glNormalPointer(GL_FLOAT, 0, normals);
        if (texture != 0) {
            glEnable(GL_TEXTURE_2D);
            glBindTexture(GL_TEXTURE_2D, texture);
            glEnableClientState(GL_TEXTURE_COORD_ARRAY);
            glTexCoordPointer(2, GL_FLOAT, 0, mesh.uvs.data());
        } else {
            glDisable(GL_TEXTURE_2D);
            glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        }
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(mesh.indices.size()), GL_UNSIGNED_INT,
                       mesh.indices.data());
    }

    glPopMatrix();
    glPopClientAttrib();
    glPopAttrib();
}
