// Counts the GL calls of the code linked into this test program.
//
// Every GL entry point the character library imports is defined here; the linker binds
// the library's calls to these definitions, which count the call and forward it to the
// real driver found after this program (dlsym with RTLD_NEXT). The build checks that
// this file defines every gl* symbol the library imports (check_gl_shim.cmake), so a
// new GL call in the library cannot slip past the count.
#include "gl_counting_shim.h"

#include <GL/gl.h>
#include <dlfcn.h>

namespace {
long calls = 0;

template <typename F>
F real(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}
}  // namespace

long glCallCount() {
    return calls;
}

#define ARV_FORWARD(name, params, args)               \
    extern "C" void name params {                     \
        ++calls;                                      \
        static auto fn = real<void(*) params>(#name); \
        fn args;                                      \
    }

#define ARV_RETURN(type, name, params, args)          \
    extern "C" type name params {                     \
        ++calls;                                      \
        static auto fn = real<type(*) params>(#name); \
        return fn args;                               \
    }

ARV_FORWARD(glBindTexture, (GLenum target, GLuint texture), (target, texture))
ARV_FORWARD(glColor3f, (GLfloat r, GLfloat g, GLfloat b), (r, g, b))
ARV_FORWARD(glColor4fv, (const GLfloat* v), (v))
ARV_FORWARD(glDeleteTextures, (GLsizei n, const GLuint* textures), (n, textures))
ARV_FORWARD(glDisable, (GLenum cap), (cap))
ARV_FORWARD(glDisableClientState, (GLenum array), (array))
ARV_FORWARD(glDrawElements, (GLenum mode, GLsizei count, GLenum type, const GLvoid* indices),
            (mode, count, type, indices))
ARV_FORWARD(glEnable, (GLenum cap), (cap))
ARV_FORWARD(glEnableClientState, (GLenum array), (array))
ARV_FORWARD(glGenTextures, (GLsizei n, GLuint* textures), (n, textures))
ARV_FORWARD(glGetIntegerv, (GLenum pname, GLint* params), (pname, params))
ARV_RETURN(GLboolean, glIsEnabled, (GLenum cap), (cap))
ARV_FORWARD(glMaterialfv, (GLenum face, GLenum pname, const GLfloat* params), (face, pname, params))
ARV_FORWARD(glNormalPointer, (GLenum type, GLsizei stride, const GLvoid* ptr), (type, stride, ptr))
ARV_FORWARD(glPixelStorei, (GLenum pname, GLint param), (pname, param))
ARV_FORWARD(glShadeModel, (GLenum mode), (mode))
ARV_FORWARD(glTexCoordPointer, (GLint size, GLenum type, GLsizei stride, const GLvoid* ptr),
            (size, type, stride, ptr))
ARV_FORWARD(glTexImage2D,
            (GLenum target, GLint level, GLint internalFormat, GLsizei width, GLsizei height,
             GLint border, GLenum format, GLenum type, const GLvoid* pixels),
            (target, level, internalFormat, width, height, border, format, type, pixels))
ARV_FORWARD(glTexParameteri, (GLenum target, GLenum pname, GLint param), (target, pname, param))
ARV_FORWARD(glVertexPointer, (GLint size, GLenum type, GLsizei stride, const GLvoid* ptr),
            (size, type, stride, ptr))
