// What a frame costs in the viewer: runs the viewer's own SimpleFramePipeline headless, in an
// offscreen GL context (an X display is needed: run it under
//     xvfb-run -a -s "-screen 0 1600x1200x24" bench_pipeline ...
// from the run folder, where the character's data lives), over a video, frame by frame as the
// viewer plays it, and times each stage of processFrame through the pipeline's stage-time sink:
//   gray image, corner search with its refinement, regularisation + calibration (camera placement),
//   background, occluder + scene + character + text, and the whole frame. The pipeline makes the
//   gray image as its search reads it (GrayFrame.h), so its gray image stage only readies the
//   buffer and the search stage holds the conversion.
// The sink closes every GL step with glFinish, so GL times include the drawing itself.
//
// On the same frames it times a reference written with the library's own calls: cv::cvtColor
// to gray, cv::findChessboardCorners with the tracker's flags, cv::cornerSubPix with the
// tracker's window and criteria, and cv::solvePnP (iterative, focal length the picture's width,
// principal point its centre) when the board is found. The reference's whole frame is its own
// four stages plus the same background and overlay drawing as ours (there is no library
// equivalent for those).
//
// Frames count as "with board" when the reference search finds the board. For both classes the
// tool prints median and 95th percentile milliseconds per stage, ours and the reference's,
// the ratio ours / reference for tracking + pose (gray, search, placement) and for
// the whole frame, frames processed per second, how many frames found the board, and the cost
// of a frame without the board relative to one with it. The last line sums it up; a video
// without the board is compared there with the frames with the board of the first video of the
// same picture size that has any.
//
// With --steady, Steady Overlay is switched on explicitly (the pipeline starts with it on, as the
// viewer does), and for each video the tool also prints the frame at which the lens model the
// pipeline learns from the video came into use, how each frame's corner search ended (the
// follow step, a window around the last board, a window around a scan candidate, or none) and
// what the follow step said, before and after that frame, and the background stage before and
// after it, with the undistortion (remap) of the same frames timed on its own. --no-steady
// switches Steady Overlay off (no lens is learnt).
//
// The background in several ways, on every frame, right after the pipeline's own: the frame
// drawn with glDrawPixels and drawn from a texture (uploaded, then one quad), and, while the
// pipeline uses a lens, the lens remapped on the processor and drawn with glDrawPixels, remapped
// and drawn from the texture, and drawn as a GL grid from the uploaded frame; each closed with
// glFinish, in turns on the same frame, so that the ratios compare like with like.
// --old-background has the pipeline itself draw the old way (its background stage then is the
// glDrawPixels one), --lens-grid has it draw the lens as the GL grid.
//
// With --model FILE each video is run again with that model on the board (loaded as the viewer
// loads it), and the scene stage (overlay) with and without it is printed.
//
// With --no-reference the reference is not run (for profiling the pipeline alone): frames count
// as "with board" when ours finds it, and the reference's columns read 0.
//
// Usage:
//   bench_pipeline [--limit N] [--steady | --no-steady] [--old-background] [--lens-grid]
//                  [--model FILE] [--no-reference] [VIDEO ...]
//       default video: sample-scene.avi
//   bench_pipeline --photos-video FOLDER OUT.avi [--repeat N]
//       writes the images of FOLDER (name order, all of one size) as a Motion-JPEG video,
//       each image N times (default 5), at 25 frames per second; then exits.
// Other videos: make_sample_scene --size 1280x720 / --flat-noise / --cluttered --out PATH.
#include <GL/gl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "Background.h"
#include "BackgroundTexture.h"
#include "BenchCommon.h"
#include "BoardPattern.h"
#include "Capture.h"
#include "CornerGrid.h"
#include "ModelLoading.h"
#include "SimpleFramePipeline.h"
#include "Undistortion.h"
#include "gl_context.h"

namespace {

using Clock = BenchClock;

double sum(const std::vector<double>& v) {
    double s = 0.0;
    for (double x : v) {
        s += x;
    }
    return s;
}

// The reference pipeline's stages for one frame.
struct Reference {
    double gray = 0, search = 0, refinement = 0, pose = 0;
    bool found = false;
};

Reference runReference(const cv::Mat& bottomUpBgr) {
    Reference r;
    Clock::time_point t = Clock::now();
    cv::Mat gray;
    cv::cvtColor(bottomUpBgr, gray, cv::COLOR_BGR2GRAY);
    r.gray = msSince(t);

    t = Clock::now();
    std::vector<cv::Point2f> corners;
    r.found = cv::findChessboardCorners(gray, patternSize(kDefaultBoard), corners, kSearchFlags);
    r.search = msSince(t);

    t = Clock::now();
    if (!corners.empty()) {
        cv::cornerSubPix(gray, corners, kRefineWindow, kRefineZeroZone,
                         cv::TermCriteria(cv::TermCriteria::EPS, 5, 0.1f));
    }
    r.refinement = msSince(t);

    if (r.found) {
        t = Clock::now();
        std::vector<cv::Point3f> board;
        for (int k = 0; k < kDefaultBoard.corners(); ++k) {
            board.emplace_back(
                static_cast<float>(kDefaultBoard.square * (k % kDefaultBoard.columns)),
                static_cast<float>(kDefaultBoard.square * (k / kDefaultBoard.columns)), 0.0f);
        }
        const double f = bottomUpBgr.cols;
        const cv::Matx33d camera(f, 0, bottomUpBgr.cols / 2.0, 0, f, bottomUpBgr.rows / 2.0, 0, 0,
                                 1);
        cv::Vec3d rvec, tvec;
        cv::solvePnP(board, corners, camera, cv::noArray(), rvec, tvec);
        r.pose = msSince(t);
    }
    return r;
}

// Stage times of one class of frames, ours and the reference's.
struct Series {
    std::vector<double> gray, search, placement, background, overlay, frame;
    std::vector<double> refGray, refSearch, refPose, refFrame;
    std::vector<double> trackingPose, refTrackingPose;
    int oursFound = 0;

    void add(const FrameStageTimes& s, const Reference& r) {
        gray.push_back(s.gray);
        search.push_back(s.search);
        placement.push_back(s.placement);
        background.push_back(s.background);
        overlay.push_back(s.overlay);
        frame.push_back(s.frame);
        refGray.push_back(r.gray);
        refSearch.push_back(r.search + r.refinement);
        refPose.push_back(r.pose);
        refFrame.push_back(r.gray + r.search + r.refinement + r.pose + s.background + s.overlay);
        trackingPose.push_back(s.gray + s.search + s.placement);
        refTrackingPose.push_back(r.gray + r.search + r.refinement + r.pose);
        oursFound += s.found != 0;
    }
    std::size_t size() const { return frame.size(); }
};

void printRow(const char* name, const std::vector<double>& ours, const std::vector<double>* ref) {
    std::printf("    %-36s %9.3f %9.3f", name, median(ours), quantile(ours, 0.95));
    if (ref != nullptr) {
        std::printf("   %9.3f %9.3f", median(*ref), quantile(*ref, 0.95));
        // The reference skips its pose on frames without the board.
        if (median(*ref) > 1e-6) {
            std::printf("   %7.3f", median(ours) / median(*ref));
        } else {
            std::printf("   %7s", "-");
        }
    }
    std::printf("\n");
}

void printSeries(const char* name, const Series& s) {
    if (s.size() == 0) {
        std::printf("  %s: no frames\n", name);
        return;
    }
    std::printf("  %s: %zu frames, board found by ours in %d\n", name, s.size(), s.oursFound);
    std::printf("    %-36s %9s %9s   %9s %9s   %7s\n", "stage (ms)", "median", "p95", "ref med",
                "ref p95", "ours/ref");
    printRow("gray image", s.gray, &s.refGray);
    printRow("corner search + refinement", s.search, &s.refSearch);
    printRow("regularisation + calibration", s.placement, &s.refPose);
    printRow("background", s.background, nullptr);
    printRow("occluder + scene + character + text", s.overlay, nullptr);
    printRow("tracking + pose", s.trackingPose, &s.refTrackingPose);
    printRow("whole frame", s.frame, &s.refFrame);
    std::printf("    frames per second of processing: ours %.1f, reference %.1f\n",
                1000.0 * s.size() / sum(s.frame), 1000.0 * s.size() / sum(s.refFrame));
}

// How the corner search and the background fared, before the lens came into use and after.
struct LensPhase {
    std::vector<double> search, background, remap;
    int outcomes[BoardSearch::kOutcomes] = {};
    int verdicts[kFollowVerdicts] = {};
    int frames = 0;

    void add(const FrameStageTimes& s, BoardSearch::Outcome outcome, FollowVerdict verdict,
             bool followRan) {
        search.push_back(s.search);
        background.push_back(s.background);
        ++outcomes[static_cast<int>(outcome)];
        if (followRan) {
            ++verdicts[static_cast<int>(verdict)];
        }
        ++frames;
    }
};

const char* outcomeName(int outcome) {
    switch (static_cast<BoardSearch::Outcome>(outcome)) {
        case BoardSearch::Outcome::None:
            return "repeated grab";
        case BoardSearch::Outcome::Followed:
            return "followed";
        case BoardSearch::Outcome::Tracked:
            return "tracked (window)";
        case BoardSearch::Outcome::Located:
            return "located (scan + window)";
        case BoardSearch::Outcome::Missed:
            return "missed";
        case BoardSearch::Outcome::Rejected:
            return "rejected by the scan";
        case BoardSearch::Outcome::BadInput:
            return "bad input";
        case BoardSearch::Outcome::FollowedPart:
            return "followed in part";
    }
    return "?";
}

struct LensFigures {
    bool steady = false;
    int firstLensFrame = -1;  // -1: the lens never came into use
    LensModel lens;
    double rms = 0.0;
    int views = 0;
    LensPhase before, after;
};

void printPhase(const char* name, const LensPhase& p) {
    if (p.frames == 0) {
        std::printf("    %s: no frames\n", name);
        return;
    }
    std::printf("    %s: %d frames; search median %.3f ms, p95 %.3f ms; background median %.3f ms",
                name, p.frames, median(p.search), quantile(p.search, 0.95), median(p.background));
    if (!p.remap.empty()) {
        std::printf(" (remap alone %.3f ms)", median(p.remap));
    }
    std::printf("\n      search ended:");
    for (int o = 0; o < BoardSearch::kOutcomes; ++o) {
        if (p.outcomes[o] > 0) {
            std::printf(" %s %d;", outcomeName(o), p.outcomes[o]);
        }
    }
    std::printf("\n      follow step said:");
    int ran = 0;
    for (int v = 0; v < kFollowVerdicts; ++v) {
        if (p.verdicts[v] > 0) {
            std::printf(" %s %d;", followVerdictName(static_cast<FollowVerdict>(v)), p.verdicts[v]);
            ran += p.verdicts[v];
        }
    }
    std::printf("%s\n", ran == 0 ? " (did not run)" : "");
}

void printLens(const LensFigures& l) {
    std::printf("  steady overlay: lens ");
    if (l.firstLensFrame < 0) {
        std::printf("never in use\n");
    } else {
        std::printf(
            "in use from frame %d: f %.1f, principal point (%.1f, %.1f), k1 %.4f, k2 %.4f, "
            "k3 %.4f; rms %.3f px over %d views\n",
            l.firstLensFrame, l.lens.fx, l.lens.cx, l.lens.cy, l.lens.k1, l.lens.k2, l.lens.k3,
            l.rms, l.views);
    }
    printPhase("before the lens", l.before);
    printPhase("with the lens", l.after);
    if (l.before.frames > 0 && l.after.frames > 0) {
        std::printf("    background with the lens - without: %+.3f ms (median)\n",
                    median(l.after.background) - median(l.before.background));
    }
}

// The background drawn both ways on the same frames (see above).
struct BackgroundWays {
    std::vector<double> pixels, texture;          // every frame
    std::vector<double> lensPixels, lensTexture;  // frames drawn through the lens
    std::vector<double> lensRemapTexture;
    std::vector<double> lensFramePixels, lensFrameTexture;  // the same frames without the lens

    static double timed(const std::function<void()>& draw) {
        glFinish();
        const Clock::time_point t = Clock::now();
        draw();
        glFinish();
        return msSince(t);
    }

    void measure(const cv::Mat& frame, const LensModel* lens, BackgroundTexture& background,
                 Undistortion& undistortion) {
        const double oldPlain = timed([&] { drawVideoBackground(frame); });
        const double newPlain = timed([&] {
            background.upload(frame);
            background.draw();
        });
        pixels.push_back(oldPlain);
        texture.push_back(newPlain);
        if (lens == nullptr) {
            return;
        }
        undistortion.prepare(*lens, frame.size());
        lensPixels.push_back(timed([&] { drawVideoBackground(undistortion.apply(frame)); }));
        lensTexture.push_back(timed([&] {
            background.upload(frame);
            background.drawThroughLens(*lens);
        }));
        lensRemapTexture.push_back(timed([&] {
            background.upload(undistortion.apply(frame));
            background.draw();
        }));
        lensFramePixels.push_back(oldPlain);
        lensFrameTexture.push_back(newPlain);
    }
};

void printWays(const BackgroundWays& w) {
    if (w.pixels.empty()) {
        return;
    }
    std::printf("  background both ways on the same frames (ms, median / p95):\n");
    std::printf(
        "    glDrawPixels %.3f / %.3f; texture (upload + quad) %.3f / %.3f; "
        "texture / glDrawPixels %.2f\n",
        median(w.pixels), quantile(w.pixels, 0.95), median(w.texture), quantile(w.texture, 0.95),
        median(w.texture) / median(w.pixels));
    if (w.lensPixels.empty()) {
        std::printf("    (no frame drawn through a lens)\n");
        return;
    }
    std::printf(
        "    through the lens, %zu frames: remap + glDrawPixels %.3f / %.3f; remap + "
        "texture %.3f / %.3f; texture + grid %.3f / %.3f; grid / remap + glDrawPixels "
        "%.2f, remap + texture / remap + glDrawPixels %.2f\n",
        w.lensPixels.size(), median(w.lensPixels), quantile(w.lensPixels, 0.95),
        median(w.lensRemapTexture), quantile(w.lensRemapTexture, 0.95), median(w.lensTexture),
        quantile(w.lensTexture, 0.95), median(w.lensTexture) / median(w.lensPixels),
        median(w.lensRemapTexture) / median(w.lensPixels));
    std::printf(
        "    the lens's cost over no lens on those frames: remap + glDrawPixels %+.3f ms "
        "(x %.2f), remap + texture %+.3f ms (x %.2f), grid %+.3f ms (x %.2f)\n",
        median(w.lensPixels) - median(w.lensFramePixels),
        median(w.lensPixels) / median(w.lensFramePixels),
        median(w.lensRemapTexture) - median(w.lensFrameTexture),
        median(w.lensRemapTexture) / median(w.lensFrameTexture),
        median(w.lensTexture) - median(w.lensFrameTexture),
        median(w.lensTexture) / median(w.lensFrameTexture));
}

struct SourceFigures {
    std::string path;
    cv::Size size;
    Series with, without;
    // Tracking + pose of the frames the search found the board in, by how the search ended.
    std::vector<double> trackingByOutcome[BoardSearch::kOutcomes];
    std::vector<double> placementByOutcome[BoardSearch::kOutcomes];  // of the same frames
    LensFigures lens;
    BackgroundWays ways;
};

// Tracking + pose (and the placement in it) by how the search ended, and a frame whose board was
// followed in part against one whose whole board was followed.
void printTrackingByOutcome(const SourceFigures& f) {
    std::printf("    tracking + pose by how the search ended (median ms):");
    for (int o = 0; o < BoardSearch::kOutcomes; ++o) {
        if (!f.trackingByOutcome[o].empty()) {
            std::printf(" %s %zu: %.3f (placement %.3f);", outcomeName(o),
                        f.trackingByOutcome[o].size(), median(f.trackingByOutcome[o]),
                        median(f.placementByOutcome[o]));
        }
    }
    const auto& whole = f.trackingByOutcome[static_cast<int>(BoardSearch::Outcome::Followed)];
    const auto& part = f.trackingByOutcome[static_cast<int>(BoardSearch::Outcome::FollowedPart)];
    if (!whole.empty() && !part.empty()) {
        std::printf(" followed in part / followed whole %.2f", median(part) / median(whole));
    }
    std::printf("\n");
}

// Steady Overlay: -1 as the pipeline starts, 0 off, 1 on.
bool runSource(const std::string& path, int limit, int steady, bool oldBackground, bool lensGrid,
               bool reference, SourceFigures& out,
               const std::shared_ptr<const ModelData>& model = nullptr) {
    CapturePtr capture = Capture::fromFile(path);
    const cv::Mat* first = capture->isOpened() ? capture->currentFrame() : nullptr;
    if (first == nullptr) {
        std::fprintf(stderr, "bench_pipeline: cannot read %s\n", path.c_str());
        return false;
    }
    const int width = first->cols, height = first->rows;
    arv::test::OffscreenGl gl(width, height);
    if (!gl.ok()) {
        std::fprintf(stderr, "bench_pipeline: no offscreen GL context: %s\n", gl.error().c_str());
        return false;
    }
    arv::test::initGlutOnce();
    glViewport(0, 0, width, height);

    SimpleFramePipeline pipeline;
    pipeline.initialize();
    pipeline.setSceneModel(model);
    if (steady >= 0) {
        pipeline.setSteadyOverlay(steady == 1);
    }
    out.lens.steady = steady == 1;
    pipeline.setPictureByTexture(!oldBackground);
    pipeline.setLensByGrid(lensGrid);
    Undistortion undistortion;
    // The bench's own, for drawing the background both ways.
    BackgroundTexture ownBackground;
    Undistortion ownUndistortion;
    FrameStageTimes times;
    pipeline.setStageTimes(&times);
    out.path = path;
    out.size = cv::Size(width, height);

    capture->play();
    int frames = 0;
    for (const cv::Mat* frame = capture->currentFrame();
         frame != nullptr && (limit == 0 || frames < limit); frame = capture->currentFrame()) {
        const bool followTried = pipeline.boardSearch().tracking();
        pipeline.processFrame(capture);
        Reference ref;
        if (reference) {
            ref = runReference(*frame);
        } else {
            ref.found = times.found != 0;
        }
        (ref.found ? out.with : out.without).add(times, ref);
        if (times.found) {
            out.trackingByOutcome[static_cast<int>(pipeline.boardSearch().lastOutcome())].push_back(
                times.gray + times.search + times.placement);
            out.placementByOutcome[static_cast<int>(pipeline.boardSearch().lastOutcome())]
                .push_back(times.placement);
        }
        const LensModel lens = pipeline.lensEstimator().model();
        out.ways.measure(*frame, pipeline.lensInUse() ? &lens : nullptr, ownBackground,
                         ownUndistortion);
        if (out.lens.steady) {
            const BoardSearch& search = pipeline.boardSearch();
            const bool lensInUse = pipeline.lensInUse();
            if (lensInUse && out.lens.firstLensFrame < 0) {
                out.lens.firstLensFrame = frames;
                out.lens.lens = pipeline.lensEstimator().model();
                out.lens.rms = pipeline.lensEstimator().latest().rms;
                out.lens.views = pipeline.lensEstimator().latest().views;
            }
            LensPhase& phase = lensInUse ? out.lens.after : out.lens.before;
            // The follow step runs when the last frame found the board; Unreachable also
            // stands for "did not run", and is counted only when it did.
            phase.add(times, search.lastOutcome(), search.lastFollowVerdict(), followTried);
            if (lensInUse) {
                undistortion.prepare(pipeline.lensEstimator().model(), frame->size());
                const Clock::time_point t = Clock::now();
                undistortion.apply(*frame);
                phase.remap.push_back(msSince(t));
            }
        }
        ++frames;
        capture->advance();
    }
    pipeline.setStageTimes(nullptr);
    pipeline.setSceneModel(nullptr);

    std::printf("%s: %d frames of %dx%d%s; the pipeline draws the background %s\n", path.c_str(),
                frames, width, height, model ? ", with the model" : "",
                oldBackground ? "with glDrawPixels (remap on the processor)"
                : lensGrid    ? "from its texture (the lens as a GL grid)"
                              : "from its texture (the lens remapped on the processor)");
    printSeries("with board", out.with);
    printTrackingByOutcome(out);
    printSeries("without board", out.without);
    if (out.lens.steady) {
        printLens(out.lens);
    }
    printWays(out.ways);
    if (out.with.size() > 0 && out.without.size() > 0) {
        std::printf("  whole frame without board / with board: %.2f (median), %.2f (p95)\n",
                    median(out.without.frame) / median(out.with.frame),
                    quantile(out.without.frame, 0.95) / quantile(out.with.frame, 0.95));
    }
    std::printf("\n");
    return true;
}

int writePhotosVideo(const std::string& folder, const std::string& out, int repeat) {
    const std::vector<std::string> names = imagesInFolder(folder);
    cv::VideoWriter writer;
    int written = 0;
    cv::Size size;
    for (const std::string& name : names) {
        const cv::Mat image = cv::imread(name);
        if (image.empty()) {
            continue;
        }
        if (!writer.isOpened()) {
            size = image.size();
            writer.open(out, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 25.0, size);
            if (!writer.isOpened()) {
                std::fprintf(stderr, "bench_pipeline: cannot write %s\n", out.c_str());
                return 1;
            }
        }
        if (image.size() != size) {
            std::fprintf(stderr, "bench_pipeline: %s is not %dx%d, left out\n", name.c_str(),
                         size.width, size.height);
            continue;
        }
        for (int k = 0; k < repeat; ++k) {
            writer.write(image);
            ++written;
        }
    }
    if (written == 0) {
        std::fprintf(stderr, "bench_pipeline: no images in %s\n", folder.c_str());
        return 1;
    }
    std::printf("bench_pipeline: %d frames of %dx%d from %zu images in %s\n", written, size.width,
                size.height, names.size(), out.c_str());
    return 0;
}

void printSummary(const std::vector<SourceFigures>& figures) {
    // Frames without the board against frames with it of the same picture size: those of the
    // first video of that size that has any (a video without the board has no frames of its own
    // to compare with).
    std::printf("summary:");
    std::vector<std::pair<cv::Size, double>> withBoard;
    for (const SourceFigures& f : figures) {
        const std::string name = f.path.substr(f.path.find_last_of('/') + 1);
        std::printf(" %s (%dx%d):", name.c_str(), f.size.width, f.size.height);
        if (f.with.size() > 0) {
            withBoard.emplace_back(f.size, median(f.with.frame));
            std::printf(" frame %.2f ms with board", median(f.with.frame));
            if (median(f.with.refTrackingPose) > 0.0) {
                std::printf(", tracking + pose ours/ref %.3f",
                            median(f.with.trackingPose) / median(f.with.refTrackingPose));
            }
        }
        if (f.without.size() > 0) {
            std::printf("%s frame %.2f ms without board", f.with.size() > 0 ? "," : "",
                        median(f.without.frame));
            for (auto it = withBoard.begin(); it != withBoard.end(); ++it) {
                if (it->first == f.size) {
                    std::printf(" (%.2f x a frame with board)",
                                median(f.without.frame) / it->second);
                    break;
                }
            }
        }
        std::printf(";");
    }
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> sources;
    std::string modelPath;
    int limit = 0;
    int steady = -1;
    bool oldBackground = false;
    bool lensGrid = false;
    bool reference = true;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--photos-video" && i + 2 < argc) {
            int repeat = 5;
            if (i + 4 < argc && std::string(argv[i + 3]) == "--repeat") {
                repeat = std::max(1, std::atoi(argv[i + 4]));
            }
            return writePhotosVideo(argv[i + 1], argv[i + 2], repeat);
        } else if (arg == "--steady") {
            steady = 1;
        } else if (arg == "--no-steady") {
            steady = 0;
        } else if (arg == "--old-background") {
            oldBackground = true;
        } else if (arg == "--lens-grid") {
            lensGrid = true;
        } else if (arg == "--model" && i + 1 < argc) {
            modelPath = argv[++i];
        } else if (arg == "--no-reference") {
            reference = false;
        } else if (arg == "--limit" && i + 1 < argc) {
            limit = std::atoi(argv[++i]);
        } else if (!arg.empty() && arg[0] == '-') {
            std::fprintf(
                stderr,
                "usage: %s [--limit N] [--steady | --no-steady] [--old-background] [--lens-grid]\n"
                "       [--model FILE] [--no-reference] [VIDEO ...]\n"
                "       %s --photos-video FOLDER OUT.avi [--repeat N]\n",
                argv[0], argv[0]);
            return 2;
        } else {
            sources.push_back(arg);
        }
    }
    if (sources.empty()) {
        sources.push_back("sample-scene.avi");
    }
    std::shared_ptr<const ModelData> model;
    if (!modelPath.empty()) {
        ModelLoaderOptions loader;
        loader.loaderPath = ARV_MODEL_LOADER;
        const ModelLoadResult loaded = loadModelFile(modelPath, loader);
        if (!loaded.model) {
            std::fprintf(stderr, "bench_pipeline: %s: %s\n", modelPath.c_str(),
                         loaded.cause.c_str());
            return 1;
        }
        model = loaded.model;
    }
    std::vector<SourceFigures> figures;
    for (const std::string& s : sources) {
        SourceFigures f;
        if (runSource(s, limit, steady, oldBackground, lensGrid, reference, f)) {
            figures.push_back(f);
        }
        SourceFigures withModel;
        if (model &&
            runSource(s, limit, steady, oldBackground, lensGrid, reference, withModel, model)) {
            std::printf(
                "%s: the scene stage (overlay) with board, median without the model %.2f ms, "
                "with its %zu triangles %.2f ms: %+.2f ms\n\n",
                s.c_str(), median(f.with.overlay), model->triangleCount(),
                median(withModel.with.overlay),
                median(withModel.with.overlay) - median(f.with.overlay));
        }
    }
    if (figures.empty()) {
        return 1;
    }
    printSummary(figures);
    return 0;
}
