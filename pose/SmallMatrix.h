// Small dense linear algebra and rotations for the camera refinement and the pose filter.
//
// Storage: a Matrix is kMaxParams x kMaxParams doubles, row order; the functions work on its
// leading n x n block (n <= kMaxParams) and leave the rest alone. A rotation is nine doubles in
// row order (element 3*i + j is row i, column j), a proper rotation unless said otherwise. A
// rotation vector w stands for exp([w]x), |w| the angle in radians about w / |w|, with
//     [w]x = |  0   -w2   w1 |
//            |  w2   0   -w0 |
//            | -w1   w0   0  |.
// No heap; everything works in the caller's fixed-size arrays.
#pragma once

// Most parameters of a refinement: rotation (3), centre (3), focal length (1).
constexpr int kMaxParams = 7;

using Matrix = double[kMaxParams][kMaxParams];

// True when all count values are finite.
bool allFinite(const double* values, int count);

// Cholesky factor L (lower triangle, in place) of the symmetric positive definite leading
// n x n block of a. False, with a partly overwritten, when a pivot is not positive.
bool choleskyFactor(int n, Matrix a);
// Solves L L^T x = b in place, L from choleskyFactor.
void choleskySolve(int n, const Matrix l, double* b);
// inverse = a^-1 for a symmetric positive definite a (leading n x n), exactly symmetric.
// False when a is not positive definite; inverse is then unspecified.
bool invertSymmetric(int n, const Matrix a, Matrix inverse);

// out = a * b for 3 x 3 matrices in row order; out must not alias a or b.
void multiply3(const double* a, const double* b, double* out);
// exp([w]x) by Rodrigues' formula.
void rotationFromVector(const double* w, double* out);
// w with exp([w]x) = r, for rotations of less than a half turn (the axis of a half turn is
// not recovered).
void vectorFromRotation(const double* r, double* w);
// Rotation angle of r, radians in 0 .. pi.
double rotationAngle(const double* r);
// Angle of the rotation that takes b to a, radians in 0 .. pi.
double angleBetween(const double* a, const double* b);
