/*
 * Loads a built video into memory and reproduces how the tracker sees a frame. trackerGray turns a
 * decoded top-down frame into the tracker's bottom-up gray image, findBoardCorners runs the
 * chessboard search and sub-pixel refinement on that image, and maxCornerError compares the result
 * with a truth row, index by index, so callers chain them in that order.
 */
#include "scene_files.h"

#include <algorithm>
#include <cmath>

#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

namespace scenetest {

bool readVideo(const std::string& path, std::vector<cv::Mat>* frames, double* fps, int* fourcc) {
    cv::VideoCapture capture(path);
    if (!capture.isOpened()) {
        return false;
    }
    *fps = capture.get(cv::CAP_PROP_FPS);
    *fourcc = static_cast<int>(capture.get(cv::CAP_PROP_FOURCC));
    frames->clear();
    cv::Mat frame;
    while (capture.read(frame)) {
        // VideoCapture::read may decode into the same buffer each time, so without the clone every
        // stored frame would share the last picture.
        frames->push_back(frame.clone());
    }
    return true;
}

cv::Mat trackerGray(const cv::Mat& topDownBgr) {
    cv::Mat bottomUp, gray;
    cv::flip(topDownBgr, bottomUp, 0);
    // A 1 x 3 matrix maps the three channels to one, each weighted a third.
    cv::transform(bottomUp, gray, cv::Matx13f(1.0f / 3, 1.0f / 3, 1.0f / 3));
    return gray;
}

bool findBoardCorners(const cv::Mat& gray, std::vector<cv::Point2f>* corners) {
    corners->clear();
    const bool found = cv::findChessboardCorners(
        gray, cv::Size(samplescene::kCornersPerRow, samplescene::kCornerRows), *corners,
        cv::CALIB_CB_ADAPTIVE_THRESH | cv::CALIB_CB_NORMALIZE_IMAGE);
    // Refines whatever corners came back, even on a failed search.
    if (!corners->empty()) {
        cv::cornerSubPix(gray, *corners, cv::Size(4, 4), cv::Size(1, 1),
                         cv::TermCriteria(cv::TermCriteria::EPS, 5, 0.1));
    }
    return found;
}

double maxCornerError(const std::vector<cv::Point2f>& found, const samplescene::FrameTruth& truth,
                      std::vector<double>* errors) {
    double worst = 0.0;
    for (int k = 0; k < samplescene::kCornerCount && k < static_cast<int>(found.size()); ++k) {
        const double e =
            std::hypot(found[k].x - truth.corners[2 * k], found[k].y - truth.corners[2 * k + 1]);
        if (errors != nullptr) {
            errors->push_back(e);
        }
        worst = std::max(worst, e);
    }
    return worst;
}

}  // namespace scenetest
