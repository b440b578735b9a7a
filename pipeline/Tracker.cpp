#include "Tracker.h"

#include <vector>

#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace {

const cv::Size kPatternSize(kBoardColumns, kBoardRows);
const int kSearchFlags = cv::CALIB_CB_ADAPTIVE_THRESH | cv::CALIB_CB_NORMALIZE_IMAGE;
// Refinement: a 9 x 9 search window with a 3 x 3 dead zone in its middle, which keeps the
// gradient sums away from the saddle point itself.
const cv::Size kRefineWindow(4, 4);
const cv::Size kRefineZeroZone(1, 1);
// Accuracy test only; the iteration count is carried along but not selected by the type.
const int kRefineIterations = 5;
const float kRefineEpsilon = 0.1f;

}  // namespace

CornerList emptyCornerList() {
    CornerList corners;
    corners.fill(cv::Point2f(0.0f, 0.0f));
    return corners;
}

ImagePtr preProcessImage(const cv::Mat& frame) {
    CV_Assert(frame.type() == CV_8UC3);
    const cv::Size size = frame.size();
    ImagePtr planes[3] = {createImage(size, CV_8UC1), createImage(size, CV_8UC1),
                          createImage(size, CV_8UC1)};
    // cv::split re-creates its outputs only when size or type differ, so the planes are
    // filled in place.
    cv::Mat planeViews[3] = {*planes[0], *planes[1], *planes[2]};
    cv::split(frame, planeViews);

    ImagePtr gray = createImage(size, CV_8UC1);
    const double third = 1.0 / 3.0;
    cv::addWeighted(*planes[0], third, *planes[1], third, 0.0, *gray);
    cv::addWeighted(*gray, 1.0, *planes[2], third, 0.0, *gray);
    return gray;
}

ImagePtr preProcessImage(CapturePtr capture) {
    return preProcessImage(*capture->currentFrame());
}

void refineCorners(const cv::Mat& gray, CornerList& corners, int count) {
    if (count > kBoardCorners) {
        count = kBoardCorners;
    }
    if (count <= 0) {
        return;
    }
    // A header over the list's own storage: the refinement works in place.
    cv::Mat points(count, 1, CV_32FC2, corners.data());
    const cv::TermCriteria criteria(cv::TermCriteria::EPS, kRefineIterations, kRefineEpsilon);
    cv::cornerSubPix(gray, points, kRefineWindow, kRefineZeroZone, criteria);
}

int trackChessboard(const cv::Mat& gray, CornerList& corners, int& numPointsFound) {
    std::vector<cv::Point2f> reported;
    const bool found = cv::findChessboardCorners(gray, kPatternSize, reported, kSearchFlags);
    numPointsFound = static_cast<int>(reported.size());
    if (numPointsFound > kBoardCorners) {
        numPointsFound = kBoardCorners;  // the search never reports more; the list holds 48
    }
    for (int i = 0; i < numPointsFound; ++i) {
        corners[i] = reported[i];
    }
    // Also when the board was not found: whatever the search located is refined.
    refineCorners(gray, corners, numPointsFound);
    return found ? 1 : 0;
}
