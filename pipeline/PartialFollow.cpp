#include "PartialFollow.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include <opencv2/core.hpp>

#include "BoardPattern.h"
#include "CornerProbes.h"
#include "PartGrid.h"

namespace {

// A crossing's spread of levels is about twice the difference its contrast rule takes
// (quadrantSeparation of the median difference): a picture spreading less than this share of
// the median spread times quadrantSeparation, half of that, holds no corner the rule keeps.
const float kEvenShare = 0.25f;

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
                   const Crossing& crossing, CellPlacement& placement, const FollowOptions& options,
                   ReadBox* reads) {
    const int col = i % board.columns, row = i / board.columns;
    const float middle = 0.5f * (crossing.light + crossing.dark);
    const float margin = options.squareMargin * (crossing.light - crossing.dark);
    for (int Y = row - 1; Y <= row; ++Y) {
        for (int X = col - 1; X <= col; ++X) {
            cv::Point2f p;
            if (!placement.place(X + 0.5, Y + 0.5, &p)) {
                return false;
            }
            reads->extend(p, 1.0f);
            const int level = probeLevel(gray, p);
            if (level >= 0 &&
                (lightSquare(sign, X, Y) ? level < middle + margin : level > middle - margin)) {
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
                   int i, int sign, float least, const FollowOptions& options, ReadBox* reads) {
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
    const float radius = crossingReadRadius(u, v, options);
    for (const auto& o : outward) {
        Crossing c;
        if (o.outer) {
            reads->extend(p + o.step, radius);
        }
        if (o.outer && probeCrossing(gray, p + o.step, u, v, options, &c) &&
            c.separation >= least && crossingSign(c, col + o.dc + 2, row + o.dr + 2) == sign) {
            return true;
        }
    }
    return false;
}

// The spread of the levels around p, on a lattice over the refinement's reach: a crossing
// within reach spans its squares' contrast there. p must lie spreadRadius within the picture.
int spreadRadius(const FollowOptions& options) {
    return static_cast<int>(options.reach) + kRefineRadius;
}

int levelSpread(const cv::Mat& gray, const cv::Point2f& p, const FollowOptions& options) {
    const int x = cvRound(p.x), y = cvRound(p.y);
    const int r = spreadRadius(options);
    int low = 255, high = 0;
    for (int dy = -r; dy <= r; dy += 2) {
        const std::uint8_t* row = gray.ptr<std::uint8_t>(y + dy);
        for (int dx = -r; dx <= r; dx += 2) {
            low = std::min<int>(low, row[x + dx]);
            high = std::max<int>(high, row[x + dx]);
        }
    }
    return high - low;
}

// The spread below which a picture holds no crossing of the contrast the corners are held to,
// from the spreads of n corners (reordered; 0 when n is 0).
float evenSpread(int* spreads, int n, const FollowOptions& options) {
    if (n == 0) {
        return 0.0f;
    }
    std::nth_element(spreads, spreads + n / 2, spreads + n);
    return std::max(options.quadrantLevels,
                    kEvenShare * options.quadrantSeparation * spreads[n / 2]);
}

bool spansEnough(const int* kept, int n, const BoardGeometry& board, const PartOptions& part) {
    // Rows and columns with two corners or more: a row of corners and one more off it fix no
    // homography (the corners on one line say nothing of how the plane tilts about it).
    return n >= part.minCorners && keptSpan(kept, n, board, part.minRows, part.minColumns);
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

namespace {

// The corners of one pass: each refined from where it is predicted, kept when it passes the
// per-corner rules (PartialFollow.h) but the grid's.
class CornerPass {
  public:
    CornerPass(const cv::Mat& gray, const BoardGeometry& board, int sign,
               const FollowOptions& options, ReadBox* reads)
        : gray_(gray), board_(board), sign_(sign), options_(options), reads_(reads) {
        reachable_ = static_cast<float>(kRefineWindow.width) + options.reach + 1.0f;
    }

    bool inReach(const cv::Point2f& p) const {
        return p.x >= reachable_ && p.y >= reachable_ && p.x <= gray_.cols - 1 - reachable_ &&
               p.y <= gray_.rows - 1 - reachable_;
    }

    int levelRange(const cv::Point2f& p) const {
        reads_->extend(p, static_cast<float>(spreadRadius(options_)) + 1.0f);
        return levelSpread(gray_, p, options_);
    }

    // Refines the candidates (count of them, numbers in list) from their predicted places into
    // corners and leaves in list those still standing after the refinement rules; returns how
    // many.
    int refine(const CornerList& predicted, int* list, int count, CornerList& corners) const {
        CornerList packed;
        int range[kMaxBoardCorners], sorted[kMaxBoardCorners];
        int m = 0;
        for (int j = 0; j < count; ++j) {
            if (inReach(predicted[list[j]])) {
                range[m] = sorted[m] = levelRange(predicted[list[j]]);
                list[m++] = list[j];
            }
        }
        // A picture too even to hold a crossing of the contrast the corners are held to (half
        // of it, as their median spread of levels gives it) is not refined: under a hand the
        // refinement wanders its full count of steps.
        const float even = evenSpread(sorted, m, options_);
        int candidates = m;
        m = 0;
        for (int j = 0; j < candidates; ++j) {
            if (range[j] >= even) {
                packed[m] = predicted[list[j]];
                list[m++] = list[j];
            }
        }
        if (m == 0) {
            return 0;
        }
        for (int j = 0; j < m; ++j) {
            reads_->extend(packed[j], refinementReadRadius());
        }
        refineToFixedPoint(gray_, packed, m, options_);
        // Only a corner that stayed within reach has its settling checked (each on its own).
        int k = 0;
        for (int j = 0; j < m; ++j) {
            const int i = list[j];
            reads_->extend(packed[j], refinementReadRadius());
            if (cv::norm(packed[j] - predicted[i]) <= options_.reach && inReach(packed[j])) {
                packed[k] = packed[j];
                list[k++] = i;
            }
        }
        bool settled[kMaxBoardCorners];
        settledCorners(gray_, packed, k, settled, options_);
        m = k;
        k = 0;
        for (int j = 0; j < m; ++j) {
            if (settled[j]) {
                corners[list[j]] = packed[j];
                list[k++] = list[j];
            }
        }
        return k;
    }

    // Leaves in list the corners that are crossings of the board's colours (the first pass also
    // sets the contrast they are held to); -1 when most show another numbering's colours.
    int cross(const CornerList& corners, int* list, int count, bool setContrast) {
        float difference[kMaxBoardCorners];
        int right = 0, wrong = 0, k = 0;
        for (int j = 0; j < count; ++j) {
            const int i = list[j];
            cv::Point2f u, v;
            cornerSteps(board_, corners, i, &u, &v);
            reads_->extend(corners[i], crossingReadRadius(u, v, options_));
            if (!probeCrossing(gray_, corners[i], u, v, options_, &crossing_[i])) {
                continue;
            }
            if (crossingSign(crossing_[i], i % board_.columns, i / board_.columns) != sign_) {
                ++wrong;
                continue;
            }
            ++right;
            difference[k] = crossing_[i].difference;
            list[k++] = i;
        }
        if (wrong > right) {
            return -1;
        }
        if (setContrast && k > 0) {
            std::nth_element(difference, difference + k / 2, difference + k);
            least_ =
                std::max(options_.quadrantLevels, options_.quadrantSeparation * difference[k / 2]);
        }
        return k;
    }

    // Leaves in list the corners apart by the contrast, point-symmetric, with their squares'
    // colours around them; -1 when the checker goes on beyond an outer corner.
    int surround(const CornerList& corners, int* list, int count) const {
        CellPlacement placement(board_, corners);
        int k = 0;
        for (int j = 0; j < count; ++j) {
            const int i = list[j];
            if (crossing_[i].separation < least_) {
                continue;
            }
            if (checkerGoesOn(gray_, board_, corners, i, sign_, least_, options_, reads_)) {
                return -1;
            }
            if (cornerAsymmetry(gray_, corners[i]) <=
                    options_.maxAsymmetry * (crossing_[i].light - crossing_[i].dark) &&
                squaresAround(gray_, board_, i, sign_, crossing_[i], placement, options_, reads_)) {
                list[k++] = i;
            }
        }
        return k;
    }

  private:
    const cv::Mat& gray_;
    const BoardGeometry& board_;
    int sign_;
    const FollowOptions& options_;
    ReadBox* reads_;
    float reachable_;
    float least_ = 0.0f;
    Crossing crossing_[kMaxBoardCorners];
};

}  // namespace

PartVerdict followPart(const cv::Mat& gray, const BoardGeometry& board, const CornerList& predicted,
                       int sign, const CornerList& reference, CornerResult* out,
                       const FollowOptions& options, const PartOptions& part, const LensModel* lens,
                       int* secondKept, cv::Rect* reads) {
    ReadReport report{{}, reads};
    ReadBox& box = report.box;
    if (boardNumbering(board) == BoardNumbering::ByView) {
        return PartVerdict::ByView;
    }
    const int n = board.corners();
    CornerPass pass(gray, board, sign, options, &box);
    CornerList corners = predicted;
    int kept[kMaxBoardCorners];
    for (int i = 0; i < n; ++i) {
        kept[i] = i;
    }
    int m = pass.refine(predicted, kept, n, corners);
    if (m < part.minCorners) {
        return PartVerdict::TooFew;
    }
    m = pass.cross(corners, kept, m, true);
    if (m >= 0) {
        m = pass.surround(corners, kept, m);
    }
    if (m < 0) {
        return PartVerdict::WrongColours;
    }
    double h[9];
    if (!spansEnough(kept, m, board, part) ||
        !keepOnGrid(corners, reference, kept, &m, board, gray.size(), lens, options,
                    part.minCorners, h) ||
        !spansEnough(kept, m, board, part)) {
        return PartVerdict::TooFew;
    }

    // A second pass for the corners the first did not keep, predicted now by the kept ones'
    // grid in this very frame, when the kept corners show that the prediction was off: a fast
    // or changing motion carries the last frame's corners past the refinement's reach, most of
    // all far from the part's middle. A corner the grid puts where it was predicted has had its
    // pass (under a hand, where the grid of a part extrapolated through a lens's bending is
    // furthest off, the kept corners stand where they were predicted).
    bool isKept[kMaxBoardCorners] = {};
    double missed = 0.0;
    for (int j = 0; j < m; ++j) {
        isKept[kept[j]] = true;
        missed += cv::norm(corners[kept[j]] - predicted[kept[j]]);
    }
    CornerList regridded = corners;
    int again[kMaxBoardCorners];
    int a = 0;
    for (int i = 0; i < n && missed > m * options.repredictMiss; ++i) {
        if (!isKept[i] && gridPoint(h, board, i, gray.size(), lens, &regridded[i]) &&
            cv::norm(regridded[i] - predicted[i]) > options.repredictMiss) {
            again[a++] = i;
        }
    }
    CornerList second = regridded;
    a = pass.refine(regridded, again, a, second);
    if (a > 0) {
        a = pass.cross(second, again, a, false);
        if (a > 0) {
            a = pass.surround(second, again, a);
        }
        if (a < 0) {
            return PartVerdict::WrongColours;
        }
        for (int j = 0; j < a; ++j) {
            corners[again[j]] = second[again[j]];
            kept[m++] = again[j];
        }
    }
    if (a > 0 && (!spansEnough(kept, m, board, part) ||
                  !keepOnGrid(corners, reference, kept, &m, board, gray.size(), lens, options,
                              part.minCorners, h) ||
                  !spansEnough(kept, m, board, part))) {
        return PartVerdict::TooFew;
    }

    // Hidden corners where the kept corners' grid puts them.
    CornerMask hidden;
    hidden.fill(1);
    for (int j = 0; j < m; ++j) {
        hidden[kept[j]] = 0;
    }
    for (int i = 0; i < n; ++i) {
        if (hidden[i] && !gridPoint(h, board, i, gray.size(), lens, &corners[i])) {
            return PartVerdict::TooFew;
        }
    }
    if (secondKept) {
        *secondKept = a;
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

bool coversAHiddenCorner(const cv::Mat& gray, const BoardGeometry& board,
                         const CornerList& predicted, const CornerResult& part,
                         const FollowOptions& options) {
    if (!part.found || part.hiddenCount == 0) {
        return false;
    }
    const float inside = static_cast<float>(spreadRadius(options));
    const auto inPicture = [&](const cv::Point2f& p) {
        return p.x >= inside && p.y >= inside && p.x <= gray.cols - 1 - inside &&
               p.y <= gray.rows - 1 - inside;
    };
    int shown[kMaxBoardCorners];
    int n = 0;
    for (int i = 0; i < board.corners(); ++i) {
        if (!part.hidden[i] && inPicture(part.points[i])) {
            shown[n++] = levelSpread(gray, part.points[i], options);
        }
    }
    const float even = evenSpread(shown, n, options);
    for (int i = 0; i < board.corners(); ++i) {
        if (part.hidden[i] && inPicture(predicted[i]) &&
            levelSpread(gray, predicted[i], options) < even) {
            return true;
        }
    }
    return false;
}
