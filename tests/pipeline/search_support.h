// Helpers of the corner search tests: frames as the viewer sees them, the plain library search
// the BoardSearch stands in for, and the comparison of two corner lists after the tracker's
// refinement.
//
// Frames: 8-bit BGR pictures are turned bottom-up (as the capture delivers them) and made gray
// with the tracker's preProcessImage, so every search sees exactly the viewer's image.
//
// Corner comparison. Both lists pass through the tracker's refinement (refineCorners: 9 x 9
// window, 3 x 3 dead zone, stop below a 0.1 px step). Two corners agree when
//   - the refinement run to convergence from either of them reaches the same point within
//     kCornerTolerance, and
//   - the refined corners lie within kCornerTolerance of each other, widened by how far each
//     still is from that converged point. The refinement stops as soon as a step is shorter
//     than 0.1 px, so on blurred real pictures two starting points a fraction of a pixel apart
//     end up to about that far apart; the plain search's own corner is known no better.
// A corner that fails both is put down to the plain search when, with the truth at hand, ours
// is no farther from the truth than the plain search's (motion blur can leave the refinement
// unable to move either, and the two searches' own corners then differ by a pixel or so);
// without the truth, when it lies more than kWrongCorner from ours and the picture is less
// point-symmetric around it than around ours (a chessboard corner is the centre of a
// point-symmetric pattern).
#pragma once

#include <array>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "BoardSearch.h"
#include "Tracker.h"

namespace searchtest {

// Agreement required between our corners and the plain search's, after refinement (pixels).
constexpr double kCornerTolerance = 0.05;
// A corner this far from the truth is a wrong corner, not an imprecise one (pixels).
constexpr double kWrongCorner = 0.5;

// A board's corners in the library's order; the first board.corners() entries count.
using Corners = CornerList;

// Folder of the shared test pictures: $ARV_TESTDATA, else shared/testdata beside the checkout.
inline std::string testdataDir() {
    if (const char* env = std::getenv("ARV_TESTDATA")) {
        return env;
    }
    std::string here = __FILE__;  // <checkout>/tests/pipeline/search_support.h
    for (int up = 0; up < 4; ++up) {
        here = here.substr(0, here.find_last_of('/'));
    }
    return here + "/shared/testdata";
}

// The viewer's gray image of a top-down BGR picture.
inline cv::Mat viewerGray(const cv::Mat& topDownBgr) {
    cv::Mat bottomUp;
    cv::flip(topDownBgr, bottomUp, 0);
    return preProcessImage(bottomUp)->clone();
}

struct SearchResult {
    bool found = false;
    bool whole = false;  // found with every corner (not a part of the board)
    CornerMask hidden{};  // of a part of the board: the corners it does not show
    int count = 0;
    Corners corners{};
};

// The search BoardSearch stands in for: the library's, as the tracker called it.
inline SearchResult plainSearch(const cv::Mat& gray, const BoardGeometry& board = kDefaultBoard) {
    std::vector<cv::Point2f> points;
    SearchResult r;
    r.found =
        cv::findChessboardCorners(gray, cv::Size(board.columns, board.rows), points,
                                  cv::CALIB_CB_ADAPTIVE_THRESH | cv::CALIB_CB_NORMALIZE_IMAGE);
    r.count = std::min(static_cast<int>(points.size()), board.corners());
    for (int i = 0; i < r.count; ++i) {
        r.corners[i] = points[i];
    }
    r.whole = r.found;
    return r;
}

inline SearchResult boardSearch(BoardSearch& search, const cv::Mat& gray) {
    const CornerResult found = search.find(gray);
    SearchResult r;
    r.found = found.found != 0;
    r.whole = wholeBoard(found);
    r.hidden = found.hidden;
    r.count = found.count;
    r.corners = found.points;
    return r;
}

// The refinement's fixed point near p: the same window and dead zone, run to convergence.
inline cv::Point2f fixedPoint(const cv::Mat& gray, cv::Point2f p) {
    std::vector<cv::Point2f> one(1, p);
    cv::cornerSubPix(gray, one, cv::Size(4, 4), cv::Size(1, 1),
                     cv::TermCriteria(cv::TermCriteria::EPS + cv::TermCriteria::COUNT, 100, 1e-4));
    return one[0];
}

inline double bilinear(const cv::Mat& gray, double x, double y) {
    const int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
    if (x0 < 0 || y0 < 0 || x0 + 1 >= gray.cols || y0 + 1 >= gray.rows) {
        return -1.0;
    }
    const double fx = x - x0, fy = y - y0;
    const auto at = [&](int xx, int yy) { return static_cast<double>(gray.at<uchar>(yy, xx)); };
    return (1 - fy) * ((1 - fx) * at(x0, y0) + fx * at(x0 + 1, y0)) +
           fy * ((1 - fx) * at(x0, y0 + 1) + fx * at(x0 + 1, y0 + 1));
}

// Departure from point symmetry around p: mean |I(p + v) - I(p - v)| over rings of radius 2 to
// 6 px, relative to the rings' mean absolute deviation. 0 at an ideal chessboard corner.
inline double asymmetry(const cv::Mat& gray, cv::Point2f p) {
    double diff = 0.0, mean = 0.0;
    int n = 0;
    std::vector<double> values;
    for (int radius = 2; radius <= 6; ++radius) {
        for (int k = 0; k < 16; ++k) {
            const double a = k * CV_PI / 8.0;
            const double dx = radius * std::cos(a), dy = radius * std::sin(a);
            const double plus = bilinear(gray, p.x + dx, p.y + dy);
            const double minus = bilinear(gray, p.x - dx, p.y - dy);
            if (plus < 0 || minus < 0) {
                continue;
            }
            diff += std::abs(plus - minus);
            values.push_back(plus);
            mean += plus;
            ++n;
        }
    }
    if (n == 0) {
        return 1e9;
    }
    mean /= n;
    double spread = 0.0;
    for (double v : values) {
        spread += std::abs(v - mean);
    }
    return (diff / n) / std::max(spread / n, 1.0);
}

// Corners the library's own sub-pixel step left where its quads put them: on the grid of
// quarter pixels (quad vertices are whole pixels, a corner the mean of two or four). Motion
// blur does that; such corners are known to a pixel or so only.
inline int unrefinedCorners(const Corners& c, int count = kDefaultBoard.corners()) {
    int n = 0;
    for (int k = 0; k < count; ++k) {
        const auto onGrid = [](float v) {
            return std::abs(v * 4.0f - std::round(v * 4.0f)) < 1e-3f;
        };
        n += onGrid(c[k].x) && onGrid(c[k].y);
    }
    return n;
}

struct Agreement {
    double largest = 0.0;       // largest distance between refined corners
    int faultyReference = 0;    // corners where the plain search's corner is the wrong one
    std::string disagreements;  // corners that differ with ours not the better one
};

// Compares our corners with the plain search's after the tracker's refinement (the first count
// of each). truth, when given, holds the true corners in the same order.
inline Agreement compareCorners(const cv::Mat& gray, const Corners& ours, const Corners& plain,
                                const Corners* truth = nullptr,
                                int count = kDefaultBoard.corners()) {
    Corners a = ours, b = plain;
    refineCorners(gray, a, count);
    refineCorners(gray, b, count);
    Agreement result;
    std::ostringstream out;
    for (int k = 0; k < count; ++k) {
        const double d = cv::norm(a[k] - b[k]);
        result.largest = std::max(result.largest, d);
        const cv::Point2f fa = fixedPoint(gray, a[k]), fb = fixedPoint(gray, b[k]);
        const double slack = cv::norm(a[k] - fa) + cv::norm(b[k] - fb);
        if (cv::norm(fa - fb) <= kCornerTolerance && d <= kCornerTolerance + slack) {
            continue;
        }
        bool referenceWrong;
        if (truth != nullptr) {
            // With the truth at hand: ours may differ where it is no farther from the truth.
            referenceWrong =
                cv::norm(a[k] - (*truth)[k]) <= cv::norm(b[k] - (*truth)[k]) + kCornerTolerance;
        } else {
            referenceWrong = d > kWrongCorner && asymmetry(gray, a[k]) < asymmetry(gray, b[k]);
        }
        if (referenceWrong) {
            ++result.faultyReference;
        } else {
            out << " corner " << k << ": ours (" << a[k].x << ", " << a[k].y << ") plain ("
                << b[k].x << ", " << b[k].y << ") apart " << d << " px;";
        }
    }
    result.disagreements = out.str();
    return result;
}

// A hand-like blob over the picture: a soft-edged ellipse at the level of lit skin, with a
// darker shadow beside it on the board.
inline void paintHand(cv::Mat& gray, cv::Point2d centre, cv::Size2d axes, double angleDeg) {
    cv::Mat shadow = cv::Mat::zeros(gray.size(), CV_32F), hand = shadow.clone();
    cv::ellipse(shadow, cv::Point(cvRound(centre.x + 18), cvRound(centre.y - 14)),
                cv::Size(cvRound(axes.width), cvRound(axes.height)), angleDeg, 0, 360, 1.0, -1);
    cv::ellipse(hand, cv::Point(cvRound(centre.x), cvRound(centre.y)),
                cv::Size(cvRound(axes.width), cvRound(axes.height)), angleDeg, 0, 360, 1.0, -1);
    cv::GaussianBlur(shadow, shadow, cv::Size(0, 0), 9.0);
    cv::GaussianBlur(hand, hand, cv::Size(0, 0), 2.5);
    for (int y = 0; y < gray.rows; ++y) {
        auto* row = gray.ptr<std::uint8_t>(y);
        for (int x = 0; x < gray.cols; ++x) {
            const float s = shadow.at<float>(y, x), h = hand.at<float>(y, x);
            // Skin lit from one side: brighter towards the top of the blob.
            const float skin = 165.0f + 25.0f * static_cast<float>((y - centre.y) / axes.height);
            const float shaded = row[x] * (1.0f - 0.45f * s);
            row[x] = cv::saturate_cast<std::uint8_t>(shaded * (1.0f - h) + skin * h);
        }
    }
}

}  // namespace searchtest
