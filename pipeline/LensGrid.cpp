#include "LensGrid.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <iterator>

namespace {

// The corners of the cells along one side: 0, cell, 2 cell, ..., and the side's end.
std::vector<int> cellCorners(int side, int cell) {
    std::vector<int> corners;
    for (int at = 0; at < side; at += cell)
        corners.push_back(at);
    corners.push_back(side);
    return corners;
}

// The picture point the lens shows at the window position (x, y) of the ideal camera's picture.
struct IdealCamera {
    const LensModel& lens;
    double f, centreX, centreY;

    IdealCamera(const LensModel& l, int width, int height)
        : lens(l), f(idealFocalLength(l, width, height)), centreX(width / 2), centreY(height / 2) {}

    void picturePoint(double x, double y, double* u, double* v) const {
        // The same ideal camera as the remap's: principal point at (width div 2, height div 2),
        // a window position half a pixel off the remap's pixel coordinates.
        projectNormalized(lens, (x - 0.5 - centreX) / f, (y - 0.5 - centreY) / f, u, v);
    }
};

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

    const IdealCamera camera(lens, width, height);
    for (int y : ys) {
        for (int x : xs) {
            double u = 0.0, v = 0.0;
            camera.picturePoint(x, y, &u, &v);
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

double lensGridError(const LensModel& lens, int width, int height, int cell) {
    if (width <= 0 || height <= 0 || cell < 1)
        return 0.0;
    const IdealCamera camera(lens, width, height);
    const std::vector<int> xs = cellCorners(width, cell);
    const std::vector<int> ys = cellCorners(height, cell);
    struct Point {
        double u = 0.0, v = 0.0;
    };
    const auto exact = [&](double x, double y) {
        Point p;
        camera.picturePoint(x, y, &p.u, &p.v);
        return p;
    };
    double largest = 0.0;
    // How far the grid's point, the mean of the given vertices' points, is from the lens's.
    const auto check = [&](double x, double y, std::initializer_list<Point> vertices) {
        Point mean;
        for (const Point& p : vertices) {
            mean.u += p.u / vertices.size();
            mean.v += p.v / vertices.size();
        }
        const Point truth = exact(x, y);
        largest = std::max(largest, std::hypot(mean.u - truth.u, mean.v - truth.v));
    };
    for (size_t r = 0; r + 1 < ys.size(); ++r) {
        for (size_t c = 0; c + 1 < xs.size(); ++c) {
            const double x0 = xs[c], x1 = xs[c + 1], y0 = ys[r], y1 = ys[r + 1];
            const Point a = exact(x0, y0), b = exact(x1, y0), d = exact(x0, y1), e = exact(x1, y1);
            const double xm = (x0 + x1) / 2, ym = (y0 + y1) / 2;
            // The triangles (a, b, e) and (a, e, d): their edges' midpoints and centres.
            check(xm, y0, {a, b});
            check(x1, ym, {b, e});
            check(xm, ym, {a, e});
            check(x0, ym, {a, d});
            check(xm, y1, {d, e});
            check((x0 + 2 * x1) / 3, (2 * y0 + y1) / 3, {a, b, e});
            check((2 * x0 + x1) / 3, (y0 + 2 * y1) / 3, {a, e, d});
        }
    }
    return largest;
}

int lensGridCell(const LensModel& lens, int width, int height, double maxError) {
    for (int cell : kLensGridCells) {
        if (lensGridError(lens, width, height, cell) <= maxError)
            return cell;
    }
    return kLensGridCells[std::size(kLensGridCells) - 1];
}
