// Damaged Cal3D files that made Cal3D crash, allocate without bound, loop, read past a
// string or leak: Model::load refuses each one with a message before Cal3D reads it, and
// the same file repaired loads. The files are written here byte by byte, small, beside
// the generated character's skeleton.
//
// No case names a texture that exists, so no GL context is needed.
#include <gtest/gtest.h>

#include <cal3d/cal3d.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "CalFileCheck.h"
#include "CharacterBuilder.h"
#include "Model.h"
#include "fixtures.h"

using character_test::characterDir;
using character_test::freshDir;
using character_test::writeConfig;
using character_test::writeFile;

namespace {

// Little-endian building of a Cal3D file.
struct Bytes {
    std::string b;
    Bytes& i32(std::int32_t v) {
        for (int k = 0; k < 4; ++k) {
            b.push_back(static_cast<char>((static_cast<std::uint32_t>(v) >> (8 * k)) & 0xff));
        }
        return *this;
    }
    Bytes& f32(float v) {
        std::int32_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        return i32(bits);
    }
    Bytes& raw(const std::string& s) {
        b += s;
        return *this;
    }
    // Cal3D's string: a length, then the bytes with their NUL.
    Bytes& str(const std::string& s) {
        return i32(static_cast<std::int32_t>(s.size() + 1)).raw(s).raw(std::string(1, '\0'));
    }
};

Bytes header(const char* magic, std::int32_t version = 1100) {
    return Bytes().raw(std::string(magic, 4)).i32(version);
}

// --- Skeletons: bones given as (parent, children).
struct BoneRecord {
    std::int32_t parent;
    std::vector<std::int32_t> children;
};

// A bone after its name: identity transforms, the parent and the children.
Bytes boneTail(Bytes b, const BoneRecord& bone) {
    for (int k = 0; k < 14; ++k) {
        b.f32(k == 6 || k == 13 ? 1.0f : 0.0f);
    }
    b.i32(bone.parent).i32(static_cast<std::int32_t>(bone.children.size()));
    for (std::int32_t c : bone.children) {
        b.i32(c);
    }
    return b;
}

const std::string kPadding(16, '\0');  // Cal3D ignores bytes after the last record

std::string skeleton(const std::vector<BoneRecord>& bones) {
    Bytes b = header("CSF\0").i32(static_cast<std::int32_t>(bones.size()));
    for (std::size_t k = 0; k < bones.size(); ++k) {
        b = boneTail(b.str("bone" + std::to_string(k)), bones[k]);
    }
    return b.b;
}

std::string chain(int length) {
    std::vector<BoneRecord> bones;
    for (int k = 0; k < length; ++k) {
        bones.push_back({k - 1, k + 1 < length ? std::vector<std::int32_t>{k + 1}
                                               : std::vector<std::int32_t>{}});
    }
    return skeleton(bones);
}

// --- Animations: tracks for bone 0 with the given keyframe times.
Bytes track(Bytes b, std::int32_t keyframeCount, const std::vector<float>& times) {
    b.i32(0).i32(keyframeCount);
    for (float t : times) {
        b.f32(t).f32(0).f32(0).f32(0).f32(0).f32(0).f32(0).f32(1);
    }
    return b;
}

std::string animation(float duration, std::int32_t keyframeCount, const std::vector<float>& times,
                      std::int32_t version = 1100) {
    return track(header("CAF\0", version).f32(duration).i32(1), keyframeCount, times).b;
}

// --- Meshes: one submesh of vertices bound to bone 0 and the faces given.
std::string mesh(std::int32_t vertexCountField, int vertices,
                 const std::vector<std::int32_t>& faceIds, std::int32_t influenceCount = 1) {
    std::int32_t faceCount = static_cast<std::int32_t>(faceIds.size() / 3);
    Bytes b = header("CMF\0").i32(1);
    b.i32(0).i32(vertexCountField).i32(faceCount).i32(0).i32(0).i32(0);
    for (int v = 0; v < vertices; ++v) {
        b.f32(static_cast<float>(v)).f32(0).f32(0).f32(0).f32(0).f32(1).i32(-1).i32(0);
        b.i32(influenceCount).i32(0).f32(1.0f);
    }
    for (std::int32_t id : faceIds) {
        b.i32(id);
    }
    return b.b;
}

// --- Materials: colours, shininess and map names.
std::string material(std::int32_t mapCountField, const std::string& mapBytes) {
    Bytes b = header("CRF\0");
    for (int k = 0; k < 12; ++k) {
        b.raw(std::string(1, static_cast<char>(200)));
    }
    return b.f32(50.0f).i32(mapCountField).raw(mapBytes).b;
}

// Cal3D's own refusal (a wrong magic or version), which the check leaves to it.
const char* const kCal3dRefuses = "";

struct Case {
    const char* name;
    CalFileKind kind;
    std::string bytes;
    const char* reason;  // what the check's refusal says; nullptr: the file loads;
                         // kCal3dRefuses: Cal3D fails on it cleanly by itself
};

// Test names show the case's name, not its bytes.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

std::vector<Case> cases() {
    const float nan = std::nanf("");
    return {
        // Skeletons. Cal3D walks the child lists while loading: a child it does not have,
        // a bone that is its own child, and a cycle crash it.
        {"GoodSkeleton", CalFileKind::Skeleton, skeleton({{-1, {1}}, {0, {}}}), nullptr},
        {"ChildOutOfRange", CalFileKind::Skeleton, skeleton({{-1, {7}}, {0, {}}}),
         "bone 0 names child 7 of 2"},
        {"OwnChild", CalFileKind::Skeleton, skeleton({{-1, {0}}}),
         "bone 0 lists child 0, whose parent is -1"},
        {"ChildCycle", CalFileKind::Skeleton, skeleton({{-1, {1}}, {0, {1}}}),
         "bone 1 lists child 1, whose parent is 0"},
        {"ParentOutOfRange", CalFileKind::Skeleton, skeleton({{-1, {}}, {9, {}}}),
         "bone 1 names parent 9 of 2"},
        {"ChainAtTheDepthLimit", CalFileKind::Skeleton, chain(kMaxBoneDepth + 1), nullptr},
        {"ChainTooDeepToWalk", CalFileKind::Skeleton, chain(kMaxBoneDepth + 2),
         "the bone hierarchy is deeper than 1000"},
        // A name Cal3D would copy past its end, and one that announces 2 GB.
        {"EmptyName", CalFileKind::Skeleton,
         boneTail(header("CSF\0").i32(1).i32(0), {-1, {}}).b + kPadding, "a bone name is 0"},
        {"UnterminatedName", CalFileKind::Skeleton,
         boneTail(header("CSF\0").i32(1).i32(4).raw("abcd"), {-1, {}}).b,
         "a bone name is not terminated"},
        {"HugeName", CalFileKind::Skeleton,
         boneTail(header("CSF\0").i32(1).i32(INT_MAX).raw("abc"), {-1, {}}).b,
         "a bone name 2147483647 does not fit"},
        {"HugeBoneCount", CalFileKind::Skeleton,
         boneTail(header("CSF\0").i32(INT_MAX).str("a"), {-1, {}}).b,
         "the bone count 2147483647 does not fit"},

        // Animations. Cal3D reads keyframes for as long as the count says, past the end
        // of the file, until memory runs out; it leaks the tracks it has read when a
        // later one fails; it sorts keyframes by insertion.
        {"GoodAnimation", CalFileKind::Animation, animation(1.0f, 2, {0.0f, 0.5f}), nullptr},
        {"EndlessKeyframes", CalFileKind::Animation, animation(1.0f, INT_MAX, {0.0f, 0.5f}),
         "a track's keyframe count 2147483647 does not fit"},
        {"SecondTrackWithoutKeyframes", CalFileKind::Animation,
         track(track(header("CAF\0").f32(1.0f).i32(2), 2, {0.0f, 0.5f}), 0, {}).b + kPadding +
             kPadding,
         "a track's keyframe count is 0"},
        {"TimesOutOfOrder", CalFileKind::Animation, animation(1.0f, 3, {0.5f, 0.25f, 0.0f}),
         "track 1 has keyframe times out of order or not finite"},
        {"TimeNotANumber", CalFileKind::Animation, animation(1.0f, 2, {0.0f, nan}),
         "track 1 has keyframe times out of order or not finite"},
        {"DurationNotANumber", CalFileKind::Animation, animation(nan, 2, {0.0f, 0.5f}),
         "the duration is not a positive number"},
        {"FutureVersion", CalFileKind::Animation, animation(1.0f, 2, {0.0f, 0.5f}, 1101),
         kCal3dRefuses},
        {"WrongMagic", CalFileKind::Mesh, animation(1.0f, 2, {0.0f, 0.5f}), kCal3dRefuses},

        // Meshes. Cal3D reads the vertices that faces name while loading: faces without
        // vertices crash it. Counts bigger than the file make it reserve gigabytes.
        {"GoodMesh", CalFileKind::Mesh, mesh(3, 3, {0, 1, 2}), nullptr},
        {"FacesWithoutVertices", CalFileKind::Mesh, mesh(0, 0, {0, 0, 0, 0, 0, 0}),
         "a face of submesh 1 names vertex 0 of 0"},
        {"FaceBeyondTheVertices", CalFileKind::Mesh, mesh(3, 3, {0, 1, 100000000}),
         "a face of submesh 1 names vertex 100000000 of 3"},
        {"HugeVertexCount", CalFileKind::Mesh, mesh(INT_MAX, 3, {0, 1, 2}),
         "submesh 1 announces more data than the file holds"},
        {"NegativeVertexCount", CalFileKind::Mesh, mesh(-5, 0, {}),
         "submesh 1 has a negative count"},
        {"HugeInfluenceCount", CalFileKind::Mesh, mesh(1, 1, {}, 1 << 28),
         "a vertex's influence count 268435456 does not fit"},

        // Materials: map names are strings like bone names.
        {"GoodMaterial", CalFileKind::Material, material(1, Bytes().str("missing.tga").b), nullptr},
        {"HugeMapCount", CalFileKind::Material, material(INT_MAX, Bytes().str("a.tga").b),
         "the map count 2147483647 does not fit"},
        {"UnterminatedMapName", CalFileKind::Material, material(1, Bytes().i32(5).raw("a.tga").b),
         "a map file name is not terminated"},
    };
}

const char* extension(CalFileKind kind) {
    static const char* const names[] = {".csf", ".caf", ".cmf", ".crf"};
    return names[static_cast<int>(kind)];
}

const char* key(CalFileKind kind) {
    static const char* const names[] = {"skeleton", "animation", "mesh", "material"};
    return names[static_cast<int>(kind)];
}

struct Outcome {
    bool loaded;
    std::string out;
    std::string err;
};

Outcome loadQuietly(Model& model, const std::string& config) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    bool loaded = model.load(config);
    std::fflush(stdout);
    std::string out = testing::internal::GetCapturedStdout();
    return {loaded, out, testing::internal::GetCapturedStderr()};
}

class DamagedCal3dFile : public testing::TestWithParam<Case> {};

TEST_P(DamagedCal3dFile, IsRefusedBeforeCal3dReadsItOrLoads) {
    const Case& c = GetParam();
    std::string dir = freshDir();
    std::string file = dir + "file" + extension(c.kind);
    writeFile(file, c.bytes);
    // Animations and meshes need a skeleton first; the character's own serves.
    std::string config =
        c.kind == CalFileKind::Skeleton
            ? std::string("skeleton = ") + file + "\n"
            : "skeleton = " + characterDir() + "skeleton.csf\n" + key(c.kind) + " = " + file + "\n";
    Model model;
    Outcome o = loadQuietly(model, writeConfig(config));

    std::string reason;
    bool passes = checkCalBytes(reinterpret_cast<const unsigned char*>(c.bytes.data()),
                                c.bytes.size(), c.kind, reason);
    if (c.reason == nullptr) {
        EXPECT_TRUE(passes) << reason;
        EXPECT_TRUE(o.loaded) << o.err;
        return;
    }
    EXPECT_FALSE(o.loaded);
    if (c.reason == kCal3dRefuses) {
        // Cal3D's own message follows the loading line.
        EXPECT_TRUE(passes) << reason;
        EXPECT_NE(o.out.find("cal3d : "), std::string::npos) << o.out;
        EXPECT_EQ(o.err.find("is not loaded"), std::string::npos) << o.err;
    } else {
        EXPECT_FALSE(passes);
        EXPECT_EQ(reason.rfind(c.reason, 0), 0u) << reason;
        EXPECT_NE(o.err.find("'" + file + "' is not loaded: " + c.reason), std::string::npos)
            << o.err;
    }
    EXPECT_FALSE(model.isLoaded());
    // Cal3D never saw the file.
    CalCoreModel* core = model.coreModel();
    switch (c.kind) {
        case CalFileKind::Skeleton:
            EXPECT_EQ(core->getCoreSkeleton(), nullptr);
            break;
        case CalFileKind::Animation:
            EXPECT_EQ(core->getCoreAnimationCount(), 0);
            break;
        case CalFileKind::Mesh:
            EXPECT_EQ(core->getCoreMeshCount(), 0);
            break;
        case CalFileKind::Material:
            EXPECT_EQ(core->getCoreMaterialCount(), 0);
            break;
    }
    // And the Model stays harmless.
    model.update(0.1f);
    model.setState(Idle, 0.3f);
    model.draw();
}

INSTANTIATE_TEST_SUITE_P(Files, DamagedCal3dFile, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

// Cal3D's XML reader dereferences missing elements and attributes, so the XML form is
// not read at all, even when the file is sound.
TEST(Cal3dXmlForm, IsRefusedByName) {
    std::string dir = freshDir();
    CalCoreSkeletonPtr sound = character_builder::buildSkeleton();
    for (const char* name : {"sound.xsf", "SOUND.XSF"}) {
        ASSERT_TRUE(CalSaver::saveCoreSkeleton(dir + name, sound.get()));
        Model model;
        Outcome o = loadQuietly(model, writeConfig("skeleton = " + dir + name + "\n"));
        EXPECT_FALSE(o.loaded);
        EXPECT_NE(o.err.find("is not loaded: the XML form of Cal3D files is not read"),
                  std::string::npos)
            << o.err;
        EXPECT_EQ(model.coreModel()->getCoreSkeleton(), nullptr);
    }
}

// Every file of the generated character passes the check unchanged.
TEST(Cal3dFileCheck, PassesTheGeneratedCharacter) {
    struct {
        const char* file;
        CalFileKind kind;
    } files[] = {{"skeleton.csf", CalFileKind::Skeleton}, {"idle.caf", CalFileKind::Animation},
                 {"wave.caf", CalFileKind::Animation},    {"walk.caf", CalFileKind::Animation},
                 {"jog.caf", CalFileKind::Animation},     {"strut.caf", CalFileKind::Animation},
                 {"body.cmf", CalFileKind::Mesh},         {"skin.cmf", CalFileKind::Mesh},
                 {"clothes.crf", CalFileKind::Material},  {"skin.crf", CalFileKind::Material},
                 {"shoes.crf", CalFileKind::Material}};
    for (const auto& f : files) {
        std::string reason;
        std::vector<unsigned char> bytes;
        EXPECT_EQ(readCheckedCalFile(characterDir() + f.file, f.kind, bytes, reason),
                  CalFileRead::Checked)
            << f.file << ": " << reason;
        EXPECT_FALSE(bytes.empty()) << f.file;
    }
}

}  // namespace
