// What each part of the overlay costs: runs the viewer's own SimpleFramePipeline headless, in an
// offscreen GL context of the video's size (an X display is needed: run it under
//     xvfb-run -a -s "-screen 0 1600x1200x24" bench_overlay ...
// from the run folder, where the character's data lives), over a video frame by frame. On every
// frame where the board was found it draws the frame's picture again and then the overlay's
// overlay at the pose the pipeline placed, in variants, each closed with one glFinish and timed:
// all parts (depth clear, occluder, teapot, the character's animation step of 1/25 s and its
// drawing, the two text lines), the depth clear alone, and for each part all but it and it
// alone. A part's cost is taken two ways, frame by frame: all - all without it, and it alone -
// the depth clear alone (GL's fixed cost of finishing a frame is in neither). The tool prints
// their medians and 95th percentiles, and the pipeline's own overlay stage (occluder + scene +
// character + text) of the same frames. The teapot and the text are drawn from the overlay cache
// (OverlayCache), as the pipeline draws them; with --glut by GLUT's calls each time instead.
//
// Usage: bench_overlay [--limit N] [--glut] [VIDEO ...]   default: sample-scene.avi
#include <GL/gl.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Background.h"
#include "BenchCommon.h"
#include "Capture.h"
#include "Model.h"
#include "Overlay.h"
#include "OverlayCache.h"
#include "SimpleFramePipeline.h"
#include "gl_context.h"

namespace {

using Clock = BenchClock;

// The frame time the character's animation advances by: one frame of a 25 frames/s video.
constexpr float kAnimationStep = 1.0f / 25.0f;

// The parts of the overlay, in drawing order.
enum Part { Occluder, Teapot, Character, Text, kParts };
const char* const kPartNames[kParts] = {"occluder", "teapot", "character", "text"};

// The overlay as the pipeline draws it after the camera is placed, with the parts in "with"
// and without the others: depth clear, occluder, then from the scene origin the teapot, the
// character (its animation step included) and the text. Returns the milliseconds until GL
// has finished.
double drawOverlay(const bool with[kParts], Model& character, OverlayCache* cache) {
    const Clock::time_point t = Clock::now();
    glClear(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);  // as the pipeline clears
    if (with[Occluder]) {
        drawOccluder();
    }
    glPushMatrix();
    translateToSceneOrigin();
    if (with[Teapot]) {
        cache != nullptr ? drawTeapot(*cache) : drawTeapot();
    }
    if (with[Character]) {
        character.update(kAnimationStep);
        drawCharacter(character);
    }
    if (with[Text]) {
        cache != nullptr ? drawText(12, 83, *cache) : drawText(12, 83);
    }
    glPopMatrix();
    glFinish();
    return msSince(t);
}

struct Figures {
    std::vector<double> whole, bare, stage;
    std::vector<double> cost[kParts];     // whole - whole without the part, frame by frame
    std::vector<double> alone[kParts];    // the part's own call, closed with glFinish
};

void printRow(const char* name, const std::vector<double>& v) {
    std::printf("    %-44s %9.3f %9.3f\n", name, median(v), quantile(v, 0.95));
}

bool runSource(const std::string& path, int limit, bool glut) {
    CapturePtr capture = Capture::fromFile(path);
    const cv::Mat* first = capture->isOpened() ? capture->currentFrame() : nullptr;
    if (first == nullptr) {
        std::fprintf(stderr, "bench_overlay: cannot read %s\n", path.c_str());
        return false;
    }
    const int width = first->cols, height = first->rows;
    arv::test::OffscreenGl gl(width, height);
    if (!gl.ok()) {
        std::fprintf(stderr, "bench_overlay: no offscreen GL context: %s\n", gl.error().c_str());
        return false;
    }
    arv::test::initGlutOnce();
    glViewport(0, 0, width, height);

    SimpleFramePipeline pipeline;
    pipeline.model().setLoadingLog(nullptr);
    pipeline.initialize();
    FrameStageTimes times;
    pipeline.setStageTimes(&times);
    Model character;
    character.setLoadingLog(nullptr);
    if (!character.load(SimpleFramePipeline::kCharacterConfig)) {
        std::fprintf(stderr, "bench_overlay: no character in ./data\n");
        return false;
    }

    OverlayCache cache;
    Figures figures;
    capture->play();
    int frames = 0;
    for (const cv::Mat* frame = capture->currentFrame();
         frame != nullptr && (limit == 0 || frames < limit); frame = capture->currentFrame()) {
        pipeline.processFrame(capture);
        if (pipeline.lastCorners().found && pipeline.contentShown()) {
            figures.stage.push_back(times.overlay);
            // Each variant over the frame's picture, at the pose the pipeline placed.
            const auto run = [&](const bool with[kParts]) {
                drawVideoBackground(*frame);
                glFinish();
                return drawOverlay(with, character, glut ? nullptr : &cache);
            };
            const bool all[kParts] = {true, true, true, true};
            const bool none[kParts] = {false, false, false, false};
            const double whole = run(all);
            const double bare = run(none);
            figures.whole.push_back(whole);
            figures.bare.push_back(bare);
            for (int p = 0; p < kParts; ++p) {
                bool without[kParts] = {true, true, true, true};
                without[p] = false;
                figures.cost[p].push_back(whole - run(without));
                bool only[kParts] = {false, false, false, false};
                only[p] = true;
                figures.alone[p].push_back(run(only) - bare);
            }
        }
        ++frames;
        capture->advance();
    }
    pipeline.setStageTimes(nullptr);

    std::printf("%s: %d frames of %dx%d, %zu with the overlay drawn; teapot and text %s\n",
                path.c_str(), frames, width, height, figures.whole.size(),
                glut ? "drawn by GLUT each time" : "from the overlay cache");
    if (figures.whole.empty()) {
        return true;
    }
    std::printf("    %-44s %9s %9s\n", "(ms)", "median", "p95");
    printRow("pipeline's overlay stage", figures.stage);
    printRow("overlay redrawn: all parts", figures.whole);
    printRow("overlay redrawn: depth clear only", figures.bare);
    char name[64];
    for (int p = 0; p < kParts; ++p) {
        std::snprintf(name, sizeof name, "%s: all - all without it", kPartNames[p]);
        printRow(name, figures.cost[p]);
        std::snprintf(name, sizeof name, "%s: alone - depth clear only", kPartNames[p]);
        printRow(name, figures.alone[p]);
    }
    std::printf("\n");
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> sources;
    int limit = 0;
    bool glut = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--limit" && i + 1 < argc) {
            limit = std::atoi(argv[++i]);
        } else if (arg == "--glut") {
            glut = true;
        } else if (!arg.empty() && arg[0] == '-') {
            std::fprintf(stderr, "usage: %s [--limit N] [--glut] [VIDEO ...]\n", argv[0]);
            return 2;
        } else {
            sources.push_back(arg);
        }
    }
    if (sources.empty()) {
        sources.push_back("sample-scene.avi");
    }
    bool any = false;
    for (const std::string& s : sources) {
        any = runSource(s, limit, glut) || any;
    }
    return any ? 0 : 1;
}
