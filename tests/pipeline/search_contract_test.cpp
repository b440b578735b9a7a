// The corner search's contract on seeded synthetic views with known corners: the plain library
// search's found flag, count and corner order, the tracking life cycle (a window around the
// last board, given up for a new picture size, a frame without the board or reset()), and
// refusal of images that are not 8-bit gray.
#include <string>

#include <gtest/gtest.h>

#include "ar_board.h"
#include "search_support.h"

namespace {

using namespace searchtest;

cv::Mat grayOf(const artest::Camera& camera, unsigned seed, bool board = true) {
    artest::FrameStyle style;
    style.seed = seed;
    style.drawBoard = board;
    return preProcessImage(artest::renderBoardFrame(camera, style))->clone();
}

// A corner kept from a part of the board lies on its own truth; its neighbours are a square away.
const double kKeptOnTruth = 0.3;  // px

// Our result against the plain search's on the same image: the whole board exactly where the
// plain search finds it, with the same count and the same corners (in the same order) after the
// tracker's refinement. Elsewhere a part of the board may be found (by a search that tracks),
// its kept corners on the truth.
void expectPlainResult(const cv::Mat& gray, const SearchResult& ours, const Corners* truth,
                       const std::string& what) {
    const SearchResult plain = plainSearch(gray);
    ASSERT_EQ(ours.whole, plain.found) << what;
    if (ours.found && !ours.whole) {
        ASSERT_NE(truth, nullptr) << what;
        for (int k = 0; k < kDefaultBoard.corners(); ++k) {
            if (!ours.hidden[k]) {
                EXPECT_LE(cv::norm(ours.corners[k] - (*truth)[k]), kKeptOnTruth)
                    << what << " corner " << k;
            }
        }
        return;
    }
    if (ours.found) {
        EXPECT_EQ(ours.count, kDefaultBoard.corners()) << what;
        const Agreement a = compareCorners(gray, ours.corners, plain.corners, truth);
        EXPECT_EQ(a.disagreements, "") << what;
        EXPECT_LE(a.largest, kCornerTolerance) << what;
    }
}

TEST(SearchContract, RefusesImagesThatAreNotEightBitGray) {
    const cv::Mat images[] = {cv::Mat(), cv::Mat(480, 640, CV_8UC3, cv::Scalar::all(90)),
                              cv::Mat(480, 640, CV_16UC1, cv::Scalar::all(90)),
                              cv::Mat(480, 640, CV_32FC1, cv::Scalar::all(0.5))};
    BoardSearch search;
    for (const cv::Mat& image : images) {
        const CornerResult result = search.find(image);
        EXPECT_EQ(result.found, 0) << image.type();
        EXPECT_EQ(result.count, 0);
        EXPECT_EQ(search.lastOutcome(), BoardSearch::Outcome::BadInput);
        EXPECT_EQ(search.lastLibraryCalls(), 0);
    }
}

struct View {
    double azimuth, elevation, distance, f, roll;
};

// Near-frontal to steep, turned in the picture, near and far: the plain search finds all of them.
const View kViews[] = {
    {-90, 85, 60, 700, 0},  {-75, 40, 60, 700, 0},  {-20, 55, 55, 650, 15}, {15, 35, 65, 750, -30},
    {50, 70, 50, 600, 40},  {100, 45, 60, 720, 0},  {160, 60, 70, 800, 80}, {205, 38, 58, 680, 0},
    {290, 80, 45, 560, -5}, {-90, 60, 140, 500, 0}, {-60, 65, 28, 420, 10},
};

TEST(SearchContract, FreshSearchGivesThePlainSearchsCornersInItsOrder) {
    unsigned seed = 31;
    for (const View& v : kViews) {
        const artest::Camera camera =
            artest::orbit(v.azimuth, v.elevation, v.distance, v.f, 640, 480, v.roll);
        const cv::Mat gray = grayOf(camera, seed++);
        const Corners truth = artest::truthCornerList(camera);
        BoardSearch search;
        const SearchResult ours = boardSearch(search, gray);
        const std::string what = "azimuth " + std::to_string(v.azimuth) + " elevation " +
                                 std::to_string(v.elevation) + " roll " + std::to_string(v.roll);
        EXPECT_TRUE(ours.found) << what;
        EXPECT_EQ(search.lastOutcome(), BoardSearch::Outcome::Located) << what;
        expectPlainResult(gray, ours, &truth, what);
    }
}

TEST(SearchContract, FollowsAMovingBoardFromFrameToFrame) {
    BoardSearch search;
    for (int i = 0; i < 8; ++i) {
        // The camera swings 3 degrees and closes in a little per frame.
        const artest::Camera camera = artest::orbit(-70 + 3 * i, 50, 62 - i, 680);
        const cv::Mat gray = grayOf(camera, 50 + i);
        const Corners truth = artest::truthCornerList(camera);
        const SearchResult ours = boardSearch(search, gray);
        const std::string what = "frame " + std::to_string(i);
        if (i == 0) {
            EXPECT_EQ(search.lastOutcome(), BoardSearch::Outcome::Located) << what;
        } else if (i == 1) {
            // No motion known yet: the corners may have moved beyond the refinement's reach,
            // and then the window around the last board is searched.
            EXPECT_TRUE(search.lastOutcome() == BoardSearch::Outcome::Followed ||
                        search.lastOutcome() == BoardSearch::Outcome::Tracked)
                << what;
        } else {
            // From the third frame on the last motion carries the corners close enough.
            EXPECT_EQ(search.lastOutcome(), BoardSearch::Outcome::Followed) << what;
            EXPECT_EQ(search.lastLibraryCalls(), 0) << what;
        }
        EXPECT_TRUE(search.tracking()) << what;
        expectPlainResult(gray, ours, &truth, what);
    }
}

TEST(SearchContract, AJumpBeyondTheRefinementsReachFallsBackToTheWindowSearch) {
    BoardSearch search;
    boardSearch(search, grayOf(artest::orbit(-70, 50, 62, 680), 70));
    ASSERT_TRUE(search.tracking());
    // Ten degrees in one frame moves the corners by far more than the follow may carry them.
    const artest::Camera camera = artest::orbit(-60, 50, 62, 680);
    const cv::Mat gray = grayOf(camera, 71);
    const Corners truth = artest::truthCornerList(camera);
    const SearchResult ours = boardSearch(search, gray);
    EXPECT_EQ(search.lastOutcome(), BoardSearch::Outcome::Tracked);
    EXPECT_EQ(search.lastLibraryCalls(), 1);
    expectPlainResult(gray, ours, &truth, "after the jump");
}

TEST(SearchContract, TrackingEndsWithResetANewPictureSizeOrAFrameWithoutTheBoard) {
    const artest::Camera camera = artest::orbit(-60, 55, 60, 680);
    const cv::Mat gray = grayOf(camera, 61);
    BoardSearch search;
    boardSearch(search, gray);
    boardSearch(search, gray);
    ASSERT_EQ(search.lastOutcome(), BoardSearch::Outcome::Followed);

    search.reset();
    EXPECT_FALSE(search.tracking());
    EXPECT_EQ(search.lastOutcome(), BoardSearch::Outcome::None);
    EXPECT_TRUE(boardSearch(search, gray).found);
    EXPECT_EQ(search.lastOutcome(), BoardSearch::Outcome::Located);

    // The same view in a larger picture: the last board's window means nothing there.
    const artest::Camera larger = artest::orbit(-60, 55, 60, 850, 800, 600);
    const cv::Mat largerGray = grayOf(larger, 62);
    const Corners largerTruth = artest::truthCornerList(larger);
    const SearchResult atNewSize = boardSearch(search, largerGray);
    EXPECT_EQ(search.lastOutcome(), BoardSearch::Outcome::Located);
    expectPlainResult(largerGray, atNewSize, &largerTruth, "new size");

    // A frame without the board: the scan of the last board's window finds none there, so
    // tracking gives up without asking the library; the next such frame is settled by the scan
    // alone too, and the next board is located afresh.
    const cv::Mat empty = grayOf(larger, 63, false);
    EXPECT_EQ(search.find(empty).found, 0);
    EXPECT_EQ(search.lastOutcome(), BoardSearch::Outcome::Rejected);
    EXPECT_EQ(search.lastLibraryCalls(), 0);
    EXPECT_FALSE(search.tracking());
    const CornerResult rejected = search.find(empty);
    EXPECT_EQ(rejected.found, 0);
    EXPECT_EQ(rejected.count, 0);
    EXPECT_EQ(search.lastOutcome(), BoardSearch::Outcome::Rejected);
    EXPECT_EQ(search.lastLibraryCalls(), 0);
    EXPECT_TRUE(boardSearch(search, largerGray).found);
    EXPECT_EQ(search.lastOutcome(), BoardSearch::Outcome::Located);
}

// The board slid across the picture's right edge in steps, tracking all the way: wherever the
// plain search stops finding it (corners within 8 px of the border, outer squares cut), ours
// stops finding it whole (the search that tracks keeps a part of it), and where the plain search
// still finds it, so does ours.
TEST(SearchContract, BoardLeavingThePictureIsFoundExactlyWhereThePlainSearchFindsIt) {
    BoardSearch tracking;
    int plainFound = 0, partFound = 0;
    const int steps = 16;
    for (int i = 0; i < steps; ++i) {
        artest::Camera camera = artest::orbit(-90, 70, 60, 600);
        camera.translation[0] += 1.5 * i;  // the board moves right, out of the picture
        const cv::Mat gray = grayOf(camera, 70 + i);
        const Corners truth = artest::truthCornerList(camera);
        const std::string what = "shift " + std::to_string(i);
        const SearchResult tracked = boardSearch(tracking, gray);
        expectPlainResult(gray, tracked, &truth, what + " (tracking)");
        BoardSearch fresh;
        expectPlainResult(gray, boardSearch(fresh, gray), &truth, what + " (fresh)");
        plainFound += tracked.whole;
        partFound += tracked.found && !tracked.whole;
    }
    // The walk covers both sides of the edge; beyond it, the search that tracks keeps a part of
    // the board.
    EXPECT_GT(plainFound, 0);
    EXPECT_LT(plainFound, steps);
    EXPECT_GT(partFound, 0);
}

// Something in front of the board in the next frame: wherever it hides a corner, covers a
// square or lies on the paper beside an outer square, the follow must not vouch for the whole
// board. Ours find the whole board only where the plain search does, and otherwise keep a part
// of it with the corners on the truth.
TEST(SearchContract, AnObjectOverTheBoardIsLeftToTheLibrary) {
    const artest::Camera camera = artest::orbit(-70, 55, 55, 680);
    const Corners truth = artest::truthCornerList(camera);
    const auto at = [&](int row, int col) { return truth[row * kDefaultBoard.columns + col]; };
    // Square centres and a point of the margin, from the true corners.
    const cv::Point2f innerSquare = 0.25f * (at(2, 3) + at(2, 4) + at(3, 3) + at(3, 4));
    const cv::Point2f outerSquare = at(0, 5) + 0.5f * (at(0, 6) - at(0, 5)) - (at(1, 5) - at(0, 5));
    const cv::Point2f margin =
        at(0, 5) + 0.5f * (at(0, 6) - at(0, 5)) - 1.6f * (at(1, 5) - at(0, 5));
    const float square = static_cast<float>(cv::norm(at(2, 4) - at(2, 3)));
    struct Case {
        const char* what;
        cv::Point2f centre;
        float radius;
        int level;
    };
    const Case cases[] = {
        {"a corner hidden", at(3, 5), 0.35f * square, 128},
        {"a square covered, no corner hidden", innerSquare, 0.3f * square, 128},
        {"an outer square covered", outerSquare, 0.3f * square, 128},
        {"the margin beside an outer square darkened", margin, 0.3f * square, 20},
    };
    for (const Case& c : cases) {
        BoardSearch search;
        ASSERT_TRUE(boardSearch(search, grayOf(camera, 80)).found) << c.what;
        ASSERT_TRUE(boardSearch(search, grayOf(camera, 81)).found) << c.what;
        ASSERT_EQ(search.lastOutcome(), BoardSearch::Outcome::Followed) << c.what;

        cv::Mat gray = grayOf(camera, 82);
        cv::circle(gray, c.centre, cvRound(c.radius), cv::Scalar(c.level), cv::FILLED);
        const SearchResult ours = boardSearch(search, gray);
        EXPECT_NE(search.lastOutcome(), BoardSearch::Outcome::Followed) << c.what;
        expectPlainResult(gray, ours, &truth, c.what);
    }
}

// The board turns in the picture through the point where the library's numbering flips by a
// half-turn: frame after frame, ours number it as the plain search does.
TEST(SearchContract, FollowingKeepsTheLibrarysNumberingThroughAHalfTurnFlip) {
    BoardSearch search;
    int followed = 0;
    for (int i = 0; i <= 20; ++i) {
        const double roll = 70.0 + 2.0 * i;
        const artest::Camera camera = artest::orbit(-90, 80, 60, 650, 640, 480, roll);
        const cv::Mat gray = grayOf(camera, 90 + i);
        const SearchResult ours = boardSearch(search, gray);
        expectPlainResult(gray, ours, nullptr, "roll " + std::to_string(roll));
        followed += search.lastOutcome() == BoardSearch::Outcome::Followed;
    }
    EXPECT_GT(followed, 10);
}

}  // namespace
