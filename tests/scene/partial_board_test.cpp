// Scenes with part of the board out of sight: a hand over it, a camera so close that most of it
// leaves the picture. The truth names the corners in view; the rendered pictures must agree
// (crossings where it says a corner is in view, the hand where it says one is hidden), and the
// scenes must go through what they are for.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "SampleScene.h"
#include "SceneHand.h"
#include "ScenePaths.h"
#include "scene_files.h"

namespace {

using samplescene::FrameTruth;
using samplescene::Options;
using samplescene::Variant;

constexpr int kColumns = samplescene::kCornersPerRow;
constexpr int kRows = samplescene::kCornerRows;
constexpr int kCorners = samplescene::kCornerCount;
constexpr double kEdgeMargin = 10.0;  // px, the truth's rule
constexpr double kHandReach = 0.45;   // of the local square size, the truth's rule
// A crossing refined from 1 px off lands this close to the truth (px). Looser than the whole
// board's 0.15 px: a corner beside the hand is refined on the graded light of its soft shadow
// (up to 0.22 px off; the others within 0.1 px).
constexpr double kCrossingTolerance = 0.25;
// Skin against the board's grays: red well above blue (8-bit levels).
constexpr int kSkinRedOverBlue = 40;

Options variantOptions(Variant variant) {
    Options options;
    options.variant = variant;
    return options;
}

std::vector<FrameTruth> wholeTruth(const Options& options) {
    std::vector<FrameTruth> rows;
    for (int i = 0; i < samplescene::frameCount(options); ++i) {
        rows.push_back(samplescene::frameTruth(options, i));
    }
    return rows;
}

// Image point of board point (column, row) (which may lie off the corners), bottom-up.
cv::Point2d boardPoint(const FrameTruth& truth, double column, double row) {
    double x = 0.0, y = 0.0;
    EXPECT_TRUE(samplescene::projectWorldPoint(truth, samplescene::kBaseWidth,
                                               samplescene::kBaseHeight, 2.5 * column, 2.5 * row,
                                               0.0, &x, &y));
    return {x, y};
}

// The truth's reach around corner k: 0.45 of the mean distance to the four points one square
// away along the board's axes.
double handReach(const FrameTruth& truth, int k) {
    const int c = k % kColumns, r = k / kColumns;
    const cv::Point2d at = boardPoint(truth, c, r);
    const double sum =
        cv::norm(boardPoint(truth, c + 1, r) - at) + cv::norm(boardPoint(truth, c - 1, r) - at) +
        cv::norm(boardPoint(truth, c, r + 1) - at) + cv::norm(boardPoint(truth, c, r - 1) - at);
    return kHandReach * sum / 4.0;
}

bool insideMargin(const cv::Point2d& p) {
    return p.x >= kEdgeMargin && p.y >= kEdgeMargin &&
           p.x <= samplescene::kBaseWidth - 1 - kEdgeMargin &&
           p.y <= samplescene::kBaseHeight - 1 - kEdgeMargin;
}

// Skin-coloured pixels of the top-down picture within radius of the bottom-up point.
int skinPixelsNear(const cv::Mat& picture, const cv::Point2d& at, double radius) {
    int count = 0;
    for (int r = static_cast<int>(std::ceil(at.y - radius)); r <= at.y + radius; ++r) {
        for (int c = static_cast<int>(std::ceil(at.x - radius)); c <= at.x + radius; ++c) {
            if (r < 0 || c < 0 || r >= picture.rows || c >= picture.cols ||
                std::hypot(c - at.x, r - at.y) > radius) {
                continue;
            }
            const cv::Vec3b bgr = picture.at<cv::Vec3b>(picture.rows - 1 - r, c);
            count += bgr[2] - bgr[0] > kSkinRedOverBlue ? 1 : 0;
        }
    }
    return count;
}

struct FrameCase {
    const char* name;
    Variant variant;
    int frame;
    const char* what;
};

const FrameCase kFrameCases[] = {
    {"HandSweeping", Variant::Hand, 60, "hand sweeping across the far rows"},
    {"HandAlongTheFirstRow", Variant::Hand, 120, "hand along the first row"},
    {"HandOverCornerZero", Variant::Hand, 200, "hand over corner 0"},
    {"HandOnTheFarRight", Variant::Hand, 245, "hand on the far right part"},
    {"CloseupLeft", Variant::Closeup, 65, "close up, the board leaving at the left"},
    {"CloseupRightOneColumn", Variant::Closeup, 142, "close up, one column left at the right"},
    {"CloseupTop", Variant::Closeup, 220, "close up, the board leaving at the top"},
    {"CloseupBottom", Variant::Closeup, 285, "close up, the board leaving at the bottom"},
    {"TabletopRight", Variant::Tabletop, 200, "tabletop, the board leaving at the right"},
};

class PartialFrame : public ::testing::TestWithParam<FrameCase> {};

// Every corner the truth has in view is a crossing of the drawn squares exactly there; every
// corner in the picture that it calls hidden has the hand near it; those in view have none.
TEST_P(PartialFrame, TruthCornersAreTheDrawnCrossingsAndHiddenOnesLieUnderTheHand) {
    const FrameCase c = GetParam();
    const Options options = variantOptions(c.variant);
    const FrameTruth truth = samplescene::frameTruth(options, c.frame);
    EXPECT_FALSE(truth.visible);
    EXPECT_GT(truth.visibleCorners, 0);
    EXPECT_LT(truth.visibleCorners, kCorners);
    cv::Mat picture;
    samplescene::renderFrame(options, c.frame, &picture);
    const cv::Mat gray = scenetest::trackerGray(picture);

    std::vector<cv::Point2f> start, refined;
    std::vector<int> index;
    int underHand = 0, onSkin = 0;
    for (int k = 0; k < kCorners; ++k) {
        const cv::Point2d at = boardPoint(truth, k % kColumns, k / kColumns);
        const double reach = handReach(truth, k);
        if (truth.cornerVisible[k]) {
            EXPECT_NEAR(truth.corners[2 * k], at.x, 1e-6) << k;
            EXPECT_NEAR(truth.corners[2 * k + 1], at.y, 1e-6) << k;
            EXPECT_TRUE(insideMargin(at)) << k;
            // Well inside the reach the hand has left no trace.
            EXPECT_EQ(skinPixelsNear(picture, at, 0.8 * reach), 0) << "corner " << k;
            start.emplace_back(static_cast<float>(at.x + 0.8), static_cast<float>(at.y - 0.6));
            index.push_back(k);
        } else if (insideMargin(at) && c.variant == Variant::Hand) {
            EXPECT_GT(skinPixelsNear(picture, at, reach), 0) << "corner " << k;
            ++underHand;
            onSkin += skinPixelsNear(picture, at, 1.0) > 0 ? 1 : 0;
        } else {
            // Without the hand a corner is hidden only by the picture's edge.
            EXPECT_FALSE(insideMargin(at)) << "corner " << k;
        }
    }
    if (c.variant == Variant::Hand) {
        EXPECT_GT(underHand, 0);
        EXPECT_GT(onSkin, 0) << "some hidden corners are themselves covered";
    }
    refined = start;
    cv::cornerSubPix(gray, refined, cv::Size(4, 4), cv::Size(1, 1),
                     cv::TermCriteria(cv::TermCriteria::EPS | cv::TermCriteria::COUNT, 40, 0.001));
    double worst = 0.0;
    for (std::size_t i = 0; i < refined.size(); ++i) {
        const int k = index[i];
        const double e = std::hypot(refined[i].x - truth.corners[2 * k],
                                    refined[i].y - truth.corners[2 * k + 1]);
        worst = std::max(worst, e);
        EXPECT_LT(e, kCrossingTolerance) << "corner " << k;
    }
    std::printf("[ figures  ] %s (frame %d): %d corners in view, worst refined %.3f px\n", c.what,
                c.frame, truth.visibleCorners, worst);
}

INSTANTIATE_TEST_SUITE_P(Scenes, PartialFrame, ::testing::ValuesIn(kFrameCases),
                         [](const ::testing::TestParamInfo<FrameCase>& info) {
                             return std::string(info.param.name);
                         });

bool rowHidden(const FrameTruth& truth, int row) {
    for (int c = 0; c < kColumns; ++c) {
        if (truth.cornerVisible[row * kColumns + c]) {
            return false;
        }
    }
    return true;
}

// The longest run of frames for which test holds.
template <typename Test>
int longestRun(const std::vector<FrameTruth>& rows, Test test) {
    int longest = 0, run = 0;
    for (const FrameTruth& row : rows) {
        run = test(row) ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}

// How far the hand moves over one frame interval at the given second (board units).
double handSpeed(double seconds) {
    const samplescene::HandPose a = samplescene::handPoseAt(seconds);
    const samplescene::HandPose b =
        samplescene::handPoseAt(seconds + 1.0 / samplescene::kFramesPerSecond);
    return std::hypot(b.x - a.x, b.y - a.y);
}

TEST(HandScene, TheHandComesAfterTheWholeBoardCoversCornerZeroAndARowAndLeaves) {
    const Options options = variantOptions(Variant::Hand);
    const std::vector<FrameTruth> rows = wholeTruth(options);
    ASSERT_EQ(rows.size(), 300u);
    // The board is whole for the first 1.5 s and the last second.
    for (int i = 0; i < 38; ++i) {
        EXPECT_TRUE(rows[i].visible) << i;
    }
    for (int i = 275; i < 300; ++i) {
        EXPECT_TRUE(rows[i].visible) << i;
    }
    // The board never leaves the picture: every corner out of view is under the hand.
    for (const FrameTruth& row : rows) {
        for (int k = 0; k < kCorners; ++k) {
            ASSERT_TRUE(insideMargin(boardPoint(row, k % kColumns, k / kColumns)))
                << "frame " << row.frame << " corner " << k;
        }
    }
    // Corner 0 is covered for over a second, and so is the whole first row.
    EXPECT_GT(longestRun(rows, [](const FrameTruth& t) { return !t.cornerVisible[0]; }), 25);
    EXPECT_GT(longestRun(rows, [](const FrameTruth& t) { return rowHidden(t, 0); }), 25);
    // The hand covers up to half of the corners, and at rest at times nearly that.
    int most = 0, restingMost = 0, resting = 0;
    for (const FrameTruth& row : rows) {
        const double seconds = row.frame / samplescene::kFramesPerSecond;
        const bool onBoard = samplescene::handPoseAt(seconds).height < 2.0;
        most = std::max(most, kCorners - row.visibleCorners);
        if (onBoard && handSpeed(seconds) < 0.05) {
            ++resting;
            restingMost = std::max(restingMost, kCorners - row.visibleCorners);
        }
    }
    EXPECT_GT(resting, 75);
    EXPECT_LE(most, kCorners / 2);
    EXPECT_GE(restingMost, kCorners / 3);
}

// The share of the hand's pixels that are only partly hand: its soft outline, and its smear
// while it moves fast.
double partialShare(const Options& options, int frame) {
    int partial = 0, any = 0;
    const samplescene::HandLayer layer(
        options, frame, samplescene::rigAt(options, samplescene::framePosition(options, frame)));
    for (int r = 0; r < samplescene::kBaseHeight; r += 2) {
        for (int c = 0; c < samplescene::kBaseWidth; c += 2) {
            const double coverage = layer.coverage(c, r);
            any += coverage > 0.0 ? 1 : 0;
            partial += coverage > 0.0 && coverage < 0.95 ? 1 : 0;
        }
    }
    return any > 0 ? static_cast<double>(partial) / any : 0.0;
}

TEST(HandScene, TheSweepIsSmearedAndTheHandAtRestSharp) {
    const Options options = variantOptions(Variant::Hand);
    // The fastest frame of the sweep, and the first one with the hand at rest on the board.
    int fastest = 0;
    for (int i = 0; i < 70; ++i) {
        fastest = handSpeed(i / 25.0) > handSpeed(fastest / 25.0) ? i : fastest;
    }
    int still = fastest;
    while (handSpeed(still / 25.0) > 0.05 || samplescene::handPoseAt(still / 25.0).height > 2.0) {
        ++still;
    }
    EXPECT_GT(handSpeed(fastest / 25.0), 2.0);
    const double sweeping = partialShare(options, fastest);
    const double resting = partialShare(options, still);
    EXPECT_GT(resting, 0.0) << "a soft outline";
    EXPECT_GT(sweeping, 3.0 * resting) << "frames " << fastest << " and " << still;
}

// Which side of the picture the corners out of view left by: -1 when they are not all beyond
// one edge.
enum Side { Left, Right, Top, Bottom };

int sideLeft(const FrameTruth& truth) {
    bool beyond[4] = {true, true, true, true};
    for (int k = 0; k < kCorners; ++k) {
        if (truth.cornerVisible[k]) {
            continue;
        }
        const cv::Point2d p = boardPoint(truth, k % kColumns, k / kColumns);
        beyond[Left] = beyond[Left] && p.x < kEdgeMargin;
        beyond[Right] = beyond[Right] && p.x > samplescene::kBaseWidth - 1 - kEdgeMargin;
        beyond[Top] = beyond[Top] && p.y > samplescene::kBaseHeight - 1 - kEdgeMargin;
        beyond[Bottom] = beyond[Bottom] && p.y < kEdgeMargin;
    }
    for (int side = 0; side < 4; ++side) {
        if (beyond[side]) {
            return side;
        }
    }
    return -1;
}

// At least 8 corners spanning two rows and two columns.
bool enoughInView(const FrameTruth& truth) {
    int rows = 0, columns = 0;
    for (int r = 0; r < kRows; ++r) {
        bool any = false;
        for (int c = 0; c < kColumns; ++c) {
            any = any || truth.cornerVisible[r * kColumns + c];
        }
        rows += any ? 1 : 0;
    }
    for (int c = 0; c < kColumns; ++c) {
        bool any = false;
        for (int r = 0; r < kRows; ++r) {
            any = any || truth.cornerVisible[r * kColumns + c];
        }
        columns += any ? 1 : 0;
    }
    return truth.visibleCorners >= 8 && rows >= 2 && columns >= 2;
}

TEST(CloseupScene, MostOfTheBoardLeavesAtEachSideInTurnAndComesBack) {
    const Options options = variantOptions(Variant::Closeup);
    const std::vector<FrameTruth> rows = wholeTruth(options);
    ASSERT_EQ(rows.size(), 350u);
    for (int i = 0; i < 38; ++i) {
        EXPECT_TRUE(rows[i].visible) << i;
    }
    EXPECT_TRUE(rows.back().visible);
    // Runs of frames with fewer than half of the corners in view, and the side they left by.
    std::vector<int> sides;
    bool inRun = false, wholeSince = true;
    for (const FrameTruth& row : rows) {
        const bool few = row.visibleCorners < kCorners / 2;
        if (few && !inRun) {
            EXPECT_TRUE(wholeSince) << "the whole board comes back before frame " << row.frame;
            sides.push_back(sideLeft(row));
            wholeSince = false;
        }
        if (few) {
            EXPECT_EQ(sideLeft(row), sides.back()) << "frame " << row.frame;
        }
        inRun = few;
        wholeSince = wholeSince || row.visible;
    }
    EXPECT_EQ(sides, (std::vector<int>{Left, Right, Top, Bottom}));
    // Up to three quarters leave.
    int fewest = kCorners;
    for (const FrameTruth& row : rows) {
        fewest = std::min(fewest, row.visibleCorners);
    }
    EXPECT_LE(fewest, kCorners / 4);
    // Enough of the board stays in view but for a few short moments.
    int lacking = 0;
    for (const FrameTruth& row : rows) {
        lacking += enoughInView(row) ? 0 : 1;
    }
    EXPECT_GT(lacking, 0);
    EXPECT_LT(lacking, static_cast<int>(rows.size()) / 20);
    EXPECT_LE(longestRun(rows, [](const FrameTruth& t) { return !enoughInView(t); }), 10);
}

}  // namespace
