/*
 * Implements, without a driver, each GL call the character library makes. Generated texture names
 * are tracked in a set, and the state of the three client arrays is kept so that a draw can read,
 * through instrumented code, every entry it would touch. Uploads and draws read every byte GL
 * would read and fold it into a volatile sink. On any call a driver would reject, execution stops
 * with a trap. reset clears names and arrays between loads.
 */
#include "checking_gl.h"

#include <GL/gl.h>

#include <cstddef>
#include <cstdint>
#include <set>

#include "Model.h"

namespace {

std::set<GLuint> live;
// Never reset, so a name from an earlier load is never handed out again; binding such a name after
// reset traps.
GLuint nextName = 1;
long uploads = 0;

// Client arrays as the last pointer calls left them.
struct Array {
    bool enabled = false;
    const float* data = nullptr;
    int components = 0;
    // Floats from one entry to the next (GL's stride in bytes; 0 there means packed).
    int step = 0;
};
Array vertices, normals, textureCoordinates;

// Keeps the reads below from being optimised away.
volatile std::uint32_t sink;

// A trap rather than abort, so the fault is reported at the offending GL call.
[[noreturn]] void refuse() {
    __builtin_trap();
}

Array* arrayFor(GLenum array) {
    switch (array) {
        case GL_VERTEX_ARRAY:
            return &vertices;
        case GL_NORMAL_ARRAY:
            return &normals;
        case GL_TEXTURE_COORD_ARRAY:
            return &textureCoordinates;
        default:
            return nullptr;
    }
}

// A float array as GL reads it: interleaved entries are allowed, as long as one entry's floats
// do not reach into the next.
void setArray(Array& a, GLint size, GLenum type, GLsizei stride, const GLvoid* ptr) {
    // Only tightly described float arrays pass: one to four components per entry, and a byte
    // stride that is a whole number of floats.
    if (type != GL_FLOAT || size < 1 || size > 4 || stride < 0 ||
        stride % static_cast<GLsizei>(sizeof(float)) != 0) {
        refuse();
    }
    // Stride 0 means packed, so size 3 gives step 3; a stride of 32 bytes gives step 8. A stride
    // of 8 bytes with size 3 gives step 2, and step 2 < 3 is refused.
    const int step = stride == 0 ? size : stride / static_cast<int>(sizeof(float));
    if (step < size) {
        refuse();
    }
    a.data = static_cast<const float*>(ptr);
    a.components = size;
    a.step = step;
}

// A disabled array reads nothing; an enabled one with no pointer set traps. Otherwise entry index
// starts at float index * step, e.g. index 5 with step 8 reads floats 40 to 42 for three
// components.
void readEntry(const Array& a, GLuint index) {
    if (!a.enabled) {
        return;
    }
    if (a.data == nullptr) {
        refuse();
    }
    std::uint32_t sum = 0;
    for (int k = 0; k < a.components; ++k) {
        float v = a.data[static_cast<std::size_t>(index) * a.step + k];
        std::uint32_t bits;
        __builtin_memcpy(&bits, &v, sizeof bits);
        sum += bits;
    }
    sink = sink + sum;
}

}  // namespace

namespace checking_gl {

long liveTextures() {
    return static_cast<long>(live.size());
}

long texturesUploaded() {
    return uploads;
}

// The name counter and the upload count survive, so texturesUploaded counts across every load in
// the process.
void reset() {
    live.clear();
    vertices = normals = textureCoordinates = Array{};
}

}  // namespace checking_gl

extern "C" {

// Every other query gets 0.
void glGetIntegerv(GLenum pname, GLint* params) {
    if (pname == GL_MAX_TEXTURE_SIZE) {
        *params = checking_gl::kMaxTextureSide;
    } else {
        *params = 0;
    }
}

void glGenTextures(GLsizei n, GLuint* textures) {
    for (GLsizei k = 0; k < n; ++k) {
        textures[k] = nextName++;
        live.insert(textures[k]);
    }
}

// Names never generated are ignored, as deleting them is harmless in GL.
void glDeleteTextures(GLsizei n, const GLuint* textures) {
    for (GLsizei k = 0; k < n; ++k) {
        live.erase(textures[k]);
    }
}

void glBindTexture(GLenum, GLuint texture) {
    // Name 0 is the default texture; any other must have been generated.
    if (texture != 0 && live.count(texture) == 0) {
        refuse();
    }
}

void glTexImage2D(GLenum target, GLint level, GLint internalFormat, GLsizei width, GLsizei height,
                  GLint border, GLenum format, GLenum type, const GLvoid* pixels) {
    // Only base-level, borderless, byte-per-channel 2D images pass.
    if (target != GL_TEXTURE_2D || level != 0 || border != 0 || type != GL_UNSIGNED_BYTE) {
        refuse();
    }
    if (width <= 0 || height <= 0 || width > checking_gl::kMaxTextureSide ||
        height > checking_gl::kMaxTextureSide || pixels == nullptr) {
        refuse();
    }
    std::size_t bytesPerPixel = 0;
    switch (format) {
        case GL_LUMINANCE:
            bytesPerPixel = 1;
            break;
        case GL_RGB:
            bytesPerPixel = 3;
            break;
        case GL_RGBA:
            bytesPerPixel = 4;
            break;
        default:
            refuse();
    }
    // The internal format must be the same enum as the pixel format, e.g. GL_RGB with GL_RGB.
    if (static_cast<GLenum>(internalFormat) != format) {
        refuse();
    }
    // The unpack alignment is 1 (set before every upload), so rows are tightly packed.
    const unsigned char* bytes = static_cast<const unsigned char*>(pixels);
    // For a 160 x 160 RGBA image this is 160 * 160 * 4 = 102400 bytes, all read.
    std::size_t count = static_cast<std::size_t>(width) * height * bytesPerPixel;
    std::uint32_t sum = 0;
    for (std::size_t k = 0; k < count; ++k) {
        sum += bytes[k];
    }
    sink = sink + sum;
    ++uploads;
}

// Calls that carry no pointer, so there is nothing for them to read.
void glTexParameteri(GLenum, GLenum, GLint) {}
void glPixelStorei(GLenum, GLint) {}
void glEnable(GLenum) {}
void glDisable(GLenum) {}
void glShadeModel(GLenum) {}
void glColor3f(GLfloat, GLfloat, GLfloat) {}

void glColor4fv(const GLfloat* v) {
    sink = sink + static_cast<std::uint32_t>(v[0] + v[1] + v[2] + v[3]);
}

void glMaterialfv(GLenum, GLenum pname, const GLfloat* params) {
    // Shininess is one float; the colour parameters are four.
    int n = pname == GL_SHININESS ? 1 : 4;
    float sum = 0;
    for (int k = 0; k < n; ++k) {
        sum += params[k];
    }
    sink = sink + static_cast<std::uint32_t>(sum);
}

// Reports only the three tracked arrays; any other capability reads as disabled.
GLboolean glIsEnabled(GLenum cap) {
    const Array* a = arrayFor(cap);
    return a != nullptr && a->enabled ? GL_TRUE : GL_FALSE;
}

void glEnableClientState(GLenum array) {
    if (Array* a = arrayFor(array)) {
        a->enabled = true;
    }
}

void glDisableClientState(GLenum array) {
    if (Array* a = arrayFor(array)) {
        a->enabled = false;
    }
}

void glVertexPointer(GLint size, GLenum type, GLsizei stride, const GLvoid* ptr) {
    setArray(vertices, size, type, stride, ptr);
}

// A normal always has three floats, so size is fixed here.
void glNormalPointer(GLenum type, GLsizei stride, const GLvoid* ptr) {
    setArray(normals, 3, type, stride, ptr);
}

void glTexCoordPointer(GLint size, GLenum type, GLsizei stride, const GLvoid* ptr) {
    setArray(textureCoordinates, size, type, stride, ptr);
}

void glDrawElements(GLenum mode, GLsizei count, GLenum type, const GLvoid* indices) {
    // Only triangle lists of 32-bit indices, with a whole number of triangles, pass.
    if (mode != GL_TRIANGLES || type != GL_UNSIGNED_INT || count < 0 || count % 3 != 0) {
        refuse();
    }
    const GLuint* index = static_cast<const GLuint*>(indices);
    GLuint highest = 0;
    for (GLsizei k = 0; k < count; ++k) {
        // Any index beyond the capacity of the model's drawing buffers traps before a vertex is
        // read.
        if (index[k] >= static_cast<GLuint>(Model::kMaxVertices)) {
            refuse();
        }
        highest = index[k] > highest ? index[k] : highest;
    }
    // Every entry up to the highest index named is read once.
    for (GLuint v = 0; count > 0 && v <= highest; ++v) {
        readEntry(vertices, v);
        readEntry(normals, v);
        readEntry(textureCoordinates, v);
    }
}

}  // extern "C"
