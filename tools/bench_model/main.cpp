// bench_model: what the user's models cost in the viewer, and how their loading holds up.
// Run from the run folder (the character's data and the sample scene are there) under an X
// server:
//     xvfb-run -a -s "-screen 0 1600x1200x24" ../tools/bench_model/bench_model [options]
//
// Sections (all by default; --only draw|paint|survey|mutants runs one):
//   draw     a textured grid of 100,352 triangles (written here as OBJ + PNG) drawn by the
//            viewer's own pipeline over the sample scene at its size: the overlay stage's
//            median and 95th percentile with nothing but the text, with the character only,
//            with the model in full, with the model at the level of detail the screen asks
//            for, and with the model and the character; each in a pipeline of its own, all in
//            step over the same frames. The model's cost over the character's, the triangles
//            drawn, and how far the levels' picture is from the full model's.
//   paint    a model file of about 50 MB loaded through the loader program off the drawing
//            thread while the pipeline paints the video: the frames painted before (no load
//            under way), while it loads, while it is sent to GL and once it is shown, each
//            with their median, 95th percentile and slowest; the load's time and outcome.
//   survey   every file of the promised formats (glTF, GLB, OBJ, FBX, COLLADA, STL, PLY) under
//            --models (default Debian's assimp-testmodels): whether the importer alone reads
//            it (no post-processing, in a child process), and what the viewer's loading makes
//            of it; the files the importer reads but the viewer refuses are listed with the cause.
//   mutants  --mutants N files (default 300) made by damaging the survey's smaller files at
//            random (seeded: flipped bytes, cut ends, overwritten runs), each through the
//            viewer's loading path and, when loaded, drawn once: the outcomes by cause, the
//            slowest load, and that this process survived.
// Options: --video FILE (default sample-scene.avi), --frames N (draw: default 150),
//          --cell-pixels X, --error-pixels X (draw: the levels' largest cell and error on the
//          screen; default the viewer's),
//          --work DIR (files written here; default a fresh folder under /tmp), --seed N.
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <GL/gl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <assimp/scene.h>
#include <assimp/Importer.hpp>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "BenchCommon.h"
#include "Capture.h"
#include "ModelDetail.h"
#include "ModelLoading.h"
#include "SimpleFramePipeline.h"
#include "gl_context.h"

namespace fs = std::filesystem;

namespace {

struct Options {
    std::string only;
    std::string video = "sample-scene.avi";
    std::string models = "/usr/share/assimp/models";
    std::string work;
    int frames = 150;
    double cellPixels = ModelDrawingOptions().maxCellPixels;
    double errorPixels = ModelDrawingOptions().maxErrorPixels;
    int mutants = 300;
    unsigned seed = 24;
};

ModelLoaderOptions loaderOptions() {
    ModelLoaderOptions options;
    options.loaderPath = ARV_MODEL_LOADER;
    return options;
}

// A grid of side x side quads over a gentle dome, 2 triangles a quad, textured with a
// 1024 x 1024 picture of coloured squares; OBJ with an MTL and a PNG beside it.
std::string writeGrid(const fs::path& folder, const std::string& name, int side) {
    cv::Mat texture(1024, 1024, CV_8UC3);
    for (int y = 0; y < texture.rows; ++y)
        for (int x = 0; x < texture.cols; ++x)
            texture.at<cv::Vec3b>(y, x) =
                ((x / 64 + y / 64) % 2)
                    ? cv::Vec3b(40, 160, 230)
                    : cv::Vec3b(static_cast<uchar>(x / 4), 90, static_cast<uchar>(y / 4));
    cv::imwrite((folder / (name + ".png")).string(), texture);
    std::ofstream(folder / (name + ".mtl")) << "newmtl grid\nKd 1 1 1\nmap_Kd " << name << ".png\n";
    std::ofstream obj(folder / (name + ".obj"));
    obj << "mtllib " << name << ".mtl\nusemtl grid\n";
    char line[128];
    for (int y = 0; y <= side; ++y) {
        for (int x = 0; x <= side; ++x) {
            const double u = double(x) / side, v = double(y) / side;
            const double h =
                0.3 * (1.0 - (u - 0.5) * (u - 0.5) * 4) * (1.0 - (v - 0.5) * (v - 0.5) * 4);
            std::snprintf(line, sizeof line, "v %.5f %.5f %.5f\nvt %.5f %.5f\n", u, h, v, u, v);
            obj << line;
        }
    }
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            const int a = y * (side + 1) + x + 1, b = a + 1, c = a + side + 1, d = c + 1;
            std::snprintf(line, sizeof line, "f %d/%d %d/%d %d/%d\nf %d/%d %d/%d %d/%d\n", a, a, c,
                          c, d, d, a, a, d, d, b, b);
            obj << line;
        }
    }
    return (folder / (name + ".obj")).string();
}

// One way of drawing the scene, timed over the same frames as the others.
struct DrawRun {
    const char* name;
    bool model;
    bool character;
    bool detail;  // drawn at its level of detail (ModelDrawing.h), else always in full
};

// The picture the pipeline left, rows from the bottom.
cv::Mat readPicture(int width, int height) {
    cv::Mat rgba(height, width, CV_8UC4);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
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
constexpr int kChanged = 32;
constexpr int kTextRows = 64;

void comparePictures(const cv::Mat& text, const cv::Mat& full, const cv::Mat& detail,
                     PictureChange& change) {
    for (int y = 0; y < full.rows - kTextRows; ++y) {
        for (int x = 0; x < full.cols; ++x) {
            const cv::Vec4b a = full.at<cv::Vec4b>(y, x), t = text.at<cv::Vec4b>(y, x),
                            d = detail.at<cv::Vec4b>(y, x);
            int fromText = 0, fromFull = 0;
            for (int k = 0; k < 3; ++k) {
                fromText = std::max(fromText, std::abs(int(a[k]) - int(t[k])));
                fromFull = std::max(fromFull, std::abs(int(a[k]) - int(d[k])));
            }
            if (fromText == 0 && fromFull == 0)
                continue;
            change.modelPixels += 1.0;
            change.changedPixels += fromFull > kChanged;
            change.sumChange += fromFull;
        }
    }
}

void runDraw(const Options& options, const fs::path& work) {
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
    const DrawRun runs[] = {{"text only", false, false, false},
                            {"character only", false, true, false},
                            {"model in full", true, false, false},
                            {"model", true, false, true},
                            {"model + character", true, true, true}};
    constexpr int kRuns = sizeof runs / sizeof runs[0];
    constexpr int kText = 0, kCharacter = 1, kFull = 2, kDetail = 3;
    // Every run in its own pipeline over its own capture, in step frame by frame, so that the
    // machine's other work falls on all of them alike.
    std::vector<CapturePtr> captures;
    for (int r = 0; r < kRuns; ++r)
        captures.push_back(Capture::fromFile(options.video));
    const cv::Mat* first = captures[0]->currentFrame();
    const int width = first->cols, height = first->rows;
    arv::test::OffscreenGl gl(width, height);
    glViewport(0, 0, width, height);
    std::vector<std::unique_ptr<SimpleFramePipeline>> pipelines;
    std::vector<FrameStageTimes> times(kRuns);
    std::vector<std::vector<double>> overlay(kRuns);
    std::vector<double> triangles;
    for (int r = 0; r < kRuns; ++r) {
        pipelines.push_back(std::make_unique<SimpleFramePipeline>());
        SimpleFramePipeline& pipeline = *pipelines.back();
        pipeline.initialize();
        pipeline.setSteadyOverlay(false);
        pipeline.setTeapotShown(false);
        pipeline.setCharacterShown(runs[r].character);
        pipeline.setSceneModel(runs[r].model ? loaded.model : nullptr);
        ModelDrawingOptions drawing;
        drawing.maxCellPixels = runs[r].detail ? options.cellPixels : 0.0;
        drawing.maxErrorPixels = runs[r].detail ? options.errorPixels : 0.0;
        pipeline.modelDrawing().setOptions(drawing);
        pipeline.setStageTimes(&times[r]);
        captures[r]->play();
    }
    PictureChange change;
    for (int i = 0; i < options.frames && captures[0]->currentFrame(); ++i) {
        cv::Mat pictures[kRuns];
        bool found = true;
        for (int r = 0; r < kRuns; ++r) {
            pipelines[r]->processFrame(captures[r]);
            found = found && times[r].found;
            if (r == kText || r == kFull || r == kDetail)
                pictures[r] = readPicture(width, height);
            if (r == kDetail)
                triangles.push_back(double(pipelines[r]->modelDrawing().drawnTriangles()));
            captures[r]->advance();
        }
        if (!found)
            continue;
        for (int r = 0; r < kRuns; ++r)
            overlay[r].push_back(times[r].overlay);
        comparePictures(pictures[kText], pictures[kFull], pictures[kDetail], change);
    }
    double medians[kRuns] = {};
    for (int r = 0; r < kRuns; ++r) {
        medians[r] = median(overlay[r]);
        std::printf(
            "  overlay stage, %-18s median %6.2f ms, p95 %6.2f ms (%zu frames with board)\n",
            runs[r].name, medians[r], quantile(overlay[r], 0.95), overlay[r].size());
        pipelines[r]->setSceneModel(nullptr);
    }
    const double character = medians[kCharacter] - medians[kText];
    const double full = medians[kFull] - medians[kText], detail = medians[kDetail] - medians[kText];
    std::printf(
        "  triangles drawn with the levels of detail (error at most %.2f px, cells at most %.1f "
        "px): median %.0f\n",
        options.errorPixels, options.cellPixels, median(triangles));
    std::printf(
        "  the levels' picture against the full model's: %.2f%% of the model's pixels change by "
        "more than %d of 255, mean change %.2f\n",
        change.modelPixels > 0 ? 100.0 * change.changedPixels / change.modelPixels : 0.0, kChanged,
        change.modelPixels > 0 ? change.sumChange / change.modelPixels : 0.0);
    std::printf(
        "  drawing cost over the text alone: character %.2f ms, 100k-triangle model %.2f ms in "
        "full, %.2f ms with its levels; model / character %.2f in full, %.2f with its levels\n",
        character, full, detail, character > 0 ? full / character : 0.0,
        character > 0 ? detail / character : 0.0);
}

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

bool promisedFormat(const fs::path& path) {
    std::string ext = path.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
    for (const char* known : {".gltf", ".glb", ".obj", ".fbx", ".dae", ".stl", ".ply"})
        if (ext == known)
            return true;
    return false;
}

// Whether the importer alone reads the file, without post-processing, in a child process so
// that its crash is only a "no".
bool importerReads(const std::string& path) {
    const pid_t child = ::fork();
    if (child == 0) {
        ::alarm(60);
        Assimp::Importer importer;
        _exit(importer.ReadFile(path, 0) != nullptr ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::vector<fs::path> surveyFiles(const Options& options) {
    std::vector<fs::path> files;
    std::error_code ignored;
    for (const auto& entry : fs::recursive_directory_iterator(options.models, ignored))
        if (entry.is_regular_file() && promisedFormat(entry.path()))
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

void runSurvey(const Options& options) {
    const std::vector<fs::path> files = surveyFiles(options);
    int read = 0, shown = 0, notRead = 0, notReadShown = 0;
    std::vector<std::string> refusals;
    for (const fs::path& file : files) {
        const bool readsAlone = importerReads(file.string());
        const ModelLoadResult result = loadModelFile(file.string(), loaderOptions());
        const bool loaded = result.outcome == ModelLoadOutcome::Loaded;
        if (readsAlone) {
            ++read;
            shown += loaded;
            if (!loaded)
                refusals.push_back(fs::relative(file, options.models).string() + ": " +
                                   result.cause);
        } else {
            ++notRead;
            notReadShown += loaded;
        }
    }
    std::printf("survey: %zu files of the promised formats under %s\n", files.size(),
                options.models.c_str());
    std::printf("  the importer alone reads %d: %d shown, %zu refused with a cause:\n", read, shown,
                refusals.size());
    for (const std::string& r : refusals)
        std::printf("    %s\n", r.c_str());
    std::printf("  the importer alone fails on %d (%d of them shown all the same)\n", notRead,
                notReadShown);
}

// The cause's kind, for counting.
std::string causeKind(const std::string& cause) {
    for (const char* kind :
         {"crashed", "processor time", "killed", "longer than", "damaged", "cannot be imported",
          "no triangles", "more than", "not a regular", "empty", "needs more memory", "nests"})
        if (cause.find(kind) != std::string::npos)
            return kind;
    return cause.empty() ? "no cause given" : "other: " + cause.substr(0, 60);
}

void runMutants(const Options& options, const fs::path& work) {
    std::vector<fs::path> seeds;
    for (const fs::path& file : surveyFiles(options))
        if (fs::file_size(file) <= (256u << 10) &&
            loadModelFile(file.string(), loaderOptions()).outcome == ModelLoadOutcome::Loaded)
            seeds.push_back(file);
    if (seeds.empty()) {
        std::printf("mutants: no seed files\n");
        return;
    }
    std::mt19937 random(options.seed);
    arv::test::OffscreenGl gl(64, 64);
    std::map<std::string, int> outcomes;
    double slowest = 0.0;
    int drawn = 0;
    ModelLoaderOptions loader = loaderOptions();
    loader.timeoutSeconds = 20.0;
    loader.cpuSeconds = 15;
    loader.addressSpaceMib = 2048;
    for (int i = 0; i < options.mutants; ++i) {
        const fs::path& seed = seeds[random() % seeds.size()];
        std::ifstream in(seed, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const int damage = random() % 3;
        const int count = 1 + random() % 16;
        for (int k = 0; k < count && !bytes.empty(); ++k) {
            const std::size_t at = random() % bytes.size();
            if (damage == 0) {
                bytes[at] = static_cast<char>(bytes[at] ^ (1 << (random() % 8)));
            } else if (damage == 1) {
                bytes.resize(at + 1);
            } else {
                const std::size_t run = std::min<std::size_t>(bytes.size() - at, 1 + random() % 64);
                for (std::size_t j = 0; j < run; ++j)
                    bytes[at + j] = static_cast<char>(random());
            }
        }
        // The mutant keeps its seed's name, in a folder of its own with the seed's neighbours
        // (a glTF's .bin, an OBJ's .mtl and textures) when they are small.
        const fs::path folder = work / ("mutant" + std::to_string(i));
        fs::create_directories(folder);
        std::uintmax_t copied = 0;
        std::error_code ignored;
        for (const auto& entry : fs::directory_iterator(seed.parent_path(), ignored)) {
            if (!entry.is_regular_file() || entry.path() == seed)
                continue;
            copied += entry.file_size();
            if (copied > (4u << 20))
                break;
            fs::copy_file(entry.path(), folder / entry.path().filename(), ignored);
        }
        const fs::path path = folder / seed.filename();
        std::ofstream(path, std::ios::binary) << bytes;
        const BenchClock::time_point start = BenchClock::now();
        const ModelLoadResult result = loadModelFile(path.string(), loader);
        slowest = std::max(slowest, msSince(start));
        if (result.outcome == ModelLoadOutcome::Loaded) {
            ++outcomes["shown"];
            ModelDrawing drawing;
            drawing.setModel(result.model);
            double placement[16];
            if (placementMatrix(drawing.bounds(), ModelPlacement(), BoardGeometry(), placement)) {
                drawing.draw(placement);
                glFinish();
                ++drawn;
            }
            drawing.release();
        } else {
            ++outcomes["refused: " + causeKind(result.cause)];
        }
        fs::remove_all(folder);
    }
    std::printf("mutants: %d files from %zu seeds (seed %u); this process survived all of them\n",
                options.mutants, seeds.size(), options.seed);
    for (const auto& [kind, n] : outcomes)
        std::printf("  %-40s %d\n", kind.c_str(), n);
    std::printf("  drawn once: %d; slowest load %.1f s\n", drawn, slowest / 1000.0);
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool value = i + 1 < argc;
        if (arg == "--only" && value)
            options.only = argv[++i];
        else if (arg == "--video" && value)
            options.video = argv[++i];
        else if (arg == "--models" && value)
            options.models = argv[++i];
        else if (arg == "--work" && value)
            options.work = argv[++i];
        else if (arg == "--frames" && value)
            options.frames = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--cell-pixels" && value)
            options.cellPixels = std::max(0.0, std::atof(argv[++i]));
        else if (arg == "--error-pixels" && value)
            options.errorPixels = std::max(0.0, std::atof(argv[++i]));
        else if (arg == "--mutants" && value)
            options.mutants = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--seed" && value)
            options.seed = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
        else {
            std::fprintf(stderr,
                         "usage: %s [--only draw|paint|survey|mutants] [--video FILE] "
                         "[--frames N] [--cell-pixels X] [--error-pixels X] [--models DIR] "
                         "[--mutants N] [--seed N] [--work DIR]\n",
                         argv[0]);
            return 2;
        }
    }
    const fs::path work = options.work.empty() ? fs::temp_directory_path() /
                                                     ("bench_model_" + std::to_string(::getpid()))
                                               : fs::path(options.work);
    fs::create_directories(work);
    arv::test::initGlutOnce();
    if (options.only.empty() || options.only == "draw")
        runDraw(options, work);
    if (options.only.empty() || options.only == "paint")
        runPaint(options, work);
    if (options.only.empty() || options.only == "survey")
        runSurvey(options);
    if (options.only.empty() || options.only == "mutants")
        runMutants(options, work);
    if (options.work.empty())
        fs::remove_all(work);
    return 0;
}
