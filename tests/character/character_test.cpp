// The generated character, read back through Cal3D's loader: its size, axes, skin and
// materials, and animations that move the way their names say.
#include <gtest/gtest.h>

#include <cal3d/cal3d.h>
#include <cal3d/corekeyframe.h>
#include <cal3d/coretrack.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "CharacterBuilder.h"
#include "Model.h"
#include "fixtures.h"

namespace cb = character_builder;
using character_test::characterDir;

namespace {

// Per-vertex influence weights must add up to 1 within this absolute tolerance.
constexpr float kWeightSumTolerance = 1e-5f;

class Character : public testing::Test {
  protected:
    // Loads the character without materials, quietly; a failed ASSERT here stops the test before
    // its body, so tests only run with core_ set.
    void SetUp() override {
        testing::internal::CaptureStdout();
        bool ok =
            model_.load(character_test::writeConfig(character_test::configWithoutMaterials()));
        testing::internal::GetCapturedStdout();
        ASSERT_TRUE(ok);
        core_ = model_.coreModel();
    }

    // Every submesh of every core mesh, flattened in mesh order.
    std::vector<CalCoreSubmesh*> submeshes() const {
        std::vector<CalCoreSubmesh*> out;
        for (int m = 0; m < core_->getCoreMeshCount(); ++m) {
            for (CalCoreSubmesh* s : core_->getCoreMesh(m)->getVectorCoreSubmesh()) {
                out.push_back(s);
            }
        }
        return out;
    }

    using Joints = std::array<CalVector, cb::kBoneCount>;

    // Joint positions over one cycle of the animation in slot, at n evenly spaced times.
    std::vector<Joints> sample(int slot, int n) const {
        // A fresh CalModel on the shared core model leaves the fixture's model and its mixer
        // untouched.
        CalModel instance(core_);
        CalMixer* mixer = instance.getMixer();
        int id = model_.animationId(slot);
        float duration = core_->getCoreAnimation(id)->getDuration();
        mixer->blendCycle(id, 1.0f, 0.0f);
        instance.update(0.0f);  // the first update after the blend starts the clock
        std::vector<Joints> out;
        for (int k = 0; k < n; ++k) {
            // Each step advances duration / n, so the last of the n samples falls at the full
            // duration; with n = 1 the single sample is taken there.
            instance.update(duration / n);
            Joints j;
            for (int b = 0; b < cb::kBoneCount; ++b) {
                j[b] = instance.getSkeleton()->getBone(b)->getTranslationAbsolute();
            }
            out.push_back(j);
        }
        return out;
    }

    Model model_;
    CalCoreModel* core_ = nullptr;
};

// At least 12 bones, exactly kBoneCount, one root, and all names distinct, since the set keeps as
// many names as there are bones.
TEST_F(Character, SkeletonHasTheBones) {
    CalCoreSkeleton* skeleton = core_->getCoreSkeleton();
    ASSERT_GE(skeleton->getVectorCoreBone().size(), 12u);
    EXPECT_EQ(skeleton->getVectorCoreBone().size(), static_cast<size_t>(cb::kBoneCount));
    EXPECT_EQ(skeleton->getVectorRootCoreBoneId().size(), 1u);
    std::set<std::string> names;
    for (CalCoreBone* bone : skeleton->getVectorCoreBone()) {
        names.insert(bone->getName());
    }
    EXPECT_EQ(names.size(), skeleton->getVectorCoreBone().size());
}

TEST_F(Character, SkinWeightsSumToOne) {
    // Every vertex needs at least one influence, each to an existing bone with a positive weight,
    // the weights adding up to 1.
    int boneCount = static_cast<int>(core_->getCoreSkeleton()->getVectorCoreBone().size());
    int vertices = 0;
    for (CalCoreSubmesh* s : submeshes()) {
        for (const auto& v : s->getVectorVertex()) {
            ASSERT_FALSE(v.vectorInfluence.empty());
            float sum = 0.0f;
            for (const auto& inf : v.vectorInfluence) {
                EXPECT_GE(inf.boneId, 0);
                EXPECT_LT(inf.boneId, boneCount);
                EXPECT_GT(inf.weight, 0.0f);
                sum += inf.weight;
            }
            EXPECT_NEAR(sum, 1.0f, kWeightSumTolerance);
            ++vertices;
        }
    }
    EXPECT_GT(vertices, 1000);
    // Over 1000 vertices in all, but no more than three submeshes at the model's per-submesh
    // limit.
    EXPECT_LE(vertices, 3 * Model::kMaxVertices);
}

TEST_F(Character, StandsOnZeroAboutHundredTall) {
    // Seeds that any real vertex replaces; height runs along z.
    float lo = 1e9f, hi = -1e9f;
    for (CalCoreSubmesh* s : submeshes()) {
        for (const auto& v : s->getVectorVertex()) {
            lo = std::min(lo, v.position.z);
            hi = std::max(hi, v.position.z);
        }
        // Each submesh must also fit the model's vertex and face limits.
        EXPECT_LE(s->getVertexCount(), Model::kMaxVertices);
        EXPECT_LE(s->getFaceCount(), Model::kMaxFaces);
    }
    EXPECT_NEAR(lo, 0.0f, 0.05f);
    EXPECT_NEAR(hi, 100.0f, 1.0f);
}

TEST_F(Character, FacesPlusX) {
    // The toes point forward...
    CalCoreSubmesh* shoes = core_->getCoreMesh(0)->getCoreSubmesh(1);
    float toe = -1e9f, heel = 1e9f;
    for (const auto& v : shoes->getVectorVertex()) {
        toe = std::max(toe, v.position.x);
        heel = std::min(heel, v.position.x);
    }
    EXPECT_GT(toe, 10.0f);
    EXPECT_GT(toe, 2.0f * -heel);
    // ...and the face, the middle of the head's texture, is on the +x side of the head.
    CalCoreSubmesh* skin = core_->getCoreMesh(1)->getCoreSubmesh(0);
    const auto& uv = skin->getVectorVectorTextureCoordinate()[0];
    int face = 0;
    for (int i = 0; i < skin->getVertexCount(); ++i) {
        const CalVector& p = skin->getVectorVertex()[i].position;
        // Face vertices are picked by height above 85 and texture coordinates near the middle
        // column, u near 0.5 with v between 0.15 and 0.35; each must lie at x above 5.
        if (p.z > 85.0f && std::fabs(uv[i].u - 0.5f) < 0.03f && uv[i].v > 0.15f &&
            uv[i].v < 0.35f) {
            EXPECT_GT(p.x, 5.0f);
            ++face;
        }
    }
    EXPECT_GT(face, 0);
}

TEST_F(Character, TexturedSubmeshesWithBothFileKinds) {
    // Materials load without GL through Cal3D itself; the threads map thread m to
    // material m, as the viewer's loader sets them up.
    std::vector<CalCoreMaterialPtr> materials;
    for (const char* name : {"clothes.crf", "skin.crf", "shoes.crf"}) {
        materials.push_back(CalLoader::loadCoreMaterial(characterDir() + name));
        ASSERT_TRUE(materials.back()) << name;
    }
    std::set<std::string> textureKinds;
    int textured = 0;
    for (CalCoreSubmesh* s : submeshes()) {
        // The thread id indexes the three loaded materials, so it must be 0, 1 or 2.
        int thread = s->getCoreMaterialThreadId();
        ASSERT_GE(thread, 0);
        ASSERT_LT(thread, 3);
        CalCoreMaterial* material = materials[thread].get();
        // One set of texture coordinates per map.
        EXPECT_EQ(static_cast<int>(s->getVectorVectorTextureCoordinate().size()),
                  material->getMapCount());
        if (material->getMapCount() == 0) {
            continue;
        }
        ++textured;
        std::string file = material->getMapFilename(0);
        // Extension from the last dot, dot included.
        std::string kind = file.substr(file.rfind('.'));
        textureKinds.insert(kind);
        std::ifstream in(characterDir() + file, std::ios::binary);
        ASSERT_TRUE(in) << file;
        // The first 18 bytes of the file are read as the TGA header; byte 2 is its image type
        // field.
        char head[18] = {};
        in.read(head, sizeof head);
        if (kind == ".tga") {
            EXPECT_EQ(head[2], 10) << "the TGA is run-length encoded";
        }
    }
    // At least two textured submeshes, and between them both extensions.
    EXPECT_GE(textured, 2);
    EXPECT_EQ(textureKinds, (std::set<std::string>{".raw", ".tga"}));
    // The loader draws these pictures: both decode.
    TgaImage tga;
    EXPECT_TRUE(tga.loadFile((characterDir() + "clothes.tga").c_str()));
    // The decoded width must match what the builder drew.
    EXPECT_EQ(tga.getWidth(), cb::clothesPicture().width);
}

TEST_F(Character, CyclesCloseAndKeyframesCarryTranslations) {
    // Slot order: the file of slot i must contain the i-th name.
    const char* names[] = {"idle", "wave", "walk", "jog", "strut"};
    for (int slot = 0; slot < 5; ++slot) {
        CalCoreAnimation* a = core_->getCoreAnimation(model_.animationId(slot));
        EXPECT_NE(a->getFilename().find(std::string(names[slot]) + ".caf"), std::string::npos);
        EXPECT_EQ(a->getTrackCount(), static_cast<unsigned>(cb::kBoneCount));
        for (CalCoreTrack* track : a->getListCoreTrack()) {
            int n = track->getCoreKeyframeCount();
            // At least two keyframes; the first at 0 and the last at the duration with equal
            // rotations, so the cycle closes on itself.
            ASSERT_GE(n, 2);
            CalCoreKeyframe* first = track->getCoreKeyframe(0);
            CalCoreKeyframe* last = track->getCoreKeyframe(n - 1);
            EXPECT_FLOAT_EQ(first->getTime(), 0.0f);
            EXPECT_FLOAT_EQ(last->getTime(), a->getDuration());
            for (int k = 0; k < 4; ++k) {
                EXPECT_NEAR(first->getRotation()[k], last->getRotation()[k], 1e-5f);
            }
            // Keyframe translations stay at the bone's rest translation, except the pelvis height,
            // which may move by up to 10.
            const CalVector& rest =
                core_->getCoreSkeleton()->getCoreBone(track->getCoreBoneId())->getTranslation();
            for (int k = 0; k < n; ++k) {
                CalVector t = track->getCoreKeyframe(k)->getTranslation();
                EXPECT_NEAR(t.x, rest.x, 1e-4f);
                EXPECT_NEAR(t.y, rest.y, 1e-4f);
                if (track->getCoreBoneId() != cb::Pelvis) {
                    EXPECT_NEAR(t.z, rest.z, 1e-4f);
                } else {
                    EXPECT_NEAR(t.z, rest.z, 10.0f);  // the body bobs and dips
                }
            }
        }
    }
}

// Right-hand rotations in the builder: a hanging limb pitched by -90 degrees about +y
// points forward (+x), the way a leg swings forward.
TEST(Rotation, RightHandedAndAppliedInOrder) {
    // (0, 0, -1) pitched by -90 degrees about +y must come out as (1, 0, 0).
    CalVector down(0.0f, 0.0f, -1.0f);
    down *= cb::rotationDegrees(0.0f, 1.0f, 0.0f, -90.0f);
    EXPECT_NEAR(down.x, 1.0f, 1e-5f);
    EXPECT_NEAR(down.z, 0.0f, 1e-5f);
    // First 90 about z (x -> y), then 90 about x (y -> z).
    CalQuaternion q = cb::rotationDegrees(0.0f, 0.0f, 1.0f, 90.0f);
    q *= cb::rotationDegrees(1.0f, 0.0f, 0.0f, 90.0f);
    CalVector x(1.0f, 0.0f, 0.0f);
    x *= q;
    EXPECT_NEAR(x.z, 1.0f, 1e-5f);
}

float range(const std::vector<float>& v) {
    // Max minus min of the samples.
    auto [lo, hi] = std::minmax_element(v.begin(), v.end());
    return *hi - *lo;
}

TEST_F(Character, IdleBreathesInPlace) {
    // The single sample falls at the end of the cycle, which the closing keyframes make equal to
    // its start.
    auto rest = sample(0, 1)[0];
    float most = 0.0f;
    for (const Joints& j : sample(0, 30)) {
        for (int b = 0; b < cb::kBoneCount; ++b) {
            // Largest displacement of any joint from that pose, over 30 samples.
            most = std::max(most, (j[b] - rest[b]).length());
        }
        EXPECT_LT(j[cb::HandL].z, 60.0f);
        EXPECT_LT(j[cb::HandR].z, 60.0f);
        EXPECT_NEAR(j[cb::FootL].z, 5.0f, 1.0f);
        EXPECT_NEAR(j[cb::FootR].z, 5.0f, 1.0f);
    }
    EXPECT_GT(most, 0.5f);  // it is alive
    EXPECT_LT(most, 5.0f);  // but stays put
}

TEST_F(Character, WaveRaisesTheRightHandAndWavesIt) {
    std::vector<float> sideways;
    for (const Joints& j : sample(1, 30)) {
        EXPECT_GT(j[cb::HandR].z, 100.0f);  // above the head
        EXPECT_LT(j[cb::HandL].z, 60.0f);
        sideways.push_back(j[cb::HandR].y);
    }
    // The raised hand must also move sideways, along y, by more than 5 over the cycle.
    EXPECT_GT(range(sideways), 5.0f);
}

struct Gait {
    float stride;   // largest distance between the feet along x
    float kneeTop;  // highest knee
    float duration;
};

TEST_F(Character, WalkJogAndStrutReadAsSuch) {
    auto gait = [this](int slot) {
        Gait g{0.0f, 0.0f, core_->getCoreAnimation(model_.animationId(slot))->getDuration()};
        std::vector<float> feet, handL;
        for (const Joints& j : sample(slot, 40)) {
            // Positive when the left foot is ahead along x.
            feet.push_back(j[cb::FootL].x - j[cb::FootR].x);
            handL.push_back(j[cb::HandL].x);
            g.kneeTop = std::max({g.kneeTop, j[cb::ShinL].z, j[cb::ShinR].z});
            // Feet stay near the floor and never go through it.
            EXPECT_GT(std::min(j[cb::FootL].z, j[cb::FootR].z), 4.0f) << slot;
            EXPECT_LT(std::min(j[cb::FootL].z, j[cb::FootR].z), 7.0f) << slot;
        }
        // The feet take turns in front.
        EXPECT_GT(*std::max_element(feet.begin(), feet.end()), 8.0f) << slot;
        EXPECT_LT(*std::min_element(feet.begin(), feet.end()), -8.0f) << slot;
        g.stride = range(feet);
        // The left arm swings against the left leg.
        float together = 0.0f;
        for (size_t k = 0; k < feet.size(); ++k) {
            // Left-foot lead times the left hand's offset from its first sample: negative when the
            // hand goes back while the left foot goes forward. The strut in slot 4 is exempt.
            together += feet[k] * (handL[k] - handL[0]);
        }
        if (slot != 4) {
            EXPECT_LT(together, 0.0f) << slot;
        }
        return g;
    };
    Gait walk = gait(2), jog = gait(3), strut = gait(4);
    // The jog has a stride at least 5 longer and a shorter cycle than the walk; the strut lifts
    // the knees at least 5 higher.
    EXPECT_GT(jog.stride, walk.stride + 5.0f);
    EXPECT_LT(jog.duration, walk.duration);
    EXPECT_GT(strut.kneeTop, walk.kneeTop + 5.0f);
    // Jogging arms are bent: the hands stay well in front of the elbows.
    for (const Joints& j : sample(3, 20)) {
        EXPECT_GT(j[cb::HandL].x - j[cb::ForeArmL].x, 8.0f);
        EXPECT_GT(j[cb::HandR].x - j[cb::ForeArmR].x, 8.0f);
    }
}

}  // namespace
