// The tuning values of the corner refinement, the checks that a refined point is a corner of the
// board, and the follow step built on them (CornerProbes.h, BoardFollow.h, PartialFollow.h). Pixels
// of the gray image; fractions of a square or of the board's contrast where said.
#pragma once

struct FollowOptions {
    // Refinement to convergence: the tracker's own window and dead zone (BoardPattern.h), at
    // most this many steps, until a step is below this many pixels.
    int iterations = 10;
    float epsilon = 0.01f;
    float reach = 3.0f;              // px from the prediction
    // A part of the board whose kept corners lie this far from their prediction on average
    // (px) has its other corners predicted again from the kept ones (PartialFollow.h).
    double repredictMiss = 1.0;
    float settledStep = 0.02f;       // px, one more refinement step
    float contractingStep = 0.004f;  // px, a second step no shorter than the first
    double gridResidual = 0.75;      // px from the fitted homography
    // Quadrant probes at this fraction of the local corner steps along the diagonals, and again
    // close to the corner (at least nearQuadrantMinPx from it).
    float quadrantProbe = 0.3f;
    float nearQuadrantProbe = 0.1f;
    float nearQuadrantMinPx = 2.5f;
    float quadrantSeparation = 0.35f;  // of the board's median dark/light difference
    float quadrantLevels = 10.0f;      // grey levels at the very least
    // Square probes, as fractions of a square's sides, and how far beyond the middle grey each
    // must lie, as a fraction of the board's median dark/light difference.
    double squareProbes[3] = {0.2, 0.5, 0.8};
    float squareMargin = 0.15f;
    float orderTilt = 2.0f;  // px
    // A corner of a part of the board: at most this far from point symmetry (CornerProbes.h),
    // as a fraction of its own light/dark difference. On the real photographs with a hand
    // painted over them, corners kept at 0.08 lie at most 0.26 px from where the uncut
    // photograph puts them (0.15 kept some 0.4 px off), and 3 % of the good ones are dropped.
    float maxAsymmetry = 0.08f;
};
