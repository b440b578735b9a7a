#include "LensGrid.h"

namespace {

// The corners of the cells along one side: 0, cell, 2 cell, ..., and the side's end.
std::vector<int> cellCorners(int side, int cell) {
    std::vector<int> corners;
    for (int at = 0; at < side; at += cell)
        corners.push_back(at);
    corners.push_back(side);
    return corners;
}

}  // namespace

LensGrid makeLensGrid(const LensModel& lens, int width, int height, int textureWidth,
                      int textureHeight, int cell) {
    LensGrid grid;
    if (width <= 0 || height <= 0 || textureWidth <= 0 || textureHeight <= 0 || cell < 1)
        return grid;
    const std::vector<int> xs = cellCorners(width, cell);
    const std::vector<int> ys = cellCorners(height, cell);
    grid.columns = static_cast<int>(xs.size());
    grid.rows = static_cast<int>(ys.size());
    grid.positions.reserve(2 * xs.size() * ys.size());
    grid.texcoords.reserve(2 * xs.size() * ys.size());

    // The same ideal camera as the remap's: principal point at (width div 2, height div 2).
    const double f = idealFocalLength(lens, width, height);
    const double centreX = width / 2, centreY = height / 2;
    for (int y : ys) {
        for (int x : xs) {
            double u = 0.0, v = 0.0;
            projectNormalized(lens, (x - 0.5 - centreX) / f, (y - 0.5 - centreY) / f, &u, &v);
            grid.positions.push_back(static_cast<float>(x));
            grid.positions.push_back(static_cast<float>(y));
            grid.texcoords.push_back(static_cast<float>((u + 0.5) / textureWidth));
            grid.texcoords.push_back(static_cast<float>((v + 0.5) / textureHeight));
        }
    }
    grid.triangles.reserve(6 * (xs.size() - 1) * (ys.size() - 1));
    const unsigned stride = static_cast<unsigned>(grid.columns);
    for (unsigned r = 0; r + 1 < static_cast<unsigned>(grid.rows); ++r) {
        for (unsigned c = 0; c + 1 < stride; ++c) {
            const unsigned a = r * stride + c, b = a + 1, d = a + stride, e = d + 1;
            grid.triangles.insert(grid.triangles.end(), {a, b, e, a, e, d});
        }
    }
    return grid;
}
