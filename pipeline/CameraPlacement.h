// Camera placement: from the corners of one frame to the OpenGL camera.
//
// Contract
// - Image points: Xd = corner.x - width div 2, Yd = corner.y - height div 2 (pixels, bottom-up
//   frames, so Yd grows upward), width and height those of the decoded frame the corners were
//   found in, paired with the grid of the state's board (BoardGeometry.h) X = square *
//   (k mod columns), Y = square * (k div columns) for corner k (2.5 * (k mod 8), 2.5 * (k div 8)
//   for the default board). The corners are regularised through a fitted homography, then
//   calibrated (f, R, T).
// - Matrices: 16 doubles, column-major; projection with near 10 and far 1000 world units for a
//   width x height viewport; model-view with the board in the scene plane Z = 0 and +Z towards
//   the camera (see CameraMatrices.h). Together they map board corner k onto its pixel in the
//   frame as the background shows it (row 0 at the bottom).
// - A frame yields a pose only when the board was found (found non-zero, as many corners as the
//   board has, at least kMinPlacementCorners of them shown over two rows and two columns), the
//   regularisation and the calibration succeed, f > 0 and every value is finite.
// - A part of the board (hidden corners, CornerResult.h): the shown corners at their numbered
//   places are regularised over the rows and columns they span. They are calibrated like a whole
//   board when they span at least half the board's columns and half its rows (or no focal
//   length is known yet); otherwise the pose is computed with the focal length of the last frame
//   so calibrated. The steady camera places them with its focal length and takes no focal sample
//   from them.
//   Otherwise nothing is produced or loaded, and the matrices of the last good frame stay in
//   force in GL.
// - Steady overlay (steadyOverlay set): the frame's own camera feeds a focal length combined
//   over the source's well-conditioned frames (SteadyPose.h), the pose comes from the corners
//   that agree with each other for the focal length in use, frames whose corners are wrong in
//   themselves yield no pose, and the pose is smoothed. With steadyOverlay clear the result is
//   the frame's own camera, bit for bit. The estimate belongs to one source:
//   state.steady.reset() for a new one, state.steady.jump() for a jump within it.
// - computeCameraPlacement makes no GL call (the pose export uses it); placeCamera adds the
//   loading of both matrices, projection first, and leaves the matrix mode at GL_MODELVIEW.
#pragma once

#include "BoardGeometry.h"
#include "CameraMatrices.h"
#include "CoplanarCalibration.h"
#include "CornerGrid.h"
#include "CornerResult.h"
#include "SteadyPose.h"

// The stage's storage, kept from frame to frame (one per pipeline).
struct CameraPlacementState {
    // The board whose corners arrive; the pipeline sets it (a new board is a new source for the
    // steady camera: reset it too). A board that is not valid yields no pose.
    BoardGeometry board;
    // Sized for the largest board; the first board.corners() entries are used.
    double worldX[kMaxBoardCorners] = {};
    double worldY[kMaxBoardCorners] = {};
    double imageX[kMaxBoardCorners] = {};
    double imageY[kMaxBoardCorners] = {};
    double regularWorldX[kMaxBoardCorners] = {};
    double regularWorldY[kMaxBoardCorners] = {};
    double regularImageX[kMaxBoardCorners] = {};
    double regularImageY[kMaxBoardCorners] = {};
    // The steady overlay's estimate for the current source.
    SteadyPose steady;
    // The focal length of the last frame calibrated on its own (0 before one), for a frame whose
    // corners are too few or too close together to calibrate (Steady Overlay off).
    double lastFocal = 0.0;
};

// Fewest corners a frame is placed from (a part of the board; PartialFollow.h keeps more).
constexpr int kMinPlacementCorners = 6;

// One frame's camera.
struct CameraPose {
    double focalLength = 0.0;  // pixels
    Rotation rotation{};       // solver convention, row order
    Translation translation{};
    double projection[16] = {};
    double modelView[16] = {};
};

// Computes this frame's pose into *pose. Returns 1 when a pose was produced, 0 when the frame
// yields none (board not found, a failed or non-finite calibration, a steady rejection);
// *pose is then untouched.
int computeCameraPlacement(CameraPlacementState& state, int width, int height,
                           const CornerResult& corners, CameraPose* pose,
                           bool steadyOverlay = false);

// Loads both matrices into GL: GL_PROJECTION, then GL_MODELVIEW, which stays the matrix mode.
void loadCameraMatrices(const CameraPose& pose);

// The whole stage: computeCameraPlacement, then loadCameraMatrices when it produced a pose.
// Returns what computeCameraPlacement returned. Needs a current GL context.
int placeCamera(CameraPlacementState& state, int width, int height, const CornerResult& corners,
                bool steadyOverlay = false);
