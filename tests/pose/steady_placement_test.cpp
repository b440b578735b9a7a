// The steady overlay inside the camera placement: switched off it gives exactly the frame-by-
// frame cameras, also after having been on; switched on it places every frame with the board
// and, once the focal length has settled, keeps the point above the board nearer the truth; a
// reset (a new source) starts over.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "CameraPlacement.h"
#include "steady_handheld.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;

// The path's corners as the search delivers them: pixels from the bottom-left, single
// precision; count corners located, the whole board found or not.
CornerResult trackedCorners(const handheld::PathSetup& p, int frame, bool found = true,
                            int count = kDefaultBoard.corners()) {
    const synth::Board b =
        synth::makeBoard(handheld::cameraAt(p, frame), p.noisePx, p.seed * 7919u + frame);
    CornerResult corners;
    for (int k = 0; k < kDefaultBoard.corners(); ++k) {
        corners.points[k].x = static_cast<float>(kWidth / 2 + b.xd[k]);
        corners.points[k].y = static_cast<float>(kHeight / 2 + b.yd[k]);
    }
    corners.found = found ? 1 : 0;
    corners.count = count;
    return corners;
}

// CameraPose is doubles only (no padding), so equal bytes mean bit-for-bit equal values.
bool samePose(const CameraPose& a, const CameraPose& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

double topPointError(const handheld::PathSetup& p, int frame, const CameraPose& pose) {
    double tx, ty, ex, ey;
    handheld::topPoint(handheld::cameraAt(p, frame), p.side, &tx, &ty);
    handheld::topPoint(synth::Camera{pose.focalLength, pose.rotation, pose.translation}, p.side,
                       &ex, &ey);
    return std::hypot(ex - tx, ey - ty);
}

const handheld::PathSetup kPath{"placement", 600, 0.4, -1, 11};

// Now and then a frame misses the board, so the gap handling is crossed too.
bool boardFound(int frame) {
    return frame % 37 != 5;
}

TEST(SteadyPlacement, SwitchedOffGivesTheFrameByFrameCameras) {
    CameraPlacementState reference, switched;
    int compared = 0;
    for (int k = 0; k < handheld::kFrames; ++k) {
        const bool found = boardFound(k);
        const CornerResult corners =
            trackedCorners(kPath, k, found, found ? kDefaultBoard.corners() : 17);
        // On for the first two hundred frames (long enough to settle), then off.
        const bool steady = k < 200;
        CameraPose expected{}, got{};
        const int expectedPlaced =
            computeCameraPlacement(reference, kWidth, kHeight, corners, &expected);
        const int placed = computeCameraPlacement(switched, kWidth, kHeight, corners, &got, steady);
        if (!steady) {
            ASSERT_EQ(placed, expectedPlaced) << "frame " << k;
            EXPECT_TRUE(samePose(got, expected)) << "frame " << k;
            ++compared;
        }
    }
    EXPECT_TRUE(switched.steady.settled());
    EXPECT_EQ(compared, handheld::kFrames - 200);
}

TEST(SteadyPlacement, SwitchedOnPlacesEveryFrameAndThenTracksBetter) {
    CameraPlacementState perFrame, steady;
    std::vector<double> steadyError, perFrameError;
    for (int k = 0; k < handheld::kFrames; ++k) {
        const bool found = boardFound(k);
        const CornerResult corners =
            trackedCorners(kPath, k, found, found ? kDefaultBoard.corners() : 0);
        CameraPose expected{}, got{};
        const int expectedPlaced =
            computeCameraPlacement(perFrame, kWidth, kHeight, corners, &expected);
        const bool settledBefore = steady.steady.settled();
        const int placed = computeCameraPlacement(steady, kWidth, kHeight, corners, &got, true);
        EXPECT_EQ(placed, found ? 1 : 0) << "frame " << k;
        if (settledBefore && placed && expectedPlaced) {
            steadyError.push_back(topPointError(kPath, k, got));
            perFrameError.push_back(topPointError(kPath, k, expected));
            // The focal length in use, gliding after the settled one.
            EXPECT_EQ(got.focalLength, steady.steady.focalInUse());
            EXPECT_NEAR(got.focalLength, steady.steady.focalLength(), 0.01 * got.focalLength);
        }
    }
    ASSERT_GT(steadyError.size(), 200u);
    std::sort(steadyError.begin(), steadyError.end());
    std::sort(perFrameError.begin(), perFrameError.end());
    const size_t p95 = steadyError.size() * 95 / 100;
    EXPECT_LT(steadyError[p95], 0.5 * perFrameError[p95]);
    EXPECT_LT(steadyError[p95], 4.0);
}

TEST(SteadyPlacement, ResetStartsOverForANewSource) {
    CameraPlacementState state;
    CameraPose pose;
    for (int k = 0; k < 200; ++k) {
        computeCameraPlacement(state, kWidth, kHeight, trackedCorners(kPath, k), &pose, true);
    }
    ASSERT_TRUE(state.steady.settled());
    state.steady.reset();
    EXPECT_FALSE(state.steady.settled());
    EXPECT_EQ(state.steady.focalSampleCount(), 0);

    // The next frame starts a new estimate: placed, with no history to smooth towards.
    const CornerResult corners = trackedCorners(kPath, 200);
    CameraPose got{};
    ASSERT_EQ(computeCameraPlacement(state, kWidth, kHeight, corners, &got, true), 1);
    EXPECT_EQ(state.steady.lastVerdict(), SteadyVerdict::Steady);
    EXPECT_LE(state.steady.focalSampleCount(), 1);
    EXPECT_EQ(got.focalLength, state.steady.focalInUse());
}

}  // namespace
