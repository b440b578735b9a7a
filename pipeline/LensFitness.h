// Whether a lens can be used for a picture: the check every lens passes before the viewer uses
// it, whether read from a camera file or handed over by a caller.
//
// A lens can be used for a width x height picture when the size is a picture's (1 ..
// kMaxCameraPictureSide on each side), every value is finite, the focal lengths are positive
// and at most kMaxFocalFactor times the picture's larger side, the principal point lies inside
// the picture, and the radial distortion grows with the distance from the centre all the way to
// the picture's nearest edge (a lens whose distortion turns back there folds the picture onto
// itself: the undistorted picture and the placement are meaningless). The lens counts rows
// upward (LensModel.h).
//
// Every refusal is a phrase for the user ("the focal length 0 is not a positive number").
#pragma once

#include <string>

#include "LensModel.h"

// The largest picture side a camera file may name.
constexpr int kMaxCameraPictureSide = 16384;
// Focal lengths beyond this many times the picture's larger side (a field of view well under a
// degree) are no camera's.
constexpr double kMaxFocalFactor = 100.0;

// Why the lens cannot be used for a width x height picture; empty when it can.
std::string lensProblem(const LensModel& lens, int width, int height);

// The shortest text that reads back as v ("?" for none), as the refusals and camera files write
// numbers.
std::string numberText(double v);
