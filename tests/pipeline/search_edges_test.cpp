// The follow step at the picture's edges: a board whose outer squares run off any of the four
// edges, in a picture wider than tall and in one taller than wide, is followed from one frame to
// the next like a board in the middle (the library closes the cut squares itself, so the parts
// of the board the picture does not show refuse nothing).
#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "BoardPattern.h"
#include "BoardSearch.h"
#include "ar_board.h"
#include "search_support.h"

namespace {

enum class Edge { Left, Right, Bottom, Top };  // of the gray image: x low, x high, y low, y high

const char* edgeName(Edge e) {
    switch (e) {
        case Edge::Left:
            return "left";
        case Edge::Right:
            return "right";
        case Edge::Bottom:
            return "first rows";
        case Edge::Top:
            return "last rows";
    }
    return "";
}

// The picture moved by whole pixels so that one of its edges lies half a square beyond the
// board's outermost corners: the outer squares there are cut in half, the paper beyond them
// wholly. The picture keeps its size (the rows or columns it brings in repeat its own edge).
cv::Mat movedTo(const cv::Mat& gray, const CornerList& corners, Edge edge) {
    float minX = corners[0].x, maxX = minX, minY = corners[0].y, maxY = minY, square = 0.0f;
    for (int k = 0; k < kDefaultBoard.corners(); ++k) {
        minX = std::min(minX, corners[k].x);
        maxX = std::max(maxX, corners[k].x);
        minY = std::min(minY, corners[k].y);
        maxY = std::max(maxY, corners[k].y);
        if (k % kDefaultBoard.columns != 0)
            square += static_cast<float>(cv::norm(corners[k] - corners[k - 1]));
    }
    square /= static_cast<float>((kDefaultBoard.columns - 1) * kDefaultBoard.rows);
    const float half = 0.5f * square;
    EXPECT_GT(half, kLibraryBorder + 4.0f) << "the corners would be too near the edge";
    double dx = 0.0, dy = 0.0;
    switch (edge) {
        case Edge::Left:
            dx = -std::floor(minX - half);
            break;
        case Edge::Right:
            dx = gray.cols - std::ceil(maxX + half);
            break;
        case Edge::Bottom:
            dy = -std::floor(minY - half);
            break;
        case Edge::Top:
            dy = gray.rows - std::ceil(maxY + half);
            break;
    }
    const cv::Mat by = (cv::Mat_<double>(2, 3) << 1, 0, dx, 0, 1, dy);
    cv::Mat moved;
    cv::warpAffine(gray, moved, by, gray.size(), cv::INTER_NEAREST, cv::BORDER_REPLICATE);
    return moved;
}

TEST(FollowAtTheEdges, ABoardRunningOffAnEdgeIsFollowed) {
    const struct {
        const char* name;
        int width, height;
    } pictures[] = {{"wider than tall", 640, 480}, {"taller than wide", 480, 640}};
    for (const auto& picture : pictures) {
        const artest::Camera camera =
            artest::orbit(-70, 55, 55, 680, picture.width, picture.height);
        const cv::Mat gray = preProcessImage(artest::renderBoardFrame(camera))->clone();
        for (Edge edge : {Edge::Left, Edge::Right, Edge::Bottom, Edge::Top}) {
            SCOPED_TRACE(::testing::Message() << picture.name << ", " << edgeName(edge));
            const cv::Mat moved = movedTo(gray, artest::truthCornerList(camera), edge);
            BoardSearch search;
            ASSERT_TRUE(search.find(moved).found) << "the library no longer finds the cut board";
            ASSERT_TRUE(search.find(moved).found);
            EXPECT_EQ(search.lastOutcome(), BoardSearch::Outcome::Followed)
                << followVerdictName(search.lastFollowVerdict());
            EXPECT_EQ(search.lastLibraryCalls(), 0);
        }
    }
}

}  // namespace
