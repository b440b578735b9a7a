// Low-pass on a camera pose that gives way to fast motion: one Kalman update on (w, C) with a
// random-walk motion model.
//
// State: the previous pose (R, C) (CameraRefinement.h) and its covariance P in the increment
// coordinates (w, dC) of CameraRefinement.h (6 x 6, leading block of a Matrix). Measurement: this
// frame's refined pose with its information J^T J / sigma^2 (6 x 6).
//
// Prediction over `elapsed` frames adds elapsed * scale * Q, Q = diag(qr^2, qr^2, qr^2, qc^2,
// qc^2, qc^2), qr = rotationNoiseDeg in radians, qc = centreNoise; scale is the smallest power
// of two (up to 2^maxNoiseDoublings) that brings the normalised innovation d^T S^-1 d down to
// innovationLimit, d the previous pose as an increment from the measured one and
// S = P_predicted + information^-1. Fast motion thus widens the filter at once, so that it
// follows the data; steady footage lets it average the directions the corners fix poorly (the
// tilt of a nearly facing board) while the directions they fix well follow every frame.
#pragma once

#include "CameraRefinement.h"
#include "SmallMatrix.h"

struct FilterOptions {
    // Typical frame-to-frame motion of a hand-held camera at 25 frames/s; faster motion widens
    // the filter through the innovation test.
    double rotationNoiseDeg = 0.3;
    double centreNoise = 0.15;      // world units
    double innovationLimit = 16.8;  // chi^2 with 6 degrees of freedom, 99 %
    int maxNoiseDoublings = 40;     // beyond 2^40 the prior has no say anyway
};

// The update. Returns true with *result and resultCovariance written; false when a covariance
// is not positive definite or no noise scale makes the innovation plausible (the caller then
// takes the measurement as it is).
bool filterPose(const CentredPose& previous, const Matrix previousCovariance, int elapsed,
                const CentredPose& measured, const Matrix information, const FilterOptions& options,
                CentredPose* result, Matrix resultCovariance);
