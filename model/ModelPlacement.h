// Where a model stands on the board, and the matrix that puts it there.
//
// Contract
// - The model's own up axis is +y (glTF's, and what the importer gives for the other formats);
//   it becomes the board's normal +z. The model's horizontal sides are its x and z extents.
// - Fit rule: the model's box (ModelBounds) is moved so that the centre of its base lies at
//   the placement's point and its base on the board (z = 0), and scaled uniformly so that its
//   larger horizontal side is `size` scene units long; size <= 0 means half the printed
//   board's width ((columns + 1) * square / 2). A model with no horizontal extent (a flat
//   upright picture, a line) is scaled by its largest side instead.
// - turnDegrees turns it about the vertical axis through its base centre, counter-clockwise
//   seen from above; x and y move that centre from the board's centre, in scene units.
// - The matrix is column-major, as GL takes it, from model coordinates to board coordinates.
#pragma once

#include "BoardGeometry.h"
#include "ModelData.h"

struct ModelPlacement {
    double size = 0.0;  // <= 0: the fit rule's half board width
    double turnDegrees = 0.0;
    double x = 0.0;
    double y = 0.0;
};

inline bool operator==(const ModelPlacement& a, const ModelPlacement& b) {
    return a.size == b.size && a.turnDegrees == b.turnDegrees && a.x == b.x && a.y == b.y;
}

// The printed board's width (columns + 1 squares) and its centre in board coordinates.
double boardWidth(const BoardGeometry& board);
void boardCentre(const BoardGeometry& board, double centre[2]);

// The size the model gets: placement.size, or the fit rule's half board width.
double placedSize(const ModelPlacement& placement, const BoardGeometry& board);

// false (matrix untouched) when the bounds are not valid or have no extent at all.
bool placementMatrix(const ModelBounds& bounds, const ModelPlacement& placement,
                     const BoardGeometry& board, double matrix[16]);
