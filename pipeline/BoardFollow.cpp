#include "BoardFollow.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "BoardPattern.h"
#include "CornerGrid.h"

namespace {

// Grey level at the nearest pixel, or -1 outside the picture.
int probe(const cv::Mat& img, const cv::Point2f& p) {
    const int x = cvRound(p.x), y = cvRound(p.y);
    if (x < 0 || y < 0 || x >= img.cols || y >= img.rows) {
        return -1;
    }
    return img.ptr<std::uint8_t>(y)[x];
}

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
            const cv::Point2f d1 = options.quadrantProbe * (u + v);
            const cv::Point2f d2 = options.quadrantProbe * (u - v);
            const int a1 = probe(gray, p + d1), a2 = probe(gray, p - d1);
            const int b1 = probe(gray, p + d2), b2 = probe(gray, p - d2);
            if (a1 < 0 || a2 < 0 || b1 < 0 || b2 < 0) {
                return false;
            }
            const bool aLight = a1 + a2 > b1 + b2;
            // Near the corner the same crossing: a point left on a square's edge (a refinement
            // that saw one straight edge in its window does not move) is a crossing far out
            // but not close in.
            cv::Point2f n1 = options.nearQuadrantProbe * (u + v);
            cv::Point2f n2 = options.nearQuadrantProbe * (u - v);
            const float n1Length = static_cast<float>(cv::norm(n1));
            const float n2Length = static_cast<float>(cv::norm(n2));
            if (n1Length < options.nearQuadrantMinPx && n1Length > 0.0f) {
                n1 *= options.nearQuadrantMinPx / n1Length;
            }
            if (n2Length < options.nearQuadrantMinPx && n2Length > 0.0f) {
                n2 *= options.nearQuadrantMinPx / n2Length;
            }
            const int c1 = probe(gray, p + n1), c2 = probe(gray, p - n1);
            const int e1 = probe(gray, p + n2), e2 = probe(gray, p - n2);
            if (c1 < 0 || c2 < 0 || e1 < 0 || e2 < 0) {
                return false;
            }
            const int near =
                aLight ? std::min(c1, c2) - std::max(e1, e2) : std::min(e1, e2) - std::max(c1, c2);
            const int far =
                aLight ? std::min(a1, a2) - std::max(b1, b2) : std::min(b1, b2) - std::max(a1, a2);
            separation[i] = static_cast<float>(std::min(near, far));
            difference[i] = 0.5f * std::abs(a1 + a2 - b1 - b2);
            lightLevel[i] = 0.5f * static_cast<float>(aLight ? a1 + a2 : b1 + b2);
            darkLevel[i] = 0.5f * static_cast<float>(aLight ? b1 + b2 : a1 + a2);
            // The first diagonal's colour flips from one corner to the next along a row or a
            // column.
            const int s = (aLight == ((row + col) % 2 == 0)) ? 1 : -1;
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

// The picture point of grid point (X, Y) by the homography of the grid cell of four corners
// that holds it: over one cell any lens bends the board's lines so little that the cell's own
// corners place its points, where one homography of the whole board, even through a lens model,
// is off by the model's error (largest where the board nears the picture's edges, where the
// model saw least of the lens). The outer squares' outer corners, which the board does not
// mark, are extrapolated from the three nearest corners along their row or column (a
// parabola: a lens bends rows and columns most near the picture's edges, where one cell's
// homography carried a square further misses the outer square's far side); points beyond the
// outer squares use the outermost cell.
class CellPlacement {
  public:
    CellPlacement(const BoardGeometry& board, const CornerList& corners)
        : columns_(board.columns + 2), rows_(board.rows + 2) {
        // A valid board has at least three corners along each side.
        const auto outward = [](const cv::Point2f& p0, const cv::Point2f& p1,
                                const cv::Point2f& p2) { return 3.0f * (p0 - p1) + p2; };
        const int columns = board.columns, rows = board.rows;
        for (int y = 0; y < rows; ++y) {
            for (int x = 0; x < columns; ++x) {
                at(x, y) = corners[y * columns + x];
            }
            at(-1, y) = outward(at(0, y), at(1, y), at(2, y));
            at(columns, y) = outward(at(columns - 1, y), at(columns - 2, y), at(columns - 3, y));
        }
        for (int x = -1; x <= columns; ++x) {
            at(x, -1) = outward(at(x, 0), at(x, 1), at(x, 2));
            at(x, rows) = outward(at(x, rows - 1), at(x, rows - 2), at(x, rows - 3));
        }
    }

    bool place(double X, double Y, cv::Point2f* p) {
        const int cellX = std::clamp(static_cast<int>(std::floor(X)), -1, columns_ - 3);
        const int cellY = std::clamp(static_cast<int>(std::floor(Y)), -1, rows_ - 3);
        if (cellX != cellX_ || cellY != cellY_) {
            setCell(at(cellX, cellY), at(cellX + 1, cellY), at(cellX + 1, cellY + 1),
                    at(cellX, cellY + 1));
            cellX_ = cellX;
            cellY_ = cellY;
        }
        const double u = X - cellX, v = Y - cellY;
        const double w = g_ * u + h_ * v + 1.0;
        // The point must stay on the side of the cell's horizon where its corners are.
        if (!(w > 0.0)) {
            return false;
        }
        *p = cv::Point2f(static_cast<float>((a_ * u + b_ * v + c_) / w),
                         static_cast<float>((d_ * u + e_ * v + f_) / w));
        return true;
    }

  private:
    // Grid point (x, y), x from -1 to the board's columns, y from -1 to its rows.
    cv::Point2f& at(int x, int y) { return points_[(y + 1) * columns_ + x + 1]; }

    // The homography of the unit square onto the cell (0, 0) -> p0, (1, 0) -> p1,
    // (1, 1) -> p2, (0, 1) -> p3, in closed form.
    void setCell(cv::Point2d p0, cv::Point2d p1, cv::Point2d p2, cv::Point2d p3) {
        const cv::Point2d s = p0 - p1 + p2 - p3, d1 = p1 - p2, d2 = p3 - p2;
        const double det = d1.x * d2.y - d2.x * d1.y;
        g_ = det != 0.0 ? (s.x * d2.y - d2.x * s.y) / det : 0.0;
        h_ = det != 0.0 ? (d1.x * s.y - s.x * d1.y) / det : 0.0;
        a_ = p1.x - p0.x + g_ * p1.x;
        b_ = p3.x - p0.x + h_ * p3.x;
        c_ = p0.x;
        d_ = p1.y - p0.y + g_ * p1.y;
        e_ = p3.y - p0.y + h_ * p3.y;
        f_ = p0.y;
    }

    int columns_, rows_;
    cv::Point2f points_[(kMaxBoardSide + 2) * (kMaxBoardSide + 2)];
    int cellX_ = -2, cellY_ = -2;
    double a_ = 0.0, b_ = 0.0, c_ = 0.0, d_ = 0.0, e_ = 0.0, f_ = 0.0, g_ = 0.0, h_ = 0.0;
};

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
    return probe(gray, p);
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
                             const FollowOptions& options, const SquareLevels* seen) {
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
        const int level = probe(gray, p);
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

void refineToFixedPoint(const cv::Mat& gray, CornerList& corners, int count,
                        const FollowOptions& options) {
    if (count <= 0 || count > kMaxBoardCorners) {
        return;
    }
    cv::Mat points(count, 1, CV_32FC2, corners.data());
    cv::cornerSubPix(gray, points, kRefineWindow, kRefineZeroZone,
                     cv::TermCriteria(cv::TermCriteria::EPS | cv::TermCriteria::COUNT,
                                      options.iterations, options.epsilon));
}

bool cornersSettled(const cv::Mat& gray, const CornerList& corners, int count,
                    const FollowOptions& options) {
    if (count <= 0 || count > kMaxBoardCorners) {
        return false;
    }
    CornerList once = corners, twice;
    cv::Mat points(count, 1, CV_32FC2, once.data());
    const cv::TermCriteria oneStep(cv::TermCriteria::COUNT, 1, 0.0);
    cv::cornerSubPix(gray, points, kRefineWindow, kRefineZeroZone, oneStep);
    twice = once;
    cv::Mat again(count, 1, CV_32FC2, twice.data());
    cv::cornerSubPix(gray, again, kRefineWindow, kRefineZeroZone, oneStep);
    for (int i = 0; i < count; ++i) {
        const double first = cv::norm(once[i] - corners[i]);
        const double second = cv::norm(twice[i] - once[i]);
        if (!(first <= options.settledStep)) {
            return false;
        }
        // A step that does not shrink: the refinement swings about the point instead of
        // settling on it, and where it stops depends on where it started.
        if (second > options.contractingStep && second >= first) {
            return false;
        }
    }
    return true;
}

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
    if (computeHomography(h, n, xw, yw, xd, yd) != 1) {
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
                          const CornerList* reference, const SquareLevels* seen) {
    corners = predicted;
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
    if (!squaresShowTheirColours(gray, board, corners, sign, levels, options, seen)) {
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
