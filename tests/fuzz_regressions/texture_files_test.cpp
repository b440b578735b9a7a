// Texture files whose header announces far more pixels than the file holds (up to the
// largest picture taken, 64 MiB as RGBA, from a 16-byte file): both readers refuse them
// before allocating the announced size, and no GL object is made.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <string>

#include "Model.h"
#include "fixtures.h"
#include "gl_context.h"

namespace {
std::size_t largestNothrowArray = 0;
}

// The readers allocate pixel buffers with new (std::nothrow) []; record the largest
// request, and allocate through the ordinary operator so that delete[] matches.
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    largestNothrowArray = std::max(largestNothrowArray, size);
    try {
        return ::operator new[](size);
    } catch (...) {
        return nullptr;
    }
}

namespace {

std::string le32(std::uint32_t v) {
    std::string b;
    for (int k = 0; k < 4; ++k) {
        b.push_back(static_cast<char>((v >> (8 * k)) & 0xff));
    }
    return b;
}

std::string tgaHeader(int type, int width, int height, int depth) {
    std::string h(18, '\0');
    h[2] = static_cast<char>(type);
    h[12] = static_cast<char>(width & 0xff);
    h[13] = static_cast<char>(width >> 8);
    h[14] = static_cast<char>(height & 0xff);
    h[15] = static_cast<char>(height >> 8);
    h[16] = static_cast<char>(depth);
    return h;
}

struct ShortFile {
    const char* name;
    const char* file;
    std::string bytes;
    const char* message;  // on standard error; empty: nothing
};

TEST(ShortTextureFile, IsRefusedBeforeItsPixelsAreAllocated) {
    auto gl = character_test::openGl(16, 16);
    ASSERT_TRUE(gl->ok()) << gl->error();
    GLint maxSide = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSide);
    ASSERT_GE(maxSide, 1024);
    // The largest square picture taken: GL's side limit and the pixel budget both hold.
    std::uint32_t side = static_cast<std::uint32_t>(maxSide);
    while (static_cast<std::uint64_t>(side) * side > Model::kMaxTexturePixels) {
        side /= 2;
    }

    const ShortFile files[] = {
        {"raw RGBA at the largest size", "big.raw", le32(side) + le32(side) + le32(4) + "abcd",
         "is shorter than its header announces."},
        {"raw RGB, one row short", "rows.raw",
         le32(64) + le32(64) + le32(3) + std::string(64 * 63 * 3, '\x7f'),
         "is shorter than its header announces."},
        {"uncompressed TGA", "big.tga", tgaHeader(2, side, side, 32) + "abcd", ""},
        {"run-length TGA", "big-rle.tga",
         tgaHeader(10, side, side, 24) + "\x80"
                                         "abc",
         ""},
    };
    std::string dir = character_test::freshDir();
    Model model;
    for (const ShortFile& f : files) {
        SCOPED_TRACE(f.name);
        std::string path = dir + f.file;
        character_test::writeFile(path, f.bytes);
        largestNothrowArray = 0;
        testing::internal::CaptureStderr();
        unsigned int texture = model.loadTexture(path);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(texture, 0u);
        EXPECT_FALSE(glIsTexture(1));
        // Nothing near the announced size was asked for: at most the file's own bytes.
        EXPECT_LE(largestNothrowArray, f.bytes.size());
        if (*f.message == '\0') {
            EXPECT_EQ(err, "");
        } else {
            EXPECT_EQ(err, "Texture file '" + path + "' " + f.message + "\n");
        }
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    // The same reader still takes a whole file of that kind.
    std::string whole = dir + "whole.raw";
    character_test::writeFile(whole,
                              le32(64) + le32(64) + le32(3) + std::string(64 * 64 * 3, '\x7f'));
    unsigned int texture = model.loadTexture(whole);
    EXPECT_NE(texture, 0u);
    glDeleteTextures(1, &texture);
}

}  // namespace
