// frame_timing: how long the tracker and the whole frame pipeline take per frame on a video
// (by default the sample scene in the working directory), split into frames where the board
// was found and frames without it. Runs the viewer's SimpleFramePipeline headless in an
// offscreen GL context (needs an X display, e.g. Xvfb) and prints medians and 95th
// percentiles in milliseconds. A benchmark tool, not a test.
#include <GL/gl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "Capture.h"
#include "SimpleFramePipeline.h"
#include "Tracker.h"
#include "gl_context.h"

namespace {

double percentile(std::vector<double> values, double p) {
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    const size_t index = static_cast<size_t>(p * (values.size() - 1) + 0.5);
    return values[index];
}

void report(const char* what, const std::vector<double>& ms) {
    std::printf("  %-28s frames %4zu  median %8.2f ms  p95 %8.2f ms\n", what, ms.size(),
                percentile(ms, 0.5), percentile(ms, 0.95));
}

double millisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

}  // namespace

int main(int argc, char** argv) {
    const std::string path = argc > 1 ? argv[1] : "sample-scene.avi";
    CapturePtr capture = Capture::fromFile(path);
    if (!capture->isOpened() || !capture->currentFrame()) {
        std::fprintf(stderr, "frame_timing: cannot read '%s' as a video\n", path.c_str());
        return 1;
    }
    arv::test::OffscreenGl gl(capture->width(), capture->height());
    if (!gl.ok()) {
        std::fprintf(stderr, "frame_timing: no GL context: %s\n", gl.error().c_str());
        return 1;
    }
    arv::test::initGlutOnce();
    SimpleFramePipeline pipeline;
    pipeline.initialize();

    std::vector<double> trackerWith, trackerWithout, frameWith, frameWithout;
    capture->play();
    for (const cv::Mat* frame = capture->currentFrame(); frame;
         capture->advance(), frame = capture->currentFrame()) {
        // The tracker alone: gray image, corner search and refinement.
        auto start = std::chrono::steady_clock::now();
        ImagePtr gray = preProcessImage(*frame);
        CornerList corners = emptyCornerList();
        int count = 0;
        const int found = trackChessboard(*gray, corners, count);
        const double tracker = millisecondsSince(start);
        gray.reset();

        // The whole frame as the canvas runs it, up to the finished picture.
        start = std::chrono::steady_clock::now();
        pipeline.processFrame(capture);
        glFinish();
        const double whole = millisecondsSince(start);

        (found ? trackerWith : trackerWithout).push_back(tracker);
        (found ? frameWith : frameWithout).push_back(whole);
    }
    std::printf("%s, %dx%d, %zu frames\n", path.c_str(), capture->width(), capture->height(),
                trackerWith.size() + trackerWithout.size());
    std::printf(" board found:\n");
    report("tracker", trackerWith);
    report("processFrame", frameWith);
    std::printf(" board not found:\n");
    report("tracker", trackerWithout);
    report("processFrame", frameWithout);
    return 0;
}
