#include "CameraPlacement.h"

#include <algorithm>
#include <cmath>

#include <GL/gl.h>

namespace {

// Kept corners spread over at least this share of the board's columns and of its rows fix the
// focal length in the per-frame calibration; fewer, and it trades the focal length against the
// distance freely, so the pose is taken with the last focal length instead.
constexpr double kCalibrationSpread = 0.5;

}  // namespace

int computeCameraPlacement(CameraPlacementState& state, int width, int height,
                           const CornerResult& corners, CameraPose* pose, bool steadyOverlay) {
    const BoardGeometry& board = state.board;
    if (!corners.found || corners.count != board.corners() || !validBoard(board) || width <= 0 ||
        height <= 0) {
        state.steady.missed();
        return 0;
    }
    const int centreX = width / 2;
    const int centreY = height / 2;
    // The corners the frame shows, at their numbered places on the board.
    int n = 0;
    int minColumn = board.columns, maxColumn = -1, minRow = board.rows, maxRow = -1;
    for (int k = 0; k < corners.count; ++k) {
        if (corners.hidden[k]) {
            continue;
        }
        state.imageX[n] = static_cast<double>(corners.points[k].x) - centreX;
        state.imageY[n] = static_cast<double>(corners.points[k].y) - centreY;
        state.worldX[n] = board.worldX(k);
        state.worldY[n] = board.worldY(k);
        ++n;
        minColumn = std::min(minColumn, k % board.columns);
        maxColumn = std::max(maxColumn, k % board.columns);
        minRow = std::min(minRow, k / board.columns);
        maxRow = std::max(maxRow, k / board.columns);
    }
    const int columns = maxColumn - minColumn + 1, rows = maxRow - minRow + 1;
    // The ideal grid in the layout of the rows and columns the shown corners span, one point per
    // grid crossing (the whole board's own layout for a whole board); the layout only sets
    // where the fitted homography is sampled, not the homography (CornerGrid.h). A failed fit
    // would leave the previous frame's points in the regular arrays; calibrating on them would
    // place this frame's camera from another frame's corners.
    if (n < kMinPlacementCorners || columns < 2 || rows < 2 ||
        !regularizeCorners(n, state.worldX, state.worldY, state.imageX, state.imageY, columns, rows,
                           state.regularWorldX, state.regularWorldY, state.regularImageX,
                           state.regularImageY)) {
        state.steady.missed();
        return 0;
    }
    const int gridPoints = columns * rows;
    const bool whole = n == board.corners();
    const bool spread = columns >= kCalibrationSpread * board.columns &&
                        rows >= kCalibrationSpread * board.rows;

    CameraEstimate perFrame{};
    bool calibrated = false;
    if (whole || spread || !(state.lastFocal > 0.0)) {
        calibrated = calibrateCoplanar(gridPoints, state.regularWorldX, state.regularWorldY,
                                       state.regularImageX, state.regularImageY, &perFrame.f,
                                       &perFrame.t, &perFrame.r) == 1 &&
                     validEstimate(perFrame);
    } else {
        perFrame.f = state.lastFocal;
        calibrated = computePose(gridPoints, state.regularWorldX, state.regularWorldY,
                                 state.regularImageX, state.regularImageY, perFrame.f, &perFrame.t,
                                 &perFrame.r) == 1 &&
                     validEstimate(perFrame);
    }
    if (calibrated && (whole || spread)) {
        state.lastFocal = perFrame.f;
    }

    CameraEstimate camera = perFrame;
    if (steadyOverlay) {
        // The frame's own camera feeds the focal-length estimate and starts the pose; a part of
        // the board only places the camera, its own focal length being the least certain.
        const PlanarPoints measured{n, state.worldX, state.worldY, state.imageX, state.imageY};
        const PlanarPoints grid{gridPoints, state.regularWorldX, state.regularWorldY,
                                state.regularImageX, state.regularImageY};
        state.steady.setPicture(width, height);
        if (!state.steady.update(measured, grid, calibrated && whole ? &perFrame : nullptr,
                                 &camera)) {
            return 0;
        }
    } else {
        // The steady camera sees a gap, so that it starts its low-pass afresh when switched on.
        state.steady.missed();
        if (!calibrated) {
            return 0;
        }
    }

    CameraPose result;
    result.focalLength = camera.f;
    result.rotation = camera.r;
    result.translation = camera.t;
    buildModelViewMatrix(result.translation, result.rotation, result.modelView);
    buildProjectionMatrix(result.focalLength, kNearPlane, kFarPlane, width, height,
                          result.projection);
    if (!allFinite(result.projection, 16) || !allFinite(result.modelView, 16)) {
        return 0;
    }
    *pose = result;
    return 1;
}

void loadCameraMatrices(const CameraPose& pose) {
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixd(pose.projection);
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixd(pose.modelView);
}

int placeCamera(CameraPlacementState& state, int width, int height, const CornerResult& corners,
                bool steadyOverlay) {
    CameraPose pose;
    const int placed = computeCameraPlacement(state, width, height, corners, &pose, steadyOverlay);
    if (placed) {
        loadCameraMatrices(pose);
    }
    return placed;
}
