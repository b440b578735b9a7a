// The undistorted picture as a textured grid: the ideal camera's picture (LensModel.h) cut into
// square cells, each vertex carrying the texture coordinate of the picture point the lens puts
// the vertex's ray at. Drawn with linear filtering, the grid gives what Undistortion's remap
// gives, to within the error of interpolating the lens linearly across a cell's two triangles;
// the model is evaluated at the vertices only, once per lens and size.
//
// The error grows with the square of the cell's side (for an action camera's strong barrel at
// 640 x 480: 0.07 px at 16 px, 0.3 px at 32 px), and each triangle costs the software renderer
// setting up, so the grid takes the largest cell whose error stays within kLensGridError
// (lensGridCell).
//
// Coordinates. Positions are window pixels of a picture drawn at (0, 0), one pixel a unit, rows
// counted upward like the frames; the vertex at (X, Y) stands for the ideal pixel coordinate
// (X - 0.5, Y - 0.5), since pixel centres lie at half units in GL and at whole ones in the
// remap's maps. Texture coordinates address a texture of textureWidth x textureHeight texels
// that holds the picture from its texel (0, 0) on, bottom row first: a picture point (u, v)
// is at ((u + 0.5) / textureWidth, (v + 0.5) / textureHeight).
#pragma once

#include <vector>

#include "LensModel.h"

// The largest error of the grid's linear interpolation, in pixels of the picture, that
// lensGridCell allows; and the cell sides it chooses from.
constexpr double kLensGridError = 0.1;
constexpr int kLensGridCells[] = {64, 48, 32, 24, 16, 12, 8};

struct LensGrid {
    // Vertices per row and per column: the cells' corners, the picture's last column and row
    // included.
    int columns = 0;
    int rows = 0;
    // Two floats a vertex each, row by row from the bottom, left to right.
    std::vector<float> positions;
    std::vector<float> texcoords;
    // Triangles, three indices each, two a cell.
    std::vector<unsigned> triangles;
};

// The grid of the ideal camera of a width x height picture through the lens, with cells of
// cell pixels (the last row and column of cells narrower where the size is no multiple of it).
// Empty for an empty picture or a cell below 1.
LensGrid makeLensGrid(const LensModel& lens, int width, int height, int textureWidth,
                      int textureHeight, int cell);

// The largest error of the interpolation of a grid of the given cell, in picture pixels,
// estimated where it is largest in each triangle: at the midpoints of its edges and at its
// centre.
double lensGridError(const LensModel& lens, int width, int height, int cell);

// The largest of kLensGridCells whose grid's lensGridError is at most maxError; the smallest
// of them when none is.
int lensGridCell(const LensModel& lens, int width, int height, double maxError = kLensGridError);
