#include "BoardSearch.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>
#include <opencv2/core/hal/intrin.hpp>
#include <opencv2/imgproc.hpp>

namespace {

// The library search being stood in for.
const cv::Size kPatternSize(kBoardColumns, kBoardRows);
const int kSearchFlags = cv::CALIB_CB_ADAPTIVE_THRESH | cv::CALIB_CB_NORMALIZE_IMAGE;
// The library refuses boards with a corner this close to the border of the image it searches
// (x <= 8 or x > width - 8, the same for y, tested before its own sub-pixel step). In a window
// the rule holds for the window's sides, so it holds for the picture's sides too.
const float kLibraryBorder = 8.0f;

// Windows, in squares of the board beyond its outer corners plus a fixed pad. The outer
// squares take one square and the paper margin about one more. Tracking adds the motion
// between two frames to that; a miss there costs only the fall back to the scan. Around a
// candidate of the scan the window is wider: the library binarises by the window's own
// histogram and block sizes, and a window much tighter than the board's surround sometimes
// makes it miss a board that it finds in the whole picture.
const float kTrackingSquares = 1.5f;
const float kCandidateSquares = 4.0f;
const float kWindowPad = 16.0f;
// Candidates searched per frame at most.
const int kMaxCandidateSearches = 2;

// Pyramid of the scan: the finest level is the picture (lightly smoothed) or the picture
// reduced by a power of two to at most this width; coarser levels halve it. Levels smaller
// than the minimum side are not built.
const int kMaxScanSide = 800;
const int kScanLevels = 3;
const int kMinLevelSide = 32;

// X-junctions: ring of 16 samples at this radius (pixels of the level).
const int kRingRadius = 3;
const int kRingSamples = 16;
// Least contrast of a junction: mean absolute deviation of the ring, in grey levels.
const float kMinJunctionContrast = 5.0f;
// Least response relative to an ideal junction of the same contrast (whose response is
// 16 times its contrast).
const float kMinJunctionRatio = 0.25f;
// More junctions than this on one level: only the strongest are linked.
const int kMaxJunctions = 1500;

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

// A board candidate: a lattice spanning exactly the board's corners, with enough of them, and
// a surround as light as the light squares (within half the dark/light difference).
const int kMinLatticeJunctions = 24;
const float kSurroundLow = 0.5f;
const float kSurroundHigh = 1.5f;
const float kSurroundProbe = 1.5f;  // squares beyond an outer corner
// A missing corner counts as out of view only this many squares beyond the library's border.
const double kOutOfViewSlack = 0.5;

const int kUnset = INT_MIN;

// Following: the previous frame's corners, moved on by their last motion, refined where they
// land and kept only when they still form the printed board.
// Refinement: the tracker's own window and dead zone, run to convergence.
const cv::Size kFollowWindow(4, 4);
const cv::Size kFollowZeroZone(1, 1);
const int kFollowIterations = 10;
const float kFollowEpsilon = 0.01f;
// A corner that the refinement carried further than this from its prediction has left the
// window's reach or been caught by other structure.
const float kFollowReach = 3.0f;
// Largest step a further refinement may take from a followed corner (pixels).
const float kFollowSettled = 0.02f;
// Largest distance of a followed corner from the homography fitted to all 48 (a straight-line
// camera gives a few hundredths; lens distortion and a wrongly caught corner give more, and
// then the library decides).
const double kFollowResidual = 0.75;
// Probes: the four quadrants of each corner at this fraction of the local corner steps along
// the diagonals. A quadrant pair must be apart by at
// least this fraction of the board's median dark/light difference, and by this many grey
// levels at the very least.
const float kQuadrantProbe = 0.3f;
const float kMinQuadrantSeparation = 0.35f;
const float kMinQuadrantLevels = 10.0f;
// Probes of each square, as fractions of its sides, and how far beyond the middle grey each must
// lie, as a fraction of the board's median dark/light difference.
const double kSquareProbes[3] = {0.2, 0.5, 0.8};
const float kSquareProbeMargin = 0.15f;
// The library numbers the corners so that the last row's first corner lies below the first
// corner in memory order (greater y). Too level a board leaves that choice to rounding: then
// the library numbers it.
const float kMinOrderTilt = 2.0f;

struct RingOffsets {
    int dx[kRingSamples];
    int dy[kRingSamples];
};

const RingOffsets& ring() {
    static const RingOffsets offsets = [] {
        RingOffsets o{};
        for (int k = 0; k < kRingSamples; ++k) {
            const double a = k * CV_PI * 2.0 / kRingSamples;
            o.dx[k] = cvRound(kRingRadius * std::cos(a));
            o.dy[k] = cvRound(kRingRadius * std::sin(a));
        }
        return o;
    }();
    return offsets;
}

// Ring response of every pixel at least kRingRadius from the border (0 elsewhere):
//   R = sum_{n<4} |(I_n + I_n+8) - (I_n+4 + I_n+12)|   opposite pairs against the pairs a
//                                                        quarter turn on: large at a junction
//     - sum_{n<8} |I_n - I_n+8|                         opposite samples differ on an edge
//     - |sum_n I_n - 4 (left + right + up + down)|      ring mean against the centre's
void ringResponse(const cv::Mat& src, cv::Mat& dst) {
    dst.create(src.size(), CV_16S);
    dst.setTo(cv::Scalar::all(0));
    const int r = kRingRadius;
    if (src.rows <= 2 * r || src.cols <= 2 * r) {
        return;
    }
    const RingOffsets& o = ring();
    const std::ptrdiff_t step = static_cast<std::ptrdiff_t>(src.step);
    std::ptrdiff_t off[kRingSamples];
    for (int k = 0; k < kRingSamples; ++k) {
        off[k] = o.dy[k] * step + o.dx[k];
    }
    for (int y = r; y < src.rows - r; ++y) {
        const std::uint8_t* row = src.ptr<std::uint8_t>(y);
        std::int16_t* out = dst.ptr<std::int16_t>(y);
        int x = r;
#if CV_SIMD128
        for (; x + 8 <= src.cols - r; x += 8) {
            const std::uint8_t* c = row + x;
            cv::v_int16x8 s[kRingSamples];
            for (int k = 0; k < kRingSamples; ++k) {
                s[k] = cv::v_reinterpret_as_s16(cv::v_load_expand(c + off[k]));
            }
            cv::v_int16x8 pair[8];
            for (int n = 0; n < 8; ++n) {
                pair[n] = s[n] + s[n + 8];
            }
            cv::v_int16x8 sum = cv::v_reinterpret_as_s16(cv::v_absdiff(pair[0], pair[4]));
            for (int n = 1; n < 4; ++n) {
                sum += cv::v_reinterpret_as_s16(cv::v_absdiff(pair[n], pair[n + 4]));
            }
            cv::v_int16x8 diff = cv::v_reinterpret_as_s16(cv::v_absdiff(s[0], s[8]));
            for (int n = 1; n < 8; ++n) {
                diff += cv::v_reinterpret_as_s16(cv::v_absdiff(s[n], s[n + 8]));
            }
            cv::v_int16x8 total = pair[0];
            for (int n = 1; n < 8; ++n) {
                total += pair[n];
            }
            const cv::v_int16x8 centre = cv::v_reinterpret_as_s16(cv::v_load_expand(c - 1)) +
                                         cv::v_reinterpret_as_s16(cv::v_load_expand(c + 1)) +
                                         cv::v_reinterpret_as_s16(cv::v_load_expand(c - step)) +
                                         cv::v_reinterpret_as_s16(cv::v_load_expand(c + step));
            const cv::v_int16x8 mean = cv::v_reinterpret_as_s16(cv::v_absdiff(total, centre << 2));
            cv::v_store(out + x, sum - diff - mean);
        }
#endif
        for (; x < src.cols - r; ++x) {
            const std::uint8_t* c = row + x;
            int s[kRingSamples];
            int total = 0;
            for (int k = 0; k < kRingSamples; ++k) {
                s[k] = c[off[k]];
                total += s[k];
            }
            int sum = 0;
            for (int n = 0; n < 4; ++n) {
                sum += std::abs(s[n] + s[n + 8] - s[n + 4] - s[n + 12]);
            }
            int diff = 0;
            for (int n = 0; n < 8; ++n) {
                diff += std::abs(s[n] - s[n + 8]);
            }
            const int centre = c[-1] + c[1] + c[-step] + c[step];
            out[x] = static_cast<std::int16_t>(sum - diff - std::abs(total - 4 * centre));
        }
    }
}

// Mean absolute deviation of the ring around (x, y) from its mean.
float ringContrast(const cv::Mat& src, int x, int y) {
    const RingOffsets& o = ring();
    int s[kRingSamples];
    int total = 0;
    for (int k = 0; k < kRingSamples; ++k) {
        s[k] = src.at<std::uint8_t>(y + o.dy[k], x + o.dx[k]);
        total += s[k];
    }
    int dev = 0;
    for (int k = 0; k < kRingSamples; ++k) {
        dev += std::abs(kRingSamples * s[k] - total);
    }
    return static_cast<float>(dev) / (kRingSamples * kRingSamples);
}

int sample(const cv::Mat& img, float x, float y) {
    const int ix = std::min(std::max(cvRound(x), 0), img.cols - 1);
    const int iy = std::min(std::max(cvRound(y), 0), img.rows - 1);
    return img.at<std::uint8_t>(iy, ix);
}

// Two junctions bound one edge of a square: leaving each junction toward the other, one side
// is dark and the other light (probed at kEdgeProbeAngle off the link, a little way out), and
// the same holds at a quarter, half and three quarters of the way, on the same sides.
bool sharesEdge(const cv::Mat& img, const BoardSearch::Junction& a,
                const BoardSearch::Junction& b) {
    if (a.contrast > kMaxContrastRatio * b.contrast ||
        b.contrast > kMaxContrastRatio * a.contrast) {
        return false;
    }
    const float dx = b.x - a.x, dy = b.y - a.y;
    const float d = std::sqrt(dx * dx + dy * dy);
    const float ux = dx / d, uy = dy / d, nx = -uy, ny = ux;
    // Dark/light difference of an ideal edge is twice the junction contrast.
    const float need = kEdgeContrast * 2.0f * std::min(a.contrast, b.contrast);
    const float rho = std::max(2.0f, std::min(static_cast<float>(kRingRadius + 1), 0.45f * d));
    static const float c = std::cos(kEdgeProbeAngle), s = std::sin(kEdgeProbeAngle);
    const int atA = sample(img, a.x + rho * (c * ux + s * nx), a.y + rho * (c * uy + s * ny)) -
                    sample(img, a.x + rho * (c * ux - s * nx), a.y + rho * (c * uy - s * ny));
    const int atB = sample(img, b.x + rho * (-c * ux + s * nx), b.y + rho * (-c * uy + s * ny)) -
                    sample(img, b.x + rho * (-c * ux - s * nx), b.y + rho * (-c * uy - s * ny));
    if (std::abs(atA) < need || std::abs(atB) < need || (atA > 0) != (atB > 0)) {
        return false;
    }
    const float side = std::max(1.0f, std::min(0.25f * d, 3.0f * kRingRadius));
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

cv::Rect windowAround(const cv::Rect2f& box, float spacing, float squares, cv::Size picture) {
    const float m = squares * spacing + kWindowPad;
    const cv::Rect r(cvFloor(box.x - m), cvFloor(box.y - m), cvCeil(box.width + 2.0f * m),
                     cvCeil(box.height + 2.0f * m));
    return r & cv::Rect(0, 0, picture.width, picture.height);
}

cv::Rect2f cornerBox(const std::array<cv::Point2f, kBoardCorners>& c) {
    float xmin = c[0].x, xmax = c[0].x, ymin = c[0].y, ymax = c[0].y;
    for (const cv::Point2f& p : c) {
        xmin = std::min(xmin, p.x);
        xmax = std::max(xmax, p.x);
        ymin = std::min(ymin, p.y);
        ymax = std::max(ymax, p.y);
    }
    return cv::Rect2f(xmin, ymin, xmax - xmin, ymax - ymin);
}

// Mean distance between neighbouring corners of a found board.
float boardSpacing(const std::array<cv::Point2f, kBoardCorners>& c) {
    double total = 0.0;
    int n = 0;
    for (int row = 0; row < kBoardRows; ++row) {
        for (int col = 0; col < kBoardColumns; ++col) {
            const cv::Point2f& p = c[row * kBoardColumns + col];
            if (col + 1 < kBoardColumns) {
                total += cv::norm(c[row * kBoardColumns + col + 1] - p);
                ++n;
            }
            if (row + 1 < kBoardRows) {
                total += cv::norm(c[(row + 1) * kBoardColumns + col] - p);
                ++n;
            }
        }
    }
    return static_cast<float>(total / n);
}

// Grey level at the nearest pixel, or -1 outside the picture.
int probe(const cv::Mat& img, const cv::Point2f& p) {
    const int x = cvRound(p.x), y = cvRound(p.y);
    if (x < 0 || y < 0 || x >= img.cols || y >= img.rows) {
        return -1;
    }
    return img.ptr<std::uint8_t>(y)[x];
}

cv::Point2f applyHomography(const double* h, double X, double Y) {
    const double w = h[6] * X + h[7] * Y + h[8];
    return cv::Point2f(static_cast<float>((h[0] * X + h[1] * Y + h[2]) / w),
                       static_cast<float>((h[3] * X + h[4] * Y + h[5]) / w));
}

// Refines corners in place to the fixed point of the tracker's refinement.
void polish(const cv::Mat& gray, std::array<cv::Point2f, kBoardCorners>& corners) {
    cv::Mat points(kBoardCorners, 1, CV_32FC2, corners.data());
    cv::cornerSubPix(gray, points, kFollowWindow, kFollowZeroZone,
                     cv::TermCriteria(cv::TermCriteria::EPS | cv::TermCriteria::COUNT,
                                      kFollowIterations, kFollowEpsilon));
}

}  // namespace

BoardSearch::BoardSearch() {
    junctions_.reserve(kMaxJunctions * 4);
    nodes_.reserve(kMaxJunctions);
    nearby_.reserve(kMaxJunctions);
    cellItems_.reserve(kMaxJunctions);
    cellStart_.reserve(kMaxJunctions + 1);
    cellFill_.reserve(kMaxJunctions);
    queue_.reserve(kMaxJunctions);
    members_.reserve(kMaxJunctions);
    surround_.reserve(4 * (kBoardColumns + kBoardRows));
    lattices_.reserve(64);
    candidates_.reserve(16);
    libraryCorners_.reserve(kBoardCorners + 8);
    lastCorners_.fill(cv::Point2f(0.0f, 0.0f));
    previousCorners_ = lastCorners_;
}

void BoardSearch::remember(const std::array<cv::Point2f, kBoardCorners>& corners,
                           bool followsLast) {
    // A half-turn of the numbering between two frames is no motion.
    moving_ = followsLast && tracking_ &&
              cv::norm(corners[0] - lastCorners_[0]) < cv::norm(corners[0] - lastCorners_.back());
    previousCorners_ = lastCorners_;
    lastCorners_ = corners;
}

void BoardSearch::reset() {
    tracking_ = false;
    moving_ = false;
    outcome_ = Outcome::None;
    libraryCalls_ = 0;
}

bool BoardSearch::isCandidate(const Lattice& l) {
    const int longSide = std::max(l.columns, l.rows);
    const int shortSide = std::min(l.columns, l.rows);
    if (longSide != kBoardColumns || shortSide != kBoardRows ||
        l.junctions < kMinLatticeJunctions || l.outOfView) {
        return false;
    }
    // Unmeasured surround (squares of one colour missing, or all probes outside the picture):
    // no reason to refuse.
    return !l.surroundMeasured || (l.surround >= kSurroundLow && l.surround <= kSurroundHigh);
}

int BoardSearch::buildPyramid(const cv::Mat& gray) {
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
    levelScale_ = factor;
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

void BoardSearch::findJunctions(const cv::Mat& level) {
    ringResponse(level, response_);
    junctions_.clear();
    const int r = kRingRadius;
    const int minResponse =
        static_cast<int>(kMinJunctionRatio * kRingSamples * kMinJunctionContrast);
    for (int y = r; y < level.rows - r; ++y) {
        const std::int16_t* row = response_.ptr<std::int16_t>(y);
        for (int x = r; x < level.cols - r; ++x) {
            const int v = row[x];
            if (v < minResponse) {
                continue;
            }
            // Local maximum over the ring's square; of equal values the first in raster
            // order wins.
            bool isMax = true;
            for (int dy = -r; dy <= r && isMax; ++dy) {
                const std::int16_t* q = response_.ptr<std::int16_t>(y + dy);
                for (int dx = -r; dx <= r; ++dx) {
                    const int w = q[x + dx];
                    if (w > v || (w == v && (dy < 0 || (dy == 0 && dx < 0)))) {
                        isMax = false;
                        break;
                    }
                }
            }
            if (!isMax) {
                continue;
            }
            const float contrast = ringContrast(level, x, y);
            if (contrast < kMinJunctionContrast ||
                v < kMinJunctionRatio * kRingSamples * contrast) {
                continue;
            }
            junctions_.push_back({static_cast<float>(x), static_cast<float>(y), v, contrast});
        }
    }
    if (static_cast<int>(junctions_.size()) > kMaxJunctions) {
        std::nth_element(
            junctions_.begin(), junctions_.begin() + kMaxJunctions, junctions_.end(),
            [](const Junction& a, const Junction& b) { return a.response > b.response; });
        junctions_.resize(kMaxJunctions);
    }
}

void BoardSearch::linkJunctions(const cv::Mat& level) {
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

void BoardSearch::collectLattices(const cv::Mat& level, float scale, cv::Size picture,
                                  std::vector<Lattice>& out) {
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
        l.outOfView = false;
        const bool boardSized = std::max(l.columns, l.rows) == kBoardColumns &&
                                std::min(l.columns, l.rows) == kBoardRows;
        if (boardSized) {
            // Lattice positions of the junctions (first come, first kept).
            std::array<int, kBoardColumns * kBoardColumns> grid;
            grid.fill(-1);
            auto cell = [&](int u, int v) -> int& { return grid[u * kBoardColumns + v]; };
            for (int m : members_) {
                int& c = cell(nodes_[m].u - umin, nodes_[m].v - vmin);
                if (c < 0) {
                    c = m;
                }
            }
            // Where the lattice puts the corners it misses: a corner clearly outside the
            // picture means part of the board is out of view, and the library, which needs all
            // 48 corners more than 8 px inside, cannot find it.
            double xw[kBoardCorners], yw[kBoardCorners], xd[kBoardCorners], yd[kBoardCorners];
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
            if (present < kBoardCorners && present >= kMinLatticeJunctions &&
                computeHomography(h, present, xw, yw, xd, yd) == 1) {
                // Allowance for the plane's homography on a bent (lens-distorted) lattice.
                const double slack = kOutOfViewSlack * l.spacing;
                for (int u = 0; u < l.columns && !l.outOfView; ++u) {
                    for (int v = 0; v < l.rows && !l.outOfView; ++v) {
                        if (cell(u, v) >= 0) {
                            continue;
                        }
                        const double w = h[6] * u + h[7] * v + h[8];
                        if (!(std::abs(w) > 1e-12)) {
                            continue;
                        }
                        const double x = ((h[0] * u + h[1] * v + h[2]) / w + 0.5) * scale - 0.5;
                        const double y = ((h[3] * u + h[4] * v + h[5]) / w + 0.5) * scale - 0.5;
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
                // Half a square beyond each outer square: extrapolated from an outer corner
                // and its inner neighbour.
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
                    l.surroundMeasured = true;
                }
            }
        }
        out.push_back(l);
    }
}

void BoardSearch::latticesOnLevel(const cv::Mat& gray, int level, std::vector<Lattice>& lattices) {
    lattices.clear();
    if (gray.empty() || gray.type() != CV_8UC1 || buildPyramid(gray) <= level || level < 0) {
        return;
    }
    const cv::Mat& img = levels_[level];
    findJunctions(img);
    linkJunctions(img);
    collectLattices(img, static_cast<float>(gray.cols) / img.cols, gray.size(), lattices);
}

void BoardSearch::scan(const cv::Mat& gray, std::vector<Lattice>& candidates) {
    candidates.clear();
    if (gray.empty() || gray.type() != CV_8UC1) {
        return;
    }
    // Coarse to fine: a board is usually plain at the coarsest level, where the scan is cheap,
    // while small or far boards need the finer ones.
    for (int level = buildPyramid(gray) - 1; level >= 0; --level) {
        const cv::Mat& img = levels_[level];
        findJunctions(img);
        linkJunctions(img);
        collectLattices(img, static_cast<float>(gray.cols) / img.cols, gray.size(), lattices_);
        for (const Lattice& l : lattices_) {
            if (isCandidate(l)) {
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

bool BoardSearch::follow(const cv::Mat& gray, std::array<cv::Point2f, kBoardCorners>& corners) {
    const float reachable = static_cast<float>(kFollowWindow.width) + kFollowReach + 1.0f;
    for (int i = 0; i < kBoardCorners; ++i) {
        corners[i] = lastCorners_[i];
        if (moving_) {
            corners[i] += lastCorners_[i] - previousCorners_[i];
        }
        const cv::Point2f& p = corners[i];
        if (p.x < reachable || p.y < reachable || p.x > gray.cols - 1 - reachable ||
            p.y > gray.rows - 1 - reachable) {
            return false;
        }
    }
    const std::array<cv::Point2f, kBoardCorners> predicted = corners;
    polish(gray, corners);

    // A corner reached from too far may still be on its way, strung along one edge: one more
    // step must leave every corner where it is.
    std::array<cv::Point2f, kBoardCorners> settled = corners;
    cv::Mat again(kBoardCorners, 1, CV_32FC2, settled.data());
    cv::cornerSubPix(gray, again, kFollowWindow, kFollowZeroZone,
                     cv::TermCriteria(cv::TermCriteria::COUNT, 1, 0.0));

    // Within reach of the prediction, settled, and inside the library's own border rule with
    // a pixel to spare.
    for (int i = 0; i < kBoardCorners; ++i) {
        const cv::Point2f& p = corners[i];
        if (!(cv::norm(p - predicted[i]) <= kFollowReach) ||
            !(cv::norm(p - settled[i]) <= kFollowSettled) || p.x <= kLibraryBorder + 1.0f ||
            p.y <= kLibraryBorder + 1.0f || p.x > gray.cols - kLibraryBorder - 1.0f ||
            p.y > gray.rows - kLibraryBorder - 1.0f) {
            return false;
        }
    }

    // One plane seen through one camera: the corners must be a projective image of the grid.
    double xw[kBoardCorners], yw[kBoardCorners], xd[kBoardCorners], yd[kBoardCorners];
    const double cx = 0.5 * gray.cols, cy = 0.5 * gray.rows;
    for (int i = 0; i < kBoardCorners; ++i) {
        xw[i] = i % kBoardColumns;
        yw[i] = i / kBoardColumns;
        xd[i] = corners[i].x - cx;
        yd[i] = corners[i].y - cy;
    }
    double h[9];
    if (computeHomography(h, kBoardCorners, xw, yw, xd, yd) != 1) {
        return false;
    }
    const cv::Point2f centre(static_cast<float>(cx), static_cast<float>(cy));
    for (int i = 0; i < kBoardCorners; ++i) {
        const cv::Point2f p = applyHomography(h, xw[i], yw[i]) + centre;
        if (!(cv::norm(p - corners[i]) <= kFollowResidual)) {
            return false;
        }
    }

    // Every corner must still be a crossing of two dark and two light squares, diagonally
    // opposite, with the colours alternating over the board as before. A corner hidden by an
    // object, or a grid slipped by a square onto the paper margin, fails here.
    float difference[kBoardCorners];
    float separation[kBoardCorners];
    float lightLevel[kBoardCorners];
    float darkLevel[kBoardCorners];
    int sign = 0;
    for (int row = 0; row < kBoardRows; ++row) {
        for (int col = 0; col < kBoardColumns; ++col) {
            const int i = row * kBoardColumns + col;
            const cv::Point2f& p = corners[i];
            const cv::Point2f u = col + 1 < kBoardColumns ? corners[i + 1] - p : p - corners[i - 1];
            const cv::Point2f v = row + 1 < kBoardRows ? corners[i + kBoardColumns] - p
                                                       : p - corners[i - kBoardColumns];
            const cv::Point2f d1 = kQuadrantProbe * (u + v), d2 = kQuadrantProbe * (u - v);
            const int a1 = probe(gray, p + d1), a2 = probe(gray, p - d1);
            const int b1 = probe(gray, p + d2), b2 = probe(gray, p - d2);
            if (a1 < 0 || a2 < 0 || b1 < 0 || b2 < 0) {
                return false;
            }
            const bool aLight = a1 + a2 > b1 + b2;
            separation[i] = static_cast<float>(aLight ? std::min(a1, a2) - std::max(b1, b2)
                                                      : std::min(b1, b2) - std::max(a1, a2));
            difference[i] = 0.5f * std::abs(a1 + a2 - b1 - b2);
            lightLevel[i] = 0.5f * static_cast<float>(aLight ? a1 + a2 : b1 + b2);
            darkLevel[i] = 0.5f * static_cast<float>(aLight ? b1 + b2 : a1 + a2);
            // The first diagonal's colour flips from one corner to the next along a row or a
            // column.
            const int s = (aLight == ((row + col) % 2 == 0)) ? 1 : -1;
            if (sign == 0) {
                sign = s;
            } else if (s != sign) {
                return false;
            }
        }
    }
    std::nth_element(difference, difference + kBoardCorners / 2, difference + kBoardCorners);
    const float contrast = difference[kBoardCorners / 2];
    const float least = std::max(kMinQuadrantLevels, kMinQuadrantSeparation * contrast);
    for (float sep : separation) {
        if (sep < least) {
            return false;
        }
    }

    // Every square of the printed board, outer ones included, must show its colour all over
    // (an object over a square breaks the library's square outlines even when it hides no
    // corner, and one centred on a corner can leave the quadrant probes outside it), and the
    // paper beyond the outer squares must be light: the library needs the outer squares closed
    // against their surround. A probe must be clearly on its colour's side of the middle grey.
    const int half = kBoardCorners / 2;
    std::nth_element(lightLevel, lightLevel + half, lightLevel + kBoardCorners);
    std::nth_element(darkLevel, darkLevel + half, darkLevel + kBoardCorners);
    const float middle = 0.5f * (lightLevel[half] + darkLevel[half]);
    const float margin = kSquareProbeMargin * (lightLevel[half] - darkLevel[half]);
    const auto showsLight = [&](double X, double Y, bool light) {
        const int level = probe(gray, applyHomography(h, X, Y) + centre);
        return level >= 0 && (light ? level >= middle + margin : level <= middle - margin);
    };
    // Square (X, Y) spans grid coordinates X .. X + 1, Y .. Y + 1; square (0, 0) lies on the
    // first diagonal of corner 0, light when sign is 1.
    for (int Y = -1; Y <= kBoardRows - 1; ++Y) {
        for (int X = -1; X <= kBoardColumns - 1; ++X) {
            const bool light = (sign == 1) == (((X + Y) & 1) == 0);
            for (double fy : kSquareProbes) {
                for (double fx : kSquareProbes) {
                    if (!showsLight(X + fx, Y + fy, light)) {
                        return false;
                    }
                }
            }
        }
    }
    const double beyond = -1.5, far = kBoardColumns + 0.5, farRow = kBoardRows + 0.5;
    for (int X = -1; X <= kBoardColumns - 1; ++X) {
        if (!showsLight(X + 0.5, beyond, true) || !showsLight(X + 0.5, farRow, true)) {
            return false;
        }
    }
    for (int Y = -1; Y <= kBoardRows - 1; ++Y) {
        if (!showsLight(beyond, Y + 0.5, true) || !showsLight(far, Y + 0.5, true)) {
            return false;
        }
    }

    // The library's numbering of a board that looks the same after a half-turn.
    const float tilt = corners[kBoardCorners - kBoardColumns].y - corners[0].y;
    if (std::abs(tilt) < kMinOrderTilt) {
        return false;
    }
    if (tilt < 0.0f) {
        std::reverse(corners.begin(), corners.end());
    }
    return true;
}

int BoardSearch::searchWindow(const cv::Mat& gray, cv::Rect window,
                              std::array<cv::Point2f, kBoardCorners>& corners, int& count) {
    if (window.width < kMinLevelSide || window.height < kMinLevelSide) {
        return 0;  // no room for a board the library would accept
    }
    ++libraryCalls_;
    const bool found =
        cv::findChessboardCorners(gray(window), kPatternSize, libraryCorners_, kSearchFlags);
    count = std::min(static_cast<int>(libraryCorners_.size()), kBoardCorners);
    const cv::Point2f offset(static_cast<float>(window.x), static_cast<float>(window.y));
    for (int i = 0; i < count; ++i) {
        corners[i] = libraryCorners_[i] + offset;
    }
    if (!found || count != kBoardCorners) {
        return 0;
    }
    // A board whose outer squares reach a side of the window that is not a side of the picture
    // may have been cut by the window: the library then makes up the missing outer squares and
    // places their corners badly. Such a result is not the whole picture's; search again
    // wider.
    const float clearance = boardSpacing(corners) + kLibraryBorder;
    for (int i = 0; i < kBoardCorners; ++i) {
        const cv::Point2f& p = corners[i];
        if ((window.x > 0 && p.x - window.x < clearance) ||
            (window.y > 0 && p.y - window.y < clearance) ||
            (window.x + window.width < gray.cols && window.x + window.width - p.x < clearance) ||
            (window.y + window.height < gray.rows && window.y + window.height - p.y < clearance)) {
            return -1;
        }
    }
    return 1;
}

int BoardSearch::find(const cv::Mat& gray, std::array<cv::Point2f, kBoardCorners>& corners,
                      int& count) {
    count = 0;
    libraryCalls_ = 0;
    if (gray.empty() || gray.type() != CV_8UC1) {
        tracking_ = false;
        outcome_ = Outcome::BadInput;
        return 0;
    }
    if (gray.size() != lastSize_) {
        tracking_ = false;
        lastSize_ = gray.size();
    }
    const cv::Size picture = gray.size();

    cv::Rect searched;  // the window in which tracking found no board, if any
    std::array<cv::Point2f, kBoardCorners> followed;  // the caller's list stays as it was
    if (tracking_ && follow(gray, followed)) {
        corners = followed;
        count = kBoardCorners;
        remember(corners, true);
        outcome_ = Outcome::Followed;
        return 1;
    }
    if (tracking_) {
        const cv::Rect window = windowAround(cornerBox(lastCorners_), boardSpacing(lastCorners_),
                                             kTrackingSquares, picture);
        const int status = searchWindow(gray, window, corners, count);
        if (status > 0) {
            polish(gray, corners);
            remember(corners, true);
            outcome_ = Outcome::Tracked;
            return 1;
        }
        tracking_ = false;
        if (status == 0) {
            searched = window;
        }
    }

    scan(gray, candidates_);
    int searches = 0;
    for (const Lattice& l : candidates_) {
        if (searches == kMaxCandidateSearches) {
            break;
        }
        // A board that lay whole, with its outer squares, in the window where tracking just
        // found nothing has had its search.
        const float m = l.spacing + kLibraryBorder;
        const cv::Rect covered(cvFloor(l.box.x - m), cvFloor(l.box.y - m),
                               cvCeil(l.box.width + 2.0f * m), cvCeil(l.box.height + 2.0f * m));
        if ((covered & searched) == covered) {
            continue;
        }
        const cv::Rect window = windowAround(l.box, l.spacing, kCandidateSquares, picture);
        ++searches;
        if (searchWindow(gray, window, corners, count) > 0) {
            polish(gray, corners);
            remember(corners, false);
            tracking_ = true;
            outcome_ = Outcome::Located;
            return 1;
        }
    }
    outcome_ = libraryCalls_ > 0 ? Outcome::Missed : Outcome::Rejected;
    return 0;
}
