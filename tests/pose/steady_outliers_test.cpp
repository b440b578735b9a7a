// The corners the steady camera leaves out. Corner noise scatters a board's corners about their
// homography; the bound for leaving one out is a multiple of that scatter, set wide enough that
// good corners of a noisy board all count while a corner torn a few pixels away does not.
#include <gtest/gtest.h>

#include "SteadyPose.h"
#include "steady_handheld.h"
#include "synthetic.h"

namespace {

using handheld::Frame;
using handheld::PathSetup;

// Noisy hand-held paths (a cheap webcam in poor light leaves most of a pixel on every corner):
// every frame is placed from all its corners. Every tenth frame one corner is torn ten pixels away,
// as motion blur can tear it: that corner alone is left out.
TEST(SteadyOutliers, NoisyCornersAllCountAndATornOneIsLeftOut) {
    const PathSetup paths[] = {
        {"noise05", 600, 0.5, -1, 3},
        {"noise08_otherSide", 800, 0.8, +1, 4},
    };
    constexpr int kTorn = 21;
    for (const PathSetup& p : paths) {
        SCOPED_TRACE(p.name);
        SteadyPose steady;
        int cleanFramesWithOutliers = 0, tornFramesMissed = 0, dropped = 0;
        for (int k = 0; k < handheld::kFrames; ++k) {
            const bool torn = k % 10 == 5;
            synth::Board board = synth::makeBoard(handheld::cameraAt(p, k), p.noisePx, 77u + k);
            if (torn) {
                board.xd[kTorn] += 10.0;
            }
            const Frame fr = handheld::frameFromBoard(board);
            CameraEstimate out;
            if (steady.update(fr.measured(), fr.grid(), fr.calibration(), &out) != 1) {
                ++dropped;
                continue;
            }
            if (torn) {
                tornFramesMissed += steady.lastOutliers() != 1;
            } else {
                cleanFramesWithOutliers += steady.lastOutliers() != 0;
            }
        }
        EXPECT_EQ(dropped, 0);
        EXPECT_EQ(cleanFramesWithOutliers, 0) << "good corners left out";
        EXPECT_EQ(tornFramesMissed, 0) << "torn frames that did not leave out one corner";
    }
}

}  // namespace
