// Fuzz target: one headered raw texture file through Model::loadTexture.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "Model.h"
#include "checking_gl.h"
#include "fuzz_support.h"

#include <GL/gl.h>

namespace {

void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

std::uint32_t le32(const std::uint8_t* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path = fuzz_support::scratchDir() + "input.raw";
    static Model model;  // loadTexture uses no field of the Model
    fuzz_support::writeFile(path, data, size);

    checking_gl::reset();
    long uploadsBefore = checking_gl::texturesUploaded();
    unsigned int texture = model.loadTexture(path);
    if (texture == 0) {
        check(checking_gl::liveTextures() == 0);
        check(checking_gl::texturesUploaded() == uploadsBefore);
        return 0;
    }
    // Uploaded: the file held the whole picture its header announces, in a format GL
    // takes (the stand-in has read every byte of the upload).
    check(size >= 12);
    std::uint64_t width = le32(data), height = le32(data + 4), depth = le32(data + 8);
    check(depth == 3 || depth == 4);
    check(width > 0 && height > 0);
    check(width <= static_cast<std::uint64_t>(checking_gl::kMaxTextureSide));
    check(height <= static_cast<std::uint64_t>(checking_gl::kMaxTextureSide));
    check(width * height <= Model::kMaxTexturePixels);
    check(size - 12 >= width * height * depth);
    check(checking_gl::liveTextures() == 1);
    check(checking_gl::texturesUploaded() == uploadsBefore + 1);
    glDeleteTextures(1, &texture);
    return 0;
}
