#include "LatticeScan.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <limits>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "BoardPattern.h"
#include "CornerGrid.h"
#include "XJunctions.h"

namespace {

// Pyramid of the scan: the finest level is the picture (lightly smoothed) or the picture
// reduced by a power of two to at most this width; coarser levels halve it. Levels smaller
// than the minimum side are not built.
const int kMaxScanSide = 800;
const int kScanLevels = 3;
const int kMinLevelSide = 32;

// Links: candidates per junction, the corridor that must be free of other junctions (squared
// distance from the segment, relative to its squared length), the edge contrast required
// relative to the weaker junction's dark/light difference, and the angle off the link at which
// a junction's own edge is probed.
const int kLinkCandidates = 8;
const float kCorridor = 0.09f;
const float kEdgeContrast = 0.3f;
const float kEdgeProbeAngle = 0.5f;  // radians
const float kMaxContrastRatio = 2.0f;
const float kMinLinkLength = 2.0f;
const int kMaxLinks = 8;

// A board candidate: a lattice spanning exactly the board's corners, with enough of them (at
// least half), and a surround as light as the light squares (within half the dark/light
// difference).
const float kSurroundLow = 0.5f;
const float kSurroundHigh = 1.5f;
const float kSurroundProbe = 1.5f;  // squares beyond an outer corner
// A narrow margin (a fraction of a square, on a board mounted on something darker) lies nearer:
// its lightest point between these distances.
const float kNearMarginFrom = 1.05f;
const float kNearMarginTo = 1.45f;
const int kNearMarginSamples = 5;
// Junctions the walk attaches beyond the board's edge (the corner of an outer square against a
// dark mount can look like a crossing) widen the lattice by a line holding only them: up to
// this many lines of at most this many junctions are dropped to make a lattice the board's.
const int kMaxStrayLines = 2;
const int kMaxStrayJunctions = 2;
// A missing corner counts as out of view only this many squares beyond the library's border.
const double kOutOfViewSlack = 0.5;

const int kUnset = INT_MIN;

int sample(const cv::Mat& img, float x, float y) {
    const int ix = std::min(std::max(cvRound(x), 0), img.cols - 1);
    const int iy = std::min(std::max(cvRound(y), 0), img.rows - 1);
    return img.at<std::uint8_t>(iy, ix);
}

// Two junctions bound one edge of a square: leaving each junction toward the other, one side
// is dark and the other light (probed at kEdgeProbeAngle off the link, a little way out), and
// the same holds at a quarter, half and three quarters of the way, on the same sides.
bool sharesEdge(const cv::Mat& img, const LatticeScan::Junction& a,
                const LatticeScan::Junction& b) {
    if (a.contrast > kMaxContrastRatio * b.contrast ||
        b.contrast > kMaxContrastRatio * a.contrast) {
        return false;
    }
    const float dx = b.x - a.x, dy = b.y - a.y;
    const float d = std::sqrt(dx * dx + dy * dy);
    const float ux = dx / d, uy = dy / d, nx = -uy, ny = ux;
    // Dark/light difference of an ideal edge is twice the junction contrast.
    const float need = kEdgeContrast * 2.0f * std::min(a.contrast, b.contrast);
    const float rho = std::max(2.0f, std::min(static_cast<float>(kXJunctionRadius + 1), 0.45f * d));
    static const float c = std::cos(kEdgeProbeAngle), s = std::sin(kEdgeProbeAngle);
    const int atA = sample(img, a.x + rho * (c * ux + s * nx), a.y + rho * (c * uy + s * ny)) -
                    sample(img, a.x + rho * (c * ux - s * nx), a.y + rho * (c * uy - s * ny));
    const int atB = sample(img, b.x + rho * (-c * ux + s * nx), b.y + rho * (-c * uy + s * ny)) -
                    sample(img, b.x + rho * (-c * ux - s * nx), b.y + rho * (-c * uy - s * ny));
    if (std::abs(atA) < need || std::abs(atB) < need || (atA > 0) != (atB > 0)) {
        return false;
    }
    const float side = std::max(1.0f, std::min(0.25f * d, 3.0f * kXJunctionRadius));
    const float along[3] = {0.25f, 0.5f, 0.75f};
    for (float t : along) {
        const float mx = a.x + t * dx, my = a.y + t * dy;
        const int v = sample(img, mx + side * nx, my + side * ny) -
                      sample(img, mx - side * nx, my - side * ny);
        if (std::abs(v) < need || (v > 0) != (atA > 0)) {
            return false;
        }
    }
    return true;
}

// Half the board's corners, rounded up.
int minLatticeJunctions(const BoardGeometry& board) {
    return (board.corners() + 1) / 2;
}

bool spansBoard(int columns, int rows, const BoardGeometry& board) {
    return std::max(columns, rows) == std::max(board.columns, board.rows) &&
           std::min(columns, rows) == std::min(board.columns, board.rows);
}

}  // namespace

LatticeScan::LatticeScan() {
    junctions_.reserve(kMaxXJunctions * 4);
    nodes_.reserve(kMaxXJunctions);
    nearby_.reserve(kMaxXJunctions);
    cellItems_.reserve(kMaxXJunctions);
    cellStart_.reserve(kMaxXJunctions + 1);
    cellFill_.reserve(kMaxXJunctions);
    queue_.reserve(kMaxXJunctions);
    members_.reserve(kMaxXJunctions);
    surround_.reserve(4 * kMaxBoardSide);
    surroundNear_.reserve(4 * kMaxBoardSide);
    lattices_.reserve(64);
}

bool LatticeScan::isCandidate(const Lattice& l, const BoardGeometry& board) {
    if (!spansBoard(l.columns, l.rows, board) || l.junctions < minLatticeJunctions(board) ||
        l.outOfView) {
        return false;
    }
    // Unmeasured surround (squares of one colour missing, or all probes outside the picture):
    // no reason to refuse.
    const auto light = [](float s) { return s >= kSurroundLow && s <= kSurroundHigh; };
    return !l.surroundMeasured || light(l.surround) || light(l.surroundNear);
}

int LatticeScan::buildPyramid(const cv::Mat& gray) {
    int factor = 1;
    while (std::max(gray.cols, gray.rows) / factor > kMaxScanSide) {
        factor *= 2;
    }
    levelCount_ = 0;
    if (std::min(gray.cols, gray.rows) / factor < kMinLevelSide) {
        return 0;
    }
    if (factor == 1) {
        // Full size: a 3 x 3 mean keeps sensor noise out of the ring samples.
        cv::blur(gray, levels_[0], cv::Size(3, 3));
    } else {
        cv::resize(gray, levels_[0], cv::Size(gray.cols / factor, gray.rows / factor), 0, 0,
                   cv::INTER_AREA);
    }
    levelCount_ = 1;
    while (levelCount_ < kScanLevels) {
        const cv::Mat& prev = levels_[levelCount_ - 1];
        const cv::Size half(prev.cols / 2, prev.rows / 2);
        if (std::min(half.width, half.height) < kMinLevelSide) {
            break;
        }
        cv::resize(prev, levels_[levelCount_], half, 0, 0, cv::INTER_AREA);
        ++levelCount_;
    }
    return levelCount_;
}

void LatticeScan::linkJunctions(const cv::Mat& level) {
    const int n = static_cast<int>(junctions_.size());
    Node blank{};
    blank.u = kUnset;
    blank.v = kUnset;
    nodes_.assign(n, blank);
    // A square cannot be larger than a third of the level and still leave room for the board.
    const float maxLength = std::max(level.cols, level.rows) / 3.0f;
    const float maxLength2 = maxLength * maxLength;
    const float minLength2 = kMinLinkLength * kMinLinkLength;
    const int wanted = 2 * kLinkCandidates;

    // Junctions binned in a grid of about four per cell, so that the nearest ones are found by
    // searching rings of cells outward instead of the whole level.
    const float cell = std::max(
        4.0f, 2.0f * std::sqrt(static_cast<float>(level.cols) * level.rows / std::max(n, 1)));
    const int gridCols = static_cast<int>(level.cols / cell) + 1;
    const int gridRows = static_cast<int>(level.rows / cell) + 1;
    auto cellOf = [&](const Junction& j) {
        const int cx = std::min(static_cast<int>(j.x / cell), gridCols - 1);
        const int cy = std::min(static_cast<int>(j.y / cell), gridRows - 1);
        return cy * gridCols + cx;
    };
    cellStart_.assign(gridCols * gridRows + 1, 0);
    for (const Junction& j : junctions_) {
        ++cellStart_[cellOf(j) + 1];
    }
    for (std::size_t c = 1; c < cellStart_.size(); ++c) {
        cellStart_[c] += cellStart_[c - 1];
    }
    cellItems_.resize(n);
    cellFill_.assign(cellStart_.begin(), cellStart_.end() - 1);
    for (int j = 0; j < n; ++j) {
        cellItems_[cellFill_[cellOf(junctions_[j])]++] = j;
    }

    for (int i = 0; i < n; ++i) {
        const Junction& a = junctions_[i];
        nearby_.clear();
        const int cx = cellOf(a) % gridCols, cy = cellOf(a) / gridCols;
        // Ring r holds the cells r steps away; everything beyond it lies at least r cells away.
        for (int r = 0;; ++r) {
            for (int y = cy - r; y <= cy + r; ++y) {
                if (y < 0 || y >= gridRows) {
                    continue;
                }
                const int stepX = (y == cy - r || y == cy + r) ? 1 : 2 * r;
                for (int x = cx - r; x <= cx + r; x += std::max(stepX, 1)) {
                    if (x < 0 || x >= gridCols) {
                        continue;
                    }
                    const int c = y * gridCols + x;
                    for (int k = cellStart_[c]; k < cellStart_[c + 1]; ++k) {
                        const int j = cellItems_[k];
                        const float dx = junctions_[j].x - a.x, dy = junctions_[j].y - a.y;
                        const float d2 = dx * dx + dy * dy;
                        if (j != i && d2 >= minLength2 && d2 <= maxLength2) {
                            nearby_.push_back({d2, j});
                        }
                    }
                }
            }
            const float reach = r * cell;
            if (reach > maxLength || (r > gridCols && r > gridRows)) {
                break;
            }
            if (static_cast<int>(nearby_.size()) >= wanted) {
                std::nth_element(nearby_.begin(), nearby_.begin() + (wanted - 1), nearby_.end());
                if (nearby_[wanted - 1].first <= reach * reach) {
                    break;
                }
            }
        }
        // The nearest 2K take part in the corridor test, the nearest K are tried as links.
        const int considered = std::min(2 * kLinkCandidates, static_cast<int>(nearby_.size()));
        std::partial_sort(nearby_.begin(), nearby_.begin() + considered, nearby_.end());
        const int tried = std::min(kLinkCandidates, considered);
        for (int q = 0; q < tried; ++q) {
            const int j = nearby_[q].second;
            Node& ni = nodes_[i];
            Node& nj = nodes_[j];
            if (std::find(ni.link.begin(), ni.link.begin() + ni.links, j) !=
                ni.link.begin() + ni.links) {
                continue;  // linked from j's side already
            }
            if (ni.links >= kMaxLinks || nj.links >= kMaxLinks) {
                continue;
            }
            const Junction& b = junctions_[j];
            const float dx = b.x - a.x, dy = b.y - a.y;
            const float d2 = dx * dx + dy * dy;
            bool corridorFree = true;
            for (int k = 0; k < considered && corridorFree; ++k) {
                const int m = nearby_[k].second;
                if (m == j) {
                    continue;
                }
                const float ex = junctions_[m].x - a.x, ey = junctions_[m].y - a.y;
                const float t = (ex * dx + ey * dy) / d2;
                if (t <= 0.1f || t >= 0.9f) {
                    continue;
                }
                const float px = ex - t * dx, py = ey - t * dy;
                corridorFree = px * px + py * py >= kCorridor * d2;
            }
            if (corridorFree && sharesEdge(level, a, b)) {
                ni.link[ni.links++] = j;
                nj.link[nj.links++] = i;
            }
        }
    }
}

bool LatticeScan::trimStrayLines(const BoardGeometry& board, int* umin, int* umax, int* vmin,
                                 int* vmax) {
    const int columns = *umax - *umin + 1, rows = *vmax - *vmin + 1;
    // The board's extent in the lattice's orientation that needs the fewest lines dropped.
    int excessU = -1, excessV = -1;
    for (int turn = 0; turn < 2; ++turn) {
        const int du = columns - (turn == 0 ? board.columns : board.rows);
        const int dv = rows - (turn == 0 ? board.rows : board.columns);
        if (du >= 0 && dv >= 0 && du + dv <= kMaxStrayLines &&
            (excessU < 0 || du + dv < excessU + excessV)) {
            excessU = du;
            excessV = dv;
        }
    }
    if (excessU + excessV <= 0) {
        return false;
    }
    const auto coordinate = [&](bool alongU, int m) { return alongU ? nodes_[m].u : nodes_[m].v; };
    const auto count = [&](bool alongU, int at) {
        int n = 0;
        for (int m : members_) {
            n += coordinate(alongU, m) == at;
        }
        return n;
    };
    // Drops the excess outer lines of one direction, those that hold only strays, the sparser
    // end first; false when one of the lines to go holds more.
    bool changed = false;
    const auto dropLines = [&](bool alongU, int excess, int* low, int* high) {
        for (; excess > 0; --excess) {
            const int atLow = count(alongU, *low), atHigh = count(alongU, *high);
            if (std::min(atLow, atHigh) > kMaxStrayJunctions) {
                return false;
            }
            changed = true;
            const int at = atLow <= atHigh ? (*low)++ : (*high)--;
            members_.erase(std::remove_if(members_.begin(), members_.end(),
                                          [&](int m) { return coordinate(alongU, m) == at; }),
                           members_.end());
        }
        return true;
    };
    if (!dropLines(true, excessU, umin, umax)) {
        return changed;
    }
    dropLines(false, excessV, vmin, vmax);
    return changed;
}

void LatticeScan::collectLattices(const cv::Mat& level, float scale, cv::Size picture,
                                  const BoardGeometry& board, std::vector<Lattice>& out) {
    out.clear();
    const int n = static_cast<int>(junctions_.size());
    for (int start = 0; start < n; ++start) {
        Node& s = nodes_[start];
        if (s.u != kUnset || s.links == 0) {
            continue;
        }
        // Axes of the walk: the first link and the link most nearly across it.
        const Junction& js = junctions_[start];
        const cv::Point2f e0(junctions_[s.link[0]].x - js.x, junctions_[s.link[0]].y - js.y);
        cv::Point2f e1(-e0.y, e0.x);
        float bestCos = 0.7f;
        for (int k = 1; k < s.links; ++k) {
            const cv::Point2f e(junctions_[s.link[k]].x - js.x, junctions_[s.link[k]].y - js.y);
            const float c = std::abs(e.dot(e0)) / std::sqrt(e.dot(e) * e0.dot(e0));
            if (c < bestCos) {
                bestCos = c;
                e1 = e;
            }
        }
        s.axisU = e0;
        s.axisV = e1;
        s.u = 0;
        s.v = 0;
        queue_.clear();
        members_.clear();
        queue_.push_back(start);
        int umin = 0, umax = 0, vmin = 0, vmax = 0;
        float xmin = js.x, xmax = js.x, ymin = js.y, ymax = js.y;
        double linkTotal = 0.0;
        int linkCount = 0;
        for (std::size_t head = 0; head < queue_.size(); ++head) {
            const int i = queue_[head];
            Node& ni = nodes_[i];
            const Junction& ji = junctions_[i];
            members_.push_back(i);
            umin = std::min(umin, ni.u);
            umax = std::max(umax, ni.u);
            vmin = std::min(vmin, ni.v);
            vmax = std::max(vmax, ni.v);
            xmin = std::min(xmin, ji.x);
            xmax = std::max(xmax, ji.x);
            ymin = std::min(ymin, ji.y);
            ymax = std::max(ymax, ji.y);
            // Each link is the step along +u, -u, +v or -v nearest in direction; the node's
            // own axes are then re-estimated from its links, so that they follow perspective
            // and lens distortion across the lattice.
            int step[kMaxLinks];
            cv::Point2f sumU(0, 0), sumV(0, 0);
            int countU = 0, countV = 0;
            const cv::Point2f dirs[4] = {ni.axisU, -ni.axisU, ni.axisV, -ni.axisV};
            for (int k = 0; k < ni.links; ++k) {
                const Junction& jk = junctions_[ni.link[k]];
                const cv::Point2f e(jk.x - ji.x, jk.y - ji.y);
                const float len = std::sqrt(e.dot(e));
                linkTotal += len;
                ++linkCount;
                int best = 0;
                float bestC = -2.0f;
                for (int d = 0; d < 4; ++d) {
                    const float c = e.dot(dirs[d]) / (len * std::sqrt(dirs[d].dot(dirs[d])));
                    if (c > bestC) {
                        bestC = c;
                        best = d;
                    }
                }
                step[k] = best;
                if (best < 2) {
                    sumU += best == 0 ? e : -e;
                    ++countU;
                } else {
                    sumV += best == 2 ? e : -e;
                    ++countV;
                }
            }
            if (countU > 0) {
                ni.axisU = sumU * (1.0f / countU);
            }
            if (countV > 0) {
                ni.axisV = sumV * (1.0f / countV);
            }
            for (int k = 0; k < ni.links; ++k) {
                Node& nk = nodes_[ni.link[k]];
                if (nk.u != kUnset) {
                    continue;
                }
                nk.u = ni.u + (step[k] == 0 ? 1 : step[k] == 1 ? -1 : 0);
                nk.v = ni.v + (step[k] == 2 ? 1 : step[k] == 3 ? -1 : 0);
                nk.axisU = ni.axisU;
                nk.axisV = ni.axisV;
                queue_.push_back(ni.link[k]);
            }
        }

        if (trimStrayLines(board, &umin, &umax, &vmin, &vmax)) {
            xmin = ymin = std::numeric_limits<float>::max();
            xmax = ymax = std::numeric_limits<float>::lowest();
            for (int m : members_) {
                xmin = std::min(xmin, junctions_[m].x);
                xmax = std::max(xmax, junctions_[m].x);
                ymin = std::min(ymin, junctions_[m].y);
                ymax = std::max(ymax, junctions_[m].y);
            }
        }

        Lattice l{};
        l.junctions = static_cast<int>(members_.size());
        l.columns = umax - umin + 1;
        l.rows = vmax - vmin + 1;
        const float spacing = linkCount > 0 ? static_cast<float>(linkTotal / linkCount) : 0.0f;
        l.spacing = spacing * scale;
        // Level pixel centres to picture pixel centres.
        l.box = cv::Rect2f((xmin + 0.5f) * scale - 0.5f, (ymin + 0.5f) * scale - 0.5f,
                           (xmax - xmin) * scale, (ymax - ymin) * scale);
        l.surroundMeasured = false;
        l.surround = 0.0f;
        l.surroundNear = 0.0f;
        l.outOfView = false;
        if (spansBoard(l.columns, l.rows, board)) {
            // Lattice positions of the junctions (first come, first kept).
            std::array<int, kMaxBoardCorners> grid;
            grid.fill(-1);
            auto cell = [&](int u, int v) -> int& { return grid[u * l.rows + v]; };
            for (int m : members_) {
                int& c = cell(nodes_[m].u - umin, nodes_[m].v - vmin);
                if (c < 0) {
                    c = m;
                }
            }
            // Where the lattice puts the corners it misses: a corner clearly outside the
            // picture means part of the board is out of view, and the library, which needs
            // every corner more than 8 px inside, cannot find it.
            double xw[kMaxBoardCorners], yw[kMaxBoardCorners], xd[kMaxBoardCorners],
                yd[kMaxBoardCorners];
            int present = 0;
            for (int u = 0; u < l.columns; ++u) {
                for (int v = 0; v < l.rows; ++v) {
                    if (cell(u, v) >= 0) {
                        xw[present] = u;
                        yw[present] = v;
                        xd[present] = junctions_[cell(u, v)].x;
                        yd[present] = junctions_[cell(u, v)].y;
                        ++present;
                    }
                }
            }
            double h[9];
            if (present < board.corners() && present >= minLatticeJunctions(board) &&
                computeHomography(h, present, xw, yw, xd, yd) == 1) {
                // Allowance for the plane's homography on a bent (lens-distorted) lattice.
                const double slack = kOutOfViewSlack * l.spacing;
                for (int u = 0; u < l.columns && !l.outOfView; ++u) {
                    for (int v = 0; v < l.rows && !l.outOfView; ++v) {
                        if (cell(u, v) >= 0) {
                            continue;
                        }
                        double x, y;
                        if (!applyHomography(h, u, v, &x, &y)) {
                            continue;
                        }
                        // Level pixel centres to picture pixel centres.
                        x = (x + 0.5) * scale - 0.5;
                        y = (y + 0.5) * scale - 0.5;
                        l.outOfView = x <= kLibraryBorder - slack ||
                                      x > picture.width - kLibraryBorder + slack ||
                                      y <= kLibraryBorder - slack ||
                                      y > picture.height - kLibraryBorder + slack;
                    }
                }
            }

            // Levels of the two square colours: square centres from complete squares.
            double total[2] = {0.0, 0.0};
            int count[2] = {0, 0};
            for (int u = 0; u + 1 < l.columns; ++u) {
                for (int v = 0; v + 1 < l.rows; ++v) {
                    const int q[4] = {cell(u, v), cell(u + 1, v), cell(u, v + 1),
                                      cell(u + 1, v + 1)};
                    if (q[0] < 0 || q[1] < 0 || q[2] < 0 || q[3] < 0) {
                        continue;
                    }
                    float cx = 0.0f, cy = 0.0f;
                    for (int k = 0; k < 4; ++k) {
                        cx += junctions_[q[k]].x * 0.25f;
                        cy += junctions_[q[k]].y * 0.25f;
                    }
                    const int parity = (u + v) & 1;
                    total[parity] += sample(level, cx, cy);
                    ++count[parity];
                }
            }
            if (count[0] > 0 && count[1] > 0) {
                const double m0 = total[0] / count[0], m1 = total[1] / count[1];
                const double dark = std::min(m0, m1);
                const double range = std::max(std::abs(m1 - m0), 1.0);
                surround_.clear();
                surroundNear_.clear();
                // Half a square beyond each outer square, and the lightest point just beyond
                // it: extrapolated from an outer corner and its inner neighbour.
                auto probe = [&](int outer, int inner) {
                    if (outer < 0 || inner < 0) {
                        return;
                    }
                    const Junction& o = junctions_[outer];
                    const Junction& in = junctions_[inner];
                    const float x = o.x + kSurroundProbe * (o.x - in.x);
                    const float y = o.y + kSurroundProbe * (o.y - in.y);
                    if (x < 0.0f || y < 0.0f || x > level.cols - 1.0f || y > level.rows - 1.0f) {
                        return;
                    }
                    surround_.push_back(static_cast<float>((sample(level, x, y) - dark) / range));
                    int lightest = 0;
                    for (int k = 0; k < kNearMarginSamples; ++k) {
                        const float t = kNearMarginFrom + (kNearMarginTo - kNearMarginFrom) * k /
                                                              (kNearMarginSamples - 1);
                        lightest = std::max(lightest, sample(level, o.x + t * (o.x - in.x),
                                                             o.y + t * (o.y - in.y)));
                    }
                    surroundNear_.push_back(static_cast<float>((lightest - dark) / range));
                };
                for (int v = 0; v < l.rows; ++v) {
                    probe(cell(0, v), cell(1, v));
                    probe(cell(l.columns - 1, v), cell(l.columns - 2, v));
                }
                for (int u = 0; u < l.columns; ++u) {
                    probe(cell(u, 0), cell(u, 1));
                    probe(cell(u, l.rows - 1), cell(u, l.rows - 2));
                }
                if (!surround_.empty()) {
                    const std::size_t mid = surround_.size() / 2;
                    std::nth_element(surround_.begin(), surround_.begin() + mid, surround_.end());
                    l.surround = surround_[mid];
                    std::nth_element(surroundNear_.begin(), surroundNear_.begin() + mid,
                                     surroundNear_.end());
                    l.surroundNear = surroundNear_[mid];
                    l.surroundMeasured = true;
                }
            }
        }
        out.push_back(l);
    }
}

void LatticeScan::scan(const cv::Mat& gray, const BoardGeometry& board,
                       std::vector<Lattice>& candidates) {
    candidates.clear();
    if (gray.empty() || gray.type() != CV_8UC1 || !validBoard(board)) {
        return;
    }
    // Coarse to fine: a board is usually plain at the coarsest level, where the scan is cheap,
    // while small or far boards need the finer ones.
    for (int level = buildPyramid(gray) - 1; level >= 0; --level) {
        const cv::Mat& img = levels_[level];
        findXJunctions(img, response_, junctions_);
        linkJunctions(img);
        collectLattices(img, static_cast<float>(gray.cols) / img.cols, gray.size(), board,
                        lattices_);
        for (const Lattice& l : lattices_) {
            if (isCandidate(l, board)) {
                candidates.push_back(l);
            }
        }
        if (!candidates.empty()) {
            std::sort(candidates.begin(), candidates.end(),
                      [](const Lattice& a, const Lattice& b) { return a.junctions > b.junctions; });
            return;
        }
    }
}
