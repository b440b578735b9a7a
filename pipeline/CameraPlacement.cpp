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
                           bool estimateFocalLength, CameraPose* pose) {
    if (!found || numPointsFound != kBoardCorners || width <= 0 || height <= 0) {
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
        return 0;
    }

    CameraPose result;
    const bool fullCalibration = estimateFocalLength || !state.hasFocalLength;
    int status;
    if (fullCalibration) {
        status = calibrateCoplanar(numPointsFound, state.regularWorldX, state.regularWorldY,
                                   state.regularImageX, state.regularImageY, &result.focalLength,
                                   &result.translation, &result.rotation);
    } else {
        result.focalLength = state.focalLength;
        status = computePose(numPointsFound, state.regularWorldX, state.regularWorldY,
                             state.regularImageX, state.regularImageY, result.focalLength,
                             &result.translation, &result.rotation);
    }
    if (status != 1) {
        return 0;
    }
    buildModelViewMatrix(result.translation, result.rotation, result.modelView);
    buildProjectionMatrix(result.focalLength, kNearPlane, kFarPlane, width, height,
                          result.projection);
    if (!poseIsUsable(result)) {
        return 0;
    }
    if (fullCalibration) {
        state.focalLength = result.focalLength;
        state.hasFocalLength = true;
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

int placeCamera(CameraPlacementState& state, int width, int height, const CornerList& corners,
                int numPointsFound, int found, bool estimateFocalLength) {
    CameraPose pose;
    const int placed = computeCameraPlacement(state, width, height, corners, numPointsFound, found,
                                              estimateFocalLength, &pose);
    if (placed) {
        loadCameraMatrices(pose);
    }
    return placed;
}
