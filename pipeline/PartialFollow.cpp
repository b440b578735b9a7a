#include "PartialFollow.h"

#include <algorithm>
#include <cmath>

#include <opencv2/core.hpp>

#include "BoardPattern.h"
#include "CornerGrid.h"
#include "CornerProbes.h"

namespace {

// The steps from corner i to its neighbours along its row and its column (backwards on the
// last column or row), from the corners as they stand.
void cornerSteps(const BoardGeometry& board, const CornerList& c, int i, cv::Point2f* u,
                 cv::Point2f* v) {
    const int columns = board.columns, col = i % columns, row = i / columns;
    *u = col + 1 < columns ? c[i + 1] - c[i] : c[i] - c[i - 1];
    *v = row + 1 < board.rows ? c[i + columns] - c[i] : c[i] - c[i - columns];
}

// True when square (X, Y) of the printed board (spanning grid X .. X + 1, Y .. Y + 1) is light
// on a board of the given colours.
bool lightSquare(int sign, int X, int Y) {
    return (sign == 1) == (((X + Y) & 1) == 0);
}

// The squares next to corner i, each on its colour's side of the corner's own middle grey
// (where the picture shows it).
bool squaresAround(const cv::Mat& gray, const BoardGeometry& board, int i, int sign,
                   const Crossing& crossing, CellPlacement& placement,
                   const FollowOptions& options) {
    const int col = i % board.columns, row = i / board.columns;
    const float middle = 0.5f * (crossing.light + crossing.dark);
    const float margin = options.squareMargin * (crossing.light - crossing.dark);
    for (int Y = row - 1; Y <= row; ++Y) {
        for (int X = col - 1; X <= col; ++X) {
            cv::Point2f p;
            if (!placement.place(X + 0.5, Y + 0.5, &p)) {
                return false;
            }
            const int level = probeLevel(gray, p);
            if (level >= 0 && (lightSquare(sign, X, Y) ? level < middle + margin
                                                       : level > middle - margin)) {
                return false;
            }
        }
    }
    return true;
}

// For a corner on an outer row or column: a crossing of the board's colours one square further
// out, where the outer square meets the paper. The board has none there; a numbering off by
// whole squares does (one off diagonally, or by two, keeps the colours' parity).
bool checkerGoesOn(const cv::Mat& gray, const BoardGeometry& board, const CornerList& corners,
                   int i, int sign, float least, const FollowOptions& options) {
    const int columns = board.columns, rows = board.rows, col = i % columns, row = i / columns;
    cv::Point2f u, v;
    const cv::Point2f& p = corners[i];
    u = col + 1 < columns ? corners[i + 1] - p : p - corners[i - 1];
    v = row + 1 < rows ? corners[i + columns] - p : p - corners[i - columns];
    const struct {
        bool outer;
        cv::Point2f step;
        int dc, dr;
    } outward[] = {{col == 0, -u, -1, 0},
                   {col == columns - 1, u, 1, 0},
                   {row == 0, -v, 0, -1},
                   {row == rows - 1, v, 0, 1}};
    for (const auto& o : outward) {
        Crossing c;
        if (o.outer && probeCrossing(gray, p + o.step, u, v, options, &c) &&
            c.separation >= least && crossingSign(c, col + o.dc + 2, row + o.dr + 2) == sign) {
            return true;
        }
    }
    return false;
}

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
    // The fit with one scale per point, not fitHomography: a kept set may leave all but one corner
    // on one line of the grid, and then H hangs on that corner's scale alone, so ill-conditioned
    // that the two fits' rounding places the hidden corners far apart; the rules of the partial
    // follow were set with this fit.
    if (computeHomography(h, n, xw, yw, xd, yd) != 1) {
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

bool spansEnough(const int* kept, int n, const BoardGeometry& board, const PartOptions& part) {
    if (n < part.minCorners) {
        return false;
    }
    bool rowSeen[kMaxBoardSide] = {}, columnSeen[kMaxBoardSide] = {};
    int rows = 0, columns = 0;
    for (int j = 0; j < n; ++j) {
        const int col = kept[j] % board.columns, row = kept[j] / board.columns;
        rows += !rowSeen[row];
        columns += !columnSeen[col];
        rowSeen[row] = columnSeen[col] = true;
    }
    return rows >= part.minRows && columns >= part.minColumns;
}

// Leaves out, worst first, the kept corners off the grid of the others (against the reference's
// offsets); false when a fit fails.
bool keepOnGrid(const CornerList& corners, const CornerList& reference, int* kept, int* n,
                const BoardGeometry& board, cv::Size picture, const LensModel* lens,
                const FollowOptions& options, const PartOptions& part, double h[9]) {
    cv::Point2f offset[kMaxBoardCorners], referenceOffset[kMaxBoardCorners];
    double referenceH[9];
    while (*n >= part.minCorners) {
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

}  // namespace

int boardColours(const cv::Mat& gray, const BoardGeometry& board, const CornerList& corners,
                 const FollowOptions& options) {
    int votes = 0;
    for (int i = 0; i < board.corners(); ++i) {
        cv::Point2f u, v;
        cornerSteps(board, corners, i, &u, &v);
        Crossing c;
        if (probeCrossing(gray, corners[i], u, v, options, &c)) {
            votes += crossingSign(c, i % board.columns, i / board.columns);
        }
    }
    return votes > 0 ? 1 : votes < 0 ? -1 : 0;
}

PartVerdict followPart(const cv::Mat& gray, const BoardGeometry& board, const CornerList& predicted,
                       int sign, const CornerList& reference, CornerResult* out,
                       const FollowOptions& options, const PartOptions& part,
                       const LensModel* lens) {
    if (boardNumbering(board) == BoardNumbering::ByView) {
        return PartVerdict::ByView;
    }
    const int n = board.corners();
    const float reachable = static_cast<float>(kRefineWindow.width) + options.reach + 1.0f;
    const auto inReach = [&](const cv::Point2f& p) {
        return p.x >= reachable && p.y >= reachable && p.x <= gray.cols - 1 - reachable &&
               p.y <= gray.rows - 1 - reachable;
    };
    // The candidates, packed for the refinement.
    int kept[kMaxBoardCorners];
    int m = 0;
    CornerList packed;
    for (int i = 0; i < n; ++i) {
        if (inReach(predicted[i])) {
            packed[m] = predicted[i];
            kept[m++] = i;
        }
    }
    if (m < part.minCorners) {
        return PartVerdict::TooFew;
    }
    refineToFixedPoint(gray, packed, m, options);
    bool settled[kMaxBoardCorners];
    settledCorners(gray, packed, m, settled, options);
    CornerList corners = predicted;
    int k = 0;
    for (int j = 0; j < m; ++j) {
        const int i = kept[j];
        if (cv::norm(packed[j] - predicted[i]) <= options.reach && settled[j] &&
            inReach(packed[j])) {
            corners[i] = packed[j];
            kept[k++] = i;
        }
    }
    m = k;

    // Crossings of the right colours, apart by a share of the contrast the kept corners show.
    Crossing crossing[kMaxBoardCorners];
    float difference[kMaxBoardCorners];
    int right = 0, wrong = 0;
    k = 0;
    for (int j = 0; j < m; ++j) {
        const int i = kept[j];
        cv::Point2f u, v;
        cornerSteps(board, corners, i, &u, &v);
        if (!probeCrossing(gray, corners[i], u, v, options, &crossing[i])) {
            continue;
        }
        if (crossingSign(crossing[i], i % board.columns, i / board.columns) != sign) {
            ++wrong;
            continue;
        }
        ++right;
        difference[k] = crossing[i].difference;
        kept[k++] = i;
    }
    if (wrong > right) {
        return PartVerdict::WrongColours;
    }
    m = k;
    if (m < part.minCorners) {
        return PartVerdict::TooFew;
    }
    std::nth_element(difference, difference + m / 2, difference + m);
    const float least =
        std::max(options.quadrantLevels, options.quadrantSeparation * difference[m / 2]);
    CellPlacement placement(board, corners);
    k = 0;
    for (int j = 0; j < m; ++j) {
        const int i = kept[j];
        if (crossing[i].separation < least) {
            continue;
        }
        if (checkerGoesOn(gray, board, corners, i, sign, least, options)) {
            return PartVerdict::WrongColours;
        }
        if (cornerAsymmetry(gray, corners[i]) <=
                options.maxAsymmetry * (crossing[i].light - crossing[i].dark) &&
            squaresAround(gray, board, i, sign, crossing[i], placement, options)) {
            kept[k++] = i;
        }
    }
    m = k;

    double h[9];
    if (!spansEnough(kept, m, board, part) ||
        !keepOnGrid(corners, reference, kept, &m, board, gray.size(), lens, options, part, h) ||
        !spansEnough(kept, m, board, part)) {
        return PartVerdict::TooFew;
    }

    // Hidden corners where the kept corners' grid puts them.
    CornerMask hidden;
    hidden.fill(1);
    for (int j = 0; j < m; ++j) {
        hidden[kept[j]] = 0;
    }
    const double cx = 0.5 * gray.cols, cy = 0.5 * gray.rows;
    for (int i = 0; i < n; ++i) {
        if (!hidden[i]) {
            continue;
        }
        double x, y;
        if (!applyHomography(h, i % board.columns, i / board.columns, &x, &y)) {
            return PartVerdict::TooFew;
        }
        x += cx;
        y += cy;
        if (lens) {
            pictureOfIdealPixel(*lens, gray.cols, gray.rows, x, y, &x, &y);
        }
        corners[i] = cv::Point2f(static_cast<float>(x), static_cast<float>(y));
    }
    out->points = corners;
    out->count = n;
    out->found = 1;
    out->hidden = hidden;
    out->hiddenCount = n - m;
    return PartVerdict::Followed;
}

const char* partVerdictName(PartVerdict verdict) {
    switch (verdict) {
        case PartVerdict::Followed:
            return "followed in part";
        case PartVerdict::ByView:
            return "numbered by the view";
        case PartVerdict::TooFew:
            return "too few corners";
        case PartVerdict::WrongColours:
            return "colours of another numbering";
    }
    return "?";
}
