// A literal, unoptimised transcription of the solver's arithmetic (full design matrices, full
// normal matrices, pivot search that rescans every row), kept in the tests only. The library
// skips structural zeros and repeated scans; these functions do not, so comparing the two bit
// for bit shows that the shortcuts changed no arithmetic.
#pragma once

#include "CoplanarCalibration.h"

namespace literal {

int gaussianElimination(int n, double (*m)[kEliminationStride], double* b);
int leastSquares(int m, int n, double (*a)[5], double* b);
int computeU(int n, const double* xw, const double* yw, const double* xd, const double* yd,
             UVector* u);
int computeFocalAndTz(int n, const double* xw, const double* yw, const double* xd, const double* yd,
                      Translation* t, const Rotation& r, double* f);
int computeHomography(double* h, int n, const double* xw, const double* yw, const double* xd,
                      const double* yd);

}  // namespace literal
