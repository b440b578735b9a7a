// Buffer objects are declared only on request.
#define GL_GLEXT_PROTOTYPES
#include "BackgroundTexture.h"

#include <GL/glext.h>

#include "FlatTexture.h"

#include <opencv2/imgproc.hpp>

#include <cstring>
#include <vector>

namespace {

// The frame goes up as four bytes a pixel in the order the renderer keeps them (blue, green,
// red, alpha in memory), which it copies as they are: three bytes a pixel it converts one by
// one, at more than the cost of the conversion on the processor. Read as one 32-bit word a
// pixel, that order is the reversed packing on a little-endian processor.
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
const GLenum kPixelType = GL_UNSIGNED_INT_8_8_8_8_REV;
#else
// On a big-endian processor the bytes go up as they are, one at a time.
const GLenum kPixelType = GL_UNSIGNED_BYTE;
#endif

// Returns the smallest power of two not below side: 640 gives 1024, 480 gives 512, and 1 or less
// gives 1.
int nextPowerOfTwo(int side) {
    int power = 1;
    while (power < side)
        power *= 2;
    return power;
}

}  // namespace

bool BackgroundTexture::holdsPicture() const {
    // glIsTexture is false once the texture's context has gone, so a lost texture counts as no
    // picture.
    return texture_ != 0 && width_ > 0 && glIsTexture(texture_);
}

bool BackgroundTexture::makeTexture(int width, int height) {
    GLint largest = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
    // With textures of any size, the texture matches the frame exactly; otherwise each side rounds
    // up, so a 640 x 480 frame takes a 1024 x 512 texture.
    const bool exact = glHasFeature(2, "GL_ARB_texture_non_power_of_two");
    const int textureWidth = exact ? width : nextPowerOfTwo(width);
    const int textureHeight = exact ? height : nextPowerOfTwo(height);
    if (textureWidth > largest || textureHeight > largest)
        return false;
    // The texture name is kept; only its image is made anew when the picture size changes.
    if (texture_ == 0)
        glGenTextures(1, &texture_);
    glBindTexture(GL_TEXTURE_2D, texture_);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    // A larger texture is black around the picture, as the remap's border is.
    std::vector<unsigned char> black;
    // Only a padded texture gets a black fill; an exact one is fully covered by every upload, so
    // its storage is left without contents.
    if (!exact)
        black.assign(static_cast<size_t>(textureWidth) * textureHeight * 4, 0);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, textureWidth, textureHeight, 0, GL_BGRA, kPixelType,
                 exact ? nullptr : black.data());
    // Reading the size back catches a texture GL could not make; width_ is then zero, so
    // holdsPicture reports nothing held.
    GLint madeWidth = 0, madeHeight = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &madeWidth);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &madeHeight);
    if (madeWidth != textureWidth || madeHeight != textureHeight) {
        width_ = height_ = 0;
        return false;
    }
    textureWidth_ = textureWidth;
    textureHeight_ = textureHeight;
    width_ = width;
    height_ = height;
    // A new size makes the lens grid stale, and zeroing its size makes drawThroughLens build it
    // again.
    gridWidth_ = gridHeight_ = 0;
    return true;
}

bool BackgroundTexture::upload(const cv::Mat& frame) {
    if (frame.empty() || frame.type() != CV_8UC3 || frame.dims != 2)
        return false;
    const size_t pixelBytes = frame.elemSize();
    if (frame.step[0] % pixelBytes != 0)
        return false;

    glPushAttrib(GL_TEXTURE_BIT);
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    // Tightly packed rows for the black of a new texture, the frame's own stride for the frame.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    glPixelStorei(GL_UNPACK_SWAP_BYTES, GL_FALSE);
    glPixelStorei(GL_UNPACK_LSB_FIRST, GL_FALSE);
    glActiveTexture(GL_TEXTURE0);
    // A name its context no longer knows is dropped, so makeTexture below generates a fresh one.
    if (texture_ != 0 && !glIsTexture(texture_))
        texture_ = 0;
    bool ready = true;
    if (texture_ == 0 || frame.cols != width_ || frame.rows != height_)
        ready = makeTexture(frame.cols, frame.rows);
    if (ready) {
        // Four bytes a pixel match kPixelType's packing, and bgra_ is kept between frames, so its
        // buffer is reused while the size stays the same.
        cv::cvtColor(frame, bgra_, cv::COLOR_BGR2BGRA);
        glBindTexture(GL_TEXTURE_2D, texture_);
        // The row length switches to the converted frame's stride only now, after any black fill
        // has used tightly packed rows.
        glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(bgra_.step[0] / bgra_.elemSize()));
        // The picture goes into the lower-left corner of the texture; texels beyond it keep their
        // black.
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, frame.cols, frame.rows, GL_BGRA, kPixelType,
                        bgra_.data);
    }
    glPopClientAttrib();
    glPopAttrib();
    return ready;
}

bool BackgroundTexture::draw() const {
    if (!holdsPicture())
        return false;
    const FlatTextureScope scope(texture_, GL_NEAREST, 0, 0, width_, height_, program_.get());
    // The last two arguments are the picture's share of the texture: for a 640-wide picture in a
    // 1024-wide texture, 640 / 1024 = 0.625 across.
    drawTextureRect(static_cast<float>(width_), static_cast<float>(height_),
                    static_cast<float>(width_) / textureWidth_,
                    static_cast<float>(height_) / textureHeight_);
    return true;
}

bool BackgroundTexture::drawThroughLens(const LensModel& lens) {
    if (!holdsPicture())
        return false;
    if (gridWidth_ != width_ || gridHeight_ != height_ ||
        std::memcmp(&lens, &gridLens_, sizeof lens) != 0) {
        grid_ = makeLensGrid(lens, width_, height_, textureWidth_, textureHeight_,
                             lensGridCell(lens, width_, height_));
        gridLens_ = lens;
        gridWidth_ = width_;
        gridHeight_ = height_;
    }
    const FlatTextureScope scope(texture_, GL_LINEAR, 0, 0, width_, height_, program_.get());
    // With no buffers bound, the pointers below are addresses in client memory rather than offsets
    // into a buffer.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    // Every array except positions and texture coordinates is switched off, so no array left
    // enabled elsewhere is read during the draw.
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_SECONDARY_COLOR_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_FOG_COORD_ARRAY);
    glDisableClientState(GL_EDGE_FLAG_ARRAY);
    glDisableClientState(GL_INDEX_ARRAY);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glVertexPointer(2, GL_FLOAT, 0, grid_.positions.data());
    glTexCoordPointer(2, GL_FLOAT, 0, grid_.texcoords.data());
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(grid_.triangles.size()), GL_UNSIGNED_INT,
                   grid_.triangles.data());
    return true;
}

void BackgroundTexture::release() {
    if (texture_ != 0)
        glDeleteTextures(1, &texture_);
    texture_ = 0;
    program_.release();
    // The sizes are zeroed, so holdsPicture is false and the next upload makes a new texture.
    width_ = height_ = textureWidth_ = textureHeight_ = 0;
    gridWidth_ = gridHeight_ = 0;
}
