#include "PartGrid.h"

#include <algorithm>

#include <opencv2/core.hpp>

#include "CornerGrid.h"

namespace {

// Rows and columns (with two kept corners or more each) over which the kept corners fix their
// homography well.
const int kWellSpread = 3;

// Homography of the grid to the kept corners (in the ideal camera with a lens), centred on the
// picture, and each kept corner's offset from its image into offset.
bool keptOffsets(const CornerList& corners, const int* kept, int n, const BoardGeometry& board,
                 cv::Size picture, const LensModel* lens, double h[9], cv::Point2f* offset) {
    double xw[kMaxBoardCorners] = {}, yw[kMaxBoardCorners] = {}, xd[kMaxBoardCorners] = {},
           yd[kMaxBoardCorners] = {};
    const double cx = 0.5 * picture.width, cy = 0.5 * picture.height;
    for (int j = 0; j < n; ++j) {
        const int i = kept[j];
        double u = corners[i].x, v = corners[i].y;
        if (lens && !idealPixel(*lens, picture.width, picture.height, u, v, &u, &v)) {
            return false;
        }
        xw[j] = i % board.columns;
        yw[j] = i / board.columns;
        xd[j] = u - cx;
        yd[j] = v - cy;
    }
    // A kept set may leave all but one corner on one line of the grid, and then H hangs on that
    // corner's scale alone, so ill-conditioned that the rounding of the fit through H's unknowns
    // alone places the hidden corners far from the fit with one scale per point, which the rules
    // of the partial follow were set with. Spread over three rows and three columns the set
    // fixes H well, and the first fit, some twenty times cheaper, gives it to rounding.
    const int fitted = keptSpan(kept, n, board, kWellSpread, kWellSpread)
                           ? fitHomography(h, n, xw, yw, xd, yd)
                           : computeHomography(h, n, xw, yw, xd, yd);
    if (fitted != 1) {
        return false;
    }
    for (int j = 0; j < n; ++j) {
        double x, y;
        if (!applyHomography(h, xw[j], yw[j], &x, &y)) {
            return false;
        }
        offset[j] = cv::Point2f(static_cast<float>(xd[j] - x), static_cast<float>(yd[j] - y));
    }
    return true;
}

}  // namespace

bool keptSpan(const int* kept, int n, const BoardGeometry& board, int rows, int columns) {
    int inRow[kMaxBoardSide] = {}, inColumn[kMaxBoardSide] = {};
    int fullRows = 0, fullColumns = 0;
    for (int j = 0; j < n; ++j) {
        const int col = kept[j] % board.columns, row = kept[j] / board.columns;
        fullRows += ++inRow[row] == 2;
        fullColumns += ++inColumn[col] == 2;
    }
    return fullRows >= rows && fullColumns >= columns;
}

bool keepOnGrid(const CornerList& corners, const CornerList& reference, int* kept, int* n,
                const BoardGeometry& board, cv::Size picture, const LensModel* lens,
                const FollowOptions& options, int minCorners, double h[9]) {
    cv::Point2f offset[kMaxBoardCorners], referenceOffset[kMaxBoardCorners];
    double referenceH[9];
    while (*n >= minCorners) {
        if (!keptOffsets(corners, kept, *n, board, picture, lens, h, offset)) {
            return false;
        }
        const auto worst = [&](const cv::Point2f* from) {
            int at = -1;
            double largest = options.gridResidual;
            for (int j = 0; j < *n; ++j) {
                const double d = cv::norm(from ? offset[j] - from[j] : offset[j]);
                if (!(d <= largest)) {
                    largest = d;
                    at = j;
                }
            }
            return at;
        };
        if (worst(nullptr) < 0) {
            return true;
        }
        if (!keptOffsets(reference, kept, *n, board, picture, lens, referenceH, referenceOffset)) {
            return false;
        }
        const int off = worst(referenceOffset);
        if (off < 0) {
            return true;
        }
        std::copy(kept + off + 1, kept + *n, kept + off);
        --*n;
    }
    return true;
}

bool gridPoint(const double h[9], const BoardGeometry& board, int i, cv::Size picture,
               const LensModel* lens, cv::Point2f* p) {
    double x, y;
    if (!applyHomography(h, i % board.columns, i / board.columns, &x, &y)) {
        return false;
    }
    x += 0.5 * picture.width;
    y += 0.5 * picture.height;
    if (lens) {
        pictureOfIdealPixel(*lens, picture.width, picture.height, x, y, &x, &y);
    }
    *p = cv::Point2f(static_cast<float>(x), static_cast<float>(y));
    return true;
}
