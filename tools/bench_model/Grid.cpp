// The test models bench_model writes, and the loader it starts.
#include <cstdio>
#include <fstream>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "BenchModel.h"

// Default loader options, with the loader program's path taken from the build-time
// ARV_MODEL_LOADER.
ModelLoaderOptions loaderOptions() {
    ModelLoaderOptions options;
    options.loaderPath = ARV_MODEL_LOADER;
    return options;
}

// Writes name.png, name.mtl that maps it, and name.obj with (side+1)² vertices and 2·side²
// triangles, then returns the OBJ's path. For side 620 that is 385,641 vertices and 768,800
// triangles.
std::string writeGrid(const fs::path& folder, const std::string& name, int side) {
    // 64-pixel checker squares alternate a fixed colour with a gradient; x/4 reaches at most 255,
    // so it fits a uchar.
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
    char line[256];
    for (int y = 0; y <= side; ++y) {
        for (int x = 0; x <= side; ++x) {
            const double u = double(x) / side, v = double(y) / side;
            // A dome 0.3 high at u = v = 0.5 that falls to 0 at every edge: at u = 0, 1 - 0.25·4 =
            // 0.
            const double h =
                0.3 * (1.0 - (u - 0.5) * (u - 0.5) * 4) * (1.0 - (v - 0.5) * (v - 0.5) * 4);
            std::snprintf(line, sizeof line, "v %.5f %.5f %.5f\nvt %.5f %.5f\n", u, h, v, u, v);
            obj << line;
        }
    }
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            // OBJ indices start at 1, with side+1 vertices per row. For side 2, the cell at (0,0)
            // has a=1, b=2, c=4, d=5, split into a-c-d and a-d-b. Each v has its vt at the same
            // index, hence a/a.
            const int a = y * (side + 1) + x + 1, b = a + 1, c = a + side + 1, d = c + 1;
            std::snprintf(line, sizeof line, "f %d/%d %d/%d %d/%d\nf %d/%d %d/%d %d/%d\n", a, a, c,
                          c, d, d, a, a, d, d, b, b);
            obj << line;
        }
    }
    return (folder / (name + ".obj")).string();
}
