// The loader's stream: what is written is read back whole; every damaged or oversized stream
// is refused with a reason and yields no model.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "ModelStream.h"

namespace {

// Two meshes, one textured with uvs, one plain; a 2 x 3 texture.
ModelData sampleModel() {
    ModelData model;
    ModelTexture texture;
    texture.width = 2;
    texture.height = 3;
    // The 24 bytes are 2 x 3 pixels of four channels each; i * 7 never exceeds 161, so every value
    // fits a byte and no two are alike.
    for (std::uint8_t i = 0; i < 24; ++i)
        texture.rgba.push_back(static_cast<std::uint8_t>(i * 7));
    model.textures.push_back(texture);

    ModelMesh quad;
    // Four corners of a unit square in z = 0, every normal +z, indexed as two triangles that share
    // the 0-2 diagonal.
    quad.positions = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    quad.normals = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
    quad.uvs = {0, 0, 1, 0, 1, 1, 0, 1};
    quad.indices = {0, 1, 2, 0, 2, 3};
    quad.texture = 0;
    model.meshes.push_back(quad);

    ModelMesh triangle;
    // Three more vertices and one triangle make the sample 7 vertices and 3 triangles in all; the
    // triangle has no uvs and no texture.
    triangle.positions = {0, 0, 2, 1, 0, 2, 0, 1, 3};
    triangle.normals = {0, 1, 0, 0, 1, 0, 0, 1, 0};
    triangle.indices = {2, 1, 0};
    // Only the first and fourth diffuse channels are set; the others keep the ModelMesh defaults,
    // so the round trip compares both.
    triangle.diffuse[0] = 0.25f;
    triangle.diffuse[3] = 0.5f;
    model.meshes.push_back(triangle);
    return model;
}

// The sample with an animation of two bones over three frames; the triangle is skinned.
ModelData animatedModel() {
    ModelData model = sampleModel();
    model.animation.boneCount = 2;
    model.animation.frameCount = 3;
    model.animation.framesPerSecond = 10.0f;
    // 3 frames x 2 bones x 12 floats = 72 values; i % 13 / 4 keeps each one finite, between 0 and
    // 3.
    for (int i = 0; i < 3 * 2 * 12; ++i)
        model.animation.matrices.push_back(static_cast<float>(i % 13) / 4.0f);
    ModelMesh& triangle = model.meshes[1];
    // Four bone slots and four weights per vertex: vertex 0 is split evenly over bones 0 and 1,
    // vertex 1 follows bone 1 alone, vertex 2 puts a quarter on each slot. Only mesh 1 gets bones.
    triangle.bones = {0, 1, 0, 0, 1, 0, 0, 0, 1, 1, 1, 1};
    triangle.weights = {0.5f, 0.5f, 0, 0, 1, 0, 0, 0, 0.25f, 0.25f, 0.25f, 0.25f};
    return model;
}

std::vector<std::uint8_t> streamOf(const ModelData& model) {
    std::vector<std::uint8_t> bytes;
    writeModelStream(model, bytes);
    return bytes;
}

StreamResult readBytes(const std::vector<std::uint8_t>& bytes, ModelData& model,
                       const ModelLimits& limits = ModelLimits()) {
    // The source reads straight from the vector's storage, so the bytes must outlive the read, as
    // they do within this call.
    MemorySource source(bytes.data(), bytes.size());
    return readModelStream(source, limits, model);
}

// Byte offsets into the sample's stream.
constexpr std::size_t kHeader = 8 + 4 + 4;
// The sample's first texture starts here, after a 16-byte header (version at 8, kind at 12) and 8
// more bytes; its width and height come first, then its 24 pixel bytes.
constexpr std::size_t kCounts = kHeader + 8;
// The animation block is 12 bytes: bone count at +0, frame count at +4, frame rate at +8. The
// unanimated sample has no matrices after it, so the first mesh follows at once.
constexpr std::size_t kAnimation = kCounts + 8 + 24;
constexpr std::size_t kFirstMesh = kAnimation + 12;
// Each mesh opens with 32 bytes: two 4-byte fields, the texture index at +8, the four diffuse
// floats at +12, then a 4-byte flags word.
constexpr std::size_t kFirstMeshFlags = kFirstMesh + 4 + 4 + 4 + 16;
constexpr std::size_t kFirstMeshPositions = kFirstMeshFlags + 4;
// The quad carries 12 position, 12 normal and 8 uv floats, 128 bytes, before its six 4-byte
// indices.
constexpr std::size_t kFirstMeshIndices = kFirstMeshPositions + 4 * (12 + 12 + 8);

void putU32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
    // Copies the value's bytes in host order over bytes[at] to bytes[at + 3]; the caller keeps at
    // + 4 within the vector.
    std::memcpy(&bytes[at], &value, 4);
}

void putF32(std::vector<std::uint8_t>& bytes, std::size_t at, float value) {
    std::memcpy(&bytes[at], &value, 4);
}

}  // namespace

TEST(ModelStream, AModelIsReadBackAsWritten) {
    const ModelData written = sampleModel();
    ModelData read;
    const StreamResult result = readBytes(streamOf(written), read);
    ASSERT_EQ(result.outcome, StreamOutcome::Model) << result.message;
    ASSERT_EQ(read.textures.size(), 1u);
    EXPECT_EQ(read.textures[0].width, 2u);
    EXPECT_EQ(read.textures[0].height, 3u);
    EXPECT_EQ(read.textures[0].rgba, written.textures[0].rgba);
    ASSERT_EQ(read.meshes.size(), 2u);
    for (std::size_t m = 0; m < 2; ++m) {
        SCOPED_TRACE(m);
        EXPECT_EQ(read.meshes[m].positions, written.meshes[m].positions);
        EXPECT_EQ(read.meshes[m].normals, written.meshes[m].normals);
        EXPECT_EQ(read.meshes[m].uvs, written.meshes[m].uvs);
        EXPECT_EQ(read.meshes[m].indices, written.meshes[m].indices);
        EXPECT_EQ(read.meshes[m].texture, written.meshes[m].texture);
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(read.meshes[m].diffuse[k], written.meshes[m].diffuse[k]);
    }
    // 4 + 3 vertices and 2 + 1 triangles, summed over both meshes.
    EXPECT_EQ(read.vertexCount(), 7u);
    EXPECT_EQ(read.triangleCount(), 3u);
}

TEST(ModelStream, AnAnimationIsReadBackAsWritten) {
    const ModelData written = animatedModel();
    ModelData read;
    const StreamResult result = readBytes(streamOf(written), read);
    ASSERT_EQ(result.outcome, StreamOutcome::Model) << result.message;
    EXPECT_EQ(read.animation.boneCount, 2u);
    EXPECT_EQ(read.animation.frameCount, 3u);
    EXPECT_EQ(read.animation.framesPerSecond, 10.0f);
    EXPECT_EQ(read.animation.matrices, written.animation.matrices);
    // Only the triangle was given bones, so the quad must come back without any.
    EXPECT_FALSE(read.meshes[0].skinned());
    EXPECT_EQ(read.meshes[1].bones, written.meshes[1].bones);
    EXPECT_EQ(read.meshes[1].weights, written.meshes[1].weights);
}

TEST(ModelStream, BrokenAnimationsAreDamaged) {
    // Offsets into the animated sample's stream.
    constexpr std::size_t kMatrices = kAnimation + 12;
    // In the animated stream the 288 matrix bytes push the meshes back; mesh 0 takes 32 header,
    // 128 data and 24 index bytes, and the triangle has 9 positions and 9 normals but no uvs
    // before its bones.
    constexpr std::size_t kMesh = kMatrices + 3 * 2 * 12 * 4;
    constexpr std::size_t kSecondMesh = kMesh + 32 + 4 * (12 + 12 + 8) + 4 * 6;
    constexpr std::size_t kSecondBones = kSecondMesh + 32 + 4 * (9 + 9);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        std::function<void(std::vector<std::uint8_t>&)> damage;
        std::function<void(ModelLimits&)> limit;
        const char* words;
    };
    const std::vector<Case> cases = {
        {"bone index past the bones",
         [](auto& b) {
             const std::uint16_t bone = 2;
             // Bones are 2-byte entries; offset 2 is vertex 0's second slot, turned from bone 1
             // into bone 2, one past the two bones there are.
             std::memcpy(&b[kSecondBones + 2], &bone, 2);
         },
         nullptr, "names a bone"},
        {"matrix not finite", [=](auto& b) { putF32(b, kMatrices + 20, nan); }, nullptr,
         "bone matrix"},
        {"weight not finite", [=](auto& b) { putF32(b, kSecondBones + 24 + 8, nan); }, nullptr,
         "bone weights"},
        {"no frame rate", [](auto& b) { putF32(b, kAnimation + 8, 0.0f); }, nullptr, "frame rate"},
        {"bones without frames", [](auto& b) { putU32(b, kAnimation + 4, 0); }, nullptr, "without"},
        {"too many bones", nullptr, [](ModelLimits& l) { l.maxBones = 1; }, "more than 1 bones"},
        {"too many matrices", nullptr, [](ModelLimits& l) { l.maxBoneMatrices = 5; },
         "more than 5 bone matrices"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> bytes = streamOf(animatedModel());
        // Each case starts from a fresh stream and either damages its bytes or tightens a limit,
        // never both.
        if (c.damage)
            c.damage(bytes);
        ModelLimits limits;
        if (c.limit)
            c.limit(limits);
        ModelData model;
        const StreamResult result = readBytes(bytes, model, limits);
        // Breaches of a limit are reported as Damaged too, not as a separate outcome.
        EXPECT_EQ(result.outcome, StreamOutcome::Damaged);
        EXPECT_NE(result.message.find(c.words), std::string::npos) << result.message;
    }
    // A skinned mesh in a model without an animation.
    ModelData unanimated = sampleModel();
    // Four slots for each of the triangle's three vertices, while the sample's animation has a
    // bone count of 0.
    unanimated.meshes[1].bones.assign(12, 0);
    unanimated.meshes[1].weights.assign(12, 0.25f);
    ModelData model;
    const StreamResult result = readBytes(streamOf(unanimated), model);
    EXPECT_EQ(result.outcome, StreamOutcome::Damaged);
    EXPECT_NE(result.message.find("without bones"), std::string::npos) << result.message;
}

// Skinned vertices are the weighted sum of their bones' matrices; the frame shown loops.
TEST(ModelAnimation, PosesSkinnedMeshesByTheirBonesAndLoops) {
    ModelData model;
    ModelMesh mesh;
    mesh.positions = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    mesh.normals = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    mesh.indices = {0, 1, 2};
    // Vertex 0 follows bone 0, vertex 1 bone 1, vertex 2 half each; the weights of every vertex
    // sum to 1.
    mesh.bones = {0, 1, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0};
    mesh.weights = {1, 0, 0, 0, 1, 0, 0, 0, 0.5f, 0.5f, 0, 0};
    model.meshes.push_back(mesh);
    ModelAnimation& animation = model.animation;
    animation.boneCount = 2;
    animation.frameCount = 2;
    animation.framesPerSecond = 4.0f;
    // Frame 0: bone 0 identity, bone 1 moved by (0, 0, 10). Frame 1: bone 0 scaled by 2,
    // bone 1 turned a quarter about z.
    const float frames[2][2][12] = {
        {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0}, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 10}},
        {{2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0}, {0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0}}};
    // Each bone matrix is 12 floats read as three rows of four, the fourth column the translation;
    // bones follow each other within a frame, and frames follow each other.
    animation.matrices.assign(&frames[0][0][0], &frames[0][0][0] + 48);

    std::vector<float> p, n;
    poseMesh(mesh, animation, 0, p, n);
    // Frame 0: vertex 1 is moved to z = 10, and vertex 2 is 0.5 (0,0,1) + 0.5 (0,0,11) = (0,0,6).
    EXPECT_EQ(p, (std::vector<float>{1, 0, 0, 0, 1, 10, 0, 0, 6}));
    poseMesh(mesh, animation, 1, p, n);
    // Frame 1: bone 0 doubles vertex 0 to (2,0,0); the quarter turn takes (0,1,0) to (-1,0,0);
    // vertex 2 is 0.5 (0,0,2) + 0.5 (0,0,1) = (0,0,1.5). Vertex 1's normal turns the same way, so
    // its x is -1.
    EXPECT_EQ(p, (std::vector<float>{2, 0, 0, -1, 0, 0, 0, 0, 1.5f}));
    EXPECT_EQ(n[3], -1.0f);
    // 4 frames a second over 2 frames: a loop of half a second.
    EXPECT_EQ(animation.frameAt(0.0), 0u);
    // 0.3 s is 1.2 frames in, so frame 1; 0.55 s is 2.2 frames, which wraps past the last frame
    // back to 0; 100.26 s is 401.04 frames, an odd count, so frame 1.
    EXPECT_EQ(animation.frameAt(0.3), 1u);
    EXPECT_EQ(animation.frameAt(0.55), 0u);
    EXPECT_EQ(animation.frameAt(100.26), 1u);
    // The bounds are those of the first frame.
    const ModelBounds bounds = modelBounds(model);
    // Vertex 1 sits at z = 10 in frame 0, the largest z of that frame.
    EXPECT_FLOAT_EQ(bounds.max[2], 10.0f);
    // Unskinned meshes are as they are.
    ModelMesh plain = mesh;
    plain.bones.clear();
    plain.weights.clear();
    poseMesh(plain, animation, 1, p, n);
    // Without bones the positions come back unchanged, even at a frame that moves the skinned
    // copy.
    EXPECT_EQ(p, plain.positions);
}

TEST(ModelStream, ARefusalCarriesTheLoadersWordsPrintable) {
    std::vector<std::uint8_t> bytes;
    // The newline and the \x01 byte are the unprintable characters in these words.
    writeRefusalStream("no such format\n\x01here", bytes);
    // The model starts full, so an empty result shows that a refusal clears what was there.
    ModelData model = sampleModel();
    const StreamResult result = readBytes(bytes, model);
    EXPECT_EQ(result.outcome, StreamOutcome::Refused);
    // Each unprintable character comes back as one space.
    EXPECT_EQ(result.message, "no such format  here");
    EXPECT_TRUE(model.meshes.empty());
}

// Every stream cut short, at every byte, is damaged and yields no model.
TEST(ModelStream, EveryTruncationIsDamaged) {
    const std::vector<std::uint8_t> whole = streamOf(sampleModel());
    // Lengths run from 0 to one short of the whole stream, so the header, every count, every field
    // and the end mark are each cut in turn.
    for (std::size_t length = 0; length < whole.size(); ++length) {
        SCOPED_TRACE(length);
        std::vector<std::uint8_t> cut(whole.begin(), whole.begin() + length);
        ModelData model;
        const StreamResult result = readBytes(cut, model);
        EXPECT_EQ(result.outcome, StreamOutcome::Damaged);
        EXPECT_FALSE(result.message.empty());
        // Nothing read before the cut may stay in the model.
        EXPECT_TRUE(model.meshes.empty() && model.textures.empty());
    }
}

TEST(ModelStream, BrokenRulesAreDamaged) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        std::function<void(std::vector<std::uint8_t>&)> damage;
        const char* words;  // part of the reason given
    };
    // Traced on the sample: index 1 at kFirstMesh + 8 names a second texture where there is only
    // one; kFirstMeshIndices + 8 is the quad's third index, 2, made 4 with only vertices 0 to 3;
    // kCounts is the texture's width, so 0 leaves it no pixels.
    const std::vector<Case> cases = {
        {"wrong start mark", [](auto& b) { b[0] = 'X'; }, "not a model"},
        {"other version", [](auto& b) { putU32(b, 8, 7); }, "version 7"},
        {"unknown kind", [](auto& b) { putU32(b, 12, 7); }, "unknown kind"},
        {"texture index past the textures", [](auto& b) { putU32(b, kFirstMesh + 8, 1); },
         "texture"},
        {"texture index below -1", [](auto& b) { putU32(b, kFirstMesh + 8, 0xfffffffe); },
         "texture"},
        {"unknown flag", [](auto& b) { putU32(b, kFirstMeshFlags, 5); }, "flags"},
        {"index past the vertices", [](auto& b) { putU32(b, kFirstMeshIndices + 8, 4); }, "vertex"},
        {"position not finite", [=](auto& b) { putF32(b, kFirstMeshPositions + 4, nan); },
         "positions"},
        {"normal infinite",
         [](auto& b) {
             // kFirstMeshPositions + 48 lies past the 12 position floats, so it is the first
             // normal's x.
             putF32(b, kFirstMeshPositions + 48, std::numeric_limits<float>::infinity());
         },
         "normals"},
        {"colour not finite", [=](auto& b) { putF32(b, kFirstMesh + 12, nan); }, "colour"},
        {"texture without pixels", [](auto& b) { putU32(b, kCounts, 0); }, "no pixels"},
        {"frame rate without an animation", [](auto& b) { putF32(b, kAnimation + 8, 30.0f); },
         "gives a frame rate"},
        {"bytes after the end", [](auto& b) { b.push_back(0); }, "after its end"},
        {"wrong end mark", [](auto& b) { b[b.size() - 1] = 'X'; }, "end mark"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> bytes = streamOf(sampleModel());
        // Each case damages one spot of an otherwise valid stream, so the reason found must come
        // from that spot.
        c.damage(bytes);
        ModelData model;
        const StreamResult result = readBytes(bytes, model);
        EXPECT_EQ(result.outcome, StreamOutcome::Damaged);
        EXPECT_NE(result.message.find(c.words), std::string::npos) << result.message;
        EXPECT_TRUE(model.meshes.empty());
    }
}

// Counts above the limits are refused from the count itself: a stream that announces more
// than it may hold is refused before the announced bytes would be read.
TEST(ModelStream, CountsAboveTheLimitsAreRefusedFromTheCount) {
    struct Case {
        const char* name;
        std::function<void(ModelLimits&)> limit;
        const char* words;
    };
    // Each limit is set one below what the sample holds: 7 vertices, 3 triangles, 2 meshes, 1
    // texture, a side of 3 and 6 pixels.
    const std::vector<Case> cases = {
        {"vertices", [](ModelLimits& l) { l.maxVertices = 6; }, "more than 6 vertices"},
        {"triangles", [](ModelLimits& l) { l.maxTriangles = 2; }, "more than 2 triangles"},
        {"meshes", [](ModelLimits& l) { l.maxMeshes = 1; }, "more than 1 meshes"},
        {"textures", [](ModelLimits& l) { l.maxTextures = 0; }, "more than 0 textures"},
        {"texture side", [](ModelLimits& l) { l.maxTextureSide = 2; }, "2 pixels a side"},
        {"texture pixels", [](ModelLimits& l) { l.maxTexturePixels = 5; }, "more than 5"},
        {"all texture pixels", [](ModelLimits& l) { l.maxTotalTexturePixels = 5; },
         "more than 5 pixels together"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModelLimits limits;
        c.limit(limits);
        ModelData model;
        const StreamResult result = readBytes(streamOf(sampleModel()), model, limits);
        // The reader reports a breached limit as Damaged, the same outcome as broken bytes.
        EXPECT_EQ(result.outcome, StreamOutcome::Damaged);
        EXPECT_NE(result.message.find(c.words), std::string::npos) << result.message;
    }
    // The sample itself is within the limits it is measured against here.
    ModelLimits exact;
    // Limits equal to the sample's own numbers are accepted, so each limit is inclusive.
    exact.maxVertices = 7;
    exact.maxTriangles = 3;
    exact.maxMeshes = 2;
    exact.maxTextures = 1;
    exact.maxTextureSide = 3;
    exact.maxTexturePixels = 6;
    exact.maxTotalTexturePixels = 6;
    ModelData model;
    EXPECT_EQ(readBytes(streamOf(sampleModel()), model, exact).outcome, StreamOutcome::Model);

    // A huge announced texture in a short stream: refused at the count, nothing read.
    std::vector<std::uint8_t> bytes = streamOf(sampleModel());
    // The only texture's width and height: 100000 x 100000 is 10^10 pixels, more than a 32-bit
    // count holds and far more than the stream carries, so the refusal has to come from the
    // numbers alone.
    putU32(bytes, kCounts, 100000);
    putU32(bytes, kCounts + 4, 100000);
    const StreamResult huge = readBytes(bytes, model);
    EXPECT_EQ(huge.outcome, StreamOutcome::Damaged);
    EXPECT_NE(huge.message.find("100000 x 100000"), std::string::npos) << huge.message;
}

TEST(ModelBounds, CoverOnlyVerticesThatTrianglesUse) {
    ModelData model = sampleModel();
    // A stray vertex far away that no triangle uses.
    model.meshes[1].positions.insert(model.meshes[1].positions.end(), {100, 100, 100});
    model.meshes[1].normals.insert(model.meshes[1].normals.end(), {0, 0, 1});
    const ModelBounds bounds = modelBounds(model);
    ASSERT_TRUE(bounds.valid);
    EXPECT_FLOAT_EQ(bounds.min[0], 0);
    EXPECT_FLOAT_EQ(bounds.max[0], 1);
    EXPECT_FLOAT_EQ(bounds.max[1], 1);
    EXPECT_FLOAT_EQ(bounds.min[2], 0);
    // The largest z, 3, is the triangle's third vertex; the smallest, 0, comes from the quad.
    EXPECT_FLOAT_EQ(bounds.max[2], 3);
    // A model with no meshes has nothing to bound.
    EXPECT_FALSE(modelBounds(ModelData()).valid);
}
