// What the scaled view costs: runs the viewer's own SimpleFramePipeline headless (offscreen GL,
// so under an X server or xvfb-run, from the run folder where the character's data lives) over
// a video, frame by frame, in two ways, alternating so that both see the same machine load:
//   direct: the pipeline draws straight into the window's framebuffer at the video's size, the
//           way the view drew before it could scale;
//   scaled: the pipeline draws into the offscreen picture of ScaledView and the picture is put
//           into a view of the given size (bars cleared, scaled with a linear filter), once by
//           a framebuffer copy (glBlitFramebuffer) and once drawn as a textured quad.
// For each it prints the median and 95th percentile of the pipeline's background stage, of
// putting the picture into the view, and of the whole frame (pipeline and view), in ms; and the
// ratio of the scaled whole frame to the direct one.
//
// The pipeline draws the background from its texture, which a grab is uploaded into once: in
// the first paint of the grab, which is left out, so the paths time repaints of the grab. The
// upload, and glDrawPixels of the same frame, are timed apart on every frame and printed
// first; a repaint drawn with glDrawPixels follows the direct path. --old-background has the
// pipeline draw with glDrawPixels in every path instead, and the texture in that repaint.
//
// Usage: bench_view [--limit N] [--view WxH ...] [--old-background] [VIDEO]
//   default: sample-scene.avi; views 1:1 (the video's size), 1.5 x and 2.5 x the video, and
//   1600 x 1200 when none is given.
#include <GL/gl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Background.h"
#include "BackgroundTexture.h"
#include "BenchCommon.h"
#include "Capture.h"
#include "ScaledView.h"
#include "SimpleFramePipeline.h"
#include "gl_context.h"

namespace {

struct Series {
    std::vector<double> background, show, whole;
};

void printSeries(const char* name, const Series& s, const Series* direct) {
    std::printf("  %-36s %7.3f %7.3f   %7.3f %7.3f   %7.3f %7.3f", name, median(s.background),
                quantile(s.background, 0.95), median(s.show), quantile(s.show, 0.95),
                median(s.whole), quantile(s.whole, 0.95));
    if (direct != nullptr && median(direct->whole) > 0)
        std::printf("   %6.2f", median(s.whole) / median(direct->whole));
    std::printf("\n");
}

bool parseSize(const std::string& text, cv::Size* size) {
    const size_t x = text.find('x');
    if (x == std::string::npos)
        return false;
    size->width = std::atoi(text.substr(0, x).c_str());
    size->height = std::atoi(text.substr(x + 1).c_str());
    return size->width > 0 && size->height > 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string path = "sample-scene.avi";
    int limit = 0;
    std::vector<cv::Size> views;
    bool oldBackground = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        cv::Size size;
        if (arg == "--limit" && i + 1 < argc) {
            limit = std::atoi(argv[++i]);
        } else if (arg == "--view" && i + 1 < argc && parseSize(argv[i + 1], &size)) {
            views.push_back(size);
            ++i;
        } else if (arg == "--old-background") {
            oldBackground = true;
        } else if (!arg.empty() && arg[0] == '-') {
            std::fprintf(stderr,
                         "usage: %s [--limit N] [--view WxH ...] [--old-background] [VIDEO]\n",
                         argv[0]);
            return 2;
        } else {
            path = arg;
        }
    }

    CapturePtr capture = Capture::fromFile(path);
    const cv::Mat* first = capture->isOpened() ? capture->currentFrame() : nullptr;
    if (first == nullptr) {
        std::fprintf(stderr, "bench_view: cannot read %s\n", path.c_str());
        return 1;
    }
    const cv::Size frameSize = first->size();
    if (views.empty()) {
        views = {frameSize, cv::Size(frameSize.width * 3 / 2, frameSize.height * 3 / 2),
                 cv::Size(frameSize.width * 5 / 2, frameSize.height * 5 / 2), cv::Size(1600, 1200)};
    }
    cv::Size largest = frameSize;
    for (const cv::Size& v : views) {
        largest.width = std::max(largest.width, v.width);
        largest.height = std::max(largest.height, v.height);
    }
    arv::test::OffscreenGl gl(largest.width, largest.height);
    if (!gl.ok()) {
        std::fprintf(stderr, "bench_view: no offscreen GL context: %s\n", gl.error().c_str());
        return 1;
    }
    arv::test::initGlutOnce();

    SimpleFramePipeline pipeline;
    pipeline.initialize();
    pipeline.setPictureByTexture(!oldBackground);
    FrameStageTimes times;
    pipeline.setStageTimes(&times);
    ScaledView view;

    Series direct, otherWay;
    std::vector<Series> copied(views.size()), textured(views.size());
    BackgroundTexture ownBackground;
    std::vector<double> uploads, drawPixels;
    capture->play();
    int frames = 0;
    for (const cv::Mat* frame = capture->currentFrame();
         frame != nullptr && (limit == 0 || frames < limit); frame = capture->currentFrame()) {
        // The same frame through every path; the search works on a new grab only once, so
        // every path after the first pays for drawing alone, and the first is left out.
        glViewport(0, 0, frame->cols, frame->rows);
        pipeline.processFrame(capture);

        BenchClock::time_point start = BenchClock::now();
        glViewport(0, 0, frame->cols, frame->rows);
        pipeline.processFrame(capture);
        glFinish();
        direct.background.push_back(times.background);
        direct.show.push_back(0.0);
        direct.whole.push_back(msSince(start));
        // A repaint of the grab the other way, for comparison.
        pipeline.setPictureByTexture(oldBackground);
        start = BenchClock::now();
        pipeline.processFrame(capture);
        glFinish();
        otherWay.background.push_back(times.background);
        otherWay.show.push_back(0.0);
        otherWay.whole.push_back(msSince(start));
        pipeline.setPictureByTexture(!oldBackground);

        for (size_t v = 0; v < views.size(); ++v) {
            for (Series* path : {&copied[v], &textured[v]}) {
                view.setShowBy(path == &textured[v] ? ScaledView::ShowBy::TexturedQuad
                                                    : ScaledView::ShowBy::Copy);
                start = BenchClock::now();
                view.beginPicture(frame->cols, frame->rows);
                pipeline.processFrame(capture);
                const BenchClock::time_point shown = BenchClock::now();
                view.showPicture(views[v].width, views[v].height);
                glFinish();
                path->background.push_back(times.background);
                path->show.push_back(msSince(shown));
                path->whole.push_back(msSince(start));
            }
        }
        glViewport(0, 0, frame->cols, frame->rows);
        glFinish();
        start = BenchClock::now();
        ownBackground.upload(*frame);
        glFinish();
        uploads.push_back(msSince(start));
        start = BenchClock::now();
        drawVideoBackground(*frame);
        glFinish();
        drawPixels.push_back(msSince(start));
        ++frames;
        capture->advance();
    }
    pipeline.setStageTimes(nullptr);
    view.release();

    ownBackground.release();

    std::printf("%s: %d frames of %dx%d; the same grab drawn once per path, no search\n",
                path.c_str(), frames, frameSize.width, frameSize.height);
    std::printf(
        "  background %s; on the same frames, apart: a grab's upload into a texture "
        "%.3f ms (median), glDrawPixels %.3f ms\n",
        oldBackground ? "with glDrawPixels" : "from the pipeline's texture (repaints)",
        median(uploads), median(drawPixels));
    std::printf("  %-36s %7s %7s   %7s %7s   %7s %7s   %6s\n", "path (ms)", "bg med", "bg p95",
                "show", "p95", "frame", "p95", "/direct");
    printSeries("direct, video's size", direct, nullptr);
    printSeries(oldBackground ? "direct, from the texture" : "direct, with glDrawPixels", otherWay,
                &direct);
    for (size_t v = 0; v < views.size(); ++v) {
        char name[64];
        std::snprintf(name, sizeof name, "copied into %dx%d", views[v].width, views[v].height);
        printSeries(name, copied[v], &direct);
        std::snprintf(name, sizeof name, "as a texture into %dx%d", views[v].width,
                      views[v].height);
        printSeries(name, textured[v], &direct);
        std::printf("  %-36s show texture / copy %.2f, frame %.2f\n", "",
                    median(textured[v].show) / median(copied[v].show),
                    median(textured[v].whole) / median(copied[v].whole));
    }
    return 0;
}
