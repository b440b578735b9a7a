// The steady camera: the refinement against known cameras, the combined focal length on a
// seeded hand-held path, the pass-through before it has settled, the restart for a new source,
// the rejection of frames that contradict the others, and what the smoothing buys without
// lagging in a fast pan.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "SteadyPose.h"
#include "steady_handheld.h"
#include "synthetic.h"

namespace {

using handheld::Frame;
using handheld::PathSetup;

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[static_cast<size_t>(p * (v.size() - 1))];
}

// ---- refineCamera ----------------------------------------------------------------------------

class RefineCamera : public ::testing::TestWithParam<synth::CameraSetup> {};

// From a start a few degrees and a few percent off, exact corners lead back to the camera.
TEST_P(RefineCamera, ExactCornersGiveTheCameraBack) {
    const synth::Camera truth = synth::makeCamera(GetParam());
    const synth::Board board = synth::makeBoard(truth, 0.0, 1);
    const PlanarPoints points{kDefaultBoard.corners(), board.xw, board.yw, board.xd, board.yd};
    const synth::Camera off = handheld::turned(truth, 0.04, -0.03);
    for (bool withFocal : {false, true}) {
        CameraEstimate cam{withFocal ? truth.f * 1.06 : truth.f, off.r, off.t};
        cam.t.tz *= withFocal ? 1.06 : 1.02;
        double rms = -1.0, sigma = -1.0;
        ASSERT_EQ(refineCamera(points, withFocal, &cam, &rms, &sigma), 1);
        EXPECT_NEAR(cam.f, truth.f, 1e-6 * truth.f);
        EXPECT_LT(synth::rotationDifference(cam.r, truth.r), 1e-8);
        EXPECT_LT(synth::translationRelative(cam.t, truth.t), 1e-8);
        EXPECT_LT(rms, 1e-6);
        if (withFocal) {
            EXPECT_GT(sigma, 0.0);
        } else {
            EXPECT_EQ(sigma, 0.0);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cameras, RefineCamera, ::testing::ValuesIn(synth::kPoses),
                         [](const auto& info) { return std::string(info.param.name); });

// The deviation it reports for f matches the scatter of f over many noisy boards.
TEST(RefineCameraNoise, FocalDeviationMatchesTheScatter) {
    const synth::Camera truth = synth::makeCamera({"tilt15", 600, 15, 250, 5, 58, -1});
    const double noise = 0.5;
    std::vector<double> focal, predicted;
    for (unsigned seed = 1; seed <= 200; ++seed) {
        const synth::Board board = synth::makeBoard(truth, noise, seed);
        const PlanarPoints points{kDefaultBoard.corners(), board.xw, board.yw, board.xd, board.yd};
        CameraEstimate cam{truth.f, truth.r, truth.t};
        double rms, sigmaUnit;
        ASSERT_EQ(refineCamera(points, true, &cam, &rms, &sigmaUnit), 1);
        focal.push_back(cam.f);
        predicted.push_back(noise * sigmaUnit);
    }
    double mean = 0.0;
    for (double f : focal) {
        mean += f / focal.size();
    }
    double var = 0.0;
    for (double f : focal) {
        var += (f - mean) * (f - mean) / (focal.size() - 1);
    }
    const double scatter = std::sqrt(var);
    const double typical = percentile(predicted, 0.5);
    EXPECT_GT(scatter, 0.75 * typical);
    EXPECT_LT(scatter, 1.33 * typical);
    EXPECT_NEAR(mean, truth.f, 3.0 * scatter / std::sqrt(static_cast<double>(focal.size())));
}

TEST(RefineCameraFailures, RefusesTooFewPointsAndPointsBehindTheCamera) {
    const synth::Camera truth = synth::makeCamera(synth::kPoses[1]);
    const synth::Board board = synth::makeBoard(truth, 0.0, 1);
    const CameraEstimate start{truth.f, truth.r, truth.t};
    double rms, sigma;

    CameraEstimate cam = start;
    EXPECT_EQ(refineCamera({3, board.xw, board.yw, board.xd, board.yd}, false, &cam, &rms, &sigma),
              0);
    EXPECT_EQ(std::memcmp(&cam, &start, sizeof cam), 0);

    // The board behind the camera: the translation's depth negated.
    CameraEstimate behind = start;
    behind.t.tz = -behind.t.tz;
    const CameraEstimate before = behind;
    EXPECT_EQ(refineCamera({kDefaultBoard.corners(), board.xw, board.yw, board.xd, board.yd}, true,
                           &behind, &rms, &sigma),
              0);
    EXPECT_EQ(std::memcmp(&behind, &before, sizeof behind), 0);
}

// ---- the hand-held path ----------------------------------------------------------------------

const PathSetup kPaths[] = {
    {"f600_noise03", 600, 0.3, -1, 1},
    {"f600_noise05", 600, 0.5, -1, 2},
    {"f800_noise04_otherSide", 800, 0.4, +1, 3},
    {"f450_noise05", 450, 0.5, -1, 4},
};

struct PathRun {
    int settledAt = -1;
    double finalF = 0.0;
    std::vector<double> steadyError, perFrameError, steadySwim;
    std::vector<double> panError;  // during the fast pan
    int rejected = 0;
};

// Runs the path through a SteadyPose; errors of the top point over the frames from the settling
// frame on, for the steady pose and for the frame's own calibration.
PathRun runPath(const PathSetup& p, bool smoothing) {
    SteadyPose steady;
    steady.options().smoothing = smoothing;
    PathRun run;
    bool havePrevious = false;
    double prevEx = 0, prevEy = 0, prevTx = 0, prevTy = 0;
    for (int k = 0; k < handheld::kFrames; ++k) {
        const Frame fr = handheld::frameAt(p, k);
        CameraEstimate out;
        const int placed = steady.update(fr.measured(), fr.grid(), fr.calibration(), &out);
        if (steady.lastVerdict() == SteadyVerdict::Rejected) {
            ++run.rejected;
        }
        if (steady.lastVerdict() != SteadyVerdict::Steady) {
            havePrevious = false;
            continue;
        }
        if (run.settledAt < 0) {
            run.settledAt = k;
        }
        EXPECT_EQ(placed, 1);
        double tx, ty, ex, ey;
        const synth::Camera truth = handheld::cameraAt(p, k);
        handheld::topPoint(truth, p.side, &tx, &ty);
        handheld::topPoint(handheld::asCamera(out), p.side, &ex, &ey);
        run.steadyError.push_back(std::hypot(ex - tx, ey - ty));
        if (handheld::panDeg(k) != 0.0) {
            run.panError.push_back(std::hypot(ex - tx, ey - ty));
        }
        if (fr.ok) {
            double px, py;
            handheld::topPoint(handheld::asCamera(fr.perFrame), p.side, &px, &py);
            run.perFrameError.push_back(std::hypot(px - tx, py - ty));
        }
        if (havePrevious) {
            run.steadySwim.push_back(
                std::hypot((ex - prevEx) - (tx - prevTx), (ey - prevEy) - (ty - prevTy)));
        }
        havePrevious = true;
        prevEx = ex;
        prevEy = ey;
        prevTx = tx;
        prevTy = ty;
    }
    run.finalF = steady.focalLength();
    return run;
}

class HandheldPath : public ::testing::TestWithParam<PathSetup> {};

TEST_P(HandheldPath, FocalLengthSettlesWithinOnePercent) {
    const PathSetup& p = GetParam();
    const PathRun run = runPath(p, true);
    ASSERT_GE(run.settledAt, 0) << "never settled";
    // Settles within the first eight seconds, and ends within 1 % of the truth.
    EXPECT_LT(run.settledAt, 200);
    EXPECT_NEAR(run.finalF, p.f, 0.01 * p.f);
}

// Once settled, the point above the board stays much nearer the truth than with the frame's own
// calibration, also through the pan, and no frame of a clean path is rejected.
TEST_P(HandheldPath, SettledPosesTrackTheTruth) {
    const PathSetup& p = GetParam();
    const PathRun run = runPath(p, true);
    ASSERT_GT(run.steadyError.size(), 200u);
    EXPECT_EQ(run.rejected, 0);
    const double steadyP95 = percentile(run.steadyError, 0.95);
    const double perFrameP95 = percentile(run.perFrameError, 0.95);
    EXPECT_LT(steadyP95, 0.5 * perFrameP95);
    EXPECT_LT(steadyP95, 4.0);
    EXPECT_LT(*std::max_element(run.steadyError.begin(), run.steadyError.end()), 10.0);
}

// The smoothing lowers the frame-to-frame swim and costs nothing visible in the fast pan.
TEST_P(HandheldPath, SmoothingCalmsWithoutLaggingInThePan) {
    const PathSetup& p = GetParam();
    const PathRun smooth = runPath(p, true);
    const PathRun raw = runPath(p, false);
    ASSERT_EQ(smooth.panError.size(), static_cast<size_t>(handheld::kPanFrames - 1));
    ASSERT_EQ(raw.panError.size(), smooth.panError.size());
    EXPECT_LT(percentile(smooth.steadySwim, 0.95), 0.8 * percentile(raw.steadySwim, 0.95));
    const double smoothPan = *std::max_element(smooth.panError.begin(), smooth.panError.end());
    const double rawPan = *std::max_element(raw.panError.begin(), raw.panError.end());
    EXPECT_LT(smoothPan, rawPan + 1.0);
}

INSTANTIATE_TEST_SUITE_P(Paths, HandheldPath, ::testing::ValuesIn(kPaths),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the start, a new source, a zoom ---------------------------------------------------------

// Before the first well-conditioned frame the focal length is the prior's, then it glides to
// the samples: every frame is placed, the point above the board never jumps (its frame-to-frame
// error stays under 5 px in the first second, where the frames' own calibrations swing it by
// hundreds), and the camera settles on the truth.
TEST(SteadyStart, ANearFacingStartIsPlacedWithoutAJump) {
    SteadyPose steady;
    steady.setPicture(640, 480);
    const double prior =
        400.0 / std::tan(0.5 * SteadyOptions().priorFieldOfViewDeg * handheld::kPi / 180.0);
    bool havePrevious = false;
    double prevError[2] = {0, 0}, largestJump = 0.0;
    for (int k = 0; k < 100; ++k) {
        const synth::Camera truth = handheld::facingStartAt(k, 600.0);
        const Frame fr = handheld::frameFromBoard(synth::makeBoard(truth, 0.4, 300u + k));
        CameraEstimate out;
        ASSERT_EQ(steady.update(fr.measured(), fr.grid(), fr.calibration(), &out), 1) << k;
        if (k < 3) {
            EXPECT_NEAR(out.f, prior, 1e-9) << "frame " << k << " cannot pin f down";
        }
        double tx, ty, ex, ey;
        handheld::topPoint(truth, -1, &tx, &ty);
        handheld::topPoint(handheld::asCamera(out), -1, &ex, &ey);
        if (havePrevious && k < 25) {
            largestJump =
                std::max(largestJump, std::hypot(ex - tx - prevError[0], ey - ty - prevError[1]));
        }
        prevError[0] = ex - tx;
        prevError[1] = ey - ty;
        havePrevious = true;
    }
    EXPECT_LT(largestJump, 5.0);
    ASSERT_TRUE(steady.settled());
    EXPECT_NEAR(steady.focalInUse(), 600.0, 6.0);

    // A frame without a calibration of its own is still placed, with the focal length in use.
    SteadyPose fresh;
    const Frame fr = handheld::frameAt(kPaths[1], 0);
    CameraEstimate out;
    EXPECT_EQ(fresh.update(fr.measured(), fr.grid(), nullptr, &out), 1);
    EXPECT_EQ(fresh.lastVerdict(), SteadyVerdict::Steady);
}

// A second source with another focal length: carried over, its frames are placed with the old
// focal length (none dropped) until enough of them disagree in a row, which is a zoom: the
// window starts again and settles on the new one. After reset it starts from the new frames at
// once.
TEST(SteadyReset, ANewSourceStartsANewEstimateAndAZoomResettles) {
    const PathSetup first{"first", 600, 0.4, -1, 5, 24.0, 4.0};
    const PathSetup second{"second", 800, 0.4, -1, 6, 24.0, 4.0};
    SteadyPose steady;
    for (int k = 0; k < 200; ++k) {
        const Frame fr = handheld::frameAt(first, k);
        CameraEstimate out;
        steady.update(fr.measured(), fr.grid(), fr.calibration(), &out);
    }
    ASSERT_TRUE(steady.settled());
    ASSERT_NEAR(steady.focalLength(), 600, 6);

    // The same camera zooming in at a cut: the pose jumps (jump()), the lens stays in question.
    SteadyPose carriedOver = steady;
    carriedOver.jump();
    for (int k = 0; k < 150; ++k) {
        const Frame fr = handheld::frameAt(second, k);
        CameraEstimate out;
        ASSERT_EQ(carriedOver.update(fr.measured(), fr.grid(), fr.calibration(), &out), 1) << k;
        if (k < 10) {
            EXPECT_NEAR(out.f, 600, 6) << "frame " << k;
        }
    }
    ASSERT_TRUE(carriedOver.settled());
    EXPECT_NEAR(carriedOver.focalLength(), 800, 8);
    EXPECT_NEAR(carriedOver.focalInUse(), 800, 8);

    steady.options().smoothing = false;
    steady.reset();
    EXPECT_FALSE(steady.settled());
    EXPECT_EQ(steady.focalSampleCount(), 0);
    EXPECT_FALSE(steady.hasPose());
    EXPECT_FALSE(steady.options().smoothing) << "reset keeps the switch";
    const Frame fr = handheld::frameAt(second, 0);
    CameraEstimate out;
    ASSERT_EQ(steady.update(fr.measured(), fr.grid(), &fr.perFrame, &out), 1);
    EXPECT_NEAR(out.f, 800, 40) << "the new frame's own focal length, not the old source's";
    for (int k = 1; k < handheld::kFrames; ++k) {
        const Frame next = handheld::frameAt(second, k);
        steady.update(next.measured(), next.grid(), next.calibration(), &out);
    }
    ASSERT_TRUE(steady.settled());
    EXPECT_NEAR(steady.focalLength(), 800, 8);
}

// ---- rejection -------------------------------------------------------------------------------

// Ways a frame's corners can be wrong, or merely unusual, while the tracker still reports the
// whole board.
enum class Fault {
    Displaced,     // a block of twelve corners moved by several pixels: too many to leave out
    FewDisplaced,  // four corners moved by several pixels, as motion blur can tear them
    Reversed,      // the numbering turned by a half turn: a valid board, turned about its normal
    OtherCamera,   // corners of a camera 40 degrees away
    LongerFocal,   // the same picture from farther away through a longer lens
};

struct FaultCase {
    const char* name;
    Fault fault;
    bool placed;  // by a settled camera
};

void PrintTo(const FaultCase& c, std::ostream* os) {
    *os << c.name;
}

const FaultCase kFaults[] = {
    {"displaced", Fault::Displaced, false},
    {"fewDisplaced", Fault::FewDisplaced, true},
    {"reversed", Fault::Reversed, false},
    {"otherCamera", Fault::OtherCamera, false},
    // Its own focal length disagrees, but the settled camera fits its corners: placed.
    {"longerFocal", Fault::LongerFocal, true},
};

synth::Board faultyBoard(const PathSetup& p, int frame, Fault fault) {
    const synth::Camera truth = handheld::cameraAt(p, frame);
    synth::Board b = synth::makeBoard(truth, p.noisePx, 99u + frame);
    switch (fault) {
        case Fault::Displaced:
            for (int k = 0; k < 12; ++k) {
                b.xd[k] += 8.0;
                b.yd[k] -= 6.0;
            }
            break;
        case Fault::FewDisplaced:
            for (int k : {9, 10, 25, 37}) {
                b.xd[k] -= 5.0;
                b.yd[k] += 7.0;
            }
            break;
        case Fault::Reversed: {
            const synth::Board copy = b;
            for (int k = 0; k < kDefaultBoard.corners(); ++k) {
                b.xd[k] = copy.xd[kDefaultBoard.corners() - 1 - k];
                b.yd[k] = copy.yd[kDefaultBoard.corners() - 1 - k];
            }
            break;
        }
        case Fault::OtherCamera:
            b = synth::makeBoard(synth::makeCamera({"other", p.f, 45, 200, 20, 70, p.side}),
                                 p.noisePx, 7);
            break;
        case Fault::LongerFocal:
            // A third farther from the board centre through a lens a third longer: the board
            // keeps its size in the picture, only the perspective differs.
            b = synth::makeBoard(handheld::fromFartherWithLongerLens(truth, 1.35), p.noisePx, 8);
            break;
    }
    return b;
}

class SteadyRejection : public ::testing::TestWithParam<FaultCase> {};

// A settled camera drops a faulty frame (no pose, nothing written) and places the next good
// frame as if the faulty one had not been there; an unusual frame whose corners it can fit is
// placed, from the corners that agree. The path looks at the board from 24 to 32 degrees, where
// a single frame fixes its own focal length to a few percent.
TEST_P(SteadyRejection, FaultyFramesAreDroppedAndUnusualOnesPlaced) {
    const FaultCase& c = GetParam();
    const PathSetup p{"rejection", 600, 0.3, -1, 7, 28.0, 4.0};
    SteadyPose steady;
    int k = 0;
    CameraEstimate out;
    for (; k < 200; ++k) {
        const Frame fr = handheld::frameAt(p, k);
        steady.update(fr.measured(), fr.grid(), fr.calibration(), &out);
    }
    ASSERT_TRUE(steady.settled());
    ASSERT_EQ(steady.lastVerdict(), SteadyVerdict::Steady);

    const Frame bad = handheld::frameFromBoard(faultyBoard(p, k, c.fault));
    CameraEstimate written;
    std::memset(&written, 0x5a, sizeof written);
    const CameraEstimate untouched = written;
    const int placed = steady.update(bad.measured(), bad.grid(), bad.calibration(), &written);
    if (c.placed) {
        EXPECT_EQ(placed, 1);
        EXPECT_EQ(steady.lastVerdict(), SteadyVerdict::Steady);
        EXPECT_NEAR(written.f, steady.focalLength(), 1e-9);
    } else {
        EXPECT_EQ(placed, 0);
        EXPECT_EQ(steady.lastVerdict(), SteadyVerdict::Rejected);
        EXPECT_EQ(std::memcmp(&written, &untouched, sizeof written), 0);
    }
    if (c.fault == Fault::FewDisplaced) {
        // Placed from the corners that agree: as near the truth as a clean frame.
        EXPECT_EQ(steady.lastOutliers(), 4);
        double tx, ty, ex, ey;
        handheld::topPoint(handheld::cameraAt(p, k), p.side, &tx, &ty);
        handheld::topPoint(handheld::asCamera(written), p.side, &ex, &ey);
        EXPECT_LT(std::hypot(ex - tx, ey - ty), 1.0);
    }
    if (c.fault == Fault::LongerFocal) {
        // The frame's own focal length does disagree.
        CameraEstimate own = bad.perFrame;
        double rms, sigma;
        ASSERT_EQ(refineCamera(bad.measured(), true, &own, &rms, &sigma), 1);
        EXPECT_GT(own.f, 1.2 * steady.focalLength());
    }

    const Frame good = handheld::frameAt(p, k + 1);
    ASSERT_EQ(steady.update(good.measured(), good.grid(), good.calibration(), &out), 1);
    EXPECT_EQ(steady.lastVerdict(), SteadyVerdict::Steady);
    double tx, ty, ex, ey;
    handheld::topPoint(handheld::cameraAt(p, k + 1), p.side, &tx, &ty);
    handheld::topPoint(handheld::asCamera(out), p.side, &ex, &ey);
    EXPECT_LT(std::hypot(ex - tx, ey - ty), 5.0);
}

INSTANTIATE_TEST_SUITE_P(Faults, SteadyRejection, ::testing::ValuesIn(kFaults),
                         [](const auto& info) { return std::string(info.param.name); });

// Before settling there is no history to contradict: a valid board is placed whatever it
// shows; corners that contradict themselves are dropped all the same.
TEST(SteadyRejectionUnsettled, OnlySelfContradictingCornersAreDroppedBeforeSettling) {
    const PathSetup p{"unsettled", 600, 0.3, -1, 8};
    for (const FaultCase& c : kFaults) {
        SteadyPose steady;
        const Frame bad = handheld::frameFromBoard(faultyBoard(p, 3, c.fault));
        CameraEstimate out;
        const bool selfContradicting = c.fault == Fault::Displaced;
        EXPECT_EQ(steady.update(bad.measured(), bad.grid(), bad.calibration(), &out),
                  selfContradicting ? 0 : 1)
            << c.name;
        EXPECT_EQ(steady.lastVerdict() == SteadyVerdict::Rejected, selfContradicting) << c.name;
    }
}

// A jump that persists is the new truth: after SteadyOptions().maxRejectStreak rejected frames the
// next one is taken, and the camera follows the new view from then on.
TEST(SteadyRejectionStreak, PersistentJumpIsTakenAfterTheStreak) {
    const PathSetup p{"streak", 600, 0.3, -1, 9};
    SteadyPose steady;
    CameraEstimate out;
    for (int k = 0; k < 200; ++k) {
        const Frame fr = handheld::frameAt(p, k);
        steady.update(fr.measured(), fr.grid(), fr.calibration(), &out);
    }
    ASSERT_TRUE(steady.settled());
    const synth::Camera moved = synth::makeCamera({"moved", 600, 45, 200, 20, 70, p.side});
    for (int i = 0; i < SteadyOptions().maxRejectStreak; ++i) {
        const Frame fr = handheld::frameFromBoard(synth::makeBoard(moved, 0.3, 50u + i));
        EXPECT_EQ(steady.update(fr.measured(), fr.grid(), fr.calibration(), &out), 0);
        EXPECT_EQ(steady.lastVerdict(), SteadyVerdict::Rejected);
    }
    for (int i = 0; i < 3; ++i) {
        const Frame fr = handheld::frameFromBoard(synth::makeBoard(moved, 0.3, 60u + i));
        ASSERT_EQ(steady.update(fr.measured(), fr.grid(), fr.calibration(), &out), 1);
        EXPECT_EQ(steady.lastVerdict(), SteadyVerdict::Steady);
        EXPECT_LT(synth::rotationAngleDeg(out.r, moved.r), 1.0);
    }
}

}  // namespace

namespace {

// A fixed pattern of corner offsets (the same in every frame, like the error a lens with some
// distortion leaves), of the given size per coordinate.
synth::Board withPattern(synth::Board b, double size) {
    std::mt19937 rng(12345);
    std::uniform_real_distribution<double> angle(0.0, 2.0 * handheld::kPi);
    for (int k = 0; k < kDefaultBoard.corners(); ++k) {
        const double a = angle(rng);
        b.xd[k] += size * std::sqrt(2.0) * std::cos(a);
        b.yd[k] += size * std::sqrt(2.0) * std::sin(a);
    }
    return b;
}

struct ResidualCase {
    const char* name;
    double usualPattern;  // per coordinate, frames before the stretch
    double stretchPattern;
    bool stretchTaken;
};

void PrintTo(const ResidualCase& c, std::ostream* os) {
    *os << c.name;
}

class SteadyResidual : public ::testing::TestWithParam<ResidualCase> {};

// How far a frame may miss the camera model depends on how far this source's frames usually
// miss it: the same stretch of poorly fitting frames is taken from a source that always fits
// that way and dropped from one that usually fits well.
TEST_P(SteadyResidual, ToleranceFollowsTheSource) {
    const ResidualCase& c = GetParam();
    const PathSetup p{"residual", 600, 0.3, -1, 10, 28.0, 4.0};
    SteadyPose steady;
    CameraEstimate out;
    double usualRms = 0.0, stretchRms = 1e9;
    int taken = 0, dropped = 0;
    for (int k = 0; k < 210; ++k) {
        const bool stretch = k >= 200;
        const synth::Board board = withPattern(synth::makeBoard(handheld::cameraAt(p, k), 0.3, k),
                                               stretch ? c.stretchPattern : c.usualPattern);
        const Frame fr = handheld::frameFromBoard(board);
        steady.update(fr.measured(), fr.grid(), fr.calibration(), &out);
        CameraEstimate check{600, handheld::cameraAt(p, k).r, handheld::cameraAt(p, k).t};
        double rms;
        ASSERT_EQ(refineCamera(fr.measured(), false, &check, &rms, nullptr), 1);
        if (stretch) {
            stretchRms = std::fmin(stretchRms, rms);
            taken += steady.lastVerdict() == SteadyVerdict::Steady ? 1 : 0;
            dropped += steady.lastVerdict() == SteadyVerdict::Rejected ? 1 : 0;
        } else {
            usualRms = std::fmax(usualRms, rms);
            ASSERT_TRUE(k < 150 || steady.lastVerdict() == SteadyVerdict::Steady) << "frame " << k;
        }
    }
    // Every frame of the stretch misses the true camera by more than the fixed limit.
    ASSERT_GT(stretchRms, SteadyOptions().maxResidualPx);
    ASSERT_LT(usualRms, SteadyOptions().maxResidualPx / SteadyOptions().residualRatio * 2.0);
    EXPECT_EQ(taken, c.stretchTaken ? 10 : 0);
    EXPECT_EQ(dropped, c.stretchTaken ? 0 : 10);
}

const ResidualCase kResidualCases[] = {
    {"alwaysLikeThat", 0.9, 2.0, true},
    {"usuallyClean", 0.0, 2.0, false},
};

INSTANTIATE_TEST_SUITE_P(Sources, SteadyResidual, ::testing::ValuesIn(kResidualCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
