// Corners that do not agree with the rest: a board is a plane, so its corners are the image of
// one homography of the grid; a corner the tracker placed wrong (motion blur, a reflection)
// lies off the homography fitted to the others.
//
// Method: fit H (CornerGrid.h) to several starts, all corners and each half and quarter of the
// board, and keep the fit that leaves the smallest median distance of all corners from their
// images (a block of wrong corners pulls a fit to all corners towards itself, but a half or a
// quarter of the board it does not touch fits the rest). Outliers are the corners further than
//     max(minThresholdPx, sigmas * 1.4826 * median distance),
// the median's factor making it a standard deviation for Gaussian noise; the fit is then made
// again on the corners taken, rounds times. A lens that bends lines spreads every distance, so
// the median grows with it and only corners well beyond the spread are refused.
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
