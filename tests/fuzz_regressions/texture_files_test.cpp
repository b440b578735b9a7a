// Texture files whose header announces far more pixels than the file holds, or more than
// GL or the pixel budget take: both readers refuse them from the header, before the
// announced size is read or allocated, and no GL object is made.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <string>

#include "Model.h"
#include "fixtures.h"
#include "gl_context.h"
#include "heap_peak.h"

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

// Far more than refusing a picture from its header needs, far less than its pixels.
constexpr std::size_t kHeapGrowthLimit = std::size_t{1} << 20;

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

std::string expectedSizeProblem(std::uint32_t width, std::uint32_t height, std::uint32_t maxSide) {
    std::string size = std::to_string(width) + " x " + std::to_string(height);
    if (width > maxSide || height > maxSide) {
        return "has a size of " + size + ", which GL does not take (at most " +
               std::to_string(maxSide) + " a side)";
    }
    return "has a size of " + size + ", more than the " + std::to_string(Model::kMaxTexturePixels) +
           " pixels a texture may have";
}

struct HugePicture {
    const char* name;
    const char* file;
    std::string head;
    std::uint64_t size;  // of the whole file, zeros after head
    std::uint32_t width, height;
};

// Headers that announce pictures of gigabytes, followed by as many bytes as the pixels
// need (a zero byte starts a one-pixel packet in run-length data): each is refused from
// its header, before its pixels are read or allocated.
TEST(HugePictureHeader, IsRefusedBeforeThePixelsAreRead) {
    auto gl = character_test::openGl(16, 16);
    ASSERT_TRUE(gl->ok()) << gl->error();
    GLint maxSide = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSide);
    ASSERT_GT(maxSide, 0);
    ASSERT_LE(maxSide, 65535);
    const std::uint64_t max = 65535ull * 65535;
    const HugePicture pictures[] = {
        {"8-bit run-length at the format's largest size", "huge8.tga",
         tgaHeader(10, 65535, 65535, 8), 18 + (max + 127) / 128 * 2, 65535, 65535},
        {"8-bit run-length, 20000 a side", "big8.tga", tgaHeader(10, 20000, 20000, 8),
         18 + 20000ull * 20000 / 128 * 2, 20000, 20000},
        {"24-bit run-length, 20000 a side", "big24.tga", tgaHeader(10, 20000, 20000, 24),
         18 + 20000ull * 20000 / 128 * 4, 20000, 20000},
        {"32-bit uncompressed, one pixel a side above the budget", "budget.tga",
         tgaHeader(2, 4097, 4097, 32), 18 + 4097ull * 4097 * 4, 4097, 4097},
        {"raw RGBA, one pixel a side above the budget", "budget.raw",
         le32(4097) + le32(4097) + le32(4), 12 + 4097ull * 4097 * 4, 4097, 4097},
    };
    const std::string dir = character_test::freshDir();
    Model model;
    for (const HugePicture& p : pictures) {
        SCOPED_TRACE(p.name);
        const std::string path = dir + p.file;
        character_test::writeSparseFile(path, p.head, p.size);
        unsigned int texture = 1;
        testing::internal::CaptureStderr();
        std::size_t growth = heap_peak::growthDuring([&] { texture = model.loadTexture(path); });
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(texture, 0u);
        EXPECT_FALSE(glIsTexture(1));
        EXPECT_EQ(err,
                  "Texture file '" + path + "' " +
                      expectedSizeProblem(p.width, p.height, static_cast<std::uint32_t>(maxSide)) +
                      ".\n");
        EXPECT_LT(growth, kHeapGrowthLimit);
    }

    // Without GL the TGA reader still holds its pixel budget.
    TgaImage image;
    bool decoded = true;
    std::size_t growth =
        heap_peak::growthDuring([&] { decoded = image.loadFile((dir + "huge8.tga").c_str()); });
    EXPECT_FALSE(decoded);
    EXPECT_EQ(image.refusal(), expectedSizeProblem(65535, 65535, 65535));
    EXPECT_LT(growth, kHeapGrowthLimit);
}

// A picture of exactly the pixel budget is taken, and the measure above is not blind to
// the reader: it sees the file's bytes and the decoded pixels.
TEST(HugePictureHeader, AtTheBudgetIsTakenAndItsCostSeen) {
    constexpr int kSide = 4096;
    static_assert(std::uint64_t{kSide} * kSide == Model::kMaxTexturePixels);
    const std::string path = character_test::freshDir() + "budget.tga";
    character_test::writeSparseFile(path, tgaHeader(3, kSide, kSide, 8),
                                    18 + Model::kMaxTexturePixels);
    TgaImage image;
    bool decoded = false;
    std::size_t growth = heap_peak::growthDuring([&] { decoded = image.loadFile(path.c_str()); });
    EXPECT_TRUE(decoded);
    EXPECT_EQ(image.getWidth(), kSide);
    EXPECT_EQ(image.getHeight(), kSide);
    EXPECT_GE(growth, 2 * Model::kMaxTexturePixels);
}

}  // namespace
