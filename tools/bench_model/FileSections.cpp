// bench_model's survey and mutants sections: the test models of Debian's package, and damaged
// copies of them, through the viewer's loading path.
#include <sys/wait.h>
#include <unistd.h>

#include <GL/gl.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <assimp/scene.h>
#include <assimp/Importer.hpp>

#include "BenchCommon.h"
#include "BenchModel.h"
#include "ModelDetail.h"
#include "ModelPlacement.h"
#include "gl_context.h"

namespace {

// The extension is lowercased before the comparison, so "Duck.GLB" counts as ".glb"; a file with
// no extension gives an empty string and is not counted.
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
    // The child only runs the importer and exits with 0 when a scene came back. The 60 s alarm
    // ends a stuck child by a signal, so the parent waits no longer than that.
    const pid_t child = ::fork();
    if (child == 0) {
        ::alarm(60);
        Assimp::Importer importer;
        _exit(importer.ReadFile(path, 0) != nullptr ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A crash, or the alarm's signal, leaves WIFEXITED false, so it counts the same as a failed
    // read.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The error_code form means a missing or unreadable models folder gives an empty list instead of
// throwing. Sorting fixes the order, so the survey's output and the mutants' seed indices repeat
// from run to run.
std::vector<fs::path> surveyFiles(const Options& options) {
    std::vector<fs::path> files;
    std::error_code ignored;
    for (const auto& entry : fs::recursive_directory_iterator(options.models, ignored))
        if (entry.is_regular_file() && promisedFormat(entry.path()))
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

// The cause's kind, for counting.
std::string causeKind(const std::string& cause) {
    // The first kind found, in this list's order, wins: a cause containing both "processor time"
    // and "killed" counts as "processor time".
    for (const char* kind :
         {"crashed", "processor time", "killed", "longer than", "damaged", "cannot be imported",
          "no triangles", "more than", "not a regular", "empty", "needs more memory", "nests"})
        if (cause.find(kind) != std::string::npos)
            return kind;
    // Unmatched causes are cut to 60 characters.
    return cause.empty() ? "no cause given" : "other: " + cause.substr(0, 60);
}

}  // namespace

// Each file is read twice: by the importer alone in a child, then by the full loading path. Only
// files the first accepts and the second refuses are listed with their cause.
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

// Seeds are survey files of at most 256 KiB (262,144 bytes) that load as they are.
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
    // Every choice below draws from this one generator in a fixed order. The same --seed over the
    // same seed list gives the same mutants.
    std::mt19937 random(options.seed);
    // A 64x64 offscreen context that stays open through the loop, for the one draw of each loaded
    // mutant.
    arv::test::OffscreenGl gl(64, 64);
    std::map<std::string, int> outcomes;
    double slowest = 0.0;
    int drawn = 0;
    ModelLoaderOptions loader = loaderOptions();
    // These limits apply to every mutant's load, in place of the ones loaderOptions gives.
    loader.timeoutSeconds = 20.0;
    loader.cpuSeconds = 15;
    loader.addressSpaceMib = 2048;
    for (int i = 0; i < options.mutants; ++i) {
        const fs::path& seed = seeds[random() % seeds.size()];
        std::ifstream in(seed, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Damage kinds: 0 flips one bit at each chosen place, 1 cuts the file after it, 2
        // overwrites a run of up to 64 random bytes. It is done 1 to 16 times.
        const int damage = random() % 3;
        const int count = 1 + random() % 16;
        // The emptiness check keeps random() % bytes.size() from dividing by zero on an empty seed
        // file. A cut always leaves at least one byte.
        for (int k = 0; k < count && !bytes.empty(); ++k) {
            const std::size_t at = random() % bytes.size();
            if (damage == 0) {
                bytes[at] = static_cast<char>(bytes[at] ^ (1 << (random() % 8)));
            } else if (damage == 1) {
                // Keeps bytes 0..at: a 1000-byte file cut at 399 becomes 400 bytes.
                bytes.resize(at + 1);
            } else {
                // The run is clipped at the end: size 100, at 90, a drawn length of 40 overwrites
                // only 10 bytes.
                const std::size_t run = std::min<std::size_t>(bytes.size() - at, 1 + random() % 64);
                for (std::size_t j = 0; j < run; ++j)
                    bytes[at + j] = static_cast<char>(random());
            }
        }
        // The mutant keeps its seed's name, in a folder of its own with the seed's neighbours
        // (a glTF's .bin, an OBJ's .mtl and textures) when they are small.
        const fs::path folder = work / ("mutant" + std::to_string(i));
        fs::create_directories(folder);
        // The file that pushes the total past 4 MiB is counted but not copied, so at most 4 MiB of
        // neighbours are copied, in directory order. Copy errors are ignored.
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
        std::ofstream out(path, std::ios::binary);
        out << bytes;
        out.close();
        // A failed write ends the section before any tally is printed.
        if (!out) {
            std::printf("mutants: could not write %s\n", path.string().c_str());
            return;
        }
        const BenchClock::time_point start = BenchClock::now();
        const ModelLoadResult result = loadModelFile(path.string(), loader);
        // The slowest time counts refused loads too, in milliseconds.
        slowest = std::max(slowest, msSince(start));
        if (result.outcome == ModelLoadOutcome::Loaded) {
            ++outcomes["shown"];
            ModelDrawing drawing;
            drawing.setModel(result.model);
            double placement[16];
            // Drawn only when a placement comes out for the model's bounds with the default
            // placement and board.
            if (placementMatrix(drawing.bounds(), ModelPlacement(), BoardGeometry(), placement)) {
                drawing.draw(placement);
                glFinish();
                ++drawn;
            }
            drawing.release();
        } else {
            ++outcomes["refused: " + causeKind(result.cause)];
        }
        // Each mutant's folder is removed after use, so the work folder holds one mutant at a
        // time.
        fs::remove_all(folder);
    }
    std::printf("mutants: %d files from %zu seeds (seed %u); this process survived all of them\n",
                options.mutants, seeds.size(), options.seed);
    for (const auto& [kind, n] : outcomes)
        std::printf("  %-40s %d\n", kind.c_str(), n);
    std::printf("  drawn once: %d; slowest load %.1f s\n", drawn, slowest / 1000.0);
}
