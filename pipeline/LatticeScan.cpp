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
#include "JunctionLinks.h"
#include "XJunctions.h"

namespace {

// Pyramid of the scan: the finest level is the picture (lightly smoothed) or the picture
// reduced by a power of two to at most this width; coarser levels halve it. Levels smaller
// than the minimum side are not built.
const int kMaxScanSide = 800;
const int kScanLevels = 3;
const int kMinLevelSide = 32;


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
        if (s.u != kLatticeUnset || s.links == 0) {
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
            int step[kMaxLatticeLinks];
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
                if (nk.u != kLatticeUnset) {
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
                fitHomography(h, present, xw, yw, xd, yd) == 1) {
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
                    total[parity] += levelNear(level, cx, cy);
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
                    surround_.push_back(static_cast<float>((levelNear(level, x, y) - dark) / range));
                    int lightest = 0;
                    for (int k = 0; k < kNearMarginSamples; ++k) {
                        const float t = kNearMarginFrom + (kNearMarginTo - kNearMarginFrom) * k /
                                                              (kNearMarginSamples - 1);
                        lightest = std::max(lightest, levelNear(level, o.x + t * (o.x - in.x),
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
        links_.link(img, junctions_, nodes_);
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
