// Texture files: the headered raw format, TGA decoding and the upload to GL.
//
// Both readers check every size against the bytes actually present before they allocate
// or copy, so a damaged file yields no texture instead of a read past its end.
#include <GL/gl.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <new>
#include <vector>

#include "FileBytes.h"
#include "Model.h"

namespace {

std::string lowerCase(std::string s) {
    for (char& c : s) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return s;
}

// Why a picture of width x height is not taken, as words that follow its file name; empty
// when it is. Each side is bounded before the product is formed, so it cannot overflow.
std::string pictureSizeProblem(std::uint32_t width, std::uint32_t height, std::uint32_t maxSide) {
    const std::string size = std::to_string(width) + " x " + std::to_string(height);
    if (width == 0 || height == 0 || width > maxSide || height > maxSide) {
        return "has a size of " + size + ", which GL does not take (at most " +
               std::to_string(maxSide) + " a side)";
    }
    if (static_cast<std::uint64_t>(width) * height > Model::kMaxTexturePixels) {
        return "has a size of " + size + ", more than the " +
               std::to_string(Model::kMaxTexturePixels) + " pixels a texture may have";
    }
    return "";
}

// Uploads width x height pixels of bytesPerPixel bytes (1 grey, 3 RGB, 4 RGBA) as a new
// texture. Leaves the unpack alignment at 1 and the new texture bound to GL_TEXTURE_2D.
unsigned int upload(int width, int height, int bytesPerPixel, const unsigned char* pixels) {
    GLenum format = bytesPerPixel == 1 ? GL_LUMINANCE : bytesPerPixel == 3 ? GL_RGB : GL_RGBA;
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(format), width, height, 0, format,
                 GL_UNSIGNED_BYTE, pixels);
    return texture;
}

// The largest side GL takes, or 0 without a context.
std::uint32_t maxTextureSide() {
    GLint side = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &side);
    return side > 0 ? static_cast<std::uint32_t>(side) : 0u;
}

void report(const std::string& fileName, const std::string& problem) {
    std::cerr << "Texture file '" << fileName << "' " << problem << "." << std::endl;
}

std::uint32_t littleEndian32(const unsigned char* b) {
    return static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
           static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
}

unsigned int loadRaw(const std::string& fileName) {
    BoundedFile file;
    FileRead read = file.open(fileName.c_str());
    if (read == FileRead::CannotOpen) {
        std::cerr << "Texture file '" << fileName << "' not found." << std::endl;
        return 0;
    }
    unsigned char header[12];
    std::size_t got = 0;
    if (read == FileRead::Done) {
        read = file.read(header, sizeof header, got);
    }
    if (read != FileRead::Done) {
        report(fileName, fileReadProblem(read));
        return 0;
    }
    if (got < sizeof header) {
        report(fileName, "is shorter than its header");
        return 0;
    }
    std::uint32_t width = littleEndian32(header);
    std::uint32_t height = littleEndian32(header + 4);
    std::uint32_t depth = littleEndian32(header + 8);
    if (depth != 3 && depth != 4) {
        report(fileName, "has " + std::to_string(depth) +
                             " bytes per pixel; only 3 (RGB) and 4 (RGBA) are read");
        return 0;
    }
    std::string problem = pictureSizeProblem(width, height, maxTextureSide());
    if (!problem.empty()) {
        report(fileName, problem);
        return 0;
    }
    std::size_t size = static_cast<std::size_t>(width) * height * depth;
    // A few header bytes can announce far more than the file holds: refuse before
    // allocating.
    if (file.size() < sizeof header + size) {
        report(fileName, "is shorter than its header announces");
        return 0;
    }
    unsigned char* pixels = new (std::nothrow) unsigned char[size];
    if (pixels == nullptr) {
        std::cerr << "Memory allocation for texture '" << fileName << "' failed." << std::endl;
        return 0;
    }
    read = file.read(pixels, size, got);
    if (read != FileRead::Done || got != size) {
        report(fileName, read != FileRead::Done ? fileReadProblem(read)
                                                : "is shorter than its header announces");
        delete[] pixels;
        return 0;
    }
    unsigned int texture =
        upload(static_cast<int>(width), static_cast<int>(height), static_cast<int>(depth), pixels);
    delete[] pixels;
    return texture;
}

unsigned int loadTga(const std::string& fileName) {
    TgaImage image;
    if (!image.loadFile(fileName.c_str(), maxTextureSide)) {
        if (!image.refusal().empty()) {
            report(fileName, image.refusal());
        }
        return 0;
    }
    unsigned int texture =
        upload(image.getWidth(), image.getHeight(), image.getDepth() / 8, image.getPixels());
    image.release();
    return texture;
}

}  // namespace

unsigned int Model::loadTexture(const std::string& fileName) {
    std::size_t dot = fileName.rfind('.');
    if (dot == std::string::npos) {
        return 0;
    }
    std::string extension = lowerCase(fileName.substr(dot));
    if (extension == ".raw") {
        return loadRaw(fileName);
    }
    if (extension == ".tga") {
        return loadTga(fileName);
    }
    return 0;
}

void Model::releaseTextures() {
    if (!textures_.empty()) {
        glDeleteTextures(static_cast<GLsizei>(textures_.size()), textures_.data());
        textures_.clear();
    }
}

std::uint32_t readInt32(std::istream& in, bool& ok) {
    unsigned char bytes[4];
    for (unsigned char& b : bytes) {
        const int c = in.get();
        if (c == std::char_traits<char>::eof()) {
            ok = false;
            return 0;
        }
        b = static_cast<unsigned char>(c);
    }
    return littleEndian32(bytes);
}

// ---------------------------------------------------------------------------------------
// TgaImage

TgaImage::~TgaImage() {
    release();
}

bool TgaImage::release() {
    bool had = pixels_ != nullptr;
    delete[] pixels_;
    pixels_ = nullptr;
    width_ = 0;
    height_ = 0;
    depth_ = 0;
    return had;
}

namespace {

// Bounds-checked reading from the file's bytes.
struct ByteReader {
    const unsigned char* data;
    std::size_t size;
    std::size_t pos = 0;

    bool skip(std::size_t n) {
        if (size - pos < n) {
            return false;
        }
        pos += n;
        return true;
    }
    const unsigned char* take(std::size_t n) {
        if (size - pos < n) {
            return nullptr;
        }
        const unsigned char* p = data + pos;
        pos += n;
        return p;
    }
    std::size_t left() const { return size - pos; }
};

// One stored pixel (B, G, R [, A] or a grey byte) into the decoded buffer.
void storePixel(const unsigned char* in, int fileBytes, unsigned char* out) {
    if (fileBytes == 1) {
        out[0] = in[0];
        return;
    }
    out[0] = in[2];
    out[1] = in[1];
    out[2] = in[0];
    out[3] = fileBytes == 4 ? in[3] : 255;
}

}  // namespace

bool TgaImage::loadFile(const char* fileName) {
    // The header's 16-bit sides are the format's own limit.
    return loadFile(fileName, [] { return std::uint32_t{0xffff}; });
}

bool TgaImage::loadFile(const char* fileName, std::uint32_t (*maxSide)()) {
    release();
    refusal_.clear();
    BoundedFile file;
    std::vector<unsigned char> bytes;
    FileRead read = file.open(fileName);
    if (read == FileRead::Done) {
        read = file.append(bytes, 18);
    }
    if (read == FileRead::CannotOpen) {
        return false;
    }
    if (read != FileRead::Done) {
        refusal_ = fileReadProblem(read);
        return false;
    }
    if (bytes.size() < 18) {
        return false;
    }
    const unsigned char* h = bytes.data();
    idLength_ = h[0];
    colourMapType_ = h[1];
    imageType_ = h[2];
    colourMapFirst_ = static_cast<std::uint16_t>(h[3] | (h[4] << 8));
    colourMapLength_ = static_cast<std::uint16_t>(h[5] | (h[6] << 8));
    colourMapEntrySize_ = h[7];
    xOrigin_ = static_cast<std::uint16_t>(h[8] | (h[9] << 8));
    yOrigin_ = static_cast<std::uint16_t>(h[10] | (h[11] << 8));
    headerWidth_ = static_cast<std::uint16_t>(h[12] | (h[13] << 8));
    headerHeight_ = static_cast<std::uint16_t>(h[14] | (h[15] << 8));
    pixelDepth_ = h[16];
    descriptor_ = h[17];

    if (imageType_ != 2 && imageType_ != 3 && imageType_ != 10) {
        return false;
    }
    if (pixelDepth_ != 8 && pixelDepth_ != 24 && pixelDepth_ != 32) {
        return false;
    }
    if (headerWidth_ == 0 || headerHeight_ == 0) {
        return false;
    }
    // The size is judged from the header alone, before the rest of the file is read.
    refusal_ = pictureSizeProblem(headerWidth_, headerHeight_, maxSide());
    if (!refusal_.empty()) {
        return false;
    }
    // The image ID, then a colour map when the file carries one: neither is needed for
    // the true-colour and grey types read here.
    const std::size_t mapBytes = colourMapType_ == 1 ? static_cast<std::size_t>(colourMapLength_) *
                                                           ((colourMapEntrySize_ + 7) / 8)
                                                     : 0;
    const int fileBytes = pixelDepth_ / 8;
    const int outBytes = pixelDepth_ == 8 ? 1 : 4;
    const std::size_t pixelCount = static_cast<std::size_t>(headerWidth_) * headerHeight_;
    // Only what the picture can use is read: run-length data takes the most when every
    // packet holds one pixel.
    const std::size_t mostPixelBytes = pixelCount * (imageType_ == 10 ? 1 + fileBytes : fileBytes);
    read = file.append(bytes, idLength_ + mapBytes + mostPixelBytes);
    if (read != FileRead::Done) {
        refusal_ = fileReadProblem(read);
        return false;
    }

    ByteReader in{bytes.data(), bytes.size()};
    in.pos = 18;
    if (!in.skip(idLength_) || !in.skip(mapBytes)) {
        return false;
    }
    // Refuse before allocating when the file cannot hold the pixels it announces: raw
    // data needs every pixel, run-length data at least one packet per 128 pixels.
    std::size_t minimum =
        imageType_ == 10 ? (pixelCount + 127) / 128 * (1 + fileBytes) : pixelCount * fileBytes;
    if (in.left() < minimum) {
        return false;
    }
    unsigned char* out = new (std::nothrow) unsigned char[pixelCount * outBytes];
    if (out == nullptr) {
        return false;
    }

    bool complete = true;
    if (imageType_ == 10) {
        std::size_t done = 0;
        while (done < pixelCount) {
            const unsigned char* packet = in.take(1);
            if (packet == nullptr) {
                complete = false;
                break;
            }
            // A packet that reaches past the last pixel is cut there.
            std::size_t count = std::min<std::size_t>((packet[0] & 0x7f) + 1, pixelCount - done);
            if (packet[0] & 0x80) {
                const unsigned char* pixel = in.take(fileBytes);
                if (pixel == nullptr) {
                    complete = false;
                    break;
                }
                for (std::size_t k = 0; k < count; ++k) {
                    storePixel(pixel, fileBytes, out + (done + k) * outBytes);
                }
            } else {
                const unsigned char* pixels = in.take(count * fileBytes);
                if (pixels == nullptr) {
                    complete = false;
                    break;
                }
                for (std::size_t k = 0; k < count; ++k) {
                    storePixel(pixels + k * fileBytes, fileBytes, out + (done + k) * outBytes);
                }
            }
            done += count;
        }
    } else {
        const unsigned char* pixels = in.take(pixelCount * fileBytes);
        for (std::size_t k = 0; k < pixelCount; ++k) {
            storePixel(pixels + k * fileBytes, fileBytes, out + k * outBytes);
        }
    }
    if (!complete) {
        delete[] out;
        return false;
    }

    width_ = headerWidth_;
    height_ = headerHeight_;
    depth_ = pixelDepth_ == 8 ? 8 : 32;
    pixels_ = out;
    if ((descriptor_ & 0x20) == 0) {
        // Stored bottom row first: turn it top row first.
        std::size_t rowBytes = static_cast<std::size_t>(width_) * outBytes;
        std::vector<unsigned char> row(rowBytes);
        for (int r = 0; r < height_ / 2; ++r) {
            unsigned char* top = pixels_ + r * rowBytes;
            unsigned char* bottom = pixels_ + (height_ - 1 - r) * rowBytes;
            std::memcpy(row.data(), top, rowBytes);
            std::memcpy(top, bottom, rowBytes);
            std::memcpy(bottom, row.data(), rowBytes);
        }
    }
    return true;
}
