/*
 * Collects boards found in the video as views, keeps a varied set of them by a five-number
 * description, and calibrates that set on a worker thread started with std::async. offer() is the
 * entry point: it first takes up a finished estimate through finish() and takeUp(), then admits
 * the new view, and may start the next job. Only one job runs at a time, because offer() starts
 * none while running_ is valid. calibrate() is static and gets copies of the views, board, size
 * and options, so the worker touches no member of the estimator.
 */
#include "LensEstimator.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>

namespace {

// What tells one view of the board from another: centre and size relative to the picture, and
// the log ratios of the first to the last row's and column's lengths (the perspective).
void describe(const std::vector<cv::Point2f>& c, const BoardGeometry& board, cv::Size picture,
              double* d) {
    cv::Point2f mean(0.0f, 0.0f);
    float minX = c[0].x, maxX = c[0].x, minY = c[0].y, maxY = c[0].y;
    for (const cv::Point2f& p : c) {
        mean += p;
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    mean *= 1.0f / static_cast<float>(c.size());
    const int cols = board.columns, n = board.corners();
    // Corners are in rows of board.columns; with 7 columns and 42 corners, the first row runs from
    // c[0] to c[6] and the last from c[35] to c[41].
    const double firstRow = cv::norm(c[cols - 1] - c[0]);
    const double lastRow = cv::norm(c[n - 1] - c[n - cols]);
    const double firstColumn = cv::norm(c[n - cols] - c[0]);
    const double lastColumn = cv::norm(c[n - 1] - c[cols - 1]);
    d[0] = mean.x / picture.width;
    d[1] = mean.y / picture.height;
    // Size is the square root of the bounding box's share of the picture: a 640 x 360 box in a
    // 1280 x 720 picture gives sqrt(0.25) = 0.5.
    d[2] = std::sqrt((maxX - minX) * (maxY - minY) /
                     (static_cast<double>(picture.width) * picture.height));
    // The 1e-6 floor keeps a collapsed row or column from dividing by zero or taking log(0); equal
    // lengths give 0, so a board seen square-on has no tilt.
    d[3] = std::log(std::max(firstRow, 1e-6) / std::max(lastRow, 1e-6));
    d[4] = std::log(std::max(firstColumn, 1e-6) / std::max(lastColumn, 1e-6));
}

// Plain Euclidean distance over all five entries, so centre, size and log-ratio differences weigh
// the same.
double distance(const double* a, const double* b) {
    double s = 0.0;
    for (int i = 0; i < 5; ++i) {
        s += (a[i] - b[i]) * (a[i] - b[i]);
    }
    return std::sqrt(s);
}

}  // namespace

CornerResult idealCorners(const LensModel& lens, cv::Size picture, const CornerResult& corners) {
    CornerResult ideal = corners;
    for (int i = 0; i < corners.count; ++i) {
        double u, v;
        if (!idealPixel(lens, picture.width, picture.height, corners.points[i].x,
                        corners.points[i].y, &u, &v)) {
            // A hidden corner's place is only an estimate, which may lie beyond the lens's reach.
            if (corners.hidden[i]) {
                continue;
            }
            // One shown corner that cannot be undistorted spoils the result; the corners converted
            // so far are returned with found 0.
            ideal.found = 0;
            return ideal;
        }
        ideal.points[i] = cv::Point2f(static_cast<float>(u), static_cast<float>(v));
    }
    return ideal;
}

LensEstimator::LensEstimator(const LensEstimatorOptions& options) : options_(options) {}

LensEstimator::~LensEstimator() {
    // A calibration still running must end before the members it reports to go away.
    if (running_.valid()) {
        running_.wait();
    }
}

void LensEstimator::reset() {
    if (running_.valid()) {
        running_.wait();
        // The running estimate is dropped, not taken up: it was computed from the views being
        // forgotten.
        running_ = {};
    }
    views_.clear();
    changes_ = 0;
    changesAtLastEstimate_ = 0;
    estimates_ = 0;
    latest_ = LensEstimate();
    if (!given_) {
        settled_ = false;
        model_ = LensModel();
    }
}

bool LensEstimator::useModel(const LensModel& lens, cv::Size picture) {
    if (!validLens(lens) || picture.width <= 0 || picture.height <= 0) {
        return false;
    }
    model_ = lens;
    picture_ = picture;
    // Being settled makes offer() ignore every later board, so no estimate replaces this model.
    settled_ = true;
    given_ = true;
    // What was learnt before does not describe this lens.
    latest_ = LensEstimate();
    return true;
}

void LensEstimator::forgetModel() {
    given_ = false;
    reset();
}

int LensEstimator::regionsCovered() const {
    constexpr int kSide = 4;
    bool region[kSide * kSide] = {};
    for (const View& v : views_) {
        for (const cv::Point2f& p : v.corners) {
            // The clamp keeps corners on or beyond the far edge in the last cell: x = 1280 in a
            // 1280-wide picture gives 4, clamped to 3.
            const int rx = std::clamp(static_cast<int>(p.x * kSide / picture_.width), 0, kSide - 1);
            const int ry =
                std::clamp(static_cast<int>(p.y * kSide / picture_.height), 0, kSide - 1);
            region[kSide * ry + rx] = true;
        }
    }
    return static_cast<int>(std::count(region, region + kSide * kSide, true));
}

void LensEstimator::takeUp(const LensEstimate& estimate, bool ok) {
    if (!ok || !validLens(estimate.lens)) {
        return;
    }
    // The first estimate can never be stable, so settling takes at least two. The focal tolerance
    // is relative (0.01 of fx = 1000 is 10 px); the principal point's is in pixels.
    const bool stable =
        estimates_ > 0 &&
        std::fabs(estimate.lens.fx - latest_.lens.fx) <= options_.stableFocal * estimate.lens.fx &&
        std::hypot(estimate.lens.cx - latest_.lens.cx, estimate.lens.cy - latest_.lens.cy) <=
            options_.stablePrincipalPx;
    // latest_ is replaced even when unstable, so stability always compares consecutive estimates.
    latest_ = estimate;
    ++estimates_;
    if (!settled_ && stable && estimate.rms <= options_.settledRmsPx &&
        regionsCovered() >= options_.minRegions) {
        model_ = estimate.lens;
        settled_ = true;
    }
}

void LensEstimator::finish() {
    if (running_.valid()) {
        // get() blocks until the worker ends and leaves running_ invalid, so offer() may start
        // another job.
        const auto result = running_.get();
        takeUp(result.second, result.first);
    }
}

bool LensEstimator::admit(View view) {
    const int count = static_cast<int>(views_.size());
    // With no views kept, nearest stays infinite and the first view is always admitted.
    double nearest = std::numeric_limits<double>::infinity();
    for (const View& kept : views_) {
        nearest = std::min(nearest, distance(kept.description, view.description));
    }
    if (nearest < options_.minViewDistance) {
        return false;
    }
    if (count < options_.maxViews) {
        views_.push_back(std::move(view));
        return true;
    }
    // Full: the view with the closest neighbour gives way when the new one, in its place,
    // stands farther from the rest than it did. A video that dwells in one place and then
    // moves on spreads its views over the whole path this way.
    int crowded = 0;
    double crowdedDistance = std::numeric_limits<double>::infinity();
    for (int i = 0; i < count; ++i) {
        for (int j = 0; j < count; ++j) {
            // Using crowdedDistance on the diagonal keeps a view from counting as its own
            // neighbour; ties keep the lowest index.
            const double d =
                i == j ? crowdedDistance : distance(views_[i].description, views_[j].description);
            if (d < crowdedDistance) {
                crowdedDistance = d;
                crowded = i;
            }
        }
    }
    double apart = std::numeric_limits<double>::infinity();
    for (int j = 0; j < count; ++j) {
        if (j != crowded) {
            apart = std::min(apart, distance(views_[j].description, view.description));
        }
    }
    // A new view only as far from the rest as the crowded one was adds nothing, so it is refused.
    if (apart <= crowdedDistance) {
        return false;
    }
    views_[crowded] = std::move(view);
    return true;
}

void LensEstimator::offer(const CornerResult& corners, const BoardGeometry& board,
                          cv::Size picture) {
    if (running_.valid() &&
        running_.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
        finish();
    }
    // Views of a part of the board would weigh the lens towards where the board was seen whole.
    if (settled_ || !wholeBoard(corners) || corners.count != board.corners()) {
        return;
    }
    // A new picture size or board makes the kept descriptions and corners incomparable, so all
    // views are dropped.
    if (picture != picture_ || board.columns != board_.columns || board.rows != board_.rows ||
        board.square != board_.square) {
        reset();
        picture_ = picture;
        board_ = board;
    }
    View view;
    view.corners.assign(corners.points.begin(), corners.points.begin() + corners.count);
    describe(view.corners, board, picture, view.description);
    if (!admit(std::move(view))) {
        return;
    }
    ++changes_;
    const int count = static_cast<int>(views_.size());
    // Changes keep counting while a job runs, so a later offer can start the next one. With the
    // defaults, the first job starts at 8 views, with 8 changes since 0, and then every 2 changes
    // after that.
    if (running_.valid() || count < options_.minViews ||
        changes_ - changesAtLastEstimate_ < options_.newViewsPerEstimate) {
        return;
    }
    changesAtLastEstimate_ = changes_;
    // The corners are copied into the job, and the lambda captures everything by value, so the
    // worker reads nothing that offer() later changes.
    std::vector<std::vector<cv::Point2f>> job;
    for (const View& v : views_) {
        job.push_back(v.corners);
    }
    const BoardGeometry b = board_;
    const cv::Size size = picture_;
    const LensEstimatorOptions o = options_;
    running_ = std::async(std::launch::async, [job, b, size, o] {
        LensEstimate estimate;
        const bool ok = calibrate(job, b, size, o, &estimate);
        return std::make_pair(ok, estimate);
    });
}

bool LensEstimator::calibrate(const std::vector<std::vector<cv::Point2f>>& views,
                              const BoardGeometry& board, cv::Size picture,
                              const LensEstimatorOptions& options, LensEstimate* estimate) {
    // With fewer than three views, no calibration is attempted.
    if (views.size() < 3) {
        return false;
    }
    std::vector<cv::Point3f> grid;
    for (int k = 0; k < board.corners(); ++k) {
        grid.emplace_back(static_cast<float>(board.worldX(k)), static_cast<float>(board.worldY(k)),
                          0.0f);
    }
    // The library works in rows counted downward, as image files do.
    std::vector<std::vector<cv::Point3f>> objects(views.size(), grid);
    std::vector<std::vector<cv::Point2f>> images;
    for (const std::vector<cv::Point2f>& v : views) {
        std::vector<cv::Point2f> topDown;
        for (const cv::Point2f& p : v) {
            // Rows are flipped about the last one: in a 720-row picture, y = 0 becomes 719.
            topDown.emplace_back(p.x, static_cast<float>(picture.height - 1) - p.y);
        }
        images.push_back(std::move(topDown));
    }
    // Without an intrinsic guess, FIX_ASPECT_RATIO takes fx/fy from the identity matrix, giving
    // one focal length for both axes.
    const int flags = cv::CALIB_FIX_ASPECT_RATIO | cv::CALIB_ZERO_TANGENT_DIST;
    // Each run starts from a fresh identity matrix and zero distortion, and returns -1 when the
    // library throws.
    const auto run = [&](int extra, cv::Mat* k, cv::Mat* d) {
        *k = cv::Mat::eye(3, 3, CV_64F);
        *d = cv::Mat::zeros(5, 1, CV_64F);
        std::vector<cv::Mat> rvecs, tvecs;
        try {
            return cv::calibrateCamera(objects, images, picture, *k, *d, rvecs, tvecs,
                                       flags | extra);
        } catch (const cv::Exception&) {
            return -1.0;
        }
    };
    cv::Mat k2, d2, k3, d3;
    const double rms2 = run(cv::CALIB_FIX_K3, &k2, &d2);
    const double rms3 = run(0, &k3, &d3);
    // The negated comparisons also treat a NaN error as failure.
    if (!(rms2 >= 0.0) && !(rms3 >= 0.0)) {
        return false;
    }
    // With k3Improvement 0.2, k3 is kept only when rms3 <= 0.8 * rms2: rms2 0.9 and rms3 0.7 give
    // 0.7 <= 0.72, so k3 is kept. When the two-term run failed, any successful k3 run is used.
    const bool withK3 =
        rms3 >= 0.0 && (!(rms2 >= 0.0) || rms3 <= (1.0 - options.k3Improvement) * rms2);
    const cv::Mat& k = withK3 ? k3 : k2;
    const cv::Mat& d = withK3 ? d3 : d2;
    LensModel topDown;
    topDown.fx = k.at<double>(0, 0);
    topDown.fy = k.at<double>(1, 1);
    topDown.cx = k.at<double>(0, 2);
    topDown.cy = k.at<double>(1, 2);
    topDown.k1 = d.at<double>(0);
    topDown.k2 = d.at<double>(1);
    // The library orders distortion as k1, k2, p1, p2, k3, so k3 is entry 4.
    topDown.k3 = d.at<double>(4);
    // The model goes through flippedRows with the picture height, matching the row flip applied to
    // the corners.
    estimate->lens = flippedRows(topDown, picture.height);
    estimate->rms = withK3 ? rms3 : rms2;
    estimate->views = static_cast<int>(views.size());
    estimate->withK3 = withK3;
    // An estimate is filled in even when its lens is invalid, but the false return makes takeUp()
    // ignore it.
    return validLens(estimate->lens);
}
