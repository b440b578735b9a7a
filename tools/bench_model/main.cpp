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
//          --rounds N (draw: the whole measurement N times over, each round's figures and the
//          spread of the model / character ratio),
//          --cell-pixels X, --error-pixels X (draw: the levels' largest cell and error on the
//          screen; default the viewer's),
//          --work DIR (files written here; default a fresh folder under /tmp), --seed N.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "BenchModel.h"
#include "gl_context.h"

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
        else if (arg == "--rounds" && value)
            options.rounds = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--cell-pixels" && value)
            options.cellPixels = std::max(0.0, std::atof(argv[++i]));
        else if (arg == "--error-pixels" && value)
            options.errorPixels = std::max(0.0, std::atof(argv[++i]));
        else if (arg == "--mutants" && value)
            options.mutants = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--seed" && value)
            options.seed = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
        else {
            std::fprintf(
                stderr,
                "usage: %s [--only draw|paint|survey|mutants] [--video FILE] "
                "[--frames N] [--rounds N] [--cell-pixels X] [--error-pixels X] [--models DIR] "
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
