#include "CameraPlacement.h"

#include <cmath>

#include <GL/gl.h>

int computeCameraPlacement(CameraPlacementState& state, int width, int height,
                           const CornerResult& corners, CameraPose* pose, bool steadyOverlay) {
    const BoardGeometry& board = state.board;
    const int n = corners.count;
    if (!corners.found || n != board.corners() || !validBoard(board) || width <= 0 || height <= 0) {
        state.steady.missed();
        return 0;
    }
    const int centreX = width / 2;
    const int centreY = height / 2;
    for (int i = 0; i < n; ++i) {
        state.imageX[i] = static_cast<double>(corners.points[i].x) - centreX;
        state.imageY[i] = static_cast<double>(corners.points[i].y) - centreY;
    }
    for (int k = 0; k < n; ++k) {
        state.worldX[k] = board.worldX(k);
        state.worldY[k] = board.worldY(k);
    }
    // The ideal grid in the board's own layout, one point per corner (the calibration reads n of
    // them); the layout only sets where the fitted homography is sampled, not the homography
    // (CornerGrid.h). A failed fit would leave the previous frame's points in the regular arrays;
    // calibrating on them would place this frame's camera from another frame's corners.
    if (!regularizeCorners(n, state.worldX, state.worldY, state.imageX, state.imageY, board.columns,
                           board.rows, state.regularWorldX, state.regularWorldY,
                           state.regularImageX, state.regularImageY)) {
        state.steady.missed();
        return 0;
    }

    CameraEstimate perFrame{};
    const bool calibrated =
        calibrateCoplanar(n, state.regularWorldX, state.regularWorldY, state.regularImageX,
                          state.regularImageY, &perFrame.f, &perFrame.t, &perFrame.r) == 1 &&
        validEstimate(perFrame);

    CameraEstimate camera = perFrame;
    if (steadyOverlay) {
        // The frame's own camera feeds the focal-length estimate and starts the pose.
        const PlanarPoints measured{n, state.worldX, state.worldY, state.imageX, state.imageY};
        const PlanarPoints grid{n, state.regularWorldX, state.regularWorldY, state.regularImageX,
                                state.regularImageY};
        state.steady.setPicture(width, height);
        if (!state.steady.update(measured, grid, calibrated ? &perFrame : nullptr, &camera)) {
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
