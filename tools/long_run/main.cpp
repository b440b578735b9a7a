// long_run: plays a video through the viewer's SimpleFramePipeline in an offscreen GL context
// for a long stretch of frames, the way the playback panel and the canvas drive it, and
// reports whether anything accumulates.
//
//   long_run [--frames N] [--warmup N] [--every N] [--video FILE] [--run-dir DIR]
//
// Defaults: 15000 video frames (10 minutes at 25 frames/s), 500 frames of warm-up, a line
// every 1000 frames, the sample scene of the run folder, and the run folder as working
// directory (the pipeline loads ./data/skeleton.cfg from there).
//
// Playback: Playing; each paint is preceded by a tick (advance). At the end of the file the
// source is stopped (rewound to its first frame) and played again. Once per pass, half-way,
// it is paused for 25 paints (the same frame processed again), then played on.
//
// Checked after every paint: glGetError() until it reports no error (all errors counted), and
// liveImageCount() equal to its value after the first paint (the pipeline keeps one gray image
// and writes every frame into it; any other image made for a frame must be released with it).
// Resident memory is read from /proc/self/statm after the warm-up and at the end. Exit status 1
// when a GL error was raised or the image count moved, 2 when the video or the GL context
// cannot be opened.
#include <GL/gl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "Capture.h"
#include "Image.h"
#include "SimpleFramePipeline.h"
#include "gl_context.h"

namespace {

double residentMegabytes() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) /
           (1024.0 * 1024.0);
}

struct Options {
    long frames = 15000;
    long warmup = 500;
    long every = 1000;
    std::string video;
    std::string runDir = ARV_RUN_DIR;
};

bool parse(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        bool hasValue = i + 1 < argc;
        if (a == "--frames" && hasValue) {
            o.frames = std::atol(argv[++i]);
        } else if (a == "--warmup" && hasValue) {
            o.warmup = std::atol(argv[++i]);
        } else if (a == "--every" && hasValue) {
            o.every = std::atol(argv[++i]);
        } else if (a == "--video" && hasValue) {
            o.video = argv[++i];
        } else if (a == "--run-dir" && hasValue) {
            o.runDir = argv[++i];
        } else {
            return false;
        }
    }
    if (o.video.empty()) {
        o.video = o.runDir + "/sample-scene.avi";
    }
    return o.frames > 0 && o.warmup >= 0 && o.warmup < o.frames && o.every > 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!parse(argc, argv, o)) {
        std::fprintf(stderr,
                     "usage: long_run [--frames N] [--warmup N] [--every N] [--video FILE] "
                     "[--run-dir DIR]\n");
        return 2;
    }
    if (chdir(o.runDir.c_str()) != 0) {
        std::perror(o.runDir.c_str());
        return 2;
    }
    CapturePtr capture = Capture::fromFile(o.video);
    if (!capture->isOpened() || capture->frameCount() <= 0) {
        std::fprintf(stderr, "long_run: cannot open %s\n", o.video.c_str());
        return 2;
    }
    arv::test::OffscreenGl gl(capture->width(), capture->height());
    if (!gl.ok()) {
        std::fprintf(stderr, "long_run: %s\n", gl.error().c_str());
        return 2;
    }
    arv::test::initGlutOnce();

    long glErrors = 0;
    long firstErrorFrame = -1;
    GLenum firstError = GL_NO_ERROR;
    auto checkGl = [&](long frame) {
        for (GLenum e = glGetError(); e != GL_NO_ERROR; e = glGetError()) {
            if (glErrors++ == 0) {
                firstError = e;
                firstErrorFrame = frame;
            }
        }
    };

    SimpleFramePipeline pipeline;
    pipeline.initialize();
    checkGl(0);
    std::printf("long_run: %s, %d x %d, %d frames at %.1f frames/s; character %s\n",
                o.video.c_str(), capture->width(), capture->height(), capture->frameCount(),
                capture->fps(), pipeline.model().isLoaded() ? "loaded" : "NOT loaded");

    const int pauseAt = capture->frameCount() / 2;
    const int pausePaints = 25;
    long videoFrames = 0;  // frames newly decoded and processed
    long paints = 0;       // processFrame calls, pauses included
    long passes = 0;
    long imagesLeft = 0;  // paints after which the image count differed from the first's
    int imagesKept = -1;  // live images after the first paint
    int pausedFor = -1;   // paints spent paused in this pass; -1 before the pause
    double startMb = 0.0;
    const auto begin = std::chrono::steady_clock::now();
    auto seconds = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    };

    capture->play();
    while (videoFrames < o.frames) {
        // The user: half-way through each pass, pause for a while, then play on.
        if (capture->isPlaying() && pausedFor < 0 && capture->framePosition() >= pauseAt) {
            capture->togglePlay();
            pausedFor = 0;
        } else if (!capture->isPlaying() && pausedFor >= 0 && ++pausedFor >= pausePaints) {
            capture->togglePlay();
        }
        // The panel's tick.
        const bool playing = capture->isPlaying();
        if (playing) {
            capture->advance();
            if (capture->currentFrame() == nullptr) {
                // Past the end: the stop button (back to the first frame), then play.
                capture->stop();
                capture->play();
                ++passes;
                pausedFor = -1;
            }
        }
        // The canvas's paint.
        if (capture->currentFrame() == nullptr) {
            std::fprintf(stderr, "long_run: no frame to paint at paint %ld\n", paints);
            return 1;
        }
        if (playing) {
            ++videoFrames;
        }
        pipeline.processFrame(capture);
        glFinish();
        ++paints;
        checkGl(paints);
        if (imagesKept < 0) {
            imagesKept = liveImageCount();
        } else if (liveImageCount() != imagesKept) {
            ++imagesLeft;
        }
        if (playing && videoFrames == o.warmup) {
            startMb = residentMegabytes();
        }
        if (playing && videoFrames % o.every == 0) {
            std::printf("frame %6ld  pass %3ld  resident %8.1f MB  %6.1f s  %d ms/frame %d FPS\n",
                        videoFrames, passes, residentMegabytes(), seconds(),
                        pipeline.averageFrameTime(), pipeline.framesPerSecond());
            std::fflush(stdout);
        }
    }
    const double endMb = residentMegabytes();
    std::printf(
        "long_run: %ld video frames (%.1f minutes at 25 frames/s), %ld paints, %ld passes "
        "with stop and play, %.0f s\n",
        videoFrames, videoFrames / 25.0 / 60.0, paints, passes, seconds());
    std::printf(
        "long_run: resident memory after warm-up (frame %ld) %.1f MB, at the end %.1f MB, "
        "change %+.1f MB\n",
        o.warmup, startMb, endMb, endMb - startMb);
    if (glErrors == 0) {
        std::printf("long_run: no GL error on any paint\n");
    } else {
        std::printf("long_run: %ld GL errors, the first 0x%04x after paint %ld\n", glErrors,
                    firstError, firstErrorFrame);
    }
    std::printf(
        "long_run: images kept after the first paint: %d; paints after which that count had "
        "changed: %ld\n",
        imagesKept, imagesLeft);
    return glErrors == 0 && imagesLeft == 0 ? 0 : 1;
}
