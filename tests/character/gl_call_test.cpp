// A Model whose load failed, or that was never loaded, makes no GL call: counted by the
// shim that this program links in front of the driver.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cal3d/cal3d.h>

#include <functional>
#include <string>

#include "CharacterBuilder.h"
#include "Model.h"
#include "fixtures.h"
#include "gl_context.h"
#include "gl_counting_shim.h"

using character_test::characterDir;
using character_test::freshDir;
using character_test::writeConfig;

namespace {

class GlCalls : public testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(gl_->ok()) << gl_->error(); }

    // Runs f with standard output and error captured; returns the GL calls it made.
    long callsDuring(const std::function<void()>& f) {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        long before = glCallCount();
        f();
        long made = glCallCount() - before;
        testing::internal::GetCapturedStdout();
        testing::internal::GetCapturedStderr();
        return made;
    }

    void exercise(Model& model) {
        model.update(0.1f);
        model.setState(Motion, 0.3f);
        model.setState(Idle, 0.3f);
        const float w[3] = {1.0f, 0.0f, 0.0f};
        model.setMotionBlend(w, 0.1f);
        model.draw();
        model.increaseHeading();
        model.releaseTextures();
    }

    std::unique_ptr<arv::test::OffscreenGl> gl_ = character_test::openGl(32, 32);
};

// The control: the shim does see the library's calls.
TEST_F(GlCalls, LoadedModelIsCounted) {
    Model model;
    long loading = callsDuring([&] { EXPECT_TRUE(model.load(characterDir() + "skeleton.cfg")); });
    EXPECT_GE(loading, 2 * 9);  // two uploads of nine calls each
    model.update(0.0f);
    EXPECT_GT(callsDuring([&] { model.draw(); }), 20);
    EXPECT_EQ(callsDuring([&] { model.releaseTextures(); }), 1);
}

TEST_F(GlCalls, FailedLoadsMakeNone) {
    std::string dir = freshDir();
    {
        CalCoreAnimationPtr a = character_builder::buildAnimation(character_builder::Idle, 4);
        a->getListCoreTrack().front()->setCoreBoneId(99);
        ASSERT_TRUE(CalSaver::saveCoreAnimation(dir + "bad.caf", a.get()));
        character_builder::freeTracks(a.get());
    }
    std::string d = "path = " + characterDir() + "\n";
    const std::string materials = "material = clothes.crf\nmaterial = skin.crf\n";
    struct {
        const char* name;
        std::string config;  // a path, or the text of a file to write when it has a newline
    } cases[] = {
        {"MissingFile", dir + "missing.cfg"},
        {"SyntaxErrorAfterMaterials", d + "skeleton = skeleton.csf\n" + materials + "Mesh = x\n"},
        {"LibraryFailureAfterMaterials",
         d + "skeleton = skeleton.csf\n" + materials + "mesh = missing.cmf\n"},
        {"NoSkeleton", "# nothing\n"},
        {"BadTrackAfterMaterials", d + "skeleton = skeleton.csf\n" + materials +
                                       "mesh = body.cmf\npath = " + dir +
                                       "\nanimation = bad.caf\n"},
        {"Folder", dir},
    };
    for (auto& c : cases) {
        std::string path =
            c.config.find('\n') == std::string::npos ? c.config : writeConfig(c.config);
        Model model;
        EXPECT_EQ(callsDuring([&] {
                      EXPECT_FALSE(model.load(path));
                      exercise(model);
                  }),
                  0)
            << c.name;
        EXPECT_FALSE(model.isLoaded()) << c.name;
    }
}

TEST_F(GlCalls, UnloadedModelAndDestructionMakeNone) {
    EXPECT_EQ(callsDuring([&] {
                  Model never;
                  exercise(never);
              }),
              0);
    // A loaded Model leaves its textures to the context: the destructor calls no GL.
    auto* loaded = new Model;
    callsDuring([&] { ASSERT_TRUE(loaded->load(characterDir() + "skeleton.cfg")); });
    EXPECT_EQ(callsDuring([&] { delete loaded; }), 0);
}

TEST_F(GlCalls, TextureFilesThatAreNotReadMakeNone) {
    std::string dir = freshDir();
    character_test::writeFile(dir + "bad.tga", std::string("\x00\x00\x01", 3));
    character_test::writeFile(dir + "picture.png", std::string(64, '\x01'));
    Model model;
    for (const char* name :
         {"picture.png", "noextension", "gone.raw", "gone.tga", "bad.tga", "picture.raw.bak"}) {
        unsigned int texture = 1;
        EXPECT_EQ(callsDuring([&] { texture = model.loadTexture(dir + name); }), 0) << name;
        EXPECT_EQ(texture, 0u) << name;
    }
}

}  // namespace
