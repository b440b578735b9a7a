// The GL 1.3 texture-unit calls are declared only on request.
#define GL_GLEXT_PROTOTYPES
#include "FlatTexture.h"

#include <GL/glext.h>

#include <cstdlib>
#include <cstring>

namespace {

// Saves the current matrix of this mode and loads identity; it leaves the matrix mode set to mode,
// and popMatrix undoes it.
void pushIdentity(GLenum mode) {
    glMatrixMode(mode);
    glPushMatrix();
    glLoadIdentity();
}

void popMatrix(GLenum mode) {
    glMatrixMode(mode);
    glPopMatrix();
}

}  // namespace

// The attributes are pushed before any change, so the destructor's pops put back everything set
// below, including the matrix mode (transform bit) and the texture binding (texture bit).
FlatTextureScope::FlatTextureScope(GLuint texture, GLint filter, int x, int y, int width,
                                   int height, GLuint program)
    : program_(program) {
    glPushAttrib(GL_ENABLE_BIT | GL_TEXTURE_BIT | GL_VIEWPORT_BIT | GL_TRANSFORM_BIT |
                 GL_POLYGON_BIT | GL_CURRENT_BIT);
    glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);

    glDisable(GL_DEPTH_TEST);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_FOG);
    glDisable(GL_LIGHTING);
    glDisable(GL_CULL_FACE);
    glDisable(GL_COLOR_LOGIC_OP);
    glDisable(GL_COLOR_SUM);
    glDisable(GL_POLYGON_STIPPLE);
    // The number of clip planes depends on the implementation, so it is queried rather than fixed.
    GLint clipPlanes = 0;
    glGetIntegerv(GL_MAX_CLIP_PLANES, &clipPlanes);
    for (GLint p = 0; p < clipPlanes; ++p)
        glDisable(static_cast<GLenum>(GL_CLIP_PLANE0 + p));
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);

    // Unit 0 is made active for both server and client-side calls, so the texture state below and
    // any texture-coordinate array the caller sets apply to unit 0.
    glActiveTexture(GL_TEXTURE0);
    glClientActiveTexture(GL_TEXTURE0);
    glDisable(GL_TEXTURE_1D);
    glDisable(GL_TEXTURE_3D);
    glDisable(GL_TEXTURE_CUBE_MAP);
    glDisable(GL_TEXTURE_GEN_S);
    glDisable(GL_TEXTURE_GEN_T);
    glDisable(GL_TEXTURE_GEN_R);
    glDisable(GL_TEXTURE_GEN_Q);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);

    glViewport(x, y, width, height);
    // The projection is pushed last so that glOrtho below lands on it; the destructor pops the
    // three in reverse order.
    pushIdentity(GL_TEXTURE);
    pushIdentity(GL_MODELVIEW);
    pushIdentity(GL_PROJECTION);
    // One unit per pixel: with width 640, x = 640 is the viewport's right edge and (0, 0) is its
    // lower-left corner.
    glOrtho(0.0, width, 0.0, height, -1.0, 1.0);

    // previousProgram_ is read only when a program was given, and only then does the destructor
    // restore it.
    if (program_ != 0) {
        glGetIntegerv(GL_CURRENT_PROGRAM, &previousProgram_);
        glUseProgram(program_);
    }
}

FlatTextureScope::~FlatTextureScope() {
    if (program_ != 0)
        glUseProgram(static_cast<GLuint>(previousProgram_));
    popMatrix(GL_PROJECTION);
    popMatrix(GL_MODELVIEW);
    popMatrix(GL_TEXTURE);
    glPopClientAttrib();
    glPopAttrib();
}

// Corners go counter-clockwise from the lower-left; s and t are the texture coordinates at the far
// corner, 1 and 1 for the whole texture.
void drawTextureRect(float width, float height, float s, float t) {
    glBegin(GL_QUADS);
    glTexCoord2f(0.0f, 0.0f);
    glVertex2f(0.0f, 0.0f);
    glTexCoord2f(s, 0.0f);
    glVertex2f(width, 0.0f);
    glTexCoord2f(s, t);
    glVertex2f(width, height);
    glTexCoord2f(0.0f, t);
    glVertex2f(0.0f, height);
    glEnd();
}

namespace {

// Position as fixed-function GL transforms it; the texture coordinates interpolated in the window
// without a division per pixel.
const char* const kVertexShader = R"(#version 130
noperspective out vec2 texel;
void main() {
    gl_Position = ftransform();
    texel = gl_MultiTexCoord0.st;
}
)";

const char* const kFragmentShader = R"(#version 130
uniform sampler2D picture;
noperspective in vec2 texel;
void main() {
    gl_FragColor = texture(picture, texel);
}
)";

// Returns 0 when compilation fails, after deleting the shader, so the caller only has to test for
// 0.
GLuint compiledShader(GLenum kind, const char* source) {
    const GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint compiled = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
    if (compiled != GL_TRUE) {
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

}  // namespace

// glIsProgram keeps a cached name from being returned once it no longer names a program in the
// current context; failed_ stops any rebuild after a failure until release().
GLuint FlatTextureProgram::get() {
    if (program_ != 0 && glIsProgram(program_))
        return program_;
    program_ = 0;
    if (failed_ || !glHasFeature(3, "GL_ARB_shading_language_130"))
        return 0;
    const GLuint vertex = compiledShader(GL_VERTEX_SHADER, kVertexShader);
    const GLuint fragment = compiledShader(GL_FRAGMENT_SHADER, kFragmentShader);
    // linked stays GL_FALSE when either shader failed, so that case goes through the same failure
    // branch as a failed link.
    GLint linked = GL_FALSE;
    if (vertex != 0 && fragment != 0) {
        program_ = glCreateProgram();
        glAttachShader(program_, vertex);
        glAttachShader(program_, fragment);
        glLinkProgram(program_);
        glGetProgramiv(program_, GL_LINK_STATUS, &linked);
    }
    // Shaders attached to a program go when it goes.
    if (vertex != 0)
        glDeleteShader(vertex);
    if (fragment != 0)
        glDeleteShader(fragment);
    if (linked != GL_TRUE) {
        if (program_ != 0)
            glDeleteProgram(program_);
        program_ = 0;
        failed_ = true;
        return 0;
    }
    // The sampler reads texture unit 0, which is also a sampler's default.
    GLint previous = 0;
    // A uniform is set on the program in use, so the current program is saved and put back.
    glGetIntegerv(GL_CURRENT_PROGRAM, &previous);
    glUseProgram(program_);
    glUniform1i(glGetUniformLocation(program_, "picture"), 0);
    glUseProgram(static_cast<GLuint>(previous));
    return program_;
}

// Clearing failed_ lets the next get() try to build the program again.
void FlatTextureProgram::release() {
    if (program_ != 0 && glIsProgram(program_))
        glDeleteProgram(program_);
    program_ = 0;
    failed_ = false;
}

bool glHasFeature(int sinceMajorVersion, const char* extension) {
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    if (version != nullptr && std::atoi(version) >= sinceMajorVersion)
        return true;
    const char* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    return extensions != nullptr && std::strstr(extensions, extension) != nullptr;
}
