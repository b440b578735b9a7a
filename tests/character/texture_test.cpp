// Texture files: TGA decoding and readInt32 from bytes the tests write, and loadTexture's
// uploads (and refusals) in an offscreen GL context.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "Model.h"
#include "fixtures.h"
#include "gl_context.h"

using Bytes = std::vector<std::uint8_t>;
using character_test::freshDir;
using character_test::writeFile;

namespace {

// A small picture, top row first, RGBA.
struct Picture {
    // Width and height in pixels. The pixels are row-major, so pixel (x, y) sits at index y *
    // width + x.
    int width;
    int height;
    std::vector<std::array<std::uint8_t, 4>> pixels;
};

// Distinct colours everywhere, alpha varying too.
Picture testPicture(int width, int height) {
    // Each channel is a different linear function of x and y. For example, x = 2, y = 1 gives R
    // 90, G 170, B 25, A 107. A swapped channel or row therefore shows up in the compared bytes.
    Picture p{width, height, {}};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            p.pixels.push_back({static_cast<std::uint8_t>(10 + 40 * x),
                                static_cast<std::uint8_t>(200 - 30 * y),
                                static_cast<std::uint8_t>(7 * x + 11 * y),
                                static_cast<std::uint8_t>(100 + x + 5 * y)});
        }
    }
    return p;
}

// Aggregate order matters, because the cases write these positionally: {type, depth, topDown,
// idLength, mapType, mapLength, mapEntryBits}. The defaults describe an uncompressed 24-bit
// bottom-up true-colour file with no ID field and no colour map.
struct TgaOptions {
    int type = 2;
    int depth = 24;
    bool topDown = false;
    int idLength = 0;
    int mapType = 0;
    int mapLength = 0;
    int mapEntryBits = 0;
};

// Builds the 18-byte TGA header with 16-bit fields little-endian. Bit 0x20 of byte 17 marks a
// top-left origin. The ID field (0xA0 + i) and the colour map (0x55 ^ i) are filled with bytes
// that never appear in expected(), so a decoder that fails to skip them yields wrong pixels.
Bytes header(const TgaOptions& o, int width, int height) {
    Bytes h(18, 0);
    h[0] = static_cast<std::uint8_t>(o.idLength);
    h[1] = static_cast<std::uint8_t>(o.mapType);
    h[2] = static_cast<std::uint8_t>(o.type);
    h[5] = static_cast<std::uint8_t>(o.mapLength & 0xff);
    h[6] = static_cast<std::uint8_t>(o.mapLength >> 8);
    h[7] = static_cast<std::uint8_t>(o.mapEntryBits);
    h[12] = static_cast<std::uint8_t>(width & 0xff);
    h[13] = static_cast<std::uint8_t>(width >> 8);
    h[14] = static_cast<std::uint8_t>(height & 0xff);
    h[15] = static_cast<std::uint8_t>(height >> 8);
    h[16] = static_cast<std::uint8_t>(o.depth);
    h[17] = o.topDown ? 0x20 : 0x00;
    for (int i = 0; i < o.idLength; ++i) {
        h.push_back(static_cast<std::uint8_t>(0xA0 + i));
    }
    // Entries are rounded up to whole bytes. For example, 15 bits take 2 bytes, so 7 entries add
    // 14 bytes.
    int entryBytes = (o.mapEntryBits + 7) / 8;
    for (int i = 0; i < o.mapLength * entryBytes; ++i) {
        h.push_back(static_cast<std::uint8_t>(0x55 ^ i));
    }
    return h;
}

// TGA stores colour as B, G, R, then alpha at 32 bits. At 8 bits only the first channel is
// written. Any depth other than 8 writes the three colour bytes.
void appendPixel(Bytes& b, const std::array<std::uint8_t, 4>& px, int depth) {
    if (depth == 8) {
        b.push_back(px[0]);
        return;
    }
    b.push_back(px[2]);
    b.push_back(px[1]);
    b.push_back(px[0]);
    if (depth == 32) {
        b.push_back(px[3]);
    }
}

// Uncompressed file for types 2 and 3; rows bottom first unless topDown.
Bytes encodePlain(const Picture& p, const TgaOptions& o) {
    Bytes b = header(o, p.width, p.height);
    for (int r = 0; r < p.height; ++r) {
        // For a bottom-up file, file row 0 holds the picture's last row: with height 2, r = 0
        // writes row 1.
        int row = o.topDown ? r : p.height - 1 - r;
        for (int x = 0; x < p.width; ++x) {
            appendPixel(b, p.pixels[row * p.width + x], o.depth);
        }
    }
    return b;
}

// Run-length file: every row as one raw packet (widths up to 128).
Bytes encodeRawPackets(const Picture& p, const TgaOptions& o) {
    Bytes b = header(o, p.width, p.height);
    for (int r = 0; r < p.height; ++r) {
        int row = o.topDown ? r : p.height - 1 - r;
        // A raw packet header has the high bit clear and holds count - 1 in the low seven bits,
        // which is why each row must be at most 128 pixels wide.
        b.push_back(static_cast<std::uint8_t>(p.width - 1));
        for (int x = 0; x < p.width; ++x) {
            appendPixel(b, p.pixels[row * p.width + x], o.depth);
        }
    }
    return b;
}

// What a decoder must give for p read at that depth: RGBA with alpha 255 for 24 bits,
// the first byte alone for 8 bits.
Bytes expected(const Picture& p, int depth) {
    // The decoder's output is top row first, in R, G, B, A order, so these bytes are the picture's
    // own pixel order.
    Bytes out;
    for (const auto& px : p.pixels) {
        if (depth == 8) {
            out.push_back(px[0]);
        } else {
            out.insert(out.end(), {px[0], px[1], px[2], depth == 32 ? px[3] : std::uint8_t{255}});
        }
    }
    return out;
}

Bytes decoded(const TgaImage& image) {
    if (image.getPixels() == nullptr) {
        return {};
    }
    // Uses the depth the image reports, which is 32 for 24-bit files. For example, 3 x 2 at depth
    // 32 copies 24 bytes.
    size_t n = static_cast<size_t>(image.getWidth()) * image.getHeight() * (image.getDepth() / 8);
    return Bytes(image.getPixels(), image.getPixels() + n);
}

// Each call writes into its own fresh folder, so reusing the default name never overwrites an
// earlier file.
std::string writeTemp(const Bytes& bytes, const std::string& name = "picture.tga") {
    std::string path = freshDir() + name;
    writeFile(path, bytes);
    return path;
}

struct DecodeCase {
    const char* name;
    Bytes file;
    // A refused case also expects a height of 0, a depth of 0 and no pixels.
    int width, height, depth;  // width 0: loadFile must fail
    Bytes pixels;
};

std::vector<DecodeCase> decodeCases() {
    // Two rows are enough to tell bottom-up from top-down order.
    Picture p = testPicture(3, 2);
    std::vector<DecodeCase> cases;
    // A 24-bit file decodes to RGBA, so the reported depth is 32 and the alpha is 255.
    cases.push_back({"BottomUp24", encodePlain(p, {2, 24, false}), 3, 2, 32, expected(p, 24)});
    cases.push_back({"TopDown24", encodePlain(p, {2, 24, true}), 3, 2, 32, expected(p, 24)});
    cases.push_back(
        {"BottomUp32KeepsAlpha", encodePlain(p, {2, 32, false}), 3, 2, 32, expected(p, 32)});
    cases.push_back(
        {"TopDown32KeepsAlpha", encodePlain(p, {2, 32, true}), 3, 2, 32, expected(p, 32)});
    // 8-bit pixels are accepted both as greyscale type 3 and under type 2, and each keeps one byte
    // per pixel.
    cases.push_back({"Grey8Type3", encodePlain(p, {3, 8, false}), 3, 2, 8, expected(p, 8)});
    cases.push_back({"Grey8Type2", encodePlain(p, {2, 8, true}), 3, 2, 8, expected(p, 8)});
    cases.push_back({"Type3With24Bits", encodePlain(p, {3, 24, false}), 3, 2, 32, expected(p, 24)});
    cases.push_back({"IdField10", encodePlain(p, {2, 24, false, 10}), 3, 2, 32, expected(p, 24)});
    cases.push_back({"IdField255", encodePlain(p, {2, 32, true, 255}), 3, 2, 32, expected(p, 32)});
    // This file has a 3-byte ID field, followed by 5 colour-map entries of 24 bits (15 bytes). The
    // pixels therefore start at offset 18 + 3 + 15 = 36.
    cases.push_back({"ColourMapSkipped", encodePlain(p, {2, 24, false, 3, 1, 5, 24}), 3, 2, 32,
                     expected(p, 24)});
    cases.push_back({"ColourMap15BitEntriesSkipped", encodePlain(p, {2, 24, true, 0, 1, 7, 15}), 3,
                     2, 32, expected(p, 24)});
    // Type 10 is run-length true colour. Each 3-pixel row becomes one raw packet with header byte
    // 2.
    cases.push_back(
        {"RleRawPackets24", encodeRawPackets(p, {10, 24, false}), 3, 2, 32, expected(p, 24)});
    cases.push_back(
        {"RleRawPackets32TopDown", encodeRawPackets(p, {10, 32, true}), 3, 2, 32, expected(p, 32)});
    cases.push_back(
        {"RleRawPackets8", encodeRawPackets(p, {10, 8, true}), 3, 2, 8, expected(p, 8)});
    {
        // A run of 128 (header byte 255) and a raw packet of one (header byte 0).
        Bytes f = header({10, 24, true}, 129, 1);
        // Header 255 is 0x80 | 127, a run of 128 copies of B 10, G 20, R 30, which become R 30, G
        // 20, B 10. Header 0 is a raw packet of one pixel, 40, 50, 60, which becomes 60, 50, 40.
        f.insert(f.end(), {255, 10, 20, 30, 0, 40, 50, 60});
        Bytes want;
        for (int i = 0; i < 128; ++i) {
            want.insert(want.end(), {30, 20, 10, 255});
        }
        want.insert(want.end(), {60, 50, 40, 255});
        cases.push_back({"Run128ThenRaw1", f, 129, 1, 32, want});
    }
    {
        // A run that reaches past the last pixel is cut there.
        Bytes f = header({10, 32, true}, 2, 2);
        // The picture is 2 x 2, or 4 pixels. 0x82 repeats B 1, G 2, R 3, A 4 three times as 3, 2,
        // 1, 4. 0x89 asks for 10 more pixels, but only 1 is left, so the output gets one 7, 6, 5,
        // 8 and stops.
        f.insert(f.end(), {0x80 | 2, 1, 2, 3, 4, 0x80 | 9, 5, 6, 7, 8});
        Bytes want = {3, 2, 1, 4, 3, 2, 1, 4, 3, 2, 1, 4, 7, 6, 5, 8};
        cases.push_back({"RunPastTheEndIsCut", f, 2, 2, 32, want});
    }
    {
        // So is a raw packet, whose extra pixels are never read.
        Bytes f = header({10, 8, true}, 3, 1);
        // Header 4 announces 5 raw pixels, but the file holds only the 3 that the 3 x 1 picture
        // needs. The decode succeeds only if reading stops at the picture's end.
        f.insert(f.end(), {4, 9, 8, 7});
        cases.push_back({"RawPacketPastTheEndIsCut", f, 3, 1, 8, Bytes{9, 8, 7}});
    }
    {
        // Bottom-up run-length rows come out top row first.
        Bytes f = header({10, 24, false}, 2, 2);
        // Each 0x81 is a run of two pixels. The first run, of 1s, fills the bottom row and the
        // second, of 2s, the top row. The output is top row first: the 2s, then the 1s.
        f.insert(f.end(), {0x81, 1, 1, 1, 0x81, 2, 2, 2});
        cases.push_back({"RleBottomUp", f, 2, 2, 32,
                         Bytes{2, 2, 2, 255, 2, 2, 2, 255, 1, 1, 1, 255, 1, 1, 1, 255}});
    }
    // Refusals: nothing decoded, nothing read past the end.
    Bytes full = encodePlain(p, {2, 24, false});
    // This file is exactly one byte short of its 3 x 2 x 3 = 18 pixel bytes.
    cases.push_back({"ShortPixels", Bytes(full.begin(), full.end() - 1), 0, 0, 0, {}});
    // 18 bytes is a whole header with no pixels, and 17 bytes is a short header.
    cases.push_back({"HeaderOnly", Bytes(full.begin(), full.begin() + 18), 0, 0, 0, {}});
    cases.push_back({"ShortHeader", Bytes(full.begin(), full.begin() + 17), 0, 0, 0, {}});
    cases.push_back({"Empty", Bytes{}, 0, 0, 0, {}});
    {
        Bytes f = encodePlain(p, {2, 24, false, 10});
        // idLength 10 announces an ID field that the file cuts after 5 bytes.
        f.resize(18 + 5);  // ends inside the ID field
        cases.push_back({"ShortIdField", f, 0, 0, 0, {}});
    }
    {
        // 200 entries of 3 bytes make a 600-byte colour map, of which only 100 bytes are present.
        Bytes f = header({2, 24, false, 0, 1, 200, 24}, 3, 2);
        f.resize(18 + 100);  // ends inside the colour map
        cases.push_back({"ShortColourMap", f, 0, 0, 0, {}});
    }
    {
        Bytes f = header({10, 24, true}, 4, 4);
        // The picture is 4 x 4, or 16 pixels. The first run of 10 is complete. The second run of 3
        // has one of its three colour bytes.
        f.insert(f.end(), {0x80 | 9, 1, 2, 3, 0x82, 4});  // the second run's pixel is cut off
        cases.push_back({"ShortRunPacket", f, 0, 0, 0, {}});
    }
    {
        Bytes f = header({10, 24, true}, 4, 4);
        f.insert(f.end(), {0x80 | 9, 1, 2, 3});  // packets end after 10 of 16 pixels
        cases.push_back({"MissingPackets", f, 0, 0, 0, {}});
    }
    {
        // A header announcing 65535 x 65535 over a few bytes is refused before allocating.
        Bytes f = header({2, 32, true}, 65535, 65535);
        f.insert(f.end(), {1, 2, 3, 4});
        cases.push_back({"HugeHeaderTinyFile", f, 0, 0, 0, {}});
    }
    // With a zero side, encodePlain writes only the header, which holds that zero.
    cases.push_back({"ZeroWidth", encodePlain(Picture{0, 2, {}}, {2, 24, false}), 0, 0, 0, {}});
    cases.push_back({"ZeroHeight", encodePlain(Picture{3, 0, {}}, {2, 24, false}), 0, 0, 0, {}});
    // Colour-mapped type 1, run-length colour-mapped type 9 and 16-bit pixels are refused even
    // though their bytes are complete.
    cases.push_back({"ColourMappedType1", encodePlain(p, {1, 8, false, 0, 1, 2, 24}), 0, 0, 0, {}});
    cases.push_back({"Rle8BitColourMappedType9", encodePlain(p, {9, 8, false}), 0, 0, 0, {}});
    cases.push_back({"Depth16", encodePlain(p, {2, 16, false}), 0, 0, 0, {}});
    return cases;
}

class TgaDecode : public testing::TestWithParam<DecodeCase> {};

// Beyond the decode, each case checks release: it returns true only when a picture was loaded, it
// returns false when called a second time, and afterwards getPixels is null.
TEST_P(TgaDecode, DecodesOrRefuses) {
    const DecodeCase& c = GetParam();
    TgaImage image;
    bool ok = image.loadFile(writeTemp(c.file).c_str());
    EXPECT_EQ(ok, c.width != 0);
    EXPECT_EQ(image.getWidth(), c.width);
    EXPECT_EQ(image.getHeight(), c.height);
    EXPECT_EQ(image.getDepth(), c.depth);
    EXPECT_EQ(decoded(image), c.pixels);
    EXPECT_EQ(image.release(), ok);
    EXPECT_FALSE(image.release());
    EXPECT_EQ(image.getPixels(), nullptr);
}

// The case name becomes the test name, as in Files/TgaDecode.DecodesOrRefuses/BottomUp24. Case
// names must therefore stay unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Files, TgaDecode, testing::ValuesIn(decodeCases()),
                         [](const testing::TestParamInfo<DecodeCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(Tga, FreshImageIsEmptyAndMissingFileFails) {
    TgaImage image;
    EXPECT_EQ(image.getWidth(), 0);
    EXPECT_EQ(image.getHeight(), 0);
    EXPECT_EQ(image.getDepth(), 0);
    EXPECT_EQ(image.getPixels(), nullptr);
    EXPECT_FALSE(image.loadFile((freshDir() + "missing.tga").c_str()));
    // Nothing was loaded, so there is nothing to release.
    EXPECT_FALSE(image.release());
}

TEST(Tga, ReloadReplacesThePicture) {
    Picture small = testPicture(2, 2);
    Picture wide = testPicture(5, 1);
    TgaImage image;
    ASSERT_TRUE(image.loadFile(writeTemp(encodePlain(small, {2, 24, false})).c_str()));
    // The second load changes the size, the depth and the row order at once.
    ASSERT_TRUE(image.loadFile(writeTemp(encodePlain(wide, {2, 32, true})).c_str()));
    EXPECT_EQ(image.getWidth(), 5);
    EXPECT_EQ(decoded(image), expected(wide, 32));
    // A failed load leaves nothing of the earlier picture behind.
    EXPECT_FALSE(image.loadFile(writeTemp(Bytes{1, 2, 3}).c_str()));
    EXPECT_EQ(image.getPixels(), nullptr);
    EXPECT_EQ(image.getWidth(), 0);
}

// The cases pin down byte order. The 0x80000000 case has only the top bit set, so it checks the
// value is assembled unsigned.
TEST(ReadInt32, FirstByteIsLeastSignificant) {
    struct {
        Bytes bytes;
        std::uint32_t value;
    } cases[] = {{{128, 0, 0, 0}, 128u},
                 {{0x78, 0x56, 0x34, 0x12}, 0x12345678u},
                 {{0xff, 0xff, 0xff, 0xff}, 0xffffffffu},
                 {{0, 0, 0, 0x80}, 0x80000000u}};
    for (auto& c : cases) {
        std::istringstream in(std::string(c.bytes.begin(), c.bytes.end()));
        bool ok = true;
        EXPECT_EQ(readInt32(in, ok), c.value);
        EXPECT_TRUE(ok);
    }
    // Two consecutive reads show that each read consumes exactly four bytes.
    std::istringstream two(std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8));
    bool twoOk = true;
    EXPECT_EQ(readInt32(two, twoOk), 0x04030201u);
    EXPECT_EQ(readInt32(two, twoOk), 0x08070605u);
    EXPECT_TRUE(twoOk);
    // With only three bytes available, the read returns 0 and sets ok to false.
    std::istringstream shortStream(std::string("\x01\x02\x03", 3));
    bool ok = true;
    EXPECT_EQ(readInt32(shortStream, ok), 0u);
    EXPECT_FALSE(ok);
}

// ---------------------------------------------------------------------------------------
// Uploads.

Bytes rawFile(std::uint32_t width, std::uint32_t height, std::uint32_t depth, const Bytes& pixels) {
    // A raw file is a 12-byte header of three little-endian 32-bit values (width, height and bytes
    // per pixel), followed by the pixels as given.
    Bytes b;
    for (std::uint32_t v : {width, height, depth}) {
        for (int k = 0; k < 4; ++k) {
            b.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
        }
    }
    b.insert(b.end(), pixels.begin(), pixels.end());
    return b;
}

Bytes pattern(size_t n) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) {
        // The i / 7 term keeps the pattern from repeating with a short period. For example, i = 8
        // gives (296 + 1) & 0xff = 41.
        b[i] = static_cast<std::uint8_t>((i * 37 + i / 7) & 0xff);
    }
    return b;
}

struct Uploaded {
    // These fields are filled from level 0 of the texture as GL stores it.
    GLint width = 0, height = 0, internalFormat = 0;
    Bytes rgba;  // level 0 read back as RGBA
};

// This leaves the texture bound and the pack alignment at 1, and later reads in the same test rely
// on that alignment.
Uploaded readBack(GLuint texture) {
    Uploaded u;
    glBindTexture(GL_TEXTURE_2D, texture);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &u.width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &u.height);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &u.internalFormat);
    u.rgba.resize(static_cast<size_t>(u.width) * u.height * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, u.rgba.data());
    return u;
}

// Expands file pixels into the RGBA bytes that readBack returns. RGB gets alpha 255, and one byte
// per pixel is spread over R, G and B.
Bytes toRgba(const Bytes& pixels, int bytesPerPixel) {
    Bytes out;
    for (size_t i = 0; i < pixels.size(); i += bytesPerPixel) {
        if (bytesPerPixel == 1) {
            out.insert(out.end(), {pixels[i], pixels[i], pixels[i], 255});
        } else {
            out.insert(out.end(), {pixels[i], pixels[i + 1], pixels[i + 2],
                                   bytesPerPixel == 4 ? pixels[i + 3] : std::uint8_t{255}});
        }
    }
    return out;
}

class Uploads : public testing::Test {
  protected:
    // gl_ is initialised as a member before SetUp runs, so a failed context stops the test here.
    // The 16 x 16 size only matters for making the context, since nothing is drawn.
    void SetUp() override { ASSERT_TRUE(gl_->ok()) << gl_->error(); }
    std::unique_ptr<arv::test::OffscreenGl> gl_ = character_test::openGl(16, 16);
    Model model_;
};

// Returns what loadTexture printed to standard error, so tests can check that a success is silent
// and that a refusal prints its message.
std::string captureLoad(Model& model, const std::string& path, GLuint& texture) {
    testing::internal::CaptureStderr();
    texture = model.loadTexture(path);
    return testing::internal::GetCapturedStderr();
}

TEST_F(Uploads, RawRgbAndRgba) {
    struct {
        std::uint32_t width, height, depth;
        GLint format;
    } cases[] = {{128, 128, 3, GL_RGB}, {5, 3, 3, GL_RGB}, {7, 2, 4, GL_RGBA}, {1, 1, 4, GL_RGBA}};
    for (auto& c : cases) {
        Bytes pixels = pattern(static_cast<size_t>(c.width) * c.height * c.depth);
        std::string path = writeTemp(rawFile(c.width, c.height, c.depth, pixels), "t.raw");
        GLuint texture = 0;
        EXPECT_EQ(captureLoad(model_, path, texture), "");
        ASSERT_NE(texture, 0u);
        GLint bound = 0, alignment = 0;
        // After a successful load, the new texture stays bound and the unpack alignment stays at
        // 1.
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
        glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
        EXPECT_EQ(static_cast<GLuint>(bound), texture);
        EXPECT_EQ(alignment, 1);
        Uploaded u = readBack(texture);
        EXPECT_EQ(u.width, static_cast<GLint>(c.width));
        EXPECT_EQ(u.height, static_cast<GLint>(c.height));
        EXPECT_EQ(u.internalFormat, c.format);
        EXPECT_EQ(u.rgba, toRgba(pixels, static_cast<int>(c.depth)));
        GLint wrapS = 0, minFilter = 0;
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrapS);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &minFilter);
        EXPECT_EQ(wrapS, GL_REPEAT);
        EXPECT_EQ(minFilter, GL_LINEAR);
        // Each texture is deleted so that later cases start from fresh names.
        glDeleteTextures(1, &texture);
    }
    // A single check after the loop catches a GL error raised by any of the uploads.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(Uploads, TgaByExtensionInAnyCase) {
    Picture p = testPicture(4, 3);
    // The extension is the part after the last dot, compared in any letter case, so "d.e.tga"
    // counts as TGA.
    for (const char* name : {"a.tga", "b.TGA", "c.Tga", "d.e.tga"}) {
        std::string path = writeTemp(encodePlain(p, {2, 32, false}), name);
        GLuint texture = 0;
        EXPECT_EQ(captureLoad(model_, path, texture), "");
        ASSERT_NE(texture, 0u) << name;
        Uploaded u = readBack(texture);
        EXPECT_EQ(u.internalFormat, GL_RGBA);
        EXPECT_EQ(u.rgba, expected(p, 32)) << name;
        glDeleteTextures(1, &texture);
    }
    // Raw files are recognised the same way.
    std::string path = writeTemp(rawFile(1, 1, 3, {1, 2, 3}), "x.RAW");
    GLuint texture = 0;
    captureLoad(model_, path, texture);
    EXPECT_NE(texture, 0u);
    glDeleteTextures(1, &texture);
}

TEST_F(Uploads, EightBitTgaUploadsAsLuminance) {
    Picture p = testPicture(3, 2);
    GLuint texture = 0;
    captureLoad(model_, writeTemp(encodePlain(p, {3, 8, false})), texture);
    ASSERT_NE(texture, 0u);
    Uploaded u = readBack(texture);
    // An 8-bit TGA uploads with one channel as luminance, not expanded to RGB.
    EXPECT_EQ(u.internalFormat, GL_LUMINANCE);
    // Read back as luminance: GL returns a luminance texture's level in red alone when
    // asked for RGBA.
    Bytes grey(6);
    // One byte per pixel comes back, 3 x 2 = 6 bytes. Rows of 3 bytes fit unpadded only because
    // readBack left the pack alignment at 1.
    glGetTexImage(GL_TEXTURE_2D, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE, grey.data());
    EXPECT_EQ(grey, expected(p, 8));
    glDeleteTextures(1, &texture);
}

// Each refusal leaves GL as it found it: no texture made or bound, alignment untouched.
struct Refusal {
    const char* name;
    // The name is joined onto a fresh folder. When write is false nothing is written, so the file
    // is missing.
    const char* fileName;  // written in a fresh folder unless bytes is empty and write false
    bool write;
    Bytes bytes;
    // fill replaces {path}, {max} and {wide} before the expected message is compared.
    const char* message;  // after "Texture file '<path>'", or "" for silence; {path} allowed
};

std::vector<Refusal> refusals() {
    // This needs a current context, so refusals() is only called from inside a test after SetUp.
    GLint maxSide = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSide);
    std::uint32_t tooWide = static_cast<std::uint32_t>(maxSide) + 1;
    // Missing raw files print a message, while missing TGA files and unknown extensions stay
    // silent. The 4 x 4 x 3 case needs 48 pixel bytes but gets 47, and 7 header bytes fall short
    // of 12. 2^31 * 2^31 * 4 is 2^64, which wraps to 0 in 64-bit unsigned arithmetic, yet the
    // message still reports the size. Zero width gets the same size message.
    return {
        {"MissingRaw", "gone.raw", false, {}, "Texture file '{path}' not found.\n"},
        {"MissingTga", "gone.tga", false, {}, ""},
        {"OtherExtension", "picture.png", true, rawFile(1, 1, 3, {1, 2, 3}), ""},
        {"RawBak", "picture.raw.bak", true, rawFile(1, 1, 3, {1, 2, 3}), ""},
        {"NoDot", "picture", true, rawFile(1, 1, 3, {1, 2, 3}), ""},
        {"BadTga", "bad.tga", true, Bytes{0, 0, 1}, ""},
        {"RawDepth2", "d.raw", true, rawFile(2, 2, 2, pattern(8)),
         "Texture file '{path}' has 2 bytes per pixel; only 3 (RGB) and 4 (RGBA) are read.\n"},
        {"RawDepth1", "d.raw", true, rawFile(2, 2, 1, pattern(4)),
         "Texture file '{path}' has 1 bytes per pixel; only 3 (RGB) and 4 (RGBA) are read.\n"},
        {"RawShortPixels", "s.raw", true, rawFile(4, 4, 3, pattern(47)),
         "Texture file '{path}' is shorter than its header announces.\n"},
        {"RawShortHeader", "h.raw", true, Bytes{4, 0, 0, 0, 4, 0, 0},
         "Texture file '{path}' is shorter than its header.\n"},
        {"RawProductOverflows", "o.raw", true, rawFile(0x80000000u, 0x80000000u, 4, pattern(16)),
         "Texture file '{path}' has a size of 2147483648 x 2147483648, which GL does not take "
         "(at most {max} a side).\n"},
        {"RawWiderThanGl", "w.raw", true, rawFile(tooWide, 1, 3, pattern(16)),
         "Texture file '{path}' has a size of {wide} x 1, which GL does not take (at most {max} "
         "a side).\n"},
        {"RawZeroSize", "z.raw", true, rawFile(0, 5, 3, {}),
         "Texture file '{path}' has a size of 0 x 5, which GL does not take (at most {max} a "
         "side).\n"},
    };
}

std::string fill(std::string text, const std::string& path) {
    GLint maxSide = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSide);
    auto put = [&text](const std::string& key, const std::string& value) {
        // Each replacement restarts the search from the start of the text, so every occurrence of
        // a key is replaced.
        for (size_t at = text.find(key); at != std::string::npos; at = text.find(key)) {
            text.replace(at, key.size(), value);
        }
    };
    put("{path}", path);
    put("{max}", std::to_string(maxSide));
    put("{wide}", std::to_string(maxSide + 1));
    return text;
}

TEST_F(Uploads, RefusalsMakeNoGlObject) {
    // A probe texture is bound and the unpack alignment set to 4, so any change a refusal makes to
    // either shows up in the checks below.
    GLuint before = 0;
    glGenTextures(1, &before);
    glBindTexture(GL_TEXTURE_2D, before);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    for (const Refusal& r : refusals()) {
        std::string path = freshDir() + r.fileName;
        if (r.write) {
            writeFile(path, r.bytes);
        }
        // Starting from 99 shows that loadTexture writes 0 on refusal rather than leaving the
        // variable alone.
        GLuint texture = 99;
        std::string err = captureLoad(model_, path, texture);
        EXPECT_EQ(texture, 0u) << r.name;
        EXPECT_EQ(err, fill(r.message, path)) << r.name;
        GLint bound = 0, alignment = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
        glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
        EXPECT_EQ(static_cast<GLuint>(bound), before) << r.name;
        EXPECT_EQ(alignment, 4) << r.name;
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << r.name;
    }
    // No texture name was handed out in between: the next one follows the probe.
    GLuint after = 0;
    // This assumes names are handed out in increasing order. Under that order, a texture made
    // inside any refusal would have taken before + 1.
    glGenTextures(1, &after);
    EXPECT_EQ(after, before + 1);
}

}  // namespace
