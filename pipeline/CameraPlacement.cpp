#include "CameraPlacement.h"

#include <cmath>

#include <GL/gl.h>

namespace {

bool allFinite(const double* values, int count) {
    for (int i = 0; i < count; ++i) {
        if (!std::isfinite(values[i])) {
            return false;
        }
    }
    return true;
}

bool poseIsUsable(const CameraPose& pose) {
    return std::isfinite(pose.focalLength) && pose.focalLength > 0.0 &&
           allFinite(&pose.rotation.r1, 9) && allFinite(&pose.translation.tx, 3) &&
           allFinite(pose.projection, 16) && allFinite(pose.modelView, 16);
}

}  // namespace

int computeCameraPlacement(CameraPlacementState& state, int width, int height,
                           const CornerList& corners, int numPointsFound, int found,
                           bool estimateFocalLength, CameraPose* pose, bool steadyOverlay) {
    if (!found || numPointsFound != kBoardCorners || width <= 0 || height <= 0) {
        state.steady.missed();
        return 0;
    }
    const int centreX = width / 2;
    const int centreY = height / 2;
    for (int i = 0; i < numPointsFound; ++i) {
        state.imageX[i] = static_cast<double>(corners[i].x) - centreX;
        state.imageY[i] = static_cast<double>(corners[i].y) - centreY;
    }
    for (int k = 0; k < kBoardRows; ++k) {
        for (int l = 0; l < kBoardColumns; ++l) {
            state.worldX[kBoardColumns * k + l] = kBoardSpacing * l;
            state.worldY[kBoardColumns * k + l] = kBoardSpacing * k;
        }
    }
    // A failed fit would leave the previous frame's points in the regular arrays; calibrating
    // on them would place this frame's camera from another frame's corners.
    if (!regularizeCorners(numPointsFound, state.worldX, state.worldY, state.imageX, state.imageY,
                           kBoardColumns, kBoardRows, state.regularWorldX, state.regularWorldY,
                           state.regularImageX, state.regularImageY)) {
        state.steady.missed();
        return 0;
    }

    CameraPose result;
    const bool fullCalibration = estimateFocalLength || !state.hasFocalLength;
    if (!fullCalibration) {
        result.focalLength = state.focalLength;
    }
    const int calibrated =
        fullCalibration
            ? calibrateCoplanar(numPointsFound, state.regularWorldX, state.regularWorldY,
                                state.regularImageX, state.regularImageY, &result.focalLength,
                                &result.translation, &result.rotation)
            : computePose(numPointsFound, state.regularWorldX, state.regularWorldY,
                          state.regularImageX, state.regularImageY, result.focalLength,
                          &result.translation, &result.rotation);
    bool usable = calibrated == 1;
    if (usable) {
        buildModelViewMatrix(result.translation, result.rotation, result.modelView);
        buildProjectionMatrix(result.focalLength, kNearPlane, kFarPlane, width, height,
                              result.projection);
        usable = poseIsUsable(result);
    }
    if (usable && fullCalibration) {
        state.focalLength = result.focalLength;
        state.hasFocalLength = true;
    }
    if (!steadyOverlay) {
        // The steady camera sees a gap, so that it starts its low-pass afresh when switched on.
        state.steady.missed();
        if (!usable) {
            return 0;
        }
        *pose = result;
        return 1;
    }

    // Steady: the frame's own camera feeds the focal-length estimate and, until that has
    // settled, is the result as it stands.
    const PlanarPoints measured{numPointsFound, state.worldX, state.worldY, state.imageX,
                                state.imageY};
    const PlanarPoints grid{numPointsFound, state.regularWorldX, state.regularWorldY,
                            state.regularImageX, state.regularImageY};
    const CameraEstimate perFrame{result.focalLength, result.rotation, result.translation};
    CameraEstimate steady;
    if (!state.steady.update(measured, grid, usable ? &perFrame : nullptr, &steady)) {
        return 0;
    }
    CameraPose steadyResult;
    steadyResult.focalLength = steady.f;
    steadyResult.rotation = steady.r;
    steadyResult.translation = steady.t;
    buildModelViewMatrix(steadyResult.translation, steadyResult.rotation, steadyResult.modelView);
    buildProjectionMatrix(steadyResult.focalLength, kNearPlane, kFarPlane, width, height,
                          steadyResult.projection);
    if (!poseIsUsable(steadyResult)) {
        return 0;
    }
    *pose = steadyResult;
    return 1;
}

void loadCameraMatrices(const CameraPose& pose) {
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixd(pose.projection);
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixd(pose.modelView);
}

int placeCamera(CameraPlacementState& state, int width, int height, const CornerList& corners,
                int numPointsFound, int found, bool estimateFocalLength, bool steadyOverlay) {
    CameraPose pose;
    const int placed = computeCameraPlacement(state, width, height, corners, numPointsFound, found,
                                              estimateFocalLength, &pose, steadyOverlay);
    if (placed) {
        loadCameraMatrices(pose);
    }
    return placed;
}
