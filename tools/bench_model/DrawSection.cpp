// bench_model's draw section: the 100k-triangle grid's drawing cost against the character's.
#include <GL/gl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include <opencv2/core.hpp>

#include "BenchCommon.h"
#include "BenchModel.h"
#include "Capture.h"
#include "ModelDetail.h"
#include "SimpleFramePipeline.h"
#include "gl_context.h"

namespace {

// One way of drawing the scene, timed over the same frames as the others.
struct DrawRun {
    const char* name;
    bool model;
    bool character;
    bool detail;  // drawn at its level of detail (ModelDrawing.h), else always in full
};
// The order of this table is what kText, kCharacter, kFull and kDetail index, so it must not be
// reordered without them.
constexpr DrawRun kDrawRuns[] = {{"text only", false, false, false},
                                 {"character only", false, true, false},
                                 {"model in full", true, false, false},
                                 {"model", true, false, true},
                                 {"model + character", true, true, true}};
constexpr int kRuns = sizeof kDrawRuns / sizeof kDrawRuns[0];
// Indices into kDrawRuns. comparePictures takes the text-only, full and detail pictures through
// these, so they must match the table's order.
constexpr int kText = 0, kCharacter = 1, kFull = 2, kDetail = 3;

// The picture the pipeline left, rows from the bottom.
cv::Mat readPicture(int width, int height) {
    cv::Mat rgba(height, width, CV_8UC4);
    // An RGBA pixel is 4 bytes, so every row is a multiple of 4 bytes and the rows come back
    // tightly packed, as the continuous cv::Mat expects.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    // Reads the shared offscreen framebuffer, with row 0 at the bottom.
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data);
    return rgba;
}

// How far the picture with the levels of detail is from the one with the model in full, over
// the pixels the model covers (where the full model's picture differs from the text-only one;
// the text's rows at the top are left out, as the figures there differ from run to run).
struct PictureChange {
    double modelPixels = 0.0;
    double changedPixels = 0.0;  // by more than kChanged in some channel
    double sumChange = 0.0;      // of the largest channel difference
};
// A pixel counts as changed when its largest colour-channel difference exceeds 32 of 255.
constexpr int kChanged = 32;
constexpr int kTextRows = 64;

void comparePictures(const cv::Mat& text, const cv::Mat& full, const cv::Mat& detail,
                     PictureChange& change) {
    // Rows are stored from the bottom, so the text at the top is the last kTextRows rows. For a
    // height of 480, y runs from 0 to 415.
    for (int y = 0; y < full.rows - kTextRows; ++y) {
        for (int x = 0; x < full.cols; ++x) {
            const cv::Vec4b a = full.at<cv::Vec4b>(y, x), t = text.at<cv::Vec4b>(y, x),
                            d = detail.at<cv::Vec4b>(y, x);
            int fromText = 0, fromFull = 0;
            // Only the three colour channels are compared; alpha is ignored.
            for (int k = 0; k < 3; ++k) {
                fromText = std::max(fromText, std::abs(int(a[k]) - int(t[k])));
                fromFull = std::max(fromFull, std::abs(int(a[k]) - int(d[k])));
            }
            // A pixel is counted where the full picture differs from the text-only one, or where
            // the detail picture differs from the full one. For example, full (100,50,50), text
            // (100,50,50) and detail (140,50,50) give fromText 0 and fromFull 40: the pixel is
            // counted, is changed (40 > 32) and adds 40 to the sum.
            if (fromText == 0 && fromFull == 0)
                continue;
            change.modelPixels += 1.0;
            // The comparison adds 1 when true and 0 when false.
            change.changedPixels += fromFull > kChanged;
            change.sumChange += fromFull;
        }
    }
}

// One round: every run in its own pipeline over its own capture, in step frame by frame, so
// that the machine's other work falls on all of them alike.
struct Round {
    // Median and 95th percentile of each run's overlay-stage times, over the frames kept.
    double medians[kRuns] = {};
    double p95[kRuns] = {};
    std::size_t frames = 0;
    std::vector<double> triangles;
    PictureChange change;
};

// Every run has its own capture of the same video, so each pipeline advances through identical
// frames on its own.
Round measureRound(const Options& options, const std::shared_ptr<const ModelData>& model) {
    std::vector<CapturePtr> captures;
    for (int r = 0; r < kRuns; ++r)
        captures.push_back(Capture::fromFile(options.video));
    const cv::Mat* first = captures[0]->currentFrame();
    const int width = first->cols, height = first->rows;
    // The size of the first frame sets the offscreen buffer and viewport. All pipelines draw into
    // this one context.
    arv::test::OffscreenGl gl(width, height);
    glViewport(0, 0, width, height);
    std::vector<std::unique_ptr<SimpleFramePipeline>> pipelines;
    std::vector<FrameStageTimes> times(kRuns);
    std::vector<std::vector<double>> overlay(kRuns);
    for (int r = 0; r < kRuns; ++r) {
        pipelines.push_back(std::make_unique<SimpleFramePipeline>());
        SimpleFramePipeline& pipeline = *pipelines.back();
        pipeline.initialize();
        pipeline.setSteadyOverlay(false);
        pipeline.setTeapotShown(false);
        pipeline.setCharacterShown(kDrawRuns[r].character);
        pipeline.setSceneModel(kDrawRuns[r].model ? model : nullptr);
        ModelDrawingOptions drawing;
        // Zero limits make the runs not marked for detail draw the model in full.
        drawing.maxCellPixels = kDrawRuns[r].detail ? options.cellPixels : 0.0;
        drawing.maxErrorPixels = kDrawRuns[r].detail ? options.errorPixels : 0.0;
        pipeline.modelDrawing().setOptions(drawing);
        // processFrame writes this run's stage times and whether the board was found into
        // times[r].
        pipeline.setStageTimes(&times[r]);
        captures[r]->play();
    }
    Round round;
    // The loop stops after options.frames frames or when the first capture runs out. The other
    // captures play the same file in step with it.
    for (int i = 0; i < options.frames && captures[0]->currentFrame(); ++i) {
        cv::Mat pictures[kRuns];
        bool found = true;
        for (int r = 0; r < kRuns; ++r) {
            // The picture must be read after this run's processFrame and before the next run's,
            // since they share one framebuffer.
            pipelines[r]->processFrame(captures[r]);
            found = found && times[r].found;
            if (r == kText || r == kFull || r == kDetail)
                pictures[r] = readPicture(width, height);
            // The triangle count is recorded on every frame, including frames later left out for a
            // missed board.
            if (r == kDetail)
                round.triangles.push_back(double(pipelines[r]->modelDrawing().drawnTriangles()));
            captures[r]->advance();
        }
        // A frame where any run missed the board is left out of both the timings and the
        // comparison, so every run's series covers the same frames.
        if (!found)
            continue;
        for (int r = 0; r < kRuns; ++r)
            overlay[r].push_back(times[r].overlay);
        comparePictures(pictures[kText], pictures[kFull], pictures[kDetail], round.change);
    }
    for (int r = 0; r < kRuns; ++r) {
        round.medians[r] = median(overlay[r]);
        round.p95[r] = quantile(overlay[r], 0.95);
        // Detaches the model from each pipeline while the offscreen context still exists.
        pipelines[r]->setSceneModel(nullptr);
    }
    // Every run's series has the same length, so the first one gives the count of frames kept.
    round.frames = overlay[0].size();
    return round;
}

}  // namespace

void runDraw(const Options& options, const fs::path& work) {
    // A side of 224 gives 224 × 224 quads at 2 triangles each, which is 100352 triangles.
    const std::string path = writeGrid(work, "grid100k", 224);
    const BenchClock::time_point start = BenchClock::now();
    const ModelLoadResult loaded = loadModelFile(path, loaderOptions());
    const double loadMs = msSince(start);
    if (loaded.outcome != ModelLoadOutcome::Loaded) {
        std::printf("draw: the grid did not load: %s\n", loaded.cause.c_str());
        return;
    }
    std::printf("draw: %zu triangles, %zu vertices, %zu texture(s); loaded in %.0f ms\n",
                loaded.model->triangleCount(), loaded.model->vertexCount(),
                loaded.model->textures.size(), loadMs);
    std::printf("  levels of detail (cell / error in model units: triangles):");
    for (const ModelDetailLevel& level : loaded.model->levels)
        std::printf(" %.4f / %.5f: %zu", level.cell, level.error, level.triangleCount());
    std::printf("\n");
    std::vector<double> fullRatios, detailRatios;
    for (int n = 0; n < options.rounds; ++n) {
        const Round round = measureRound(options, loaded.model);
        std::printf("  round %d of %d, %zu frames with the board:\n", n + 1, options.rounds,
                    round.frames);
        for (int r = 0; r < kRuns; ++r)
            std::printf("    overlay stage, %-18s median %6.2f ms, p95 %6.2f ms\n",
                        kDrawRuns[r].name, round.medians[r], round.p95[r]);
        // Subtracting the text-only median removes the pipeline's own cost. For example, text 2.0,
        // character 2.5 and full 4.0 ms give a character cost of 0.5, a full cost of 2.0 and a
        // ratio of 4.0.
        const double text = round.medians[kText];
        const double character = round.medians[kCharacter] - text;
        const double full = round.medians[kFull] - text, detail = round.medians[kDetail] - text;
        const PictureChange& change = round.change;
        std::printf(
            "    triangles drawn with the levels of detail (error at most %.2f px, cells at most "
            "%.1f px): median %.0f\n",
            options.errorPixels, options.cellPixels, median(round.triangles));
        std::printf(
            "    the levels' picture against the full model's: %.2f%% of the model's pixels "
            "change by more than %d of 255, mean change %.2f\n",
            change.modelPixels > 0 ? 100.0 * change.changedPixels / change.modelPixels : 0.0,
            kChanged, change.modelPixels > 0 ? change.sumChange / change.modelPixels : 0.0);
        std::printf(
            "    drawing cost over the text alone: character %.2f ms, 100k-triangle model %.2f ms "
            "in full, %.2f ms with its levels; model / character %.2f in full, %.2f with its "
            "levels\n",
            character, full, detail, character > 0 ? full / character : 0.0,
            character > 0 ? detail / character : 0.0);
        // Only rounds with a positive character cost enter the ratios, since noise can make the
        // difference zero or negative.
        if (character > 0) {
            fullRatios.push_back(full / character);
            detailRatios.push_back(detail / character);
        }
    }
    // The summary needs at least two ratios. Quantile 0.0 picks rank 0, the lowest, and 1.0 is
    // clamped to the last rank, the highest.
    if (detailRatios.size() > 1)
        std::printf(
            "  model / character over %zu rounds: with its levels lowest %.2f, median %.2f, "
            "highest %.2f; in full median %.2f\n",
            detailRatios.size(), quantile(detailRatios, 0.0), median(detailRatios),
            quantile(detailRatios, 1.0), median(fullRatios));
}
