/*
 * Probes a candidate board corner in the gray image. It refines with cv::cornerSubPix, either to
 * its fixed point or by single steps to judge whether the corner settles. It samples nearest-pixel
 * levels on both diagonals to test for a crossing of light and dark squares, and measures point
 * symmetry over the refinement window. CellPlacement maps grid coordinates to pixels through
 * per-cell homographies. It builds its padded corner grid once and caches the current cell's
 * homography, so consecutive places in one cell reuse it. ReadBox grows with each read so a caller
 * knows which pixels a verdict rests on.
 */
#include "CornerProbes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "BoardPattern.h"

float longestStep(const BoardGeometry& board, const CornerList& corners) {
    const int columns = board.columns, n = board.corners();
    float longest = 0.0f;
    for (int i = 0; i < n; ++i) {
        // The right-hand step is skipped at a row's last corner: with 3 columns, corner 2 gives 2
        // % 3 + 1 = 3, so there is no step to corner 3 on the next row.
        if (i % columns + 1 < columns) {
            longest = std::max(longest, static_cast<float>(cv::norm(corners[i + 1] - corners[i])));
        }
        if (i + columns < n) {
            longest =
                std::max(longest, static_cast<float>(cv::norm(corners[i + columns] - corners[i])));
        }
    }
    return longest;
}

void ReadBox::extend(const cv::Point2f& p, float by) {
    // An empty box (x1 < x0, as initialised) is first collapsed onto p, so the min and max below
    // start from p rather than from the sentinel values.
    if (x1 < x0) {
        x0 = x1 = p.x;
        y0 = y1 = p.y;
    }
    x0 = std::min(x0, p.x - by);
    y0 = std::min(y0, p.y - by);
    x1 = std::max(x1, p.x + by);
    y1 = std::max(y1, p.y + by);
}

cv::Rect ReadBox::rect() const {
    if (x1 < x0) {
        return cv::Rect();
    }
    // Coordinates are clamped to within 1e6 before flooring so a far-flung probe cannot overflow
    // the int conversion. The +1 on the far side makes the right and bottom edges inclusive, since
    // cv::Rect's second corner is exclusive.
    const float far = 1e6f;
    const auto clamped = [far](float v) { return std::clamp(v, -far, far); };
    return cv::Rect(cv::Point(cvFloor(clamped(x0)), cvFloor(clamped(y0))),
                    cv::Point(cvCeil(clamped(x1)) + 1, cvCeil(clamped(y1)) + 1));
}

float crossingReadRadius(cv::Point2f u, cv::Point2f v, const FollowOptions& options) {
    // |u + v| and |u - v| are at most |u| + |v|; the near probes are at their own share of
    // that, or at their least distance.
    const float sides = static_cast<float>(cv::norm(u) + cv::norm(v));
    // For example, a larger probe share of 0.3, sides of 40 px and nearQuadrantMinPx 2 give 0.3 *
    // 40 + 2 + 1 = 15 px.
    return std::max(options.quadrantProbe, options.nearQuadrantProbe) * sides +
           options.nearQuadrantMinPx + 1.0f;
}

float refinementReadRadius() {
    return 2.0f * static_cast<float>(kRefineWindow.width) + 3.0f;
}

int probeLevel(const cv::Mat& img, const cv::Point2f& p) {
    const int x = cvRound(p.x), y = cvRound(p.y);
    if (x < 0 || y < 0 || x >= img.cols || y >= img.rows) {
        return -1;
    }
    return img.ptr<std::uint8_t>(y)[x];
}

void refineToFixedPoint(const cv::Mat& gray, CornerList& corners, int count,
                        const FollowOptions& options) {
    // A count outside 1..kMaxBoardCorners would make the wrapping Mat run past the list, so the
    // corners are left unchanged.
    if (count <= 0 || count > kMaxBoardCorners) {
        return;
    }
    // The Mat wraps the list's storage without copying, so cornerSubPix writes the refined
    // positions straight back into corners.
    cv::Mat points(count, 1, CV_32FC2, corners.data());
    cv::cornerSubPix(gray, points, kRefineWindow, kRefineZeroZone,
                     cv::TermCriteria(cv::TermCriteria::EPS | cv::TermCriteria::COUNT,
                                      options.iterations, options.epsilon));
}

void settledCorners(const cv::Mat& gray, const CornerList& corners, int count, bool* settled,
                    const FollowOptions& options) {
    if (count <= 0 || count > kMaxBoardCorners) {
        return;
    }
    // Works on copies: once holds one step from the input and twice one step from that, while
    // corners itself stays put.
    CornerList once = corners, twice;
    cv::Mat points(count, 1, CV_32FC2, once.data());
    // One iteration with no epsilon makes each call exactly one step, whose lengths are compared
    // below.
    const cv::TermCriteria oneStep(cv::TermCriteria::COUNT, 1, 0.0);
    cv::cornerSubPix(gray, points, kRefineWindow, kRefineZeroZone, oneStep);
    twice = once;
    cv::Mat again(count, 1, CV_32FC2, twice.data());
    cv::cornerSubPix(gray, again, kRefineWindow, kRefineZeroZone, oneStep);
    for (int i = 0; i < count; ++i) {
        // E.g. with settledStep 0.1 and contractingStep 0.01, steps of 0.05 then 0.06 px fail
        // because the second is above 0.01 and not shorter, while 0.05 then 0.005 pass.
        const double first = cv::norm(once[i] - corners[i]);
        const double second = cv::norm(twice[i] - once[i]);
        // A step that does not shrink: the refinement swings about the point instead of
        // settling on it, and where it stops depends on where it started.
        settled[i] =
            first <= options.settledStep && !(second > options.contractingStep && second >= first);
    }
}

bool cornersSettled(const cv::Mat& gray, const CornerList& corners, int count,
                    const FollowOptions& options) {
    if (count <= 0 || count > kMaxBoardCorners) {
        return false;
    }
    // Only the first count entries are filled by settledCorners, and only those are read by
    // all_of.
    bool settled[kMaxBoardCorners];
    settledCorners(gray, corners, count, settled, options);
    return std::all_of(settled, settled + count, [](bool s) { return s; });
}

bool probeCrossing(const cv::Mat& gray, cv::Point2f p, cv::Point2f u, cv::Point2f v,
                   const FollowOptions& options, Crossing* crossing) {
    // The far probes p ± d1 lie on the u + v diagonal and p ± d2 on the u - v one. At a true
    // crossing, one pair sits on light squares and the other on dark.
    const cv::Point2f d1 = options.quadrantProbe * (u + v);
    const cv::Point2f d2 = options.quadrantProbe * (u - v);
    const int a1 = probeLevel(gray, p + d1), a2 = probeLevel(gray, p - d1);
    const int b1 = probeLevel(gray, p + d2), b2 = probeLevel(gray, p - d2);
    if (a1 < 0 || a2 < 0 || b1 < 0 || b2 < 0) {
        return false;
    }
    // The light diagonal is the one whose two levels sum higher; a tie picks the u - v diagonal.
    const bool aLight = a1 + a2 > b1 + b2;
    // Near the corner the same crossing: a point left on a square's edge (a refinement that saw
    // one straight edge in its window does not move) is a crossing far out but not close in.
    cv::Point2f n1 = options.nearQuadrantProbe * (u + v);
    cv::Point2f n2 = options.nearQuadrantProbe * (u - v);
    const float n1Length = static_cast<float>(cv::norm(n1));
    const float n2Length = static_cast<float>(cv::norm(n2));
    // Near probes shorter than nearQuadrantMinPx are stretched to it; a zero-length one (u equal
    // to v or to -v) stays at p.
    if (n1Length < options.nearQuadrantMinPx && n1Length > 0.0f) {
        n1 *= options.nearQuadrantMinPx / n1Length;
    }
    if (n2Length < options.nearQuadrantMinPx && n2Length > 0.0f) {
        n2 *= options.nearQuadrantMinPx / n2Length;
    }
    const int c1 = probeLevel(gray, p + n1), c2 = probeLevel(gray, p - n1);
    const int e1 = probeLevel(gray, p + n2), e2 = probeLevel(gray, p - n2);
    if (c1 < 0 || c2 < 0 || e1 < 0 || e2 < 0) {
        return false;
    }
    // The darkest light probe less the lightest dark one, taken near and far, with the smaller
    // kept. It goes negative when either ring fails to split light from dark: far light 200, 190
    // against dark 40, 60 gives 130.
    const int near =
        aLight ? std::min(c1, c2) - std::max(e1, e2) : std::min(e1, e2) - std::max(c1, c2);
    const int far =
        aLight ? std::min(a1, a2) - std::max(b1, b2) : std::min(b1, b2) - std::max(a1, a2);
    crossing->firstDiagonalLight = aLight;
    crossing->separation = static_cast<float>(std::min(near, far));
    // Half the gap of the diagonal sums equals the mean light level less the mean dark one.
    crossing->difference = 0.5f * std::abs(a1 + a2 - b1 - b2);
    crossing->light = 0.5f * static_cast<float>(aLight ? a1 + a2 : b1 + b2);
    crossing->dark = 0.5f * static_cast<float>(aLight ? b1 + b2 : a1 + a2);
    return true;
}

float cornerAsymmetry(const cv::Mat& gray, cv::Point2f p) {
    // Every level is interpolated (bilinearly) at p plus a whole offset, so each offset's pixel
    // and weight along a side hold for its whole row or column of the window.
    constexpr int radius = kRefineRadius;
    int x0[2 * radius + 1], y0[2 * radius + 1];
    float fx[2 * radius + 1], fy[2 * radius + 1];
    for (int d = -radius; d <= radius; ++d) {
        const float x = p.x + d, y = p.y + d;
        x0[d + radius] = cvFloor(x);
        y0[d + radius] = cvFloor(y);
        fx[d + radius] = x - x0[d + radius];
        fy[d + radius] = y - y0[d + radius];
    }
    // The window's four corners are among the offsets taken.
    if (x0[0] < 0 || y0[0] < 0 || x0[2 * radius] + 1 >= gray.cols ||
        y0[2 * radius] + 1 >= gray.rows) {
        // 255, the largest possible level gap, makes a window that reaches past the picture count
        // as fully asymmetric.
        return 255.0f;
    }
    const auto level = [&](int dx, int dy) {
        const int x = x0[dx + radius], y = y0[dy + radius];
        const float wx = fx[dx + radius], wy = fy[dy + radius];
        const std::uint8_t* r0 = gray.ptr<std::uint8_t>(y);
        const std::uint8_t* r1 = gray.ptr<std::uint8_t>(y + 1);
        return (1.0f - wy) * ((1.0f - wx) * r0[x] + wx * r0[x + 1]) +
               wy * ((1.0f - wx) * r1[x] + wx * r1[x + 1]);
    };
    // Half the window's offsets: each pairs with its mirror image.
    float total = 0.0f;
    int n = 0;
    for (int dy = 0; dy <= radius; ++dy) {
        for (int dx = -radius; dx <= radius; ++dx) {
            // Only the half with dy > 0, or dy = 0 and dx > 0, is taken, so each mirror pair
            // counts once. Offsets closer than 2 to p, the centre included, are skipped.
            if ((dy == 0 && dx <= 0) || dx * dx + dy * dy < 4) {
                continue;
            }
            total += std::abs(level(dx, dy) - level(-dx, -dy));
            ++n;
        }
    }
    return n > 0 ? total / n : 255.0f;
}

CellPlacement::CellPlacement(const BoardGeometry& board, const CornerList& corners)
    : columns_(board.columns + 2), rows_(board.rows + 2) {
    // A valid board has at least three corners along each side.
    const auto outward = [](const cv::Point2f& p0, const cv::Point2f& p1, const cv::Point2f& p2) {
        // 3(p0 - p1) + p2 is the next point of the parabola through p2, p1, p0 at equal steps:
        // values 4, 1, 0 (t squared at 2, 1, 0) give 0 - 3 + 4 = 1, its value at -1.
        return 3.0f * (p0 - p1) + p2;
    };
    const int columns = board.columns, rows = board.rows;
    for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < columns; ++x) {
            at(x, y) = corners[y * columns + x];
        }
        at(-1, y) = outward(at(0, y), at(1, y), at(2, y));
        at(columns, y) = outward(at(columns - 1, y), at(columns - 2, y), at(columns - 3, y));
    }
    // Running x over -1..columns also extrapolates the four padded corners, from the rows already
    // extended above.
    for (int x = -1; x <= columns; ++x) {
        at(x, -1) = outward(at(x, 0), at(x, 1), at(x, 2));
        at(x, rows) = outward(at(x, rows - 1), at(x, rows - 2), at(x, rows - 3));
    }
}

bool CellPlacement::place(double X, double Y, cv::Point2f* p) {
    // Clamping keeps the cell's four points in the padded grid: cell -1..columns_-3 has its far
    // corner at most at columns_-2, the last padded point.
    const int cellX = std::clamp(static_cast<int>(std::floor(X)), -1, columns_ - 3);
    const int cellY = std::clamp(static_cast<int>(std::floor(Y)), -1, rows_ - 3);
    // The homography is rebuilt only on a change of cell; the initial -2 is never a chosen cell,
    // so the first call always builds it.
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

// The homography of the unit square onto the cell (0, 0) -> p0, (1, 0) -> p1, (1, 1) -> p2,
// (0, 1) -> p3, in closed form.
void CellPlacement::setCell(cv::Point2d p0, cv::Point2d p1, cv::Point2d p2, cv::Point2d p3) {
    // Closed-form square-to-quad projective map. s vanishes for a parallelogram, which makes g and
    // h zero and the map affine; a degenerate cell (det 0) takes the same affine form.
    const cv::Point2d s = p0 - p1 + p2 - p3, d1 = p1 - p2, d2 = p3 - p2;
    const double det = d1.x * d2.y - d2.x * d1.y;
    g_ = det != 0.0 ? (s.x * d2.y - d2.x * s.y) / det : 0.0;
    h_ = det != 0.0 ? (d1.x * s.y - s.x * d1.y) / det : 0.0;
    // Adding g (or h) times the far point lets the division by w = g u + h v + 1 land (1, 0)
    // exactly on p1 and (0, 1) on p3.
    a_ = p1.x - p0.x + g_ * p1.x;
    b_ = p3.x - p0.x + h_ * p3.x;
    c_ = p0.x;
    d_ = p1.y - p0.y + g_ * p1.y;
    e_ = p3.y - p0.y + h_ * p3.y;
    f_ = p0.y;
}
