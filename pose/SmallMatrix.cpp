/*
 * Dense linear algebra on the leading n x n block of fixed Matrix arrays: a Cholesky factor, its
 * two triangular solves, and an inverse built column by column from them. It also holds 3 x 3
 * rotation helpers that convert between rotation vectors and matrices by Rodrigues' formula.
 * choleskyFactor and choleskySolve work in place and are meant to be called in that order with the
 * same n. invertSymmetric factors a copy, so its input survives.
 */
#include "SmallMatrix.h"

#include <cmath>

namespace {

// Below this angle Rodrigues' coefficients come from their series, where sin(t) / t and
// (1 - cos(t)) / t^2 would lose their digits.
constexpr double kSmallAngle = 1e-6;

}  // namespace

bool allFinite(const double* values, int count) {
    for (int i = 0; i < count; ++i) {
        if (!std::isfinite(values[i])) {
            return false;
        }
    }
    return true;
}

bool choleskyFactor(int n, Matrix a) {
    for (int j = 0; j < n; ++j) {
        // d is the pivot: a_jj minus the squares of the entries of row j already computed.
        double d = a[j][j];
        for (int k = 0; k < j; ++k) {
            d -= a[j][k] * a[j][k];
        }
        // Written negated so that a NaN pivot fails as well as a zero or negative one.
        if (!(d > 0.0)) {
            return false;
        }
        a[j][j] = std::sqrt(d);
        for (int i = j + 1; i < n; ++i) {
            double s = a[i][j];
            for (int k = 0; k < j; ++k) {
                s -= a[i][k] * a[j][k];
            }
            // Only the lower triangle is written; the upper triangle is never read, and it keeps
            // the old values of a.
            a[i][j] = s / a[j][j];
        }
    }
    return true;
}

void choleskySolve(int n, const Matrix l, double* b) {
    // Forward substitution with L first, then back substitution with L^T, reading L^T's element
    // (i, k) as l[k][i].
    for (int i = 0; i < n; ++i) {
        for (int k = 0; k < i; ++k) {
            b[i] -= l[i][k] * b[k];
        }
        b[i] /= l[i][i];
    }
    for (int i = n - 1; i >= 0; --i) {
        for (int k = i + 1; k < n; ++k) {
            b[i] -= l[k][i] * b[k];
        }
        b[i] /= l[i][i];
    }
}

bool invertSymmetric(int n, const Matrix a, Matrix inverse) {
    Matrix l;
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            l[i][j] = a[i][j];
        }
    }
    if (!choleskyFactor(n, l)) {
        return false;
    }
    for (int j = 0; j < n; ++j) {
        // The unit vector e_j; solving for it gives column j of the inverse. n is never above
        // kMaxParams, so the array has room.
        double column[kMaxParams] = {};
        column[j] = 1.0;
        choleskySolve(n, l, column);
        for (int i = 0; i < n; ++i) {
            inverse[i][j] = column[i];
        }
    }
    // Symmetric by construction up to rounding; keep it exactly so.
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < i; ++j) {
            const double m = 0.5 * (inverse[i][j] + inverse[j][i]);
            inverse[i][j] = m;
            inverse[j][i] = m;
        }
    }
    return true;
}

void multiply3(const double* a, const double* b, double* out) {
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            // Row i of a dotted with column j of b.
            out[3 * i + j] = a[3 * i] * b[j] + a[3 * i + 1] * b[3 + j] + a[3 * i + 2] * b[6 + j];
        }
    }
}

void rotationFromVector(const double* w, double* out) {
    const double theta2 = w[0] * w[0] + w[1] * w[1] + w[2] * w[2];
    const double theta = std::sqrt(theta2);
    double a, b;
    // The series of sin t / t and (1 - cos t) / t^2 up to the t^2 term; at t = 1e-6 the dropped
    // terms are of order t^4.
    if (theta < kSmallAngle) {
        a = 1.0 - theta2 / 6.0;
        b = 0.5 - theta2 / 24.0;
    } else {
        a = std::sin(theta) / theta;
        b = (1.0 - std::cos(theta)) / theta2;
    }
    const double k[9] = {0.0, -w[2], w[1], w[2], 0.0, -w[0], -w[1], w[0], 0.0};
    double k2[9];
    multiply3(k, k, k2);
    for (int i = 0; i < 9; ++i) {
        // i % 4 == 0 picks elements 0, 4 and 8, the diagonal, so out = I + a K + b K^2.
        out[i] = (i % 4 == 0 ? 1.0 : 0.0) + a * k[i] + b * k2[i];
    }
}

double rotationAngle(const double* r) {
    // The trace of R is 1 + 2 cos theta; the clamp keeps rounding just past +-1 from making acos
    // return NaN.
    const double c = 0.5 * (r[0] + r[4] + r[8] - 1.0);
    return std::acos(std::fmax(-1.0, std::fmin(1.0, c)));
}

void vectorFromRotation(const double* r, double* w) {
    const double theta = rotationAngle(r);
    const double s = std::sin(theta);
    // The antisymmetric part of R is sin(theta) [axis]x, so half of (r7 - r5, r2 - r6, r3 - r1) is
    // sin(theta) times the axis. Multiplying by theta / sin(theta) gives w; below kSmallAngle that
    // ratio is taken as 1.
    const double scale = theta < kSmallAngle ? 0.5 : 0.5 * theta / s;
    w[0] = scale * (r[7] - r[5]);
    w[1] = scale * (r[2] - r[6]);
    w[2] = scale * (r[3] - r[1]);
}

double angleBetween(const double* a, const double* b) {
    double trace = 0.0;
    for (int i = 0; i < 9; ++i) {
        // The sum of a_ij b_ij equals trace(a b^T), the trace of the rotation that takes b to a.
        trace += a[i] * b[i];
    }
    return std::acos(std::fmax(-1.0, std::fmin(1.0, 0.5 * (trace - 1.0))));
}
