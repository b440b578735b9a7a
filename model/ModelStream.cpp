/*
 * Reads and writes the byte stream that carries either a model or a refusal message from the
 * loader to the viewer. readModelStream checks the start mark, version and kind, then reads
 * textures, the animation and the meshes in that fixed order. The helpers it calls throw Broken at
 * the first failed check, and the catch turns that into a Damaged result with an empty model.
 * Every count is checked against ModelLimits before its array is read, and the per-item readers
 * share running totals of pixels, vertices and triangles by reference. The writers append the same
 * layout and check nothing against the limits.
 */
#include "ModelStream.h"

#include <cmath>
#include <cstring>
#include <string>

// Numbers are copied between memory and the stream byte for byte, so the layout's little-endian
// order holds only on a little-endian machine; on any other machine this stops the build.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "the stream's numbers are read and written in the machine's own order");

namespace {

// Eight bytes with no terminating zero, compared and written with sizeof, so no string functions
// apply to them.
const char kStartMark[8] = {'A', 'R', 'V', 'M', 'O', 'D', 'E', 'L'};
const char kEndMark[8] = {'E', 'N', 'D', 'M', 'O', 'D', 'E', 'L'};
constexpr std::uint32_t kKindModel = 0;
constexpr std::uint32_t kKindRefusal = 1;
// Bits of a mesh's flags word; readMesh refuses a word with any other bit set.
constexpr std::uint32_t kFlagUvs = 1;
constexpr std::uint32_t kFlagSkinned = 2;
// Large arrays are read in pieces of this many bytes and grown only as the bytes arrive, so
// that a short stream that announces a large array costs no large allocation.
constexpr std::size_t kPieceBytes = std::size_t{1} << 20;

// Thrown inside the reader only; readModelStream turns it into a Damaged result.
struct Broken {
    std::string why;
};

// Every failed check in the reader ends here, so no helper ever carries on past one.
[[noreturn]] void broken(const std::string& why) {
    throw Broken{why};
}

// A short read throws instead of returning, so callers never see a partly filled value.
void readExactly(ByteSource& in, void* into, std::size_t count) {
    if (!in.read(into, count))
        broken("the loader's output ends early");
}

std::uint32_t readU32(ByteSource& in) {
    std::uint32_t value = 0;
    // The four bytes land in the machine's own order, which the static_assert above ties to the
    // stream's order.
    readExactly(in, &value, sizeof value);
    return value;
}

template <typename T>
void readArray(ByteSource& in, std::vector<T>& values, std::uint64_t count) {
    // The vector grows piece by piece. For floats a piece is 262144 values, so a count of
    // 1,000,000 reads as three full pieces and one of 213568, and a stream that stops early fails
    // having allocated at most one piece beyond the bytes it held.
    values.clear();
    const std::size_t perPiece = kPieceBytes / sizeof(T);
    std::uint64_t done = 0;
    while (done < count) {
        const std::size_t piece =
            static_cast<std::size_t>(std::min<std::uint64_t>(perPiece, count - done));
        // Resizing before the read gives readExactly room for exactly this piece.
        values.resize(static_cast<std::size_t>(done) + piece);
        readExactly(in, values.data() + done, piece * sizeof(T));
        done += piece;
    }
}

void requireFinite(const std::vector<float>& values, const char* what) {
    for (float v : values) {
        if (!std::isfinite(v))
            broken(std::string("a mesh has ") + what + " that are not finite numbers");
    }
}

// With limit 100 and count 101 the text reads "the model has more than 100 meshes (101 or more)";
// a count can be a running total stopped at its first excess, hence "or more".
std::string countProblem(const char* what, std::uint64_t count, std::uint64_t limit) {
    return "the model has more than " + std::to_string(limit) + " " + what + " (" +
           std::to_string(count) + " or more)";
}

void readTexture(ByteSource& in, const ModelLimits& limits, std::uint64_t& totalPixels,
                 ModelTexture& texture) {
    const std::uint32_t width = readU32(in);
    const std::uint32_t height = readU32(in);
    if (width == 0 || height == 0)
        broken("a texture has no pixels");
    if (width > limits.maxTextureSide || height > limits.maxTextureSide)
        broken("a texture is " + std::to_string(width) + " x " + std::to_string(height) +
               ", more than " + std::to_string(limits.maxTextureSide) + " pixels a side");
    // Both sides are bounded above, so the product cannot overflow.
    const std::uint64_t pixels = std::uint64_t{width} * height;
    // There are three separate caps: each side, each texture's area, and the sum over all textures
    // so far, which totalPixels carries from call to call.
    if (pixels > limits.maxTexturePixels)
        broken("a texture has " + std::to_string(pixels) + " pixels, more than " +
               std::to_string(limits.maxTexturePixels));
    totalPixels += pixels;
    if (totalPixels > limits.maxTotalTexturePixels)
        broken("the textures have more than " + std::to_string(limits.maxTotalTexturePixels) +
               " pixels together");
    texture.width = width;
    texture.height = height;
    // Four bytes a pixel, so a 2 x 3 texture reads 24 bytes; every limit above is checked before
    // this allocation.
    readArray(in, texture.rgba, pixels * 4);
}

void readAnimation(ByteSource& in, const ModelLimits& limits, ModelAnimation& animation) {
    const std::uint32_t bones = readU32(in);
    const std::uint32_t frames = readU32(in);
    float rate = 0.0f;
    readExactly(in, &rate, sizeof rate);
    // The bone count and the frame count are either both zero (no animation) or both non-zero.
    if ((bones == 0) != (frames == 0))
        broken("an animation has bones without frames or frames without bones");
    if (bones > limits.maxBones)
        broken(countProblem("bones", bones, limits.maxBones));
    // Both counts are 32-bit, so their product in 64 bits cannot overflow.
    if (std::uint64_t{bones} * frames > limits.maxBoneMatrices)
        broken(
            countProblem("bone matrices", std::uint64_t{bones} * frames, limits.maxBoneMatrices));
    if (frames > 0 && !(std::isfinite(rate) && rate > 0.0f))
        broken("an animation has no frame rate");
    // With no frames the rate must be exactly zero, which is what writeModelStream writes for an
    // empty animation.
    if (frames == 0 && rate != 0.0f)
        broken("a model without an animation gives a frame rate");
    animation.boneCount = bones;
    animation.frameCount = frames;
    // The zero the stream carries for no animation is not kept; in memory the rate is then 30.
    animation.framesPerSecond = frames > 0 ? rate : 30.0f;
    readArray(in, animation.matrices, std::uint64_t{bones} * frames * kBoneMatrixFloats);
    for (float v : animation.matrices) {
        if (!std::isfinite(v))
            broken("a bone matrix is not finite");
    }
}

void readMesh(ByteSource& in, const ModelLimits& limits, std::uint32_t textureCount,
              std::uint32_t boneCount, std::uint64_t& totalVertices, std::uint64_t& totalTriangles,
              ModelMesh& mesh) {
    const std::uint32_t vertices = readU32(in);
    const std::uint32_t triangles = readU32(in);
    // The counts join the running totals before any array is read, so the limits bound the whole
    // model, not each mesh alone.
    totalVertices += vertices;
    totalTriangles += triangles;
    if (totalVertices > limits.maxVertices)
        broken(countProblem("vertices", totalVertices, limits.maxVertices));
    if (totalTriangles > limits.maxTriangles)
        broken(countProblem("triangles", totalTriangles, limits.maxTriangles));
    std::int32_t texture = 0;
    readExactly(in, &texture, sizeof texture);
    // -1 means no texture; any other value must index one of the textures already read, which is
    // why the textures come before the meshes in the stream.
    if (texture < -1 || (texture >= 0 && static_cast<std::uint32_t>(texture) >= textureCount))
        broken("a mesh names a texture that is not there");
    mesh.texture = texture;
    readExactly(in, mesh.diffuse, sizeof mesh.diffuse);
    for (float c : mesh.diffuse) {
        if (!std::isfinite(c))
            broken("a material's colour is not a finite number");
    }
    const std::uint32_t flags = readU32(in);
    if ((flags & ~(kFlagUvs | kFlagSkinned)) != 0)
        broken("a mesh has flags this viewer does not know");
    // Skinning needs the animation's bones, so the animation is read before the meshes, and
    // boneCount is that animation's count.
    if ((flags & kFlagSkinned) && boneCount == 0)
        broken("a mesh is skinned in a model without bones");

    // Each array is checked right after it is read, before the next one is allocated.
    readArray(in, mesh.positions, std::uint64_t{vertices} * 3);
    requireFinite(mesh.positions, "positions");
    readArray(in, mesh.normals, std::uint64_t{vertices} * 3);
    requireFinite(mesh.normals, "normals");
    if (flags & kFlagUvs) {
        readArray(in, mesh.uvs, std::uint64_t{vertices} * 2);
        requireFinite(mesh.uvs, "texture coordinates");
    }
    if (flags & kFlagSkinned) {
        readArray(in, mesh.bones, std::uint64_t{vertices} * kBonesPerVertex);
        // Bone indices are 16-bit and are checked against the animation's bone count, so a vertex
        // cannot name a bone past the animation's last one.
        for (std::uint16_t bone : mesh.bones) {
            if (bone >= boneCount)
                broken("a vertex names a bone that is not there");
        }
        readArray(in, mesh.weights, std::uint64_t{vertices} * kBonesPerVertex);
        requireFinite(mesh.weights, "bone weights");
    }
    readArray(in, mesh.indices, std::uint64_t{triangles} * 3);
    // Indices count within this mesh: 0 is its first vertex, and an index equal to vertices
    // already fails.
    for (std::uint32_t index : mesh.indices) {
        if (index >= vertices)
            broken("a triangle names a vertex that is not there");
    }
}

// The loader's words, as a message box can show them: control characters become spaces.
std::string printable(std::string text) {
    for (char& c : text) {
        // Bytes 0x80 and above are kept, so multi-byte UTF-8 characters pass through unchanged;
        // only C0 control characters and DEL become spaces.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = ' ';
    }
    return text;
}

// Textures, then the animation, then the meshes: each later part is checked against counts read in
// the earlier ones.
void readModel(ByteSource& in, const ModelLimits& limits, ModelData& model) {
    const std::uint32_t textureCount = readU32(in);
    const std::uint32_t meshCount = readU32(in);
    // Both top-level counts are checked before any texture or mesh is added to the model.
    if (textureCount > limits.maxTextures)
        broken(countProblem("textures", textureCount, limits.maxTextures));
    if (meshCount > limits.maxMeshes)
        broken(countProblem("meshes", meshCount, limits.maxMeshes));
    std::uint64_t totalPixels = 0;
    for (std::uint32_t i = 0; i < textureCount; ++i) {
        // The slot is added before it is read, so a throw leaves a partly filled entry behind,
        // which readModelStream then discards along with the whole model.
        model.textures.emplace_back();
        readTexture(in, limits, totalPixels, model.textures.back());
    }
    readAnimation(in, limits, model.animation);
    std::uint64_t totalVertices = 0, totalTriangles = 0;
    for (std::uint32_t i = 0; i < meshCount; ++i) {
        model.meshes.emplace_back();
        readMesh(in, limits, textureCount, model.animation.boneCount, totalVertices, totalTriangles,
                 model.meshes.back());
    }
}

// Appends raw bytes in machine order, which is the writing side of the static_assert above.
void put(std::vector<std::uint8_t>& out, const void* data, std::size_t count) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    out.insert(out.end(), bytes, bytes + count);
}

void putU32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    put(out, &value, sizeof value);
}

template <typename T>
void putArray(std::vector<std::uint8_t>& out, const std::vector<T>& values) {
    put(out, values.data(), values.size() * sizeof(T));
}

}  // namespace

bool MemorySource::read(void* into, std::size_t count) {
    // Comparing against the bytes that remain, rather than computing position_ + count, means a
    // huge count cannot wrap around; position_ never passes size_.
    if (count > size_ - position_)
        return false;
    // A zero-length read, such as an empty refusal message, succeeds without touching into.
    if (count > 0)
        std::memcpy(into, data_ + position_, count);
    position_ += count;
    return true;
}

StreamResult readModelStream(ByteSource& in, const ModelLimits& limits, ModelData& model) {
    // Cleared first, so a model from an earlier call never survives into this result.
    model = ModelData();
    StreamResult result;
    try {
        char mark[8];
        readExactly(in, mark, sizeof mark);
        // Mark, version and kind are checked in that order, so a stream from another program fails
        // on its first eight bytes.
        if (std::memcmp(mark, kStartMark, sizeof mark) != 0)
            broken("the loader's output is not a model");
        const std::uint32_t version = readU32(in);
        if (version != kModelStreamVersion)
            broken("the loader's output has version " + std::to_string(version) + ", not " +
                   std::to_string(kModelStreamVersion));
        const std::uint32_t kind = readU32(in);
        if (kind == kKindRefusal) {
            const std::uint32_t length = readU32(in);
            // The length is checked before the string is allocated; writeRefusalStream cuts
            // messages to the same bound.
            if (length > kMaxMessageBytes)
                broken("the loader's message is too long");
            std::string text(length, '\0');
            readExactly(in, text.data(), length);
            result.message = printable(text);
            result.outcome = StreamOutcome::Refused;
        } else if (kind == kKindModel) {
            readModel(in, limits, model);
            result.outcome = StreamOutcome::Model;
        } else {
            broken("the loader's output is of an unknown kind");
        }
        // The same eight-byte buffer reads the end mark after either branch.
        readExactly(in, mark, sizeof mark);
        if (std::memcmp(mark, kEndMark, sizeof mark) != 0)
            broken("the loader's output has no end mark");
        // Any trailing byte fails the stream, so two streams run together never read as one.
        if (!in.atEnd())
            broken("the loader's output goes on after its end");
    } catch (const Broken& failure) {
        model = ModelData();
        result.outcome = StreamOutcome::Damaged;
        result.message = failure.why;
    }
    // A refusal also leaves the model empty, so only the Model outcome hands one back.
    if (result.outcome != StreamOutcome::Model)
        model = ModelData();
    return result;
}

// Counts and flags are taken from the vectors themselves; nothing is checked against ModelLimits
// here.
void writeModelStream(const ModelData& model, std::vector<std::uint8_t>& out) {
    put(out, kStartMark, sizeof kStartMark);
    putU32(out, kModelStreamVersion);
    putU32(out, kKindModel);
    putU32(out, static_cast<std::uint32_t>(model.textures.size()));
    putU32(out, static_cast<std::uint32_t>(model.meshes.size()));
    for (const ModelTexture& texture : model.textures) {
        putU32(out, texture.width);
        putU32(out, texture.height);
        putArray(out, texture.rgba);
    }
    const ModelAnimation& animation = model.animation;
    putU32(out, animation.boneCount);
    putU32(out, animation.frameCount);
    // An empty animation is written with rate 0, since readAnimation refuses a non-zero rate when
    // there are no frames.
    const float rate = animation.empty() ? 0.0f : animation.framesPerSecond;
    put(out, &rate, sizeof rate);
    putArray(out, animation.matrices);
    for (const ModelMesh& mesh : model.meshes) {
        putU32(out, static_cast<std::uint32_t>(mesh.vertexCount()));
        putU32(out, static_cast<std::uint32_t>(mesh.triangleCount()));
        put(out, &mesh.texture, sizeof mesh.texture);
        put(out, mesh.diffuse, sizeof mesh.diffuse);
        const bool uvs = !mesh.uvs.empty();
        // The uvs flag follows whether uvs has entries, so the flag always agrees with the arrays
        // written below it.
        putU32(out, (uvs ? kFlagUvs : 0) | (mesh.skinned() ? kFlagSkinned : 0));
        putArray(out, mesh.positions);
        putArray(out, mesh.normals);
        if (uvs)
            putArray(out, mesh.uvs);
        if (mesh.skinned()) {
            putArray(out, mesh.bones);
            putArray(out, mesh.weights);
        }
        putArray(out, mesh.indices);
    }
    put(out, kEndMark, sizeof kEndMark);
}

void writeRefusalStream(const std::string& message, std::vector<std::uint8_t>& out) {
    // Cut to kMaxMessageBytes bytes, so the reader's length check accepts it.
    const std::string text = message.substr(0, kMaxMessageBytes);
    put(out, kStartMark, sizeof kStartMark);
    putU32(out, kModelStreamVersion);
    putU32(out, kKindRefusal);
    putU32(out, static_cast<std::uint32_t>(text.size()));
    put(out, text.data(), text.size());
    put(out, kEndMark, sizeof kEndMark);
}
