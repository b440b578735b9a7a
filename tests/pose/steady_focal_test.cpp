// The steady camera's focal length as the content's size shows it: it glides to a new estimate
// by at most focalRate of itself per frame, and frames whose own focal lengths scatter on both
// sides of the settled one are no zoom.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "SteadyPose.h"
#include "steady_handheld.h"
#include "synthetic.h"

namespace {

using handheld::Frame;
using handheld::PathSetup;

// A path whose single frames fix their own focal length to a few percent.
const PathSetup kSettling{"settling", 600, 0.4, -1, 5, 24.0, 4.0};

SteadyPose settledOn(const PathSetup& p) {
    SteadyPose steady;
    for (int k = 0; k < 200; ++k) {
        const Frame fr = handheld::frameAt(p, k);
        CameraEstimate out;
        steady.update(fr.measured(), fr.grid(), fr.calibration(), &out);
    }
    return steady;
}

// The content's size follows the focal length it is drawn with: from frame to frame it changes
// by at most focalRate, whether the focal length starts from the prior far below the truth (the
// first frames face the board too squarely to tell it) or a zoom moves it. It still gets there.
TEST(SteadyFocalGlide, TheContentGrowsByAtMostFocalRatePerFrame) {
    struct Run {
        const char* name;
        double to;          // the truth
        double from = 0.0;  // the focal length of the first frame placed
        double last = 0.0;  // and of the last
        double largestStep = 0.0;
        int dropped = 0;
    };
    const auto follow = [](SteadyPose& steady, auto frameAt, Run* run) {
        double previous = steady.focalInUse();
        run->from = previous;
        for (int k = 0; k < 150; ++k) {
            const Frame fr = frameAt(k);
            CameraEstimate out;
            if (steady.update(fr.measured(), fr.grid(), fr.calibration(), &out) != 1) {
                ++run->dropped;
                continue;
            }
            if (previous > 0.0) {
                run->largestStep = std::fmax(run->largestStep, std::fabs(out.f / previous - 1.0));
            } else {
                run->from = out.f;
            }
            previous = out.f;
        }
        run->last = previous;
    };

    // A long lens: the prior (70 degrees across the picture's diagonal) is half the truth.
    Run prior{"prior", 1200.0};
    SteadyPose fresh;
    fresh.setPicture(640, 480);
    follow(
        fresh,
        [&](int k) {
            return handheld::frameFromBoard(
                synth::makeBoard(handheld::facingStartAt(k, prior.to), 0.4, 500u + k));
        },
        &prior);

    // A zoom from 600 to 800 px at a cut in the video.
    Run zoom{"zoom", 800.0};
    SteadyPose settled = settledOn(kSettling);
    ASSERT_TRUE(settled.settled());
    settled.jump();
    const PathSetup zoomed{"zoomed", zoom.to, 0.4, -1, 6, 24.0, 4.0};
    follow(
        settled, [&](int k) { return handheld::frameAt(zoomed, k); }, &zoom);

    for (const Run& run : {prior, zoom}) {
        SCOPED_TRACE(run.name);
        ASSERT_LT(run.from, 0.8 * run.to) << "no way to glide";
        EXPECT_EQ(run.dropped, 0);
        EXPECT_LE(run.largestStep, SteadyOptions().focalRate * (1.0 + 1e-9));
        EXPECT_NEAR(run.last, run.to, 0.01 * run.to);
    }
}

// Once settled, frames whose own focal lengths lie far off on either side at random (the view
// from nearer through a shorter lens or from farther through a longer one, the board the same
// size in the picture) are no zoom: however many of them, the content keeps the settled size (the
// settled focal length follows the window's good samples by a fraction of a percent).
TEST(SteadyZoom, ScatterOnBothSidesOfTheSettledFocalLengthIsNoZoom) {
    SteadyPose steady = settledOn(kSettling);
    ASSERT_TRUE(steady.settled());
    const double settled = steady.focalLength();
    ASSERT_NEAR(settled, kSettling.f, 6.0);
    std::mt19937 coin(17);
    int placed = 0, longer = 0;
    double largestChange = 0.0;
    for (int k = 200; k < 400; ++k) {
        const bool farther = coin() % 2 == 0;
        longer += farther;
        const synth::Camera truth = handheld::fromFartherWithLongerLens(
            handheld::cameraAt(kSettling, k), farther ? 1.25 : 0.8);
        const Frame fr = handheld::frameFromBoard(synth::makeBoard(truth, 0.4, 900u + k));
        CameraEstimate out;
        if (steady.update(fr.measured(), fr.grid(), fr.calibration(), &out) == 1) {
            ++placed;
            largestChange = std::fmax(largestChange, std::fabs(out.f / settled - 1.0));
        }
    }
    ASSERT_GT(longer, 60);
    ASSERT_LT(longer, 140);
    EXPECT_EQ(placed, 200);
    EXPECT_TRUE(steady.settled());
    EXPECT_NEAR(steady.focalLength(), settled, 0.002 * settled);
    EXPECT_LT(largestChange, 0.002);
}

}  // namespace
