// The two animation states, observed through Cal3D's mixer: which cycles are blended in,
// which fade out, and the weights they settle at. No GL is needed: these characters have
// no materials.
#include <gtest/gtest.h>

#include <cal3d/cal3d.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Model.h"
#include "fixtures.h"

using character_test::characterDir;
using character_test::configWithoutMaterials;
using character_test::writeConfig;

namespace {

// Absolute tolerance on mixer weights once their fades are over; the halfway check further down
// uses explicit bounds instead.
constexpr float kWeightTolerance = 1e-4f;

// The mixer's view, by animation slot.
struct Cycles {
    std::set<int> active;          // blended and not being cleared
    std::set<int> fading;          // being cleared
    std::map<int, float> weights;  // every cycle the mixer still runs
};

// Maps a core animation back to the model's slot by comparing pointers over every slot; an
// animation that no slot holds comes back as -1, so it still shows up in the sets instead of being
// dropped.
int slotOf(const Model& model, CalCoreAnimation* animation) {
    for (int slot = 0; slot < model.animationCount(); ++slot) {
        if (model.coreModel()->getCoreAnimation(model.animationId(slot)) == animation) {
            return slot;
        }
    }
    return -1;
}

// Two passes over the mixer: entries of the animation vector that are not null give the active
// slots, then each listed cycle records its weight, and a cycle whose slot was not found active
// counts as fading.
Cycles observe(const Model& model) {
    Cycles c;
    CalMixer* mixer = model.calModel()->getMixer();
    for (CalAnimation* a : mixer->getAnimationVector()) {
        if (a != nullptr) {
            c.active.insert(slotOf(model, a->getCoreAnimation()));
        }
    }
    for (CalAnimationCycle* cycle : mixer->getAnimationCycle()) {
        int slot = slotOf(model, cycle->getCoreAnimation());
        c.weights[slot] = cycle->getWeight();
        // A cleared cycle leaves the mixer's table of active animations at once and
        // stays in its list of cycles until it has faded out.
        if (c.active.count(slot) == 0) {
            c.fading.insert(slot);
        }
    }
    return c;
}

// Long enough for every fade of these tests to finish.
void settle(Model& model) {
    // Three updates of 0.2 s give 0.6 s of mixer time, twice the longest fade (0.3 s) the rows
    // request.
    model.update(0.2f);
    model.update(0.2f);
    model.update(0.2f);
}

// Stdout is captured only for the load, and the capture is ended before returning whatever load
// reported.
bool loadQuietly(Model& model, const std::string& text) {
    testing::internal::CaptureStdout();
    bool ok = model.load(writeConfig(text));
    testing::internal::GetCapturedStdout();
    return ok;
}

void blendWave(Model& model) {
    // Slot 1 goes to full weight with no delay, straight through the mixer and so around Model's
    // state; rows use it to run a second animation next to the current state.
    model.calModel()->getMixer()->blendCycle(model.animationId(1), 1.0f, 0.0f);
}

// One row: the setup, which is then settled, the event under test, the state and active and fading
// sets expected right after the event, and the weights expected once everything has settled.
struct StateRow {
    const char* name;
    std::function<void(Model&)> before;  // after load, then settled
    std::function<void(Model&)> event;
    int state;
    std::set<int> active;
    std::set<int> fading;
    std::map<int, float> settled;  // weights once the fades are over; others must be gone or 0
};

// Weights for motion slots 2, 3 and 4; the zeros make Cal3D clear slots 3 and 4.
const float kKeyWeights[3] = {1.0f, 0.0f, 0.0f};
// Differs from the load blend of 0.6, 0.1, 0.3 in slots 2 and 3, so a reblend shows in the settled
// weights.
const float kOtherWeights[3] = {0.2f, 0.5f, 0.3f};

std::vector<StateRow> stateRows() {
    // After load the model is in Motion with slots 2, 3 and 4 settling at 0.6, 0.1 and 0.3; every
    // row starts from there.
    auto nothing = [](Model&) {};
    auto idle = [](Model& m) { m.setState(Idle, 0.3f); };
    return {
        {"LoadStartsTheMotionBlend",
         nothing,
         nothing,
         Motion,
         {2, 3, 4},
         {},
         {{2, 0.6f}, {3, 0.1f}, {4, 0.3f}}},
        {"MotionToIdle", nothing, idle, Idle, {0}, {2, 3, 4}, {{0, 1.0f}}},
        {"IdleToMotion",
         idle,
         [](Model& m) { m.setState(Motion, 0.3f); },
         Motion,
         {2, 3, 4},
         {0},
         {{2, 0.6f}, {3, 0.1f}, {4, 0.3f}}},
        {"MotionBlendFromIdle",
         idle,
         [](Model& m) { m.setMotionBlend(kOtherWeights, 0.1f); },
         Motion,
         {2, 3, 4},
         {0},
         {{2, 0.2f}, {3, 0.5f}, {4, 0.3f}}},
        {"MotionBlendWhileInMotion",
         nothing,
         // Cal3D clears a cycle that is blended to weight 0.
         [](Model& m) { m.setMotionBlend(kKeyWeights, 0.1f); },
         Motion,
         {2},
         {3, 4},
         {{2, 1.0f}}},
        {"IdleClearsTheSecondAnimation", blendWave, idle, Idle, {0}, {1, 2, 3, 4}, {{0, 1.0f}}},
        {"MotionClearsTheSecondAnimation",
         [](Model& m) {
             // Idle with no fade and one update, so the idle cycle is running before the wave is
             // blended beside it; Motion then has to clear both 0 and 1.
             m.setState(Idle, 0.0f);
             m.update(0.1f);
             blendWave(m);
         },
         [](Model& m) { m.setState(Motion, 0.3f); },
         Motion,
         {2, 3, 4},
         {0, 1},
         {{2, 0.6f}, {3, 0.1f}, {4, 0.3f}}},
        {"MotionBlendClearsTheSecondAnimation",
         blendWave,
         [](Model& m) { m.setMotionBlend(kOtherWeights, 0.3f); },
         Motion,
         {2, 3, 4},
         {1},
         {{2, 0.2f}, {3, 0.5f}, {4, 0.3f}}},
        {"KeyWeightsStayForLaterMotion",
         [](Model& m) {
             // The 1, 0, 0 blend clears slots 3 and 4; the later Motion request brings back only
             // slot 2, so the stored weights are the ones reused.
             m.setMotionBlend(kKeyWeights, 0.1f);
             m.update(0.2f);
             m.setState(Idle, 0.3f);
         },
         [](Model& m) { m.setState(Motion, 0.3f); },
         Motion,
         {2},
         {0},
         {{2, 1.0f}}},
        {"SameStateChangesNothing",
         nothing,
         [](Model& m) { m.setState(Motion, 0.3f); },
         Motion,
         {2, 3, 4},
         {},
         {{2, 0.6f}, {3, 0.1f}, {4, 0.3f}}},
        {"UnknownStateChangesNothing",
         nothing,
         [](Model& m) { m.setState(1, 0.3f); },
         Motion,
         {2, 3, 4},
         {},
         {{2, 0.6f}, {3, 0.1f}, {4, 0.3f}}},
    };
}

// gtest finds this by argument lookup and prints the row's name in failure messages.
void PrintTo(const StateRow& row, std::ostream* os) {
    *os << row.name;
}

class StateTable : public testing::TestWithParam<StateRow> {};

TEST_P(StateTable, MixerFollows) {
    const StateRow& row = GetParam();
    Model model;
    ASSERT_TRUE(loadQuietly(model, configWithoutMaterials()));
    ASSERT_EQ(model.animationCount(), 5);
    EXPECT_EQ(model.state(), Motion);
    // The setup's fades are settled first, so only the event's own changes are in flight when the
    // sets are read.
    row.before(model);
    settle(model);
    row.event(model);
    EXPECT_EQ(model.state(), row.state);
    // Read before any update, while cleared cycles are still listed and count as fading.
    Cycles now = observe(model);
    EXPECT_EQ(now.active, row.active);
    EXPECT_EQ(now.fading, row.fading);
    settle(model);
    Cycles later = observe(model);
    // Every cycle still listed must sit at its settled weight, or at 0 when the row names no
    // weight for it.
    for (const auto& [slot, weight] : later.weights) {
        auto want = row.settled.find(slot);
        float expect = want == row.settled.end() ? 0.0f : want->second;
        EXPECT_NEAR(weight, expect, kWeightTolerance) << "slot " << slot;
    }
    // Every named slot must still be listed; the loop above alone would pass if a cycle had
    // vanished.
    for (const auto& [slot, weight] : row.settled) {
        EXPECT_EQ(later.weights.count(slot), 1u) << "slot " << slot;
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, StateTable, testing::ValuesIn(stateRows()),
                         [](const testing::TestParamInfo<StateRow>& info) {
                             // Each instance is named after its row, so row names must stay valid
                             // gtest names.
                             return std::string(info.param.name);
                         });

// A repeated request must not restart the fade it already started: the idle cycle reaches
// full weight 0.3 s after the first request, not after the second.
TEST(States, RepeatedIdleMakesNoMixerCall) {
    Model model;
    ASSERT_TRUE(loadQuietly(model, configWithoutMaterials()));
    settle(model);
    model.setState(Idle, 0.3f);
    // 0.15 s into a 0.3 s fade the weight should be near half; the bounds leave room for the
    // fade's curve.
    model.update(0.15f);
    float halfway = observe(model).weights[0];
    EXPECT_GT(halfway, 0.3f);
    EXPECT_LT(halfway, 0.7f);
    model.setState(Idle, 0.3f);
    // 0.15 + 0.16 s passes the end of the first fade; had the second request restarted it, the
    // weight would still be well short of 1.
    model.update(0.16f);
    EXPECT_NEAR(observe(model).weights[0], 1.0f, kWeightTolerance);
}

TEST(States, MotionBlendReblendsEvenInMotion) {
    // Unlike setState, setMotionBlend always calls the mixer: the re-weighting shows even
    // though the state was Motion already.
    Model model;
    ASSERT_TRUE(loadQuietly(model, configWithoutMaterials()));
    settle(model);
    const float w[3] = {0.5f, 0.25f, 0.25f};
    model.setMotionBlend(w, 0.2f);
    // Halfway through the 0.2 s reblend: slot 2 goes from 0.6 to 0.5, giving 0.55, and slot 3 from
    // 0.1 to 0.25, giving 0.175.
    model.update(0.1f);
    Cycles c = observe(model);
    EXPECT_NEAR(c.weights[2], 0.55f, 1e-3f);
    EXPECT_NEAR(c.weights[3], 0.175f, 1e-3f);
    // The model keeps the requested weights, not the mixer's current ones.
    const float* stored = model.motionBlend();
    EXPECT_FLOAT_EQ(stored[0], 0.5f);
    EXPECT_FLOAT_EQ(stored[1], 0.25f);
    EXPECT_FLOAT_EQ(stored[2], 0.25f);
}

// With fewer than five animations only loaded slots reach the mixer.
TEST(States, MissingSlotsAreLeftOut) {
    // Slot i is the i-th animation line, so with n files only slots below n exist: motion shows
    // only slots 2 and 3 of those, idle needs slot 0.
    struct {
        int animations;
        std::set<int> afterLoad, idle, motion;
    } cases[] = {{0, {}, {}, {}},
                 {1, {}, {0}, {}},
                 {2, {}, {0}, {}},
                 {3, {2}, {0}, {2}},
                 {4, {2, 3}, {0}, {2, 3}}};
    const char* files[] = {"idle.caf", "wave.caf", "walk.caf", "jog.caf"};
    for (auto& c : cases) {
        std::string text = "path = " + characterDir() + "\nskeleton = skeleton.csf\n";
        for (int i = 0; i < c.animations; ++i) {
            text += std::string("animation = ") + files[i] + "\n";
        }
        text += "mesh = body.cmf\n";
        Model model;
        ASSERT_TRUE(loadQuietly(model, text));
        EXPECT_EQ(model.state(), Motion);
        EXPECT_EQ(observe(model).active, c.afterLoad) << c.animations;
        // Fades of 0 and one short update between each step.
        model.setState(Idle, 0.0f);
        model.update(0.1f);
        EXPECT_EQ(observe(model).active, c.idle) << c.animations;
        model.setState(Motion, 0.0f);
        model.update(0.1f);
        EXPECT_EQ(observe(model).active, c.motion) << c.animations;
        // Weights of 1 for all three slots, yet only the loaded motion slots show and the state
        // stays Motion.
        const float w[3] = {1.0f, 1.0f, 1.0f};
        model.setMotionBlend(w, 0.0f);
        model.update(0.1f);
        EXPECT_EQ(observe(model).active, c.motion) << c.animations;
        EXPECT_EQ(model.state(), Motion);
    }
}

TEST(States, WithoutInstanceOnlyTheWalkControlsWork) {
    Model model;  // never loaded
    // A model never loaded and one whose load failed both ignore the state and blend requests: the
    // state stays Idle and the stored blend keeps 0.6, while heading and distance still step by 5.
    testing::internal::CaptureStderr();
    Model failed;
    EXPECT_FALSE(failed.load(writeConfig("Mesh = x\n")));
    testing::internal::GetCapturedStderr();
    for (Model* m : {&model, &failed}) {
        m->update(0.5f);
        m->setState(Motion, 0.3f);
        const float w[3] = {1.0f, 0.0f, 0.0f};
        m->setMotionBlend(w, 0.1f);
        EXPECT_EQ(m->state(), Idle);
        EXPECT_FLOAT_EQ(m->motionBlend()[0], 0.6f);
        EXPECT_FALSE(m->isLoaded());
        EXPECT_EQ(m->calModel(), nullptr);
        m->increaseHeading();
        m->decreaseDistance();
        EXPECT_FLOAT_EQ(m->heading(), 5.0f);
        EXPECT_FLOAT_EQ(m->distance(), -5.0f);
    }
}

TEST(WalkControls, StepsOfFiveWithoutWrapping) {
    // Each call moves by exactly 5 with no wrapping: 72 steps reach 360, one back gives 355, and
    // 100 more down give 355 - 500 = -145.
    Model model;
    EXPECT_FLOAT_EQ(model.heading(), 0.0f);
    EXPECT_FLOAT_EQ(model.distance(), 0.0f);
    for (int i = 0; i < 72; ++i) {
        model.increaseHeading();
    }
    EXPECT_FLOAT_EQ(model.heading(), 360.0f);
    model.decreaseHeading();
    EXPECT_FLOAT_EQ(model.heading(), 355.0f);
    model.decreaseDistance();
    EXPECT_FLOAT_EQ(model.distance(), -5.0f);
    model.increaseDistance();
    model.increaseDistance();
    EXPECT_FLOAT_EQ(model.distance(), 5.0f);
    for (int i = 0; i < 100; ++i) {
        model.decreaseHeading();
    }
    EXPECT_FLOAT_EQ(model.heading(), -145.0f);
}

// The skinned vertices follow the animation from one update to the next.
TEST(Animation, VerticesMoveBetweenUpdates) {
    Model model;
    ASSERT_TRUE(loadQuietly(model, configWithoutMaterials()));
    CalRenderer* renderer = model.calModel()->getRenderer();
    // Skinned positions of mesh 0, submesh 0, three floats per vertex, read inside a full begin
    // and end rendering pass.
    auto vertices = [renderer]() {
        std::vector<float> v;
        EXPECT_TRUE(renderer->beginRendering());
        EXPECT_TRUE(renderer->selectMeshSubmesh(0, 0));
        v.resize(static_cast<size_t>(renderer->getVertexCount()) * 3);
        renderer->getVertices(v.data());
        renderer->endRendering();
        return v;
    };
    // An update of 0 first, then 0.05 s before the first reading.
    model.update(0.0f);
    model.update(0.05f);
    std::vector<float> a = vertices();
    model.update(0.2f);
    std::vector<float> b = vertices();
    model.update(0.2f);
    std::vector<float> c = vertices();
    ASSERT_EQ(a.size(), b.size());
    // Largest difference of any single coordinate, not a distance between vertices, over arrays of
    // equal size.
    auto largestMove = [](const std::vector<float>& p, const std::vector<float>& q) {
        float most = 0.0f;
        for (size_t i = 0; i < p.size(); ++i) {
            most = std::max(most, std::fabs(p[i] - q[i]));
        }
        return most;
    };
    // The walk blend swings the limbs by several units in a fifth of a second.
    EXPECT_GT(largestMove(a, b), 2.0f);
    EXPECT_GT(largestMove(b, c), 2.0f);
}

}  // namespace
