#include "BoardFollow.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "BoardPattern.h"
#include "CornerGrid.h"
#include "CornerProbes.h"

namespace {

// The image of grid point (X, Y) in pixels of the ideal camera (the picture itself without a
// lens); false on the homography's horizon.
bool gridImage(const double* h, double X, double Y, const cv::Point2f& centre, cv::Point2f* p) {
    double x, y;
    if (!applyHomography(h, X, Y, &x, &y)) {
        return false;
    }
    *p = cv::Point2f(static_cast<float>(x), static_cast<float>(y)) + centre;
    return true;
}

// A picture point in the ideal camera of the lens (unchanged without one), and back.
bool toIdeal(const LensModel* lens, cv::Size picture, cv::Point2f p, cv::Point2f* ideal) {
    if (!lens) {
        *ideal = p;
        return true;
    }
    double u, v;
    if (!idealPixel(*lens, picture.width, picture.height, p.x, p.y, &u, &v)) {
        return false;
    }
    *ideal = cv::Point2f(static_cast<float>(u), static_cast<float>(v));
    return true;
}

// Every pixel the settled rule, the crossing probes (of the rule and of the board's colours)
// read around the corners: the crossing probes lie within their far or near share of the two
// steps to the corner's neighbours (none longer than the board's longest), or at the near
// probes' least distance; the settled rule's two steps read the refinement's window and the
// ring of pixels its interpolation takes, around the corner and around where the first step
// took it (which the refinement keeps within its window of the corner).
void cornerReads(const BoardGeometry& board, const CornerList& corners,
                 const FollowOptions& options, ReadBox* box) {
    const int n = board.corners();
    const float step = longestStep(board, corners);
    const float around =
        std::max(crossingReadRadius(cv::Point2f(step, 0.0f), cv::Point2f(0.0f, step), options),
                 refinementReadRadius());
    for (int i = 0; i < n; ++i) {
        box->extend(corners[i], around);
    }
}

// The light and dark levels of the board as planes over its grid (level = a + b X + c Y at
// grid point (X, Y)), fitted to the levels the quadrant probes saw at the corners: real light
// falls off across a board (a lamp to one side, a lens's vignetting), so one middle grey for
// the whole board puts the squares on its dim side near or below it. The board's median
// contrast bounds the contrast the planes may claim anywhere (they are extrapolated to the
// outer squares and the paper beyond).
struct BoardLevels {
    double light[3] = {0.0, 0.0, 0.0};
    double dark[3] = {0.0, 0.0, 0.0};
    float medianContrast = 0.0f;

    float lightAt(double X, double Y) const {
        return static_cast<float>(light[0] + light[1] * X + light[2] * Y);
    }
    float darkAt(double X, double Y) const {
        return static_cast<float>(dark[0] + dark[1] * X + dark[2] * Y);
    }
};

// Least-squares plane through the levels at the corners of the board; false when the normal
// equations are singular (a board of one row or column, which no valid board is).
bool fitLevelPlane(const BoardGeometry& board, const float* level, double plane[3]) {
    cv::Matx33d a = cv::Matx33d::zeros();
    cv::Vec3d b(0.0, 0.0, 0.0);
    for (int i = 0; i < board.corners(); ++i) {
        const cv::Vec3d row(1.0, i % board.columns, i / board.columns);
        a += row * row.t();
        b += row * static_cast<double>(level[i]);
    }
    cv::Vec3d x;
    if (!cv::solve(a, b, x, cv::DECOMP_CHOLESKY)) {
        return false;
    }
    for (int k = 0; k < 3; ++k) {
        plane[k] = x[k];
    }
    return true;
}

// Every corner a crossing of two dark and two light squares, diagonally opposite, the colours
// alternating over the board. *sign is 1 when square (0, 0) (on the first diagonal of corner
// 0) is light, -1 when it is dark; *levels the board's light and dark levels.
bool quadrantsAlternate(const cv::Mat& gray, const BoardGeometry& board, const CornerList& corners,
                        const FollowOptions& options, int* sign, BoardLevels* levels) {
    const int columns = board.columns, rows = board.rows, n = board.corners();
    float difference[kMaxBoardCorners];
    float separation[kMaxBoardCorners];
    float lightLevel[kMaxBoardCorners];
    float darkLevel[kMaxBoardCorners];
    *sign = 0;
    for (int row = 0; row < rows; ++row) {
        for (int col = 0; col < columns; ++col) {
            const int i = row * columns + col;
            const cv::Point2f& p = corners[i];
            const cv::Point2f u = col + 1 < columns ? corners[i + 1] - p : p - corners[i - 1];
            const cv::Point2f v =
                row + 1 < rows ? corners[i + columns] - p : p - corners[i - columns];
            Crossing c;
            if (!probeCrossing(gray, p, u, v, options, &c)) {
                return false;
            }
            separation[i] = c.separation;
            difference[i] = c.difference;
            lightLevel[i] = c.light;
            darkLevel[i] = c.dark;
            // The first diagonal's colour flips from one corner to the next along a row or a
            // column.
            const int s = crossingSign(c, col, row);
            if (*sign == 0) {
                *sign = s;
            } else if (s != *sign) {
                return false;
            }
        }
    }
    const int half = n / 2;
    std::nth_element(difference, difference + half, difference + n);
    const float contrast = difference[half];
    const float least = std::max(options.quadrantLevels, options.quadrantSeparation * contrast);
    for (int i = 0; i < n; ++i) {
        if (separation[i] < least) {
            return false;
        }
    }
    if (!fitLevelPlane(board, lightLevel, levels->light) ||
        !fitLevelPlane(board, darkLevel, levels->dark)) {
        return false;
    }
    levels->medianContrast = contrast;
    return true;
}

// Visits the square probes in a fixed order: every square of the printed board, outer ones
// included, at the 3 x 3 probes (square (X, Y) spans grid coordinates X .. X + 1, Y .. Y + 1),
// then the paper half a square beyond the outer squares on each side. visit(X, Y, light) with
// light the colour of the square of sign (quadrantsAlternate) there; false stops the visit.
template <typename Visit>
bool visitSquareProbes(const BoardGeometry& board, int sign, const FollowOptions& options,
                       Visit visit) {
    const int columns = board.columns, rows = board.rows;
    for (int Y = -1; Y <= rows - 1; ++Y) {
        for (int X = -1; X <= columns - 1; ++X) {
            const bool light = (sign == 1) == (((X + Y) & 1) == 0);
            for (double fy : options.squareProbes) {
                for (double fx : options.squareProbes) {
                    if (!visit(X + fx, Y + fy, light)) {
                        return false;
                    }
                }
            }
        }
    }
    const double beyond = -1.5, far = columns + 0.5, farRow = rows + 0.5;
    for (int X = -1; X <= columns - 1; ++X) {
        if (!visit(X + 0.5, beyond, true) || !visit(X + 0.5, farRow, true)) {
            return false;
        }
    }
    for (int Y = -1; Y <= rows - 1; ++Y) {
        if (!visit(beyond, Y + 0.5, true) || !visit(far, Y + 0.5, true)) {
            return false;
        }
    }
    return true;
}

// The grey level at a square probe, or -1 where the picture does not show it (beyond its
// edges, or beyond the horizon of the cell that places it).
int squareProbeLevel(const cv::Mat& gray, CellPlacement& placement, double X, double Y) {
    cv::Point2f p;
    if (!placement.place(X, Y, &p)) {
        return -1;
    }
    return probeLevel(gray, p);
}

// Every square of the printed board, outer ones included, shows its colour all over, and the
// paper beyond the outer squares is light: the library needs the outer squares closed against
// their surround. A probe must be clearly on its colour's side of the middle grey where it
// lies (halfway between the board's light and dark planes there), by squareMargin of the
// contrast there; that contrast is taken as at most the board's median contrast and at least
// half of it, so that a plane extrapolated past the corners neither demands more than the board
// shows nor lets a probe pass on a whisker. A probe that misses it still passes when the board
// the library last found showed the same level there, to within that margin: glare washes out
// dark squares (most near the board's edges, where no corner pins the planes) and the library
// finds the board all the same, while an object that came over a square since changes its
// level. A probe beyond the picture's edges is not seen and refuses nothing: the library closes
// squares cut by the picture's edges with a light frame of its own, as paper beyond them would.
bool squaresShowTheirColours(const cv::Mat& gray, const BoardGeometry& board,
                             const CornerList& corners, int sign, const BoardLevels& levels,
                             const FollowOptions& options, const SquareLevels* seen,
                             ReadBox* reads) {
    CellPlacement placement(board, corners);
    int k = 0;
    const bool compare = seen != nullptr && seen->count > 0;
    return visitSquareProbes(board, sign, options, [&](double X, double Y, bool light) {
        const int index = k++;
        cv::Point2f p;
        if (!placement.place(X, Y, &p)) {
            return false;
        }
        if (p.x < -0.5f || p.y < -0.5f || p.x > gray.cols - 0.5f || p.y > gray.rows - 0.5f) {
            return true;
        }
        reads->extend(p, 1.0f);
        const int level = probeLevel(gray, p);
        const float lightHere = levels.lightAt(X, Y), darkHere = levels.darkAt(X, Y);
        const float middle = 0.5f * (lightHere + darkHere);
        const float contrast =
            std::clamp(lightHere - darkHere, 0.5f * levels.medianContrast, levels.medianContrast);
        const float margin = options.squareMargin * contrast;
        if (level < 0) {
            return false;
        }
        if (light ? level >= middle + margin : level <= middle - margin) {
            return true;
        }
        return compare && index < seen->count && seen->level[index] >= 0 &&
               std::abs(level - seen->level[index]) <= margin;
    });
}

}  // namespace

namespace {

// Each corner's offset from the image of its grid point under the homography of the grid
// fitted to all corners (in the lens's ideal camera when a lens is given) into h and offset.
bool gridOffsets(const CornerList& corners, const BoardGeometry& board, cv::Size picture,
                 const LensModel* lens, double h[9], cv::Point2f* offset) {
    const int n = board.corners();
    double xw[kMaxBoardCorners] = {}, yw[kMaxBoardCorners] = {}, xd[kMaxBoardCorners] = {},
           yd[kMaxBoardCorners] = {};
    cv::Point2f ideal[kMaxBoardCorners];
    const double cx = 0.5 * picture.width, cy = 0.5 * picture.height;
    for (int i = 0; i < n; ++i) {
        if (!toIdeal(lens, picture, corners[i], &ideal[i])) {
            return false;
        }
        xw[i] = i % board.columns;
        yw[i] = i / board.columns;
        xd[i] = ideal[i].x - cx;
        yd[i] = ideal[i].y - cy;
    }
    if (fitHomography(h, n, xw, yw, xd, yd) != 1) {
        return false;
    }
    const cv::Point2f centre(static_cast<float>(cx), static_cast<float>(cy));
    for (int i = 0; i < n; ++i) {
        cv::Point2f p;
        if (!gridImage(h, xw[i], yw[i], centre, &p)) {
            return false;
        }
        offset[i] = ideal[i] - p;
    }
    return true;
}

}  // namespace

bool fitsGridHomography(const CornerList& corners, const BoardGeometry& board, cv::Size picture,
                        double h[9], const FollowOptions& options, const LensModel* lens,
                        const CornerList* reference) {
    if (!validBoard(board)) {
        return false;
    }
    const int n = board.corners();
    cv::Point2f offset[kMaxBoardCorners];
    if (!gridOffsets(corners, board, picture, lens, h, offset)) {
        return false;
    }
    const auto within = [&](const cv::Point2f* from) {
        for (int i = 0; i < n; ++i) {
            const cv::Point2f d = from ? offset[i] - from[i] : offset[i];
            if (!(cv::norm(d) <= options.gridResidual)) {
                return false;
            }
        }
        return true;
    };
    // A board on its homography needs no reference (the reference's own fit costs as much
    // again).
    if (within(nullptr)) {
        return true;
    }
    if (!reference) {
        return false;
    }
    cv::Point2f referenceOffset[kMaxBoardCorners];
    double referenceH[9];
    return gridOffsets(*reference, board, picture, lens, referenceH, referenceOffset) &&
           within(referenceOffset);
}

FollowVerdict followBoard(const cv::Mat& gray, const BoardGeometry& board,
                          const CornerList& predicted, CornerList& corners,
                          const FollowOptions& options, const LensModel* lens,
                          const CornerList* reference, const SquareLevels* seen, cv::Rect* reads) {
    corners = predicted;
    // Nothing read yet but by the refinement.
    ReadReport report{{}, reads};
    ReadBox& box = report.box;
    const BoardNumbering numbering = boardNumbering(board);
    if (numbering == BoardNumbering::ByView) {
        return FollowVerdict::ByView;
    }
    const int n = board.corners();
    const float reachable = static_cast<float>(kRefineWindow.width) + options.reach + 1.0f;
    for (int i = 0; i < n; ++i) {
        const cv::Point2f& p = predicted[i];
        if (p.x < reachable || p.y < reachable || p.x > gray.cols - 1 - reachable ||
            p.y > gray.rows - 1 - reachable) {
            return FollowVerdict::Unreachable;
        }
    }
    refineToFixedPoint(gray, corners, n, options);

    for (int i = 0; i < n; ++i) {
        if (!(cv::norm(corners[i] - predicted[i]) <= options.reach)) {
            return FollowVerdict::Strayed;
        }
    }
    cornerReads(board, corners, options, &box);
    if (!cornersSettled(gray, corners, n, options)) {
        return FollowVerdict::Unsettled;
    }
    for (int i = 0; i < n; ++i) {
        const cv::Point2f& p = corners[i];
        if (p.x <= kLibraryBorder + 1.0f || p.y <= kLibraryBorder + 1.0f ||
            p.x > gray.cols - kLibraryBorder - 1.0f || p.y > gray.rows - kLibraryBorder - 1.0f) {
            return FollowVerdict::AtBorder;
        }
    }

    double h[9];
    if (!fitsGridHomography(corners, board, gray.size(), h, options, lens, reference)) {
        return FollowVerdict::OffGrid;
    }
    int sign = 0;
    BoardLevels levels;
    if (!quadrantsAlternate(gray, board, corners, options, &sign, &levels)) {
        return FollowVerdict::NotACrossing;
    }
    if (!squaresShowTheirColours(gray, board, corners, sign, levels, options, seen, &box)) {
        return FollowVerdict::SquareHidden;
    }

    // The library's numbering of a board that looks the same after a half-turn. A board whose
    // colours fix its numbering keeps the one it came with.
    if (numbering == BoardNumbering::HalfTurn) {
        const float tilt = corners[n - board.columns].y - corners[0].y;
        if (std::abs(tilt) < options.orderTilt) {
            return FollowVerdict::TooLevel;
        }
        if (tilt < 0.0f) {
            std::reverse(corners.begin(), corners.begin() + n);
        }
    }
    return FollowVerdict::Followed;
}

void squareLevels(const cv::Mat& gray, const BoardGeometry& board, const CornerList& corners,
                  SquareLevels* seen, const FollowOptions& options) {
    seen->count = 0;
    if (!validBoard(board)) {
        return;
    }
    CellPlacement placement(board, corners);
    int k = 0;
    // The order of the probes does not depend on the colours.
    visitSquareProbes(board, 1, options, [&](double X, double Y, bool) {
        if (k == kMaxSquareProbes) {
            return false;
        }
        seen->level[k++] = static_cast<std::int16_t>(squareProbeLevel(gray, placement, X, Y));
        return true;
    });
    seen->count = k;
}

const char* followVerdictName(FollowVerdict verdict) {
    switch (verdict) {
        case FollowVerdict::Followed:
            return "followed";
        case FollowVerdict::ByView:
            return "numbered by the view";
        case FollowVerdict::Unreachable:
            return "unreachable";
        case FollowVerdict::Strayed:
            return "strayed";
        case FollowVerdict::Unsettled:
            return "unsettled";
        case FollowVerdict::AtBorder:
            return "at the border";
        case FollowVerdict::OffGrid:
            return "off the grid";
        case FollowVerdict::NotACrossing:
            return "not a crossing";
        case FollowVerdict::SquareHidden:
            return "square hidden";
        case FollowVerdict::TooLevel:
            return "too level";
    }
    return "?";
}
