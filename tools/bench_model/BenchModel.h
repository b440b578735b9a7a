// What the sections of bench_model share: its options, the loader it starts, and the textured
// grids it writes as test models.
#pragma once

#include <filesystem>
#include <string>

#include "ModelDrawing.h"
#include "ModelLoading.h"

namespace fs = std::filesystem;

struct Options {
    std::string only;
    std::string video = "sample-scene.avi";
    std::string models = "/usr/share/assimp/models";
    std::string work;
    int frames = 150;
    int rounds = 1;
    double cellPixels = ModelDrawingOptions().maxCellPixels;
    double errorPixels = ModelDrawingOptions().maxErrorPixels;
    int mutants = 300;
    unsigned seed = 24;
};

// The loader program built beside this benchmark, with the viewer's limits.
ModelLoaderOptions loaderOptions();

// A grid of side x side quads over a gentle dome, 2 triangles a quad, textured with a
// 1024 x 1024 picture of coloured squares; OBJ with an MTL and a PNG beside it. Returns the
// OBJ's path.
std::string writeGrid(const fs::path& folder, const std::string& name, int side);

void runDraw(const Options& options, const fs::path& work);
void runPaint(const Options& options, const fs::path& work);
void runSurvey(const Options& options);
void runMutants(const Options& options, const fs::path& work);
