// Camera placement: from the tracked corners of one frame to the OpenGL camera.
//
// Contract
// - Image points: Xd = corner.x - width div 2, Yd = corner.y - height div 2 (pixels, bottom-up
//   frames, so Yd grows upward), paired with the board grid X = 2.5 * (k mod 8),
//   Y = 2.5 * (k div 8) for corner k. The corners are regularised through a fitted homography,
//   then calibrated: the full coplanar calibration (f, R, T) when estimateFocalLength is set,
//   otherwise the pose alone for the focal length of the last successful full calibration.
// - Matrices: 16 doubles, column-major; projection with near 10 and far 1000 world units for a
//   width x height viewport; model-view with the board in the scene plane Z = 0 and +Z towards
//   the camera (see CameraMatrices.h). Together they map board corner k onto its pixel in the
//   frame as the background shows it (row 0 at the bottom).
// - A frame yields a pose only when the whole board was found (found non-zero, 48 corners),
//   the regularisation and the calibration succeed, f > 0 and every value is finite.
//   Otherwise nothing is produced or loaded, and the matrices of the last good frame stay in
//   force in GL. An unset focal length is never used: the pose-only path runs the full
//   calibration until one has succeeded.
// - A camera held level (its x axis parallel to the board) has r3 = 0, and rounding can make
//   the solver's 1 - r1^2 - r2^2 slightly negative; when the solver fails for that reason alone
//   (argument no more than 1e-2 below 0), its stages are run again with the argument taken as 0.
// - Steady overlay (steadyOverlay set): the frame's own camera feeds a focal length combined
//   over the source's well-conditioned frames (SteadyPose.h); once that has settled the pose
//   comes from it, frames that contradict the others yield no pose, and the pose is smoothed.
//   Until then, and always with steadyOverlay clear, the result is the frame's own camera, bit
//   for bit. The estimate belongs to one source: state.steady.reset() for a new one.
// - computeCameraPlacement makes no GL call (the pose export uses it); placeCamera adds the
//   loading of both matrices, projection first, and leaves the matrix mode at GL_MODELVIEW.
#pragma once

#include "CameraMatrices.h"
#include "CoplanarCalibration.h"
#include "CornerGrid.h"
#include "SteadyPose.h"
#include "Tracker.h"

// The stage's storage, kept from frame to frame (one per pipeline).
struct CameraPlacementState {
    double worldX[kBoardCorners] = {};
    double worldY[kBoardCorners] = {};
    double imageX[kBoardCorners] = {};
    double imageY[kBoardCorners] = {};
    double regularWorldX[kBoardCorners] = {};
    double regularWorldY[kBoardCorners] = {};
    double regularImageX[kBoardCorners] = {};
    double regularImageY[kBoardCorners] = {};
    // Focal length of the last successful full calibration; valid when hasFocalLength.
    double focalLength = 0.0;
    bool hasFocalLength = false;
    // The steady overlay's estimate for the current source.
    SteadyPose steady;
};

// One frame's camera.
struct CameraPose {
    double focalLength = 0.0;  // pixels
    Rotation rotation{};       // solver convention, row order
    Translation translation{};
    double projection[16] = {};
    double modelView[16] = {};
};

// Computes this frame's pose into *pose. Returns 1 when a pose was produced, 0 when the frame
// yields none (board not found, a failed or non-finite calibration); *pose is then untouched.
int computeCameraPlacement(CameraPlacementState& state, int width, int height,
                           const CornerList& corners, int numPointsFound, int found,
                           bool estimateFocalLength, CameraPose* pose, bool steadyOverlay = false);

// Loads both matrices into GL: GL_PROJECTION, then GL_MODELVIEW, which stays the matrix mode.
void loadCameraMatrices(const CameraPose& pose);

// The whole stage: computeCameraPlacement, then loadCameraMatrices when it produced a pose.
// Returns what computeCameraPlacement returned. Needs a current GL context.
int placeCamera(CameraPlacementState& state, int width, int height, const CornerList& corners,
                int numPointsFound, int found, bool estimateFocalLength,
                bool steadyOverlay = false);
