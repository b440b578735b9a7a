#include "JunctionLinks.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include <opencv2/core.hpp>

namespace {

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

// Two junctions bound one edge of a square: leaving each junction toward the other, one side
// is dark and the other light (probed at kEdgeProbeAngle off the link, a little way out), and
// the same holds at a quarter, half and three quarters of the way, on the same sides.
bool sharesEdge(const cv::Mat& img, const XJunction& a,
                const XJunction& b) {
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
    const int atA = levelNear(img, a.x + rho * (c * ux + s * nx), a.y + rho * (c * uy + s * ny)) -
                    levelNear(img, a.x + rho * (c * ux - s * nx), a.y + rho * (c * uy - s * ny));
    const int atB = levelNear(img, b.x + rho * (-c * ux + s * nx), b.y + rho * (-c * uy + s * ny)) -
                    levelNear(img, b.x + rho * (-c * ux - s * nx), b.y + rho * (-c * uy - s * ny));
    if (std::abs(atA) < need || std::abs(atB) < need || (atA > 0) != (atB > 0)) {
        return false;
    }
    const float side = std::max(1.0f, std::min(0.25f * d, 3.0f * kXJunctionRadius));
    const float along[3] = {0.25f, 0.5f, 0.75f};
    for (float t : along) {
        const float mx = a.x + t * dx, my = a.y + t * dy;
        const int v = levelNear(img, mx + side * nx, my + side * ny) -
                      levelNear(img, mx - side * nx, my - side * ny);
        if (std::abs(v) < need || (v > 0) != (atA > 0)) {
            return false;
        }
    }
    return true;
}

}  // namespace

JunctionLinks::JunctionLinks() {
    nearby_.reserve(kMaxXJunctions);
    cellItems_.reserve(kMaxXJunctions);
    cellStart_.reserve(kMaxXJunctions + 1);
    cellFill_.reserve(kMaxXJunctions);
}

void JunctionLinks::link(const cv::Mat& level, const std::vector<XJunction>& junctions,
                         std::vector<LatticeNode>& nodes) {
    const int n = static_cast<int>(junctions.size());
    LatticeNode blank{};
    blank.u = kLatticeUnset;
    blank.v = kLatticeUnset;
    nodes.assign(n, blank);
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
    auto cellOf = [&](const XJunction& j) {
        const int cx = std::min(static_cast<int>(j.x / cell), gridCols - 1);
        const int cy = std::min(static_cast<int>(j.y / cell), gridRows - 1);
        return cy * gridCols + cx;
    };
    cellStart_.assign(gridCols * gridRows + 1, 0);
    for (const XJunction& j : junctions) {
        ++cellStart_[cellOf(j) + 1];
    }
    for (std::size_t c = 1; c < cellStart_.size(); ++c) {
        cellStart_[c] += cellStart_[c - 1];
    }
    cellItems_.resize(n);
    cellFill_.assign(cellStart_.begin(), cellStart_.end() - 1);
    for (int j = 0; j < n; ++j) {
        cellItems_[cellFill_[cellOf(junctions[j])]++] = j;
    }

    for (int i = 0; i < n; ++i) {
        const XJunction& a = junctions[i];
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
                        const float dx = junctions[j].x - a.x, dy = junctions[j].y - a.y;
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
            LatticeNode& ni = nodes[i];
            LatticeNode& nj = nodes[j];
            if (std::find(ni.link.begin(), ni.link.begin() + ni.links, j) !=
                ni.link.begin() + ni.links) {
                continue;  // linked from j's side already
            }
            if (ni.links >= kMaxLatticeLinks || nj.links >= kMaxLatticeLinks) {
                continue;
            }
            const XJunction& b = junctions[j];
            const float dx = b.x - a.x, dy = b.y - a.y;
            const float d2 = dx * dx + dy * dy;
            bool corridorFree = true;
            for (int k = 0; k < considered && corridorFree; ++k) {
                const int m = nearby_[k].second;
                if (m == j) {
                    continue;
                }
                const float ex = junctions[m].x - a.x, ey = junctions[m].y - a.y;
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
