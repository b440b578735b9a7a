// The stream in which the loader program hands a model (or the reason it refuses the file) to
// the viewer, and its strict reader.
//
// Layout, every number little-endian:
//   "ARVMODEL", u32 version (1), u32 kind (0 model, 1 refusal)
//   refusal: u32 length (at most kMaxMessageBytes), that many bytes of UTF-8 text
//   model:   u32 textureCount, u32 meshCount,
//            per texture: u32 width, u32 height, width * height * 4 bytes RGBA (ModelData.h),
//            the animation: u32 boneCount, u32 frameCount, f32 framesPerSecond,
//                         f32 matrices[frameCount * boneCount * 12] (both counts and the
//                         rate 0: none),
//            per mesh:    u32 vertexCount, u32 triangleCount, i32 texture, f32 diffuse[4],
//                         u32 flags (bit 0: uvs present, bit 1: skinned),
//                         f32 positions[3 n], f32 normals[3 n], f32 uvs[2 n] (when present),
//                         u16 bones[4 n], f32 weights[4 n] (when skinned),
//                         u32 indices[3 t]
//   "ENDMODEL", and nothing after it.
//
// The reader trusts nothing: every count is checked against ModelLimits (running totals over
// the whole stream) before anything is allocated for it, every index against its mesh's vertex
// count, every texture index against the textures, every bone index against the bones, every
// number for being finite, and the stream must end exactly after its end mark. A stream that fails
// any check yields no model.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ModelData.h"

constexpr std::uint32_t kModelStreamVersion = 2;
constexpr std::uint32_t kMaxMessageBytes = 4096;

// Where the reader takes its bytes from.
class ByteSource {
  public:
    virtual ~ByteSource() = default;
    // Reads exactly count bytes; false when fewer are there (end of the stream or a failure).
    virtual bool read(void* into, std::size_t count) = 0;
    // True when the stream has no byte left; reads one byte to find out.
    virtual bool atEnd() = 0;
};

// Bytes held in memory (not copied; they must outlive the source).
class MemorySource : public ByteSource {
  public:
    MemorySource(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool read(void* into, std::size_t count) override;
    bool atEnd() override { return position_ == size_; }

  private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t position_ = 0;
};

enum class StreamOutcome {
    Model,    // a model that passed every check
    Refused,  // the loader's refusal; the message is its reason
    Damaged,  // the stream broke a rule; the message says which
};

struct StreamResult {
    StreamOutcome outcome = StreamOutcome::Damaged;
    std::string message;
};

// Reads one stream into model (left empty unless the outcome is Model).
StreamResult readModelStream(ByteSource& in, const ModelLimits& limits, ModelData& model);

// The stream of a model / of a refusal, appended to out.
void writeModelStream(const ModelData& model, std::vector<std::uint8_t>& out);
void writeRefusalStream(const std::string& message, std::vector<std::uint8_t>& out);
