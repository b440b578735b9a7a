// bench_model's paint section: the frames painted while a 50 MB model loads.
#include <time.h>

#include <GL/gl.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <vector>

#include "BenchCommon.h"
#include "BenchModel.h"
#include "Capture.h"
#include "SimpleFramePipeline.h"
#include "gl_context.h"

namespace {

// The processor time this thread has used, in milliseconds.
double threadCpuMs() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

// How long this thread has waited, ready to run, for a processor (the kernel's scheduler
// statistics), in milliseconds; 0 where the kernel does not keep them.
double threadRunDelayMs() {
    std::ifstream in("/proc/thread-self/schedstat");
    unsigned long long running = 0, waiting = 0;
    in >> running >> waiting;
    return waiting / 1e6;
}

// Frames painted until `until` says stop: their times, the processor time the painting thread
// itself spent on each, and how long it waited for a processor meanwhile (a frame much slower
// than its own processor time waited: for the processor, which the machine's other work
// shares, or for GL's threads).
struct Frames {
    std::vector<double> ms, cpuMs, waitMs;
};

template <typename Until>
Frames paintFrames(SimpleFramePipeline& pipeline, CapturePtr& capture, const FrameStageTimes& times,
                   Until until) {
    Frames frames;
    while (!until()) {
        if (!capture->currentFrame())
            capture->seekFrame(0);
        const double cpu = threadCpuMs(), wait = threadRunDelayMs();
        pipeline.processFrame(capture);
        frames.cpuMs.push_back(threadCpuMs() - cpu);
        frames.waitMs.push_back(threadRunDelayMs() - wait);
        frames.ms.push_back(times.frame);
        capture->advance();
    }
    return frames;
}

// A frame slower than this is one the user sees the picture stop at.
constexpr double kSlowFrameMs = 100.0;

void printFrames(const char* what, const Frames& frames) {
    const std::vector<double>& ms = frames.ms;
    const auto slowest = std::max_element(ms.begin(), ms.end());
    const std::size_t at = static_cast<std::size_t>(slowest - ms.begin());
    std::printf(
        "  %s: %zu frames, median %.1f ms, p95 %.1f ms, slowest %.1f ms (%.1f ms of its own "
        "processor time, %.1f ms waiting for one), %zu slower than %.0f ms\n",
        what, ms.size(), median(ms), quantile(ms, 0.95), slowest == ms.end() ? 0.0 : *slowest,
        slowest == ms.end() ? 0.0 : frames.cpuMs[at], slowest == ms.end() ? 0.0 : frames.waitMs[at],
        static_cast<std::size_t>(
            std::count_if(ms.begin(), ms.end(), [](double t) { return t > kSlowFrameMs; })),
        kSlowFrameMs);
}

}  // namespace

void runPaint(const Options& options, const fs::path& work) {
    const std::string path = writeGrid(work, "grid50mb", 620);
    std::printf("paint: %s, %.1f MB\n", path.c_str(), fs::file_size(path) / 1e6);
    CapturePtr capture = Capture::fromFile(options.video);
    const cv::Mat* first = capture->currentFrame();
    arv::test::OffscreenGl gl(first->cols, first->rows);
    arv::test::initGlutOnce();
    glViewport(0, 0, first->cols, first->rows);
    SimpleFramePipeline pipeline;
    pipeline.initialize();
    FrameStageTimes times;
    pipeline.setStageTimes(&times);
    capture->play();
    // The same painting with no load under way, for what the machine does to frames anyway.
    const BenchClock::time_point calm = BenchClock::now();
    printFrames("no load under way (10 s)",
                paintFrames(pipeline, capture, times, [&] { return msSince(calm) > 10000.0; }));
    const BenchClock::time_point start = BenchClock::now();
    ModelLoadJob job(path, loaderOptions());
    const Frames loading = paintFrames(pipeline, capture, times, [&] { return job.finished(); });
    const double loadMs = msSince(start);
    const ModelLoadResult result = job.result();
    std::printf(
        "  loaded in %.1f s: %s%s\n", loadMs / 1000.0,
        result.outcome == ModelLoadOutcome::Loaded ? "shown" : "refused: ", result.cause.c_str());
    printFrames("while it loads", loading);
    if (result.model) {
        // Its uploads are spread over the first frames with it; it shows once they are done.
        pipeline.setSceneModel(result.model);
        const ModelDrawing& drawing = pipeline.modelDrawing();
        const Frames sending =
            paintFrames(pipeline, capture, times, [&] { return drawing.uploaded(); });
        printFrames("sending it to GL", sending);
        const Frames shown =
            paintFrames(pipeline, capture, times, [&, n = 0]() mutable { return ++n > 30; });
        printFrames("with it (30 frames)", shown);
        std::printf("  %zu triangles, %zu levels of detail; %zu drawn in the last frame\n",
                    result.model->triangleCount(), result.model->levels.size(),
                    drawing.drawnTriangles());
    }
}
