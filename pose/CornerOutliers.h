// Corners that do not agree with the rest: a board is a plane, so its corners are the image of
// one homography of the grid; a corner the tracker placed wrong (motion blur, a reflection)
// lies off the homography fitted to the others.
//
// Method: fit H to the corners still taken (all at first; CornerGrid.h), measure every corner's
// distance from its image under H, and take as outliers those further than
//     max(minThresholdPx, sigmas * 1.4826 * median distance),
// the median's factor making it a standard deviation for Gaussian noise. A lens that bends
// lines spreads every distance, so the median grows with it and only corners well beyond the
// spread are refused. Repeated rounds times, each fit on the corners taken by the round before.
//
// Conventions of CoplanarCalibration.h: parallel arrays, world units on the plane, pixels from
// the image centre. No heap.
#pragma once

#include "CameraRefinement.h"

struct OutlierOptions {
    double minThresholdPx = 1.5;
    double sigmas = 4.0;
    int rounds = 2;
};

// Marks outlier[i] for every corner off the homography of the others. Returns the number of
// outliers, or -1 when a fit fails (too few or degenerate points; n above kMaxRefinementPoints),
// with outlier untouched.
int findCornerOutliers(const PlanarPoints& points, bool* outlier,
                       const OutlierOptions& options = OutlierOptions());
