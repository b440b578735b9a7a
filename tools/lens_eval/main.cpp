// lens_eval: the lens the viewer learns (Steady Overlay on) from a video or from photographs
// taken in order as frames, and how well the viewer's camera then puts the board's own corners
// back where they are. A measuring tool, not a test.
//
//   lens_eval [--board CxR] [--square S] [--reference FILE.yml] VIDEO | IMAGE IMAGE ...
//
// Frames go through the viewer's search and, with the board found, are offered to its lens
// estimator; this tool waits for each estimate (the viewer takes it up a frame or two later).
// Printed:
//   - the settled model (focal length, principal point, k1 k2 k3, its error and views) and the
//     frame at which it settled;
//   - per frame after that, the RMS distance of the board's corners from where the viewer's
//     camera (corners undistorted to the ideal camera, placed with Steady Overlay on, and
//     distorted back) puts them: median and 95th percentile; the same for the pinhole camera
//     the viewer uses without a lens model;
//   - the library's own calibration over the frames with the board (at most 40, evenly
//     spread; free principal point, k1 k2 k3) for comparison, and the model of --reference
//     (OpenCV's FileStorage YAML) when given.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>
#include <opencv2/core/utils/logger.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "BoardSearch.h"
#include "CameraPlacement.h"
#include "Capture.h"
#include "LensEstimator.h"
#include "LensModelFile.h"
#include "Tracker.h"

namespace {

struct Frame {
    cv::Mat bottomUp;
};

// Frames of a video, or of photographs in the order given.
bool readFrames(const std::vector<std::string>& paths, std::vector<cv::Mat>* frames) {
    if (paths.size() == 1 && !cv::haveImageReader(paths[0])) {
        CapturePtr capture = Capture::fromFile(paths[0]);
        if (!capture->isOpened()) {
            return false;
        }
        capture->play();
        for (const cv::Mat* f = capture->currentFrame(); f;
             capture->advance(), f = capture->currentFrame()) {
            frames->push_back(f->clone());
        }
        return !frames->empty();
    }
    for (const std::string& path : paths) {
        const cv::Mat image = cv::imread(path, cv::IMREAD_COLOR);
        if (image.empty()) {
            std::fprintf(stderr, "lens_eval: cannot read %s\n", path.c_str());
            return false;
        }
        cv::Mat bottomUp;
        cv::flip(image, bottomUp, 0);
        frames->push_back(bottomUp);
    }
    return true;
}

double quantile(std::vector<double> v, double q) {
    if (v.empty()) {
        return NAN;
    }
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(q * (v.size() - 1) + 0.5)];
}

// RMS distance of the board's corners from the picture points a pose puts them at: through the
// ideal camera of the lens and the lens back into the picture, or through the pinhole camera
// when lens is null.
double reprojectionRms(const CameraPose& pose, const BoardGeometry& board, const LensModel* lens,
                       cv::Size picture, const CornerResult& measured) {
    const Rotation& r = pose.rotation;
    const Translation& t = pose.translation;
    double sum = 0.0;
    for (int k = 0; k < board.corners(); ++k) {
        const double X = board.worldX(k), Y = board.worldY(k);
        const double xc = r.r1 * X + r.r2 * Y + t.tx;
        const double yc = r.r4 * X + r.r5 * Y + t.ty;
        const double zc = r.r7 * X + r.r8 * Y + t.tz;
        double u, v;
        if (lens) {
            // The ideal camera's normalised point is the lens's undistorted one, whatever its
            // focal length.
            projectNormalized(*lens, xc / zc, yc / zc, &u, &v);
        } else {
            u = picture.width / 2 + pose.focalLength * xc / zc;
            v = picture.height / 2 + pose.focalLength * yc / zc;
        }
        const double dx = u - measured.points[k].x, dy = v - measured.points[k].y;
        sum += dx * dx + dy * dy;
    }
    return std::sqrt(sum / board.corners());
}

void printLens(const char* what, const LensModel& l) {
    std::printf("  %-34s f %8.2f  principal point (%7.2f, %7.2f)  k1 %7.4f  k2 %7.4f  k3 %7.4f\n",
                what, l.fx, l.cx, l.cy, l.k1, l.k2, l.k3);
}

}  // namespace

int main(int argc, char** argv) {
    cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_ERROR);
    BoardGeometry board;
    std::string referencePath;
    std::vector<std::string> paths;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--board" && i + 1 < argc) {
            if (!parseBoardSize(argv[++i], &board.columns, &board.rows) || !validBoard(board)) {
                std::fprintf(stderr, "lens_eval: bad --board %s\n", argv[i]);
                return 2;
            }
        } else if (arg == "--square" && i + 1 < argc) {
            if (!parseSquareSize(argv[++i], &board.square)) {
                std::fprintf(stderr, "lens_eval: bad --square %s\n", argv[i]);
                return 2;
            }
        } else if (arg == "--reference" && i + 1 < argc) {
            referencePath = argv[++i];
        } else if (!arg.empty() && arg[0] == '-') {
            std::fprintf(stderr,
                         "usage: lens_eval [--board CxR] [--square S] [--reference FILE.yml] "
                         "VIDEO | IMAGE ...\n");
            return 2;
        } else {
            paths.push_back(arg);
        }
    }
    std::vector<cv::Mat> frames;
    if (paths.empty() || !readFrames(paths, &frames)) {
        std::fprintf(stderr, "lens_eval: no frames\n");
        return 1;
    }
    const cv::Size picture = frames[0].size();

    BoardSearch search(board);
    LensEstimator estimator;
    CameraPlacementState lensState, pinholeState;
    lensState.board = board;
    pinholeState.board = board;
    ImagePtr gray;
    std::vector<std::vector<cv::Point2f>> allViews;
    std::vector<double> lensRms, pinholeRms;
    int found = 0, settledAt = -1;
    for (std::size_t k = 0; k < frames.size(); ++k) {
        if (frames[k].size() != picture) {
            continue;
        }
        preProcessImage(frames[k], gray);
        const CornerResult corners = search.find(*gray);
        if (!corners.found) {
            continue;
        }
        ++found;
        allViews.emplace_back(corners.points.begin(), corners.points.begin() + corners.count);
        estimator.offer(corners, board, picture);
        estimator.finish();
        CameraPose pose;
        if (computeCameraPlacement(pinholeState, picture.width, picture.height, corners, &pose,
                                   true)) {
            pinholeRms.push_back(reprojectionRms(pose, board, nullptr, picture, corners));
        }
        if (!estimator.settled()) {
            continue;
        }
        if (settledAt < 0) {
            settledAt = static_cast<int>(k);
            lensState.steady.fixFocalLength(
                idealFocalLength(estimator.model(), picture.width, picture.height));
        }
        const CornerResult ideal = idealCorners(estimator.model(), picture, corners);
        if (ideal.found &&
            computeCameraPlacement(lensState, picture.width, picture.height, ideal, &pose, true)) {
            lensRms.push_back(reprojectionRms(pose, board, &estimator.model(), picture, corners));
        }
    }
    std::printf("lens_eval: %zu frames of %dx%d, board %dx%d found in %d\n", frames.size(),
                picture.width, picture.height, board.columns, board.rows, found);
    if (estimator.hasEstimate()) {
        printLens(estimator.settled() ? "settled model" : "latest estimate (not settled)",
                  estimator.settled() ? estimator.model() : estimator.latest().lens);
        std::printf(
            "  %-34s error %.3f px over %d views%s reaching %d of 16 regions; settled at "
            "frame %d\n",
            "", estimator.latest().rms, estimator.latest().views,
            estimator.latest().withK3 ? ", k3 used" : "", estimator.regionsCovered(), settledAt);
    } else {
        std::printf("  no estimate (%d views kept)\n", estimator.views());
    }
    std::printf(
        "  corners put back by the viewer's camera (RMS per frame, px): with the lens "
        "median %.3f p95 %.3f over %zu frames; pinhole median %.3f p95 %.3f\n",
        quantile(lensRms, 0.5), quantile(lensRms, 0.95), lensRms.size(), quantile(pinholeRms, 0.5),
        quantile(pinholeRms, 0.95));

    LensEstimate all;
    LensEstimatorOptions everything;
    everything.k3Improvement = 0.0;
    // The library's dense solver grows with the cube of the views: an even spread of at most
    // kReferenceViews stands for the whole video.
    constexpr std::size_t kReferenceViews = 40;
    std::vector<std::vector<cv::Point2f>> spread;
    for (std::size_t i = 0; i < std::min(allViews.size(), kReferenceViews); ++i) {
        spread.push_back(
            allViews[i * allViews.size() / std::min(allViews.size(), kReferenceViews)]);
    }
    // What one estimate of the viewer costs its worker thread: the calibration of as many views
    // as it keeps at most.
    const std::vector<std::vector<cv::Point2f>> most(
        spread.begin(),
        spread.begin() + std::min<std::size_t>(spread.size(), LensEstimatorOptions().maxViews));
    LensEstimate timed;
    const auto start = std::chrono::steady_clock::now();
    LensEstimator::calibrate(most, board, picture, LensEstimatorOptions(), &timed);
    const double estimateMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::printf("  one estimate over %zu views: %.0f ms on the worker thread\n", most.size(),
                estimateMs);
    if (LensEstimator::calibrate(spread, board, picture, everything, &all)) {
        printLens("library, all views, k1 k2 k3", all.lens);
        std::printf("  %-34s error %.3f px over %d views\n", "", all.rms, all.views);
        if (estimator.settled()) {
            const LensModel& m = estimator.model();
            std::printf("  settled - library: f %+.2f%%, principal point %.2f px\n",
                        100.0 * (m.fx - all.lens.fx) / all.lens.fx,
                        std::hypot(m.cx - all.lens.cx, m.cy - all.lens.cy));
        }
    }
    if (!referencePath.empty()) {
        LensModel reference;
        cv::Size referenceSize;
        std::string error;
        if (!readLensModel(referencePath, &reference, &referenceSize, &error)) {
            std::fprintf(stderr, "lens_eval: cannot use the camera file '%s': %s\n",
                         referencePath.c_str(), error.c_str());
            return 1;
        }
        printLens("reference", reference);
        if (estimator.settled()) {
            const LensModel& m = estimator.model();
            std::printf("  settled - reference: f %+.2f%%, principal point %.2f px, k1 %+.4f\n",
                        100.0 * (m.fx - reference.fx) / reference.fx,
                        std::hypot(m.cx - reference.cx, m.cy - reference.cy), m.k1 - reference.k1);
        }
    }
    return 0;
}
