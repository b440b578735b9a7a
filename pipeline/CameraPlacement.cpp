#include "CameraPlacement.h"

#include <cmath>

#include <GL/gl.h>

namespace {

// How far below 0 the argument of a rotation square root may fall and still count as rounding
// of a true 0 (a camera whose x axis is parallel to the board: held level, no roll).
const double kLevelCameraSlack = 1e-2;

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

// sqrt(max(0, x)) when x is at most kLevelCameraSlack below 0; NaN further below. Sets clamped
// when it took a negative argument as 0.
double levelSafeRoot(double x, bool& clamped) {
    if (x < 0.0 && x >= -kLevelCameraSlack) {
        clamped = true;
        return 0.0;
    }
    return std::sqrt(x);
}

// The solver's rotation stage with rounding-negative square-root arguments taken as 0. Returns
// false when nothing needed it (the solver's own result stands) or the rows are not finite.
bool levelSafeRotation(const Translation& t, const UVector& u, Rotation* r) {
    bool clamped = false;
    const double r1 = u.u1 * t.ty, r2 = u.u2 * t.ty;
    const double r3 = levelSafeRoot(1.0 - r1 * r1 - r2 * r2, clamped);
    const double r4 = u.u4 * t.ty, r5 = u.u5 * t.ty;
    double r6 = levelSafeRoot(1.0 - r4 * r4 - r5 * r5, clamped);
    if (r1 * r4 + r2 * r5 > 0.0) {
        r6 = -r6;
    }
    *r = {r1, r2, r3, r4, r5, r6, r2 * r6 - r3 * r5, r3 * r4 - r1 * r6, r1 * r5 - r2 * r4};
    return clamped && allFinite(&r->r1, 9);
}

// The solver's drivers take r3 = sqrt(1 - r1^2 - r2^2) unclamped. For a camera held level the
// true r3 is 0 and rounding alone puts the argument a few 1e-16 below 0 on about half the
// frames, which the drivers then report as a failure. Only in that case the same stages run
// again here with the argument taken as 0; every other outcome of the drivers stands.
int calibrate(bool full, int n, const double* xw, const double* yw, const double* xd,
              const double* yd, double* f, Translation* t, Rotation* r) {
    Translation solvedT{};
    Rotation solvedR{};
    double solvedF = *f;
    const int status = full ? calibrateCoplanar(n, xw, yw, xd, yd, &solvedF, &solvedT, &solvedR)
                            : computePose(n, xw, yw, xd, yd, solvedF, &solvedT, &solvedR);
    if (status != 1) {
        UVector u;
        if (!computeU(n, xw, yw, xd, yd, &u)) {
            return 0;
        }
        solvedT = Translation{};
        computeTxTy(n, xw, yw, xd, yd, u, &solvedT);
        if (!levelSafeRotation(solvedT, u, &solvedR)) {
            return 0;
        }
        double estimatedF = 0.0;
        if (!computeFocalAndTz(n, xw, yw, xd, yd, &solvedT, solvedR, &estimatedF)) {
            return 0;
        }
        if (estimatedF < 0.0) {
            solvedR.r3 = -solvedR.r3;
            solvedR.r6 = -solvedR.r6;
            solvedR.r7 = -solvedR.r7;
            solvedR.r8 = -solvedR.r8;
            if (full) {
                computeFocalAndTz(n, xw, yw, xd, yd, &solvedT, solvedR, &estimatedF);
            }
        }
        if (full) {
            solvedF = estimatedF;
        } else if (!computeTz(n, xw, yw, xd, yd, solvedF, &solvedT, solvedR)) {
            return 0;
        }
    }
    if (!std::isfinite(solvedF) || !allFinite(&solvedT.tx, 3) || !allFinite(&solvedR.r1, 9)) {
        return 0;
    }
    *f = solvedF;
    *t = solvedT;
    *r = solvedR;
    return 1;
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
    bool usable = calibrate(fullCalibration, numPointsFound, state.regularWorldX,
                            state.regularWorldY, state.regularImageX, state.regularImageY,
                            &result.focalLength, &result.translation, &result.rotation) == 1;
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
