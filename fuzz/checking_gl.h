// A GL stand-in for the fuzz targets: every GL entry point the character library imports,
// implemented without a driver, so that the targets need no display and every byte that
// GL would read is read by instrumented code.
//
// Contract
// - glTexImage2D reads all width * height * bytes-per-pixel bytes of the pixel data (so
//   AddressSanitizer sees a buffer shorter than announced) and traps on a format, size or
//   level that a real driver would refuse.
// - glDrawElements reads every index and every vertex, normal and (when that array is
//   on) texture-coordinate entry up to the highest index named; an index at or past the
//   capacity of the character's drawing buffers traps.
// - Texture names are counted: liveTextures() is the number generated and not deleted.
// - glGetIntegerv(GL_MAX_TEXTURE_SIZE) reports kMaxTextureSide, the figure of the Mesa
//   driver the viewer runs on.
#pragma once

namespace checking_gl {

constexpr int kMaxTextureSide = 16384;

long liveTextures();
long texturesUploaded();  // glTexImage2D calls since the process started
void reset();             // forgets every texture name, live or not

}  // namespace checking_gl
