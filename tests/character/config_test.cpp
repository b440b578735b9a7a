// The configuration file: line ends, blanks, comments, keys and values, line numbers,
// the loading lines on standard output and the failure texts on standard error.
//
// None of these configurations names a material, so no texture is uploaded and no GL
// context is needed.
#include <gtest/gtest.h>

#include <cal3d/cal3d.h>
#include <cal3d/corekeyframe.h>
#include <cal3d/coretrack.h>

#include <string>
#include <vector>

#include "CharacterBuilder.h"
#include "Model.h"
#include "fixtures.h"

using character_test::characterDir;
using character_test::configWithoutMaterials;
using character_test::writeConfig;

namespace {

struct Outcome {
    bool loaded;
    std::string out;
    std::string err;
};

// Starts capturing both streams before Model::load and reads them back afterwards. The flush
// pushes any output still buffered in C stdio into the capture before it is read.
Outcome loadCapturing(Model& model, const std::string& path) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    bool loaded = model.load(path);
    std::fflush(stdout);
    Outcome o{loaded, testing::internal::GetCapturedStdout(),
              testing::internal::GetCapturedStderr()};
    return o;
}

// Builds the expected progress line for one key. For example, loading("mesh", "body.cmf") gives
// "Loading mesh 'body.cmf'...\n".
std::string loading(const std::string& what, const std::string& value) {
    return "Loading " + what + " '" + value + "'...\n";
}

// Placeholders in a case's text: {D} is the character's folder.
std::string expand(std::string text) {
    const std::string key = "{D}";
    // Searches from the start again after each replacement, so every {D} is replaced. Text without
    // {D} comes back unchanged.
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key)) {
        text.replace(at, key.size(), characterDir());
    }
    return text;
}

// One table row: the file's exact bytes and everything a load of it must produce.
struct ConfigCase {
    const char* name;
    const char* text;       // the file, byte for byte ({D}: the character folder)
    bool loaded;            // what load returns
    const char* out;        // the whole standard output ({D} expanded)
    const char* errorLine;  // 0 for an empty standard error, else the syntax error's line
    int animations;         // animations loaded
    int meshes;             // core meshes loaded
};

const ConfigCase kConfigCases[] = {
    {"LineFeeds", "path = {D}\nskeleton = skeleton.csf\nanimation = idle.caf\nmesh = body.cmf\n",
     true,
     "Loading skeleton 'skeleton.csf'...\nLoading animation 'idle.caf'...\nLoading mesh "
     "'body.cmf'...\n",
     nullptr, 1, 1},
    {"CarriageReturnLineFeeds",
     "path = {D}\r\nskeleton = skeleton.csf\r\nanimation = idle.caf\r\nmesh = body.cmf\r\n", true,
     "Loading skeleton 'skeleton.csf'...\nLoading animation 'idle.caf'...\nLoading mesh "
     "'body.cmf'...\n",
     nullptr, 1, 1},
    {"EqualsWithoutBlanks", "path={D}\nskeleton=skeleton.csf\nmesh=body.cmf\n", true,
     "Loading skeleton 'skeleton.csf'...\nLoading mesh 'body.cmf'...\n", nullptr, 0, 1},
    {"EqualsWithSpaces", "path   =   {D}\nskeleton  =  skeleton.csf\nmesh  =  body.cmf\n", true,
     "Loading skeleton 'skeleton.csf'...\nLoading mesh 'body.cmf'...\n", nullptr, 0, 1},
    {"EqualsWithTabs", "\tpath\t=\t{D}\n\tskeleton\t=\tskeleton.csf\n mesh\t= \tbody.cmf\n", true,
     "Loading skeleton 'skeleton.csf'...\nLoading mesh 'body.cmf'...\n", nullptr, 0, 1},
    {"BlanksAndCommentsAreSkippedButCounted",
     "\n   \n\t \n# mesh = nothing.cmf\n  # indented comment\r\n\r\npath = {D}\nskeleton = "
     "skeleton.csf\nMesh = body.cmf\n",
     false, "Loading skeleton 'skeleton.csf'...\n", "9", 0, 0},
    {"CapitalKey", "Mesh = body.cmf\n", false, "", "1", 0, 0},
    {"NoEqualsBetweenKeyAndValue", "path = {D}\nmesh body.cmf\n", false, "", "2", 0, 0},
    {"KeyAlone", "path = {D}\nskeleton = skeleton.csf\n\nmesh\n", false,
     "Loading skeleton 'skeleton.csf'...\n", "4", 0, 0},
    {"KeyAloneWithCarriageReturn", "mesh\r\n", false, "", "1", 0, 0},
    {"UnknownKey", "path = {D}\ntexture = clothes.tga\n", false, "", "2", 0, 0},
    {"EmptyValue", "path = {D}\nskeleton =   \t \n", false, "", "2", 0, 0},
    {"EmptyValueBeforeCarriageReturn", "path =\r\n", false, "", "1", 0, 0},
    {"LastLineWithoutLineFeedIsIgnored",
     "path = {D}\nskeleton = skeleton.csf\nmesh = body.cmf\nmesh = missing.cmf", true,
     "Loading skeleton 'skeleton.csf'...\nLoading mesh 'body.cmf'...\n", nullptr, 0, 1},
    {"LastLineWithoutLineFeedIsNotEvenChecked",
     "path = {D}\nskeleton = skeleton.csf\nthis is no valid line", true,
     "Loading skeleton 'skeleton.csf'...\n", nullptr, 0, 0},
    {"ScaleIsNoLoadingLine", "scale = 2.5\npath = {D}\nskeleton = skeleton.csf\n", true,
     "Loading skeleton 'skeleton.csf'...\n", nullptr, 0, 0},
};

// Empty fixture; it exists only so TEST_P can take ConfigCase rows.
class ConfigTable : public testing::TestWithParam<ConfigCase> {};

// Writes the expanded file, loads it with both streams captured, then checks the return value, the
// output, the error text and the model's counts against the row.
TEST_P(ConfigTable, ReadsLikeTheRulesSay) {
    const ConfigCase& c = GetParam();
    std::string path = writeConfig(expand(c.text));
    Model model;
    Outcome o = loadCapturing(model, path);
    EXPECT_EQ(o.loaded, c.loaded);
    EXPECT_EQ(o.out, expand(c.out));
    // A null errorLine means the row expects nothing at all on standard error.
    if (c.errorLine == nullptr) {
        EXPECT_EQ(o.err, "");
    } else {
        // For CapitalKey the expected text is the written path followed by "(1): Invalid
        // syntax.\n".
        EXPECT_EQ(o.err, path + "(" + c.errorLine + "): Invalid syntax.\n");
    }
    // isLoaded must agree with load's return value.
    EXPECT_EQ(model.isLoaded(), c.loaded);
    // The counts hold even on failure: a row that stops at a syntax error expects no animations
    // and no core meshes, even after earlier good lines.
    EXPECT_EQ(model.animationCount(), c.animations);
    EXPECT_EQ(model.coreModel()->getCoreMeshCount(), c.meshes);
}

// Each instance is named after its row's name field, so a failing case shows as, for example,
// Lines/ConfigTable.ReadsLikeTheRulesSay/CapitalKey.
INSTANTIATE_TEST_SUITE_P(Lines, ConfigTable, testing::ValuesIn(kConfigCases),
                         [](const testing::TestParamInfo<ConfigCase>& info) {
                             return std::string(info.param.name);
                         });

// The C string above stops at the NUL; this case keeps it in the file.
TEST(Config, NulByteStartsABlankLine) {
    std::string text = "path = " + characterDir() + "\nskeleton = skeleton.csf\n";
    // The explicit length 20 covers the leading NUL plus the 19 characters of "mesh =
    // nothing.cmf\n", so the NUL reaches the file. The test expects that whole line to count as
    // blank, so no mesh is loaded.
    text += std::string("\0mesh = nothing.cmf\n", 20);
    text += "  \0# still blank\n";
    Model model;
    Outcome o = loadCapturing(model, writeConfig(text));
    EXPECT_TRUE(o.loaded);
    EXPECT_EQ(o.out, loading("skeleton", "skeleton.csf"));
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(model.coreModel()->getCoreMeshCount(), 0);
}

TEST(Config, HashInsideAValueIsPartOfTheFileName) {
    std::string dir = character_test::freshDir();
    character_test::copyFile(characterDir() + "body.cmf", dir + "body.cmf  # remark");
    std::string text = "path = " + characterDir() + "\nskeleton = skeleton.csf\npath = " + dir +
                       "\nmesh =   body.cmf  # remark\n";
    Model model;
    Outcome o = loadCapturing(model, writeConfig(text));
    EXPECT_TRUE(o.loaded) << o.err;
    EXPECT_EQ(o.out, loading("skeleton", "skeleton.csf") + loading("mesh", "body.cmf  # remark"));
    EXPECT_EQ(model.coreModel()->getCoreMeshCount(), 1);
}

// The value keeps " \t", the load fails on the missing file, and the loading line shows the
// untrimmed name.
TEST(Config, TrailingBlanksStayInTheValue) {
    // "body.cmf  " names no file: the loader must not trim it to body.cmf.
    std::string text =
        "path = " + characterDir() + "\nskeleton = skeleton.csf\nmesh = body.cmf \t\n";
    Model model;
    Outcome o = loadCapturing(model, writeConfig(text));
    EXPECT_FALSE(o.loaded);
    EXPECT_NE(o.out.find(loading("mesh", "body.cmf \t")), std::string::npos);
}

// Each path line replaces the prefix for the lines after it. The skeleton is found only through a,
// and the mesh only through b.
TEST(Config, EachLineUsesThePrefixInForceThen) {
    // The skeleton lives only in one folder, the mesh only in another.
    std::string a = character_test::freshDir();
    std::string b = character_test::freshDir();
    character_test::copyFile(characterDir() + "skeleton.csf", a + "skeleton.csf");
    character_test::copyFile(characterDir() + "body.cmf", b + "body.cmf");
    std::string text =
        "path = " + a + "\nskeleton = skeleton.csf\npath = " + b + "\nmesh = body.cmf\n";
    Model model;
    Outcome o = loadCapturing(model, writeConfig(text));
    EXPECT_TRUE(o.loaded) << o.out << o.err;
}

// Prefix and value are joined as plain strings: dir + "my-" + "skeleton.csf" names the copied
// file.
TEST(Config, PrefixIsPutInFrontWithoutSeparator) {
    std::string dir = character_test::freshDir();
    character_test::copyFile(characterDir() + "skeleton.csf", dir + "my-skeleton.csf");
    std::string text = "path = " + dir + "my-\nskeleton = skeleton.csf\n";
    Model model;
    Outcome o = loadCapturing(model, writeConfig(text));
    EXPECT_TRUE(o.loaded) << o.out << o.err;
}

// The scale parses a leading number and ignores the rest. "0.1cm" gives 0.1, "-3e1" gives -30,
// "abc" gives 0, and trailing blanks are ignored. A model that never loaded reports 1.0.
TEST(Config, ScaleReadsLikeAtof) {
    struct {
        const char* value;
        float scale;
    } cases[] = {{"2.5", 2.5f}, {"0.1cm", 0.1f}, {"-3e1", -30.0f}, {"abc", 0.0f}, {"1.0  ", 1.0f}};
    for (auto& c : cases) {
        std::string text = std::string("scale = ") + c.value + "\npath = " + characterDir() +
                           "\nskeleton = skeleton.csf\n";
        Model model;
        Outcome o = loadCapturing(model, writeConfig(text));
        EXPECT_TRUE(o.loaded);
        EXPECT_FLOAT_EQ(model.renderScale(), c.scale) << c.value;
    }
    Model fresh;
    EXPECT_FLOAT_EQ(fresh.renderScale(), 1.0f);
}

// An open failure prints only this message on standard error and nothing on standard output.
TEST(Config, MissingFileIsReportedWithItsName) {
    std::string path = character_test::freshDir() + "no such.cfg";
    Model model;
    Outcome o = loadCapturing(model, path);
    EXPECT_FALSE(o.loaded);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, "Failed to open model configuration file '" + path + "'.\n");
    EXPECT_FALSE(model.isLoaded());
}

// A failed first read must give its own message rather than be treated as an empty file. An empty
// file would instead produce the "names no skeleton" message.
TEST(Config, ReadFailureIsNotTakenForTheEnd) {
    // A regular file that opens for reading but whose first read fails: the process's own
    // memory, read at address 0.
    std::string path = "/proc/self/mem";
    Model model;
    Outcome o = loadCapturing(model, path);
    EXPECT_FALSE(o.loaded);
    EXPECT_EQ(o.err, "Error while reading from the model configuration file '" + path + "'.\n");
}

// Each file holds a path line, the failing line, then a body mesh line that must never be reached.
TEST(Config, LibraryFailureComesAfterItsLoadingLine) {
    struct {
        const char* key;
        const char* line;
    } cases[] = {{"skeleton", "skeleton = missing.csf\n"},
                 {"animation", "skeleton = skeleton.csf\nanimation = missing.caf\n"},
                 {"mesh", "skeleton = skeleton.csf\nmesh = missing.cmf\n"},
                 {"material", "skeleton = skeleton.csf\nmaterial = missing.crf\n"},
                 // A file of another kind fails in the library's reader.
                 {"mesh", "skeleton = skeleton.csf\nmesh = idle.caf\n"}};
    for (auto& c : cases) {
        std::string text = "path = " + characterDir() + "\n" + c.line + "mesh = body.cmf\n";
        Model model;
        Outcome o = loadCapturing(model, writeConfig(text));
        EXPECT_FALSE(o.loaded) << c.line;
        std::string lastValue = std::string(c.line);
        // Takes the text after the last '=' and its following blank, then drops the line feed.
        // "skeleton = skeleton.csf\nmesh = idle.caf\n" becomes "idle.caf".
        lastValue = lastValue.substr(lastValue.rfind('=') + 2);
        lastValue.pop_back();
        std::string line = loading(c.key, lastValue);
        size_t at = o.out.find(line);
        ASSERT_NE(at, std::string::npos) << o.out;
        // The library's own text follows the loading line; the body mesh line is never
        // reached.
        EXPECT_GT(o.out.size(), at + line.size()) << c.line;
        // No "body.cmf" anywhere shows that loading stopped at the first failure.
        EXPECT_EQ(o.out.find("body.cmf"), std::string::npos);
        EXPECT_FALSE(model.isLoaded());
    }
}

// Cal3D itself refuses meshes, animations and materials before a skeleton; a file with no
// loading line at all reaches the end without one.
TEST(Config, NoSkeletonLineFailsWithAMessage) {
    // Both an empty file and one with only a comment and a scale produce no loading line and the
    // same missing-skeleton message.
    struct {
        std::string text;
        std::string out;
    } cases[] = {
        {"", ""},
        {"# nothing but a comment\nscale = 1\n", ""},
    };
    for (auto& c : cases) {
        std::string path = writeConfig(c.text);
        Model model;
        Outcome o = loadCapturing(model, path);
        EXPECT_FALSE(o.loaded);
        EXPECT_EQ(o.out, c.out);
        EXPECT_EQ(o.err, "The model configuration file '" + path +
                             "' names no skeleton; a character needs one.\n");
        EXPECT_FALSE(model.isLoaded());
    }
}

TEST(Config, SeventeenthAnimationIsReportedAndSkipped) {
    std::string text = "path = " + characterDir() + "\nskeleton = skeleton.csf\n";
    for (int i = 0; i < 17; ++i) {
        text += "animation = walk.caf\n";
    }
    text += "animation = jog.caf\nmesh = body.cmf\n";
    std::string path = writeConfig(text);
    Model model;
    Outcome o = loadCapturing(model, path);
    EXPECT_TRUE(o.loaded);
    EXPECT_EQ(model.animationCount(), Model::kAnimationSlots);
    EXPECT_EQ(model.coreModel()->getCoreAnimationCount(), Model::kAnimationSlots);
    EXPECT_EQ(o.err, path + "(19): More than 16 animations; 'walk.caf' is not loaded.\n" + path +
                         "(20): More than 16 animations; 'jog.caf' is not loaded.\n");
    // The loading lines name the sixteen that were loaded, and the mesh after them.
    std::string expected = loading("skeleton", "skeleton.csf");
    for (int i = 0; i < 16; ++i) {
        expected += loading("animation", "walk.caf");
    }
    expected += loading("mesh", "body.cmf");
    EXPECT_EQ(o.out, expected);
    // The sixteen loaded animations take slots 0 to 15, each holding the id equal to its slot.
    for (int slot = 0; slot < 16; ++slot) {
        EXPECT_EQ(model.animationId(slot), slot);
    }
}

// The five animations of configWithoutMaterials fill the slots in line order. Slot 5 is empty and
// reports -1.
TEST(Config, AnimationSlotsFollowTheLineOrder) {
    Model model;
    Outcome o = loadCapturing(model, writeConfig(configWithoutMaterials()));
    ASSERT_TRUE(o.loaded) << o.err;
    const char* names[] = {"idle", "wave", "walk", "jog", "strut"};
    for (int slot = 0; slot < 5; ++slot) {
        CalCoreAnimation* a = model.coreModel()->getCoreAnimation(model.animationId(slot));
        ASSERT_NE(a, nullptr);
        EXPECT_NE(a->getFilename().find(std::string(names[slot]) + ".caf"), std::string::npos);
    }
    EXPECT_EQ(model.animationId(5), -1);
}

// A second load on a loaded model prints nothing, keeps the same CalModel, and leaves the two
// meshes of the first load in place.
TEST(Config, SecondLoadIsRefused) {
    Model model;
    ASSERT_TRUE(loadCapturing(model, writeConfig(configWithoutMaterials())).loaded);
    CalModel* instance = model.calModel();
    Outcome o = loadCapturing(model, writeConfig(configWithoutMaterials()));
    EXPECT_FALSE(o.loaded);
    EXPECT_EQ(o.out, "");
    EXPECT_NE(o.err.find("already loaded"), std::string::npos);
    EXPECT_EQ(model.calModel(), instance);
    EXPECT_EQ(model.coreModel()->getCoreMeshCount(), 2);
}

// ---------------------------------------------------------------------------------------
// Files that Cal3D loads without complaint but that would crash it later.

namespace cb = character_builder;

// idle.caf loads from the character folder as animation 1, so the one under test is animation 2.
// The only mesh is mesh 1. The complaints number from 1, which is why an edit to getCoreSubmesh(1)
// is reported as submesh 2.
std::string brokenConfig(const std::string& dir, const std::string& animation,
                         const std::string& mesh) {
    return "path = " + characterDir() +
           "\nskeleton = skeleton.csf\nanimation = idle.caf\npath = " + dir +
           "\nanimation = " + animation + "\nmesh = " + mesh + "\n";
}

TEST(Config, BadIdsInLoadedFilesFailTheLoad) {
    std::string dir = character_test::freshDir();
    character_test::copyFile(characterDir() + "walk.caf", dir + "good.caf");
    character_test::copyFile(characterDir() + "body.cmf", dir + "good.cmf");

    {  // An animation with a track for bone 40 of 17.
        CalCoreAnimationPtr a = cb::buildAnimation(cb::Walk, 4);
        // Points the last track at bone 40; the complaint below gives the skeleton 17 bones.
        a->getListCoreTrack().back()->setCoreBoneId(40);
        ASSERT_TRUE(CalSaver::saveCoreAnimation(dir + "bad-track.caf", a.get()));
        cb::freeTracks(a.get());
    }
    auto editMesh = [&dir](const char* name, auto edit) {
        CalCoreMeshPtr m = cb::buildBodyMesh();
        edit(m->getCoreSubmesh(1));
        ASSERT_TRUE(CalSaver::saveCoreMesh(dir + name, m.get()));
    };
    editMesh("bad-influence.cmf",
             [](CalCoreSubmesh* s) { s->getVectorVertex()[3].vectorInfluence[0].boneId = 17; });
    editMesh("negative-influence.cmf",
             [](CalCoreSubmesh* s) { s->getVectorVertex()[0].vectorInfluence[0].boneId = -2; });
    editMesh("bad-face.cmf",
             [](CalCoreSubmesh* s) { s->getVectorFace()[5].vertexId[2] = s->getVertexCount(); });

    struct {
        const char* animation;
        const char* mesh;
        const char* complaint;
    } cases[] = {
        {"bad-track.caf", "good.cmf",
         "animation 2 has a track for bone 40, but the skeleton has 17 bones"},
        {"good.caf", "bad-influence.cmf",
         "mesh 1, submesh 2 has a vertex influenced by bone 17, but the skeleton has 17 bones"},
        {"good.caf", "negative-influence.cmf",
         "mesh 1, submesh 2 has a vertex influenced by bone -2"},
    };
    for (auto& c : cases) {
        std::string path = writeConfig(brokenConfig(dir, c.animation, c.mesh));
        Model model;
        Outcome o = loadCapturing(model, path);
        EXPECT_FALSE(o.loaded) << c.mesh;
        EXPECT_NE(o.err.find("The character of '" + path + "' is inconsistent: " + c.complaint),
                  std::string::npos)
            << o.err;
        EXPECT_FALSE(model.isLoaded());
        // Harmless afterwards.
        model.update(0.1f);
        model.setState(Idle, 0.3f);
        EXPECT_EQ(model.state(), Idle);
    }
    {  // Cal3D reads the vertices a face names while loading: that file never reaches it.
        // This file is refused before it reaches Cal3D, so the model ends with no core mesh at
        // all.
        std::string path = writeConfig(brokenConfig(dir, "good.caf", "bad-face.cmf"));
        Model model;
        Outcome o = loadCapturing(model, path);
        EXPECT_FALSE(o.loaded);
        EXPECT_NE(o.err.find("'" + dir + "bad-face.cmf' is not loaded: a face of submesh 2 "
                             "names vertex 310 of 310."),
                  std::string::npos)
            << o.err;
        EXPECT_FALSE(model.isLoaded());
        EXPECT_EQ(model.coreModel()->getCoreMeshCount(), 0);
    }
    // The same folder with the good files loads: the check refuses only what is wrong.
    Model model;
    // Same folder with both good files: the load succeeds, so the failures above come from the
    // edits alone.
    Outcome o = loadCapturing(model, writeConfig(brokenConfig(dir, "good.caf", "good.cmf")));
    EXPECT_TRUE(o.loaded) << o.err;
}

}  // namespace
