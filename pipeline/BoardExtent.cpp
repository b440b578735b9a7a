#include "BoardExtent.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>

namespace {

// Probes of one square, as fractions of its sides: the median of their levels is the square's
// level, so that a square whose predicted place is off by a fifth of its side still reads
// right.
const float kProbes[3] = {0.3f, 0.5f, 0.7f};
constexpr int kProbesPerSquare = 9;

// The grey level at the nearest pixel, or -1 outside the picture.
int level(const cv::Mat& gray, const cv::Point2f& p) {
    const int x = cvRound(p.x), y = cvRound(p.y);
    if (x < 0 || y < 0 || x >= gray.cols || y >= gray.rows) {
        return -1;
    }
    return gray.ptr<std::uint8_t>(y)[x];
}

// Median level of a square's probes; -1 when any lies outside the picture.
float squareLevel(const cv::Mat& gray, const cv::Point2f* probes) {
    int levels[kProbesPerSquare];
    for (int i = 0; i < kProbesPerSquare; ++i) {
        levels[i] = level(gray, probes[i]);
        if (levels[i] < 0) {
            return -1.0f;
        }
    }
    std::nth_element(levels, levels + kProbesPerSquare / 2, levels + kProbesPerSquare);
    return static_cast<float>(levels[kProbesPerSquare / 2]);
}

// One side of the board: its n outer corners and the lines of corners inwards of them.
struct Side {
    int n;
    int outer0, outerStep;  // corner index of the first outer corner, and between two
    int inwards;            // index offset from a corner to its neighbour one line inwards
};

// Means of the even and the odd squares of a row of n alternating squares.
void colourMeans(const float* levels, int n, float* even, float* odd) {
    float sum[2] = {0.0f, 0.0f};
    int count[2] = {0, 0};
    for (int k = 0; k < n; ++k) {
        sum[k & 1] += levels[k];
        ++count[k & 1];
    }
    *even = sum[0] / count[0];
    *odd = sum[1] / count[1];
}

bool sideContinues(const cv::Mat& gray, const CornerList& c, const Side& side,
                   const ExtentOptions& options) {
    // The side's three outermost lines of corners, in coordinates along the side (k) and
    // inwards (j): a homography through them carries the perspective and the lens's bending
    // near the side out to the squares beyond it, where a global fit or a straight step
    // would miss them.
    std::vector<cv::Point2f> grid, image;
    grid.reserve(3 * kMaxBoardSide);
    image.reserve(3 * kMaxBoardSide);
    for (int j = 0; j < 3; ++j) {
        for (int k = 0; k < side.n; ++k) {
            grid.emplace_back(static_cast<float>(k), static_cast<float>(j));
            image.push_back(c[side.outer0 + k * side.outerStep + j * side.inwards]);
        }
    }
    const cv::Mat h = cv::findHomography(grid, image, 0);
    if (h.empty()) {
        return false;
    }
    // The squares between consecutive outer corners (j from -1 to 0) and those beyond them
    // (j from -2 to -1).
    const int squares = side.n - 1;
    std::vector<cv::Point2f> probes;
    probes.reserve(2 * kProbesPerSquare * squares);
    for (int k = 0; k < squares; ++k) {
        for (int ring = 0; ring < 2; ++ring) {
            for (float along : kProbes) {
                for (float out : kProbes) {
                    probes.emplace_back(k + along, -static_cast<float>(ring) - out);
                }
            }
        }
    }
    cv::perspectiveTransform(probes, probes, h);
    float outer[kMaxBoardSide], beyond[kMaxBoardSide];
    for (int k = 0; k < squares; ++k) {
        outer[k] = squareLevel(gray, &probes[2 * kProbesPerSquare * k]);
        beyond[k] = squareLevel(gray, &probes[2 * kProbesPerSquare * k + kProbesPerSquare]);
        if (outer[k] < 0.0f || beyond[k] < 0.0f) {
            return false;
        }
    }
    // The outer squares alternate; squares that go on alternate the other way round, each on
    // its colour's side of their own middle grey.
    float outerEven, outerOdd, beyondEven, beyondOdd;
    colourMeans(outer, squares, &outerEven, &outerOdd);
    colourMeans(beyond, squares, &beyondEven, &beyondOdd);
    const float outerSwing = outerEven - outerOdd, beyondSwing = beyondEven - beyondOdd;
    if (std::abs(outerSwing) < 2.0f * options.minContrast || outerSwing * beyondSwing >= 0.0f ||
        std::abs(beyondSwing) < options.continuation * std::abs(outerSwing)) {
        return false;
    }
    const float middle = 0.5f * (beyondEven + beyondOdd);
    int wrong = 0;
    for (int k = 0; k < squares; ++k) {
        const bool darkerExpected = ((k & 1) == 0) == (beyondSwing < 0.0f);
        wrong += (beyond[k] < middle) != darkerExpected;
    }
    return wrong == 0 || (squares >= options.minSquaresForStray && wrong <= 1);
}

}  // namespace

bool boardContinues(const cv::Mat& gray, const CornerList& corners, const BoardGeometry& board,
                    const ExtentOptions& options) {
    const int cols = board.columns, rows = board.rows;
    const Side sides[4] = {
        {rows, 0, cols, 1},                   // first corner of every row
        {rows, cols - 1, cols, -1},           // last corner of every row
        {cols, 0, 1, cols},                   // first row
        {cols, (rows - 1) * cols, 1, -cols},  // last row
    };
    for (const Side& side : sides) {
        if (sideContinues(gray, corners, side, options)) {
            return true;
        }
    }
    return false;
}
