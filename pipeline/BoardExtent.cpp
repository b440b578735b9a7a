#include "BoardExtent.h"

#include <cmath>
#include <cstdint>

namespace {

// Mean grey level of the 3 x 3 pixels around p; -1 when they are not all inside the picture.
float level(const cv::Mat& gray, const cv::Point2f& p) {
    const int x = cvRound(p.x), y = cvRound(p.y);
    if (x < 1 || y < 1 || x > gray.cols - 2 || y > gray.rows - 2) {
        return -1.0f;
    }
    int sum = 0;
    for (int dy = -1; dy <= 1; ++dy) {
        const std::uint8_t* row = gray.ptr<std::uint8_t>(y + dy);
        sum += row[x - 1] + row[x] + row[x + 1];
    }
    return sum / 9.0f;
}

// One side of the board: its n outer corners and, for each, the inner neighbour one step
// away from the side.
struct Side {
    int n;
    int outer0, outerStep;  // corner index of the first outer corner, and between two
    int inwards;            // index offset from an outer corner to its inner neighbour
};

bool sideContinues(const cv::Mat& gray, const CornerList& c, const Side& side,
                   const ExtentOptions& options) {
    // Squares between consecutive outer corners: the outer square's centre half a step
    // outwards of the two, the square beyond one and a half steps.
    float outer[kMaxBoardSide], beyond[kMaxBoardSide];
    const int squares = side.n - 1;
    for (int k = 0; k < squares; ++k) {
        const int a = side.outer0 + k * side.outerStep, b = a + side.outerStep;
        const cv::Point2f middle = 0.5f * (c[a] + c[b]);
        const cv::Point2f out = 0.5f * ((c[a] - c[a + side.inwards]) + (c[b] - c[b + side.inwards]));
        outer[k] = level(gray, middle + 0.5f * out);
        beyond[k] = level(gray, middle + 1.5f * out);
        if (outer[k] < 0.0f || beyond[k] < 0.0f) {
            return false;
        }
    }
    float grey = 0.0f;
    for (int k = 0; k < squares; ++k) {
        grey += outer[k];
    }
    grey /= squares;
    float contrast = 0.0f;
    for (int k = 0; k < squares; ++k) {
        contrast += std::abs(outer[k] - grey);
    }
    contrast /= squares;
    if (contrast < options.minContrast) {
        return false;
    }
    for (int k = 0; k < squares; ++k) {
        const bool opposite = (outer[k] - grey) * (beyond[k] - grey) < 0.0f;
        if (!opposite || std::abs(beyond[k] - grey) < options.continuation * contrast) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool boardContinues(const cv::Mat& gray, const CornerList& corners, const BoardGeometry& board,
                    const ExtentOptions& options) {
    const int cols = board.columns, rows = board.rows;
    const Side sides[4] = {
        {rows, 0, cols, 1},                                // first corner of every row
        {rows, cols - 1, cols, -1},                        // last corner of every row
        {cols, 0, 1, cols},                                // first row
        {cols, (rows - 1) * cols, 1, -cols},               // last row
    };
    for (const Side& side : sides) {
        if (sideContinues(gray, corners, side, options)) {
            return true;
        }
    }
    return false;
}
