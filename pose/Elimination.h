// Internal to the pose library: the elimination of gaussianElimination on a matrix with any row
// length, so that callers with small or compact systems need not carry rows of
// kEliminationStride doubles. Same codes, same pivot rule, same arithmetic.
#pragma once

namespace pose_detail {

// m: n rows of `stride` doubles (stride >= n), destroyed; b: n values, replaced by the
// solution. Returns 0, 1 or -1 exactly as gaussianElimination does. n must be >= 1.
int eliminate(int n, double* m, int stride, double* b);

}  // namespace pose_detail
