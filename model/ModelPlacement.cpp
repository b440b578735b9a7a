#include "ModelPlacement.h"

#include <algorithm>
#include <cmath>

double boardWidth(const BoardGeometry& board) {
    return (board.columns + 1) * board.square;
}

void boardCentre(const BoardGeometry& board, double centre[2]) {
    centre[0] = (board.columns - 1) * board.square / 2.0;
    centre[1] = (board.rows - 1) * board.square / 2.0;
}

double placedSize(const ModelPlacement& placement, const BoardGeometry& board) {
    return placement.size > 0.0 ? placement.size : boardWidth(board) / 2.0;
}

bool placementMatrix(const ModelBounds& bounds, const ModelPlacement& placement,
                     const BoardGeometry& board, double matrix[16]) {
    if (!bounds.valid)
        return false;
    const double extent[3] = {double(bounds.max[0]) - bounds.min[0],
                              double(bounds.max[1]) - bounds.min[1],
                              double(bounds.max[2]) - bounds.min[2]};
    double side = std::max(extent[0], extent[2]);
    if (!(side > 0.0))
        side = extent[1];
    if (!(side > 0.0) || !std::isfinite(side))
        return false;
    const double scale = placedSize(placement, board) / side;
    // The base centre of the box, in model coordinates.
    const double base[3] = {(double(bounds.min[0]) + bounds.max[0]) / 2.0, bounds.min[1],
                            (double(bounds.min[2]) + bounds.max[2]) / 2.0};
    double centre[2];
    boardCentre(board, centre);
    const double turn = placement.turnDegrees * M_PI / 180.0;
    const double c = std::cos(turn), s = std::sin(turn);
    // Model (x, y, z) to upright board axes: (x, -z, y); then turned about z, scaled, moved.
    // Board x = scale * (c * mx - s * (-mz)), board y = scale * (s * mx + c * (-mz)),
    // board z = scale * my, with m the model point less the base centre.
    const double columns[3][3] = {
        {scale * c, scale * s, 0.0},   // image of model x
        {0.0, 0.0, scale},             // image of model y
        {scale * s, -scale * c, 0.0},  // image of model z
    };
    for (int col = 0; col < 3; ++col) {
        for (int row = 0; row < 3; ++row)
            matrix[4 * col + row] = columns[col][row];
        matrix[4 * col + 3] = 0.0;
    }
    const double target[3] = {centre[0] + placement.x, centre[1] + placement.y, 0.0};
    for (int row = 0; row < 3; ++row) {
        matrix[12 + row] = target[row] - (columns[0][row] * base[0] + columns[1][row] * base[1] +
                                          columns[2][row] * base[2]);
    }
    matrix[15] = 1.0;
    return true;
}
