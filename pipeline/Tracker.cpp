#include "Tracker.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/core/hal/intrin.hpp>
#include <opencv2/imgproc.hpp>

#include "BoardExtent.h"
#include "BoardPattern.h"

namespace {

// Accuracy test only; the iteration count is carried along but not selected by the type.
const int kRefineIterations = 5;
const float kRefineEpsilon = 0.1f;

// The gray level of one pixel. Each third is rounded on its own, as the two rounded steps of
// the weighted sum did.
inline uchar grayLevel(uchar b, uchar g, uchar r) {
    return static_cast<uchar>((b + g + 1) / 3 + (r + 1) / 3);
}

#if CV_SIMD
// x / 3 as a 16-bit multiply-high, (x * kThirdQ16) >> 16, for the dividends that occur here
// (1 to 511): kThirdQ16 = ceil(2^16 / 3) overshoots x / 3 by x * (2/3) / 2^16, which stays
// below the 1/3 of headroom every quotient has as long as x < 2^15.
const ushort kThirdQ16 = 21846;
#endif

// Frames of at least this many pixels are made gray in this many bands, in parallel: below it
// the threads' start-up costs more than they save.
const std::size_t kParallelGrayPixels = 200000;
const double kGrayBands = 4.0;

// One row of gray levels from `width` BGR pixels.
void grayRow(const uchar* bgr, uchar* gray, std::size_t width) {
    std::size_t x = 0;
#if CV_SIMD
    const std::size_t lanes = cv::v_uint8::nlanes;
    const cv::v_uint16 one = cv::vx_setall_u16(1);
    const cv::v_uint16 third = cv::vx_setall_u16(kThirdQ16);
    for (; x + lanes <= width; x += lanes) {
        cv::v_uint8 b, g, r;
        cv::v_load_deinterleave(bgr + 3 * x, b, g, r);
        cv::v_uint16 b0, b1, g0, g1, r0, r1;
        cv::v_expand(b, b0, b1);
        cv::v_expand(g, g0, g1);
        cv::v_expand(r, r0, r1);
        const cv::v_uint16 low = cv::v_mul_hi(b0 + g0 + one, third) + cv::v_mul_hi(r0 + one, third);
        const cv::v_uint16 high =
            cv::v_mul_hi(b1 + g1 + one, third) + cv::v_mul_hi(r1 + one, third);
        cv::v_store(gray + x, cv::v_pack(low, high));  // every level is <= 255: no saturation
    }
    cv::vx_cleanup();
#endif
    for (; x < width; ++x) {
        const uchar* p = bgr + 3 * x;
        gray[x] = grayLevel(p[0], p[1], p[2]);
    }
}

// Fills gray (the frame's size, 8-bit, 1-channel) from the frame inside region (within the
// frame), row by row; rows are taken through their own strides, so a frame that is a window of
// a larger picture works as well. Large regions are shared out in bands over the library's
// worker threads.
void fillGray(const cv::Mat& frame, cv::Mat& gray, const cv::Rect& region) {
    if (region.empty()) {
        return;
    }
    const std::size_t width = static_cast<std::size_t>(region.width);
    const auto fillRows = [&](const cv::Range& rows) {
        for (int y = rows.start; y < rows.end; ++y) {
            grayRow(frame.ptr<uchar>(y) + 3 * region.x, gray.ptr<uchar>(y) + region.x, width);
        }
    };
    const cv::Range rows(region.y, region.y + region.height);
    if (static_cast<std::size_t>(region.area()) < kParallelGrayPixels) {
        fillRows(rows);
    } else {
        cv::parallel_for_(rows, fillRows, kGrayBands);
    }
}

// A buffer the next gray image may be written into: nobody else holds it, not even through a
// cv::Mat header over its pixels, and it has the frame's size and the gray image's type.
bool reusable(const ImagePtr& buffer, cv::Size size) {
    return buffer && buffer.use_count() == 1 && buffer->type() == CV_8UC1 &&
           buffer->size() == size && buffer->u != nullptr && buffer->u->refcount == 1;
}

}  // namespace

ImagePtr preProcessImage(const cv::Mat& frame) {
    ImagePtr gray;
    return preProcessImage(frame, gray);
}

ImagePtr preProcessImage(const cv::Mat& frame, ImagePtr& buffer) {
    grayImageBuffer(frame, buffer);
    fillGray(frame, *buffer, cv::Rect(0, 0, frame.cols, frame.rows));
    return buffer;
}

ImagePtr grayImageBuffer(const cv::Mat& frame, ImagePtr& buffer) {
    CV_Assert(frame.type() == CV_8UC3);
    if (!reusable(buffer, frame.size())) {
        buffer = createImage(frame.size(), CV_8UC1);
    }
    return buffer;
}

void preProcessRegion(const cv::Mat& frame, cv::Mat& gray, cv::Rect region) {
    CV_Assert(frame.type() == CV_8UC3 && gray.type() == CV_8UC1 && gray.size() == frame.size());
    fillGray(frame, gray, region & cv::Rect(0, 0, frame.cols, frame.rows));
}

void refineCorners(const cv::Mat& gray, CornerList& corners, int count) {
    if (count > kMaxBoardCorners) {
        count = kMaxBoardCorners;
    }
    if (count <= 0) {
        return;
    }
    // A header over the list's own storage: the refinement works in place.
    cv::Mat points(count, 1, CV_32FC2, corners.data());
    const cv::TermCriteria criteria(cv::TermCriteria::EPS, kRefineIterations, kRefineEpsilon);
    cv::cornerSubPix(gray, points, kRefineWindow, kRefineZeroZone, criteria);
}

CornerResult trackChessboard(const cv::Mat& gray, const BoardGeometry& board) {
    std::vector<cv::Point2f> reported;
    CornerResult result;
    if (!validBoard(board)) {
        return result;
    }
    const int corners = board.corners();
    const bool found = cv::findChessboardCorners(gray, patternSize(board), reported, kSearchFlags);
    // The search never reports more than the board's corners; the list holds no more.
    result.count = std::min(static_cast<int>(reported.size()), corners);
    for (int i = 0; i < result.count; ++i) {
        result.points[i] = reported[i];
    }
    result.found =
        found && result.count == corners && !boardContinues(gray, result.points, board) ? 1 : 0;
    // Also when the board was not found: whatever the search located is refined.
    refineCorners(gray, result.points, result.count);
    return result;
}
