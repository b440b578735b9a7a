#include "PartShift.h"

#include <algorithm>
#include <cmath>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace {

// The finer levels search this many of their pixels around the shift the coarser one found.
const int kFineReach = 2;
// A half's shift further than this from the whole's (in repeats) matched something else.
const double kHalfReach = 0.25;
// How far the shift of the halves is carried along the line through their middles, as a
// fraction of the distance between them from the first.
const float kLeastAlong = -1.0f;
const float kMostAlong = 2.0f;

// Halves the picture level by level (area mean); each level's sides are those of the one before
// halved, so that the crops' sides, multiples of the coarsest factor, halve exactly.
void buildLevels(const cv::Mat& picture, int levels, cv::Mat* out) {
    picture.copyTo(out[0]);
    for (int l = 1; l <= levels; ++l) {
        cv::resize(out[l - 1], out[l], cv::Size(out[l - 1].cols / 2, out[l - 1].rows / 2), 0, 0,
                   cv::INTER_AREA);
    }
}

// The peak of a correlation map, to a fraction of a pixel by a parabola through it and its
// neighbours along each axis.
cv::Point2d subPixelPeak(const cv::Mat& scores, cv::Point at) {
    const auto offset = [](float before, float peak, float after) {
        const double curve = before - 2.0 * peak + after;
        return curve < 0.0 ? std::clamp(0.5 * (before - after) / curve, -0.5, 0.5) : 0.0;
    };
    double x = at.x, y = at.y;
    if (at.x > 0 && at.x + 1 < scores.cols) {
        x += offset(scores.at<float>(at.y, at.x - 1), scores.at<float>(at),
                    scores.at<float>(at.y, at.x + 1));
    }
    if (at.y > 0 && at.y + 1 < scores.rows) {
        y += offset(scores.at<float>(at.y - 1, at.x), scores.at<float>(at),
                    scores.at<float>(at.y + 1, at.x));
    }
    return {x, y};
}

}  // namespace

void PartShift::remember(const cv::Mat& gray, cv::Rect region) {
    region_ = region & cv::Rect(0, 0, gray.cols, gray.rows);
    picture_ = gray.size();
    if (region_.empty()) {
        last_.release();
        return;
    }
    gray(region_).copyTo(last_);
}

bool PartShift::find(const cv::Mat& gray, cv::Rect2f part, cv::Point2f predicted, float repeat,
                     PictureShift* shift, double* match, const ShiftOptions& options) {
    *match = -1.0;
    if (last_.empty() || gray.size() != picture_ || !(repeat > 0.0f)) {
        return false;
    }
    const double square = 0.5 * repeat;
    int levels = 0;
    while (levels < options.maxLevels && square / (2 << levels) >= options.coarseSquare) {
        ++levels;
    }
    const int factor = 1 << levels;
    const double reach = options.searchRepeats * repeat;
    // The search's half-width at the coarsest level, in its pixels, and in the picture's.
    const int coarseReach = std::max(1, static_cast<int>(std::ceil(reach / factor)));
    const int margin = coarseReach * factor;
    const cv::Point offset(cvRound(predicted.x), cvRound(predicted.y));

    // The template: the part's box and the squares around it, as far as the last picture holds
    // it and as far as it stays in this picture however far the search carries it.
    const double widen = std::max(options.marginSquares * square, 0.0);
    cv::Rect t(cvFloor(part.x - widen), cvFloor(part.y - widen), cvCeil(part.width + 2.0 * widen),
               cvCeil(part.height + 2.0 * widen));
    const cv::Rect stays(margin - offset.x, margin - offset.y, gray.cols - 2 * margin,
                         gray.rows - 2 * margin);
    t &= region_ & stays;
    t.width -= t.width % factor;
    t.height -= t.height % factor;
    if (t.width < options.minSide || t.height < options.minSide || t.width / factor < 4 ||
        t.height / factor < 4) {
        return false;
    }
    const cv::Rect s(t.x + offset.x - margin, t.y + offset.y - margin, t.width + 2 * margin,
                     t.height + 2 * margin);
    buildLevels(last_(t - region_.tl()), levels, levelsT_);
    buildLevels(gray(s), levels, levelsS_);

    // Coarse: the whole search, for the match nearest the prediction: a board that moved less
    // than half a repeat from it shows there, and every repeat of its picture further away (a
    // repeat may match better than the board's own move, where the view changed a little).
    cv::matchTemplate(levelsS_[levels], levelsT_[levels], scores_, cv::TM_CCOEFF_NORMED);
    cv::Point at(-1, -1);
    double nearest = coarseReach;
    for (int y = 1; y + 1 < scores_.rows; ++y) {
        for (int x = 1; x + 1 < scores_.cols; ++x) {
            const double d = std::hypot(x - coarseReach, y - coarseReach);
            const float here = scores_.at<float>(y, x);
            if (d >= nearest || here < options.minMatch) {
                continue;
            }
            bool peak = true;
            for (int dy = -1; dy <= 1 && peak; ++dy) {
                for (int dx = -1; dx <= 1 && peak; ++dx) {
                    peak = scores_.at<float>(y + dy, x + dx) <= here;
                }
            }
            if (peak) {
                nearest = d;
                at = cv::Point(x, y);
            }
        }
    }
    if (at.x < 0) {
        return false;
    }
    double best = scores_.at<float>(at);
    cv::Point2d found = subPixelPeak(scores_, at) * factor;  // template's place in s
    const cv::Rect whole(0, 0, t.width, t.height);
    if (levels > 0 && !refineDown(found, levels - 1, whole, &found, &best)) {
        return false;
    }
    *match = best;
    const cv::Point2f moved(static_cast<float>(s.x - t.x + found.x),
                            static_cast<float>(s.y - t.y + found.y));
    if (best < options.minMatch || cv::norm(moved - predicted) > reach + factor) {
        return false;
    }
    shift->shift = moved;
    shift->varies = false;
    // The halves along the longer side, each from the whole's place.
    const bool tall = t.height >= t.width;
    const int half = ((tall ? t.height : t.width) / 2) / factor * factor;
    const cv::Rect pieces[2] = {
        tall ? cv::Rect(0, 0, t.width, half) : cv::Rect(0, 0, half, t.height),
        tall ? cv::Rect(0, t.height - half, t.width, half)
             : cv::Rect(t.width - half, 0, half, t.height)};
    if (half < options.minSide || half / factor < 4) {
        return true;
    }
    for (int h = 0; h < 2; ++h) {
        cv::Point2d place;
        double score;
        if (!refineDown(found, std::max(levels - 1, 0), pieces[h], &place, &score) ||
            score < options.minMatch) {
            return true;
        }
        const cv::Rect& p = pieces[h];
        shift->halves[h] = cv::Point2f(static_cast<float>(s.x - t.x - p.x + place.x),
                                       static_cast<float>(s.y - t.y - p.y + place.y));
        shift->middle[h] = cv::Point2f(t.x + p.x + 0.5f * p.width, t.y + p.y + 0.5f * p.height);
        if (cv::norm(shift->halves[h] - moved) > kHalfReach * repeat) {
            return true;
        }
    }
    shift->varies = true;
    return true;
}

bool PartShift::refineDown(cv::Point2d found, int from, cv::Rect piece, cv::Point2d* place,
                           double* best) {
    cv::Point2d at = found + cv::Point2d(piece.tl());
    for (int l = from; l >= 0; --l) {
        const int scale = 1 << l;
        const cv::Mat& image = levelsS_[l];
        const cv::Mat templ = levelsT_[l](
            cv::Rect(piece.x / scale, piece.y / scale, piece.width / scale, piece.height / scale));
        const cv::Point centre(cvRound(at.x / scale), cvRound(at.y / scale));
        const cv::Rect window = cv::Rect(centre.x - kFineReach, centre.y - kFineReach,
                                         templ.cols + 2 * kFineReach, templ.rows + 2 * kFineReach) &
                                cv::Rect(0, 0, image.cols, image.rows);
        if (window.width < templ.cols + 1 || window.height < templ.rows + 1) {
            return false;
        }
        cv::Point peak;
        cv::matchTemplate(image(window), templ, scores_, cv::TM_CCOEFF_NORMED);
        cv::minMaxLoc(scores_, nullptr, best, nullptr, &peak);
        at = (subPixelPeak(scores_, peak) + cv::Point2d(window.tl())) * scale;
    }
    *place = at;
    return true;
}

cv::Point2f PictureShift::at(cv::Point2f p) const {
    if (!varies) {
        return shift;
    }
    const cv::Point2f line = middle[1] - middle[0];
    const float length2 = line.dot(line);
    if (!(length2 > 0.0f)) {
        return shift;
    }
    // Beyond the halves' middles as far again as the part reaches past them, and no further:
    // corners far outside the part are predicted only to be dropped.
    const float along = std::clamp((p - middle[0]).dot(line) / length2, kLeastAlong, kMostAlong);
    return halves[0] + (halves[1] - halves[0]) * along;
}

// The box of the corners a board shows (all of them with no corner hidden).
cv::Rect2f shownBox(const CornerList& c, const CornerMask& hidden, int n) {
    float xmin = 0.0f, xmax = 0.0f, ymin = 0.0f, ymax = 0.0f;
    bool any = false;
    for (int i = 0; i < n; ++i) {
        if (hidden[i]) {
            continue;
        }
        const cv::Point2f& p = c[i];
        xmin = any ? std::min(xmin, p.x) : p.x;
        xmax = any ? std::max(xmax, p.x) : p.x;
        ymin = any ? std::min(ymin, p.y) : p.y;
        ymax = any ? std::max(ymax, p.y) : p.y;
        any = true;
    }
    return cv::Rect2f(xmin, ymin, xmax - xmin, ymax - ymin);
}

// How far the picture of the board repeats itself around the corners it shows, with the same
// colours: the shortest step by two squares along a row or a column, or by one diagonally,
// measured between shown corners only (placed ones may be far off); 0 when they show no step
// along a row and none along a column.
float shownRepeat(const CornerList& c, const CornerMask& hidden, const BoardGeometry& board) {
    const int columns = board.columns, rows = board.rows;
    double least = 0.0;
    bool along = false, across = false;
    const auto take = [&](double repeat) {
        least = least > 0.0 ? std::min(least, repeat) : repeat;
    };
    for (int i = 0; i < board.corners(); ++i) {
        const int col = i % columns, row = i / columns;
        const bool right = col + 1 < columns && !hidden[i] && !hidden[i + 1];
        const bool up = row + 1 < rows && !hidden[i] && !hidden[i + columns];
        const cv::Point2f u = right ? c[i + 1] - c[i] : cv::Point2f();
        const cv::Point2f v = up ? c[i + columns] - c[i] : cv::Point2f();
        if (right) {
            take(2.0 * cv::norm(u));
        }
        if (up) {
            take(2.0 * cv::norm(v));
        }
        if (right && up) {
            take(std::min(cv::norm(u + v), cv::norm(u - v)));
        }
        along = along || right;
        across = across || up;
    }
    return along && across ? static_cast<float>(least) : 0.0f;
}
