// The board setting reaches every stage: frames of the sample scene drawn with an 8 x 6 and a
// 9 x 6 board, each searched (fresh, followed from frame to frame, and by the tracker's plain
// search), numbered, placed and calibrated for either setting. A board is found only with its
// own setting, never as a part of a larger one; its corners are the truth's, in the truth's
// numbering; its camera is the truth's. The follow step numbers boards as the library does, and
// the pipeline takes a new board at its next frame.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <GL/gl.h>
#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include "BoardPattern.h"
#include "BoardSearch.h"
#include "CameraPlacement.h"
#include "SampleScene.h"
#include "SimpleFramePipeline.h"
#include "Tracker.h"
#include "gl_context.h"
#include "pipeline_shell_sources.h"

namespace {

constexpr BoardGeometry kBoard9x6{9, 6, 2.5};
// Corners of a found board against the truth, and the focal length against the truth's.
constexpr double kCornerTolerancePx = 0.3;
constexpr double kFocalTolerance = 0.01;
constexpr double kPi = 3.14159265358979323846;

samplescene::Options sceneWith(const BoardGeometry& board) {
    samplescene::Options options;
    options.boardColumns = board.columns;
    options.boardRows = board.rows;
    return options;
}

// One frame of the sample scene as the viewer sees it (bottom-up gray) and its truth.
struct SceneFrame {
    cv::Mat topDown;
    cv::Mat gray;
    samplescene::FrameTruth truth;
};

SceneFrame sceneFrame(const BoardGeometry& board, int frame) {
    const samplescene::Options options = sceneWith(board);
    SceneFrame f;
    samplescene::renderFrame(options, frame, &f.topDown);
    cv::Mat bottomUp;
    cv::flip(f.topDown, bottomUp, 0);
    f.gray = preProcessImage(bottomUp)->clone();
    f.truth = samplescene::frameTruth(options, frame);
    return f;
}

double largestCornerError(const CornerResult& found, const samplescene::FrameTruth& truth) {
    double largest = 0.0;
    for (int k = 0; k < truth.cornerCount; ++k) {
        const cv::Point2d t(truth.corners[2 * k], truth.corners[2 * k + 1]);
        largest = std::max(largest, cv::norm(cv::Point2d(found.points[k]) - t));
    }
    return largest;
}

double tiltDegrees(const samplescene::FrameTruth& truth) {
    return std::acos(std::min(1.0, std::abs(truth.r[8]))) * 180.0 / kPi;
}

// Frames of the tabletop path with the whole board in view, tilted 20 degrees or more.
const int kFrames[] = {20, 21, 22, 104, 105, 250, 251};

TEST(BoardSize, EachBoardIsFoundOnlyWithItsOwnSetting) {
    const BoardGeometry boards[] = {kDefaultBoard, kBoard9x6};
    for (const BoardGeometry& drawn : boards) {
        for (const BoardGeometry& searched : boards) {
            const bool same = drawn == searched;
            const std::string what =
                "drawn " + describeBoard(drawn) + ", searched " + describeBoard(searched);
            BoardSearch sequence(searched);
            int followedFrames = 0;
            CameraPlacementState placement;
            placement.board = searched;
            for (int frame : kFrames) {
                const SceneFrame f = sceneFrame(drawn, frame);
                ASSERT_TRUE(f.truth.visible) << what << " frame " << frame;
                ASSERT_GE(tiltDegrees(f.truth), 20.0) << frame;
                const std::string at = what + ", frame " + std::to_string(frame);

                BoardSearch fresh(searched);
                const CornerResult located = fresh.find(f.gray);
                const CornerResult followed = sequence.find(f.gray);
                const CornerResult plain = trackChessboard(f.gray, searched);
                EXPECT_EQ(located.found, same ? 1 : 0) << at;
                EXPECT_EQ(followed.found, same ? 1 : 0) << at;
                EXPECT_EQ(plain.found, same ? 1 : 0) << at;
                if (!same) {
                    continue;
                }
                EXPECT_EQ(located.count, drawn.corners()) << at;
                EXPECT_LT(largestCornerError(located, f.truth), kCornerTolerancePx) << at;
                EXPECT_LT(largestCornerError(followed, f.truth), kCornerTolerancePx) << at;
                EXPECT_LT(largestCornerError(plain, f.truth), kCornerTolerancePx) << at;
                // The next frame of a run is found from the board of the frame before: followed
                // without the library, or in the window around it.
                if (frame == 21 || frame == 22 || frame == 105 || frame == 251) {
                    followedFrames += sequence.lastOutcome() == BoardSearch::Outcome::Followed;
                    EXPECT_TRUE(sequence.lastOutcome() == BoardSearch::Outcome::Followed ||
                                sequence.lastOutcome() == BoardSearch::Outcome::Tracked)
                        << at;
                }

                CameraPose pose;
                ASSERT_EQ(
                    computeCameraPlacement(placement, f.gray.cols, f.gray.rows, followed, &pose), 1)
                    << at;
                EXPECT_NEAR(pose.focalLength, f.truth.f, kFocalTolerance * f.truth.f) << at;
                const double t[3] = {pose.translation.tx, pose.translation.ty, pose.translation.tz};
                for (int i = 0; i < 3; ++i) {
                    EXPECT_NEAR(t[i], f.truth.t[i], 0.02 * f.truth.t[2]) << at << " t" << i;
                }
            }
            if (same) {
                // Most of them without the library at all.
                EXPECT_GE(followedFrames, 2) << what;
            }
        }
    }
}

// The placement pairs corner k with square * (k mod columns, k div columns): the grid of the
// board it is set to. Corners of another board are not placed.
TEST(BoardSize, ThePlacementTakesOnlyTheCornersOfItsBoard) {
    const SceneFrame f = sceneFrame(kBoard9x6, 0);
    BoardSearch search(kBoard9x6);
    const CornerResult corners = search.find(f.gray);
    ASSERT_EQ(corners.found, 1);
    CameraPose pose;
    CameraPlacementState wrongBoard;
    EXPECT_EQ(computeCameraPlacement(wrongBoard, f.gray.cols, f.gray.rows, corners, &pose), 0);

    // Twice the square: the same camera twice as far, the same focal length.
    CameraPlacementState unit, doubled;
    unit.board = kBoard9x6;
    doubled.board = BoardGeometry{9, 6, 5.0};
    CameraPose a, b;
    ASSERT_EQ(computeCameraPlacement(unit, f.gray.cols, f.gray.rows, corners, &a), 1);
    ASSERT_EQ(computeCameraPlacement(doubled, f.gray.cols, f.gray.rows, corners, &b), 1);
    EXPECT_NEAR(b.focalLength, a.focalLength, 1e-6 * a.focalLength);
    EXPECT_NEAR(b.translation.tz, 2.0 * a.translation.tz, 1e-6 * std::abs(a.translation.tz));
    EXPECT_NEAR(a.translation.tz, f.truth.t[2], 0.02 * f.truth.t[2]);
}

// The follow step numbers a board as the library does. Upside down (the picture flipped), the
// 8 x 6 board's last row lies above its first: the library numbers it from the other end, and
// so does the follow step, from a prediction in the old numbering. The 9 x 6 board's colours
// fix its numbering: the follow step keeps the one it is given. A 7 x 5 board is numbered by
// the view, which only the library can do: it is not followed.
TEST(BoardSize, TheFollowStepNumbersTheBoardAsTheLibraryDoes) {
    const struct {
        BoardGeometry board;
        FollowVerdict verdict;
    } cases[] = {{kDefaultBoard, FollowVerdict::Followed},
                 {kBoard9x6, FollowVerdict::Followed},
                 {BoardGeometry{7, 5, 2.5}, FollowVerdict::ByView}};
    for (const auto& c : cases) {
        const SceneFrame f = sceneFrame(c.board, 0);
        cv::Mat upsideDown;
        cv::flip(f.gray, upsideDown, 0);
        const cv::Mat* grays[] = {&f.gray, &upsideDown};
        for (const cv::Mat* gray : grays) {
            const std::string what =
                describeBoard(c.board) + (gray == &upsideDown ? ", upside down" : ", upright");
            const CornerResult library = trackChessboard(*gray, c.board);
            ASSERT_EQ(library.found, 1) << what;
            const int n = c.board.corners();
            CornerList reversed = library.points;
            std::reverse(reversed.begin(), reversed.begin() + n);
            // The prediction in the numbering of a frame before: for the half-turn board that
            // of the other end, for the others the library's own.
            const CornerList& predicted =
                boardNumbering(c.board) == BoardNumbering::HalfTurn ? reversed : library.points;
            CornerList followed;
            ASSERT_EQ(followBoard(*gray, c.board, predicted, followed), c.verdict) << what;
            if (c.verdict != FollowVerdict::Followed) {
                continue;
            }
            for (int k = 0; k < n; ++k) {
                EXPECT_LT(cv::norm(followed[k] - library.points[k]), 0.1)
                    << what << " corner " << k;
            }
        }
    }
}

class BoardSizePipeline : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(gl_.ok()) << gl_.error();
        arv::test::initGlutOnce();
        glViewport(0, 0, samplescene::kBaseWidth, samplescene::kBaseHeight);
        pipeline_.initialize();
    }
    arv::test::OffscreenGl gl_{samplescene::kBaseWidth, samplescene::kBaseHeight};
    SimpleFramePipeline pipeline_;
};

// A 9 x 6 video: the default setting finds nothing; the new board takes effect at the next
// frame, which finds it (the same grab searched again) and starts the steady camera afresh; a
// board larger than 16 x 16 is refused and changes nothing.
TEST_F(BoardSizePipeline, ANewBoardTakesEffectAtTheNextFrame) {
    std::vector<cv::Mat> pictures;
    for (int frame : {0, 1, 2, 3}) {
        pictures.push_back(sceneFrame(kBoard9x6, frame).topDown);
    }
    CapturePtr capture = Capture::fromHandle(
        Capture::Handle(new shelltest::SyntheticVideo(pictures, 25.0, pictures[0].size())));
    pipeline_.processFrame(capture);
    EXPECT_EQ(pipeline_.lastCorners().found, 0);
    EXPECT_EQ(pipeline_.board(), kDefaultBoard);

    EXPECT_FALSE(pipeline_.setBoard(BoardGeometry{17, 6, 2.5}));
    EXPECT_FALSE(pipeline_.setBoard(BoardGeometry{9, 6, 0.0}));
    EXPECT_EQ(pipeline_.board(), kDefaultBoard);

    ASSERT_TRUE(pipeline_.setBoard(kBoard9x6));
    EXPECT_EQ(pipeline_.board(), kBoard9x6);
    pipeline_.processFrame(capture);  // the same grab, searched for the new board
    EXPECT_EQ(pipeline_.lastCorners().found, 1);
    EXPECT_EQ(pipeline_.lastCorners().count, kBoard9x6.corners());
    EXPECT_EQ(pipeline_.steadyPose().focalSampleCount(), 1);

    capture->play();
    capture->advance();
    pipeline_.processFrame(capture);
    EXPECT_EQ(pipeline_.lastCorners().found, 1);
    EXPECT_EQ(pipeline_.boardSearch().lastOutcome(), BoardSearch::Outcome::Followed);
    EXPECT_EQ(pipeline_.steadyPose().focalSampleCount(), 2);

    // The board in force again: nothing starts afresh.
    ASSERT_TRUE(pipeline_.setBoard(kBoard9x6));
    capture->advance();
    pipeline_.processFrame(capture);
    EXPECT_EQ(pipeline_.boardSearch().lastOutcome(), BoardSearch::Outcome::Followed);
    EXPECT_EQ(pipeline_.steadyPose().focalSampleCount(), 3);
}

}  // namespace
