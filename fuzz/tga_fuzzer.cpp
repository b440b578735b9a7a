// Fuzz target: one TGA file, decoded by TgaImage and uploaded by Model::loadTexture.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "Model.h"
#include "checking_gl.h"
#include "fuzz_support.h"

#include <GL/gl.h>

namespace {

volatile unsigned sink;  // keeps the reads of the pixels from being optimised away

void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path = fuzz_support::scratchDir() + "input.tga";
    static Model model;  // loadTexture uses no field of the Model
    fuzz_support::writeFile(path, data, size);

    TgaImage image;
    bool decoded = image.loadFile(path.c_str());
    if (decoded) {
        // A decoded picture has the header's size, one of the two pixel sizes, and a
        // buffer of exactly that many bytes (read to the end, so a short one is caught).
        check(size >= 18);
        check(image.getWidth() == (data[12] | (data[13] << 8)));
        check(image.getHeight() == (data[14] | (data[15] << 8)));
        check(image.getWidth() > 0 && image.getHeight() > 0);
        check(static_cast<std::uint64_t>(image.getWidth()) * image.getHeight() <=
              Model::kMaxTexturePixels);
        check(image.refusal().empty());
        check(image.getDepth() == 8 || image.getDepth() == 32);
        check(image.getPixels() != nullptr);
        std::size_t bytes =
            static_cast<std::size_t>(image.getWidth()) * image.getHeight() * (image.getDepth() / 8);
        unsigned sum = 0;
        for (std::size_t k = 0; k < bytes; ++k) {
            sum += image.getPixels()[k];
        }
        sink = sum;
        // 24-bit pictures are widened with an opaque alpha.
        if (data[16] == 24) {
            for (std::size_t k = 3; k < bytes; k += 4) {
                check(image.getPixels()[k] == 255);
            }
        }
    } else {
        check(image.getWidth() == 0 && image.getHeight() == 0 && image.getDepth() == 0);
        check(image.getPixels() == nullptr);
    }
    check(image.release() == decoded);
    check(image.getPixels() == nullptr);

    // The upload path: a texture exactly when the picture decodes and GL takes its size,
    // and no GL object left behind otherwise.
    checking_gl::reset();
    unsigned int texture = model.loadTexture(path);
    if (texture == 0) {
        check(checking_gl::liveTextures() == 0);
    } else {
        check(decoded);
        check(checking_gl::liveTextures() == 1);
        glDeleteTextures(1, &texture);
    }
    return 0;
}
