#include "CoplanarCalibration.h"

#include <cmath>

#include "Elimination.h"

namespace pose_detail {

namespace {

// Largest magnitude among row[from .. n-1], ignoring NaN (a NaN never compares greater).
// The maximum does not depend on the scan order, so two running maxima are as exact as one
// and let the compiler overlap the comparisons.
double rowMaximum(const double* row, int from, int n) {
    double s0 = 0.0, s1 = 0.0;
    int j = from;
    for (; j + 1 < n; j += 2) {
        const double v0 = std::fabs(row[j]);
        const double v1 = std::fabs(row[j + 1]);
        if (v0 > s0) {
            s0 = v0;
        }
        if (v1 > s1) {
            s1 = v1;
        }
    }
    if (j < n) {
        const double v = std::fabs(row[j]);
        if (v > s0) {
            s0 = v;
        }
    }
    return s1 > s0 ? s1 : s0;
}

}  // namespace

int eliminate(int n, double* m, int stride, double* b) {
    // Row maxima over the columns still to be eliminated, carried from one column to the next:
    // each update pass below leaves behind the maximum the next pivot search needs, instead of
    // that search reading every remaining row a second time.
    double rowMax[kEliminationStride];
    if (n > 1) {
        for (int k = 0; k < n; ++k) {
            rowMax[k] = rowMaximum(m + k * stride, 0, n);
        }
    }

    for (int i = 0; i < n - 1; ++i) {
        // Scaled partial pivoting; the strict comparison lets the first of equal ratios win.
        double best = 0.0;
        int p = i;
        for (int k = i; k < n; ++k) {
            const double s = rowMax[k];
            if (s < kPivotTolerance) {
                return -1;
            }
            const double v = std::fabs(m[k * stride + i]);
            if (v > best * s && v >= kPivotTolerance) {
                best = v / s;
                p = k;
            }
        }
        if (std::fabs(m[p * stride + i]) < kPivotTolerance) {
            return 1;
        }
        if (p != i) {
            double* rowP = m + p * stride;
            double* rowI = m + i * stride;
            for (int j = i; j < n; ++j) {
                const double tmp = rowP[j];
                rowP[j] = rowI[j];
                rowI[j] = tmp;
            }
            const double tb = b[p];
            b[p] = b[i];
            b[i] = tb;
            const double tm = rowMax[p];
            rowMax[p] = rowMax[i];
            rowMax[i] = tm;
        }

        const double* pivotRow = m + i * stride;
        const double pivot = pivotRow[i];
        const bool needMax = i + 1 < n - 1;  // the last column has no pivot search
        for (int k = i + 1; k < n; ++k) {
            double* row = m + k * stride;
            if (row[i] == 0.0) {
                // factor = 0: subtracting 0 * M[i][j] changes nothing (finite entries), so the
                // row is left alone; only its maximum loses column i.
                if (needMax) {
                    rowMax[k] = rowMaximum(row, i + 1, n);
                }
                continue;
            }
            const double factor = row[i] / pivot;
            if (needMax) {
                double s0 = 0.0, s1 = 0.0;
                int j = i + 1;
                for (; j + 1 < n; j += 2) {
                    const double v0 = row[j] - factor * pivotRow[j];
                    const double v1 = row[j + 1] - factor * pivotRow[j + 1];
                    row[j] = v0;
                    row[j + 1] = v1;
                    const double a0 = std::fabs(v0);
                    const double a1 = std::fabs(v1);
                    if (a0 > s0) {
                        s0 = a0;
                    }
                    if (a1 > s1) {
                        s1 = a1;
                    }
                }
                if (j < n) {
                    const double v = row[j] - factor * pivotRow[j];
                    row[j] = v;
                    const double a = std::fabs(v);
                    if (a > s0) {
                        s0 = a;
                    }
                }
                rowMax[k] = s1 > s0 ? s1 : s0;
            } else {
                for (int j = i + 1; j < n; ++j) {
                    row[j] = row[j] - factor * pivotRow[j];
                }
            }
            b[k] = b[k] - factor * b[i];
        }
    }

    if (std::fabs(m[(n - 1) * stride + (n - 1)]) <= kPivotTolerance) {
        return -1;
    }
    b[n - 1] = b[n - 1] / m[(n - 1) * stride + (n - 1)];
    for (int i = n - 2; i >= 0; --i) {
        const double* row = m + i * stride;
        double x = b[i];
        for (int j = i + 1; j < n; ++j) {
            x = x - row[j] * b[j];
        }
        b[i] = x / row[i];
    }
    return 0;
}

}  // namespace pose_detail

int gaussianElimination(int n, double (*m)[kEliminationStride], double* b) {
    if (n < 1 || n > kEliminationStride) {
        return -1;
    }
    return pose_detail::eliminate(n, &m[0][0], kEliminationStride, b);
}

int leastSquares(int m, int n, const double (*a)[kLeastSquaresRowLength], double* b) {
    if (m < 1 || m > kMaxLeastSquaresRows || n < 1 || n > kMaxLeastSquaresUnknowns) {
        return 0;
    }
    // Normal matrix and right side, each sum accumulated from row 0 in row order. The matrix
    // is symmetric term by term (A[k][j] * A[k][i] = A[k][i] * A[k][j]), so the lower half is
    // a copy of the upper one, not a second computation.
    double normal[kMaxLeastSquaresUnknowns * kMaxLeastSquaresUnknowns] = {};
    double x[kMaxLeastSquaresUnknowns] = {};
    for (int k = 0; k < m; ++k) {
        const double* row = a[k];
        for (int i = 0; i < n; ++i) {
            const double ai = row[i];
            for (int j = i; j < n; ++j) {
                normal[i * n + j] += row[j] * ai;
            }
            x[i] += ai * b[k];
        }
    }
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < i; ++j) {
            normal[i * n + j] = normal[j * n + i];
        }
    }
    if (pose_detail::eliminate(n, normal, n, x) != 0) {
        return 0;
    }
    for (int i = 0; i < n; ++i) {
        b[i] = x[i];
    }
    return 1;
}

int computeU(int n, const double* xw, const double* yw, const double* xd, const double* yd,
             UVector* u) {
    if (n < 1 || n > kMaxUPoints) {
        return 0;
    }
    double a[kMaxUPoints][kLeastSquaresRowLength];
    double b[kMaxUPoints];
    for (int i = 0; i < n; ++i) {
        a[i][0] = yd[i] * xw[i];
        a[i][1] = yd[i] * yw[i];
        a[i][2] = yd[i];
        a[i][3] = -xd[i] * xw[i];
        a[i][4] = -xd[i] * yw[i];
        b[i] = xd[i];
    }
    if (!leastSquares(n, 5, a, b)) {
        return 0;
    }
    u->u1 = b[0];
    u->u2 = b[1];
    u->u3 = b[2];
    u->u4 = b[3];
    u->u5 = b[4];
    return 1;
}

void computeTxTy(int n, const double* xw, const double* yw, const double* xd, const double* yd,
                 const UVector& u, Translation* t) {
    if (n < 1) {
        return;
    }
    const double u1 = u.u1, u2 = u.u2, u3 = u.u3, u4 = u.u4, u5 = u.u5;
    const bool z1 = std::fabs(u1) < kUZeroTolerance;
    const bool z2 = std::fabs(u2) < kUZeroTolerance;
    const bool z4 = std::fabs(u4) < kUZeroTolerance;
    const bool z5 = std::fabs(u5) < kUZeroTolerance;

    double ty2;
    if (z1 && z2) {
        ty2 = 1.0 / (u4 * u4 + u5 * u5);
    } else if (z4 && z5) {
        ty2 = 1.0 / (u1 * u1 + u2 * u2);
    } else if (z1 && z4) {
        ty2 = 1.0 / (u2 * u2 + u5 * u5);
    } else if (z2 && z5) {
        ty2 = 1.0 / (u1 * u1 + u4 * u4);
    } else {
        const double sr = u1 * u1 + u2 * u2 + u4 * u4 + u5 * u5;
        const double d = u1 * u5 - u4 * u2;
        ty2 = (sr - std::sqrt(sr * sr - 4.0 * d * d)) / (2.0 * d * d);
    }

    // The point farthest from the image centre decides the sign: its image quadrant is the
    // most reliable one. First of equal maxima wins; index 0 when all lie at the centre.
    int ref = 0;
    double farthest = 0.0;
    for (int i = 0; i < n; ++i) {
        const double r2 = xd[i] * xd[i] + yd[i] * yd[i];
        if (r2 > farthest) {
            farthest = r2;
            ref = i;
        }
    }

    double ty = std::sqrt(ty2);
    const double r1 = u1 * ty, r2 = u2 * ty, tx = u3 * ty, r4 = u4 * ty, r5 = u5 * ty;
    const double xc = r1 * xw[ref] + r2 * yw[ref] + tx;
    const double yc = r4 * xw[ref] + r5 * yw[ref] + ty;
    if ((xc > 0.0) != (xd[ref] > 0.0) || (yc > 0.0) != (yd[ref] > 0.0)) {
        ty = -ty;
    }
    t->tx = u3 * ty;
    t->ty = ty;
}

namespace {

// sqrt(x), with x in [-kUnitRowSlack, 0) taken as 0. Where the true value is 0 (a camera held
// level, its x axis parallel to the board) rounding and corner noise put the argument on either
// side of 0 at random; only the negative side would otherwise give NaN and lose the frame.
double rowRemainder(double x) {
    return (x < 0.0 && x >= -kUnitRowSlack) ? 0.0 : std::sqrt(x);
}

}  // namespace

void computeRotation(const Translation& t, const UVector& u, Rotation* r) {
    const double ty = t.ty;
    const double r1 = u.u1 * ty, r2 = u.u2 * ty;
    const double r3 = rowRemainder(1.0 - r1 * r1 - r2 * r2);
    const double r4 = u.u4 * ty, r5 = u.u5 * ty;
    double r6 = rowRemainder(1.0 - r4 * r4 - r5 * r5);
    // The first two rows must be orthogonal; with r3 taken positive only the sign of r6 can
    // make them so.
    if (r1 * r4 + r2 * r5 > 0.0) {
        r6 = -r6;
    }
    r->r1 = r1;
    r->r2 = r2;
    r->r3 = r3;
    r->r4 = r4;
    r->r5 = r5;
    r->r6 = r6;
    r->r7 = r2 * r6 - r3 * r5;
    r->r8 = r3 * r4 - r1 * r6;
    r->r9 = r1 * r5 - r2 * r4;
}

int computeFocalAndTz(int n, const double* xw, const double* yw, const double* xd, const double* yd,
                      Translation* t, const Rotation& r, double* f) {
    if (n < 1 || n > kMaxCalibrationPoints) {
        return 0;
    }
    double a[kMaxLeastSquaresRows][kLeastSquaresRowLength];
    double b[kMaxLeastSquaresRows];
    for (int i = 0; i < n; ++i) {
        const double w = r.r7 * xw[i] + r.r8 * yw[i];
        a[i][0] = r.r1 * xw[i] + r.r2 * yw[i] + t->tx;
        a[i][1] = -xd[i];
        b[i] = w * xd[i];
        a[n + i][0] = r.r4 * xw[i] + r.r5 * yw[i] + t->ty;
        a[n + i][1] = -yd[i];
        b[n + i] = w * yd[i];
    }
    if (!leastSquares(2 * n, 2, a, b)) {
        return 0;
    }
    *f = b[0];
    t->tz = b[1];
    return 1;
}

namespace {

bool allFinite(const Translation& t, const Rotation& r) {
    const double v[12] = {t.tx, t.ty, t.tz, r.r1, r.r2, r.r3, r.r4, r.r5, r.r6, r.r7, r.r8, r.r9};
    for (double x : v) {
        if (!std::isfinite(x)) {
            return false;
        }
    }
    return true;
}

// Flips the signs that the guess of a positive r3 fixed wrongly.
void flipThirdColumnAndRow(Rotation* r) {
    r->r3 = -r->r3;
    r->r6 = -r->r6;
    r->r7 = -r->r7;
    r->r8 = -r->r8;
}

}  // namespace

int calibrateCoplanar(int n, const double* xw, const double* yw, const double* xd, const double* yd,
                      double* f, Translation* t, Rotation* r) {
    UVector u;
    if (!computeU(n, xw, yw, xd, yd, &u)) {
        return 0;
    }
    computeTxTy(n, xw, yw, xd, yd, u, t);
    computeRotation(*t, u, r);
    if (!computeFocalAndTz(n, xw, yw, xd, yd, t, *r, f)) {
        return 0;
    }
    if (*f < 0.0) {
        flipThirdColumnAndRow(r);
        computeFocalAndTz(n, xw, yw, xd, yd, t, *r, f);
    }
    // Square roots of negative numbers or a degenerate U leave NaN or infinity behind; such a
    // pose is a failure, not a result.
    if (!std::isfinite(*f) || !allFinite(*t, *r)) {
        return 0;
    }
    return 1;
}

int computeTz(int n, const double* xw, const double* yw, const double* xd, const double* yd,
              double f, Translation* t, const Rotation& r) {
    if (n < 1 || n > kMaxCalibrationPoints) {
        return 0;
    }
    double a[kMaxLeastSquaresRows][kLeastSquaresRowLength];
    double b[kMaxLeastSquaresRows];
    for (int i = 0; i < n; ++i) {
        const double w = r.r7 * xw[i] + r.r8 * yw[i];
        a[i][0] = -xd[i];
        b[i] = w * xd[i] - (r.r1 * xw[i] + r.r2 * yw[i] + t->tx) * f;
        a[n + i][0] = -yd[i];
        b[n + i] = w * yd[i] - (r.r4 * xw[i] + r.r5 * yw[i] + t->ty) * f;
    }
    if (!leastSquares(2 * n, 1, a, b)) {
        return 0;
    }
    t->tz = b[0];
    return 1;
}

int computePose(int n, const double* xw, const double* yw, const double* xd, const double* yd,
                double f, Translation* t, Rotation* r) {
    UVector u;
    if (!computeU(n, xw, yw, xd, yd, &u)) {
        return 0;
    }
    computeTxTy(n, xw, yw, xd, yd, u, t);
    computeRotation(*t, u, r);
    double estimatedF;
    if (!computeFocalAndTz(n, xw, yw, xd, yd, t, *r, &estimatedF)) {
        return 0;
    }
    if (estimatedF < 0.0) {
        flipThirdColumnAndRow(r);
    }
    if (!computeTz(n, xw, yw, xd, yd, f, t, *r)) {
        return 0;
    }
    if (!allFinite(*t, *r)) {
        return 0;
    }
    return 1;
}

void computeCameraPosition(const Translation& t, const Rotation& r, double* x, double* y,
                           double* z) {
    double m[9] = {r.r1, r.r2, r.r3, r.r4, r.r5, r.r6, r.r7, r.r8, r.r9};
    double c[3] = {-t.tx, -t.ty, -t.tz};
    pose_detail::eliminate(3, m, 3, c);
    *x = c[0];
    *y = c[1];
    *z = -c[2];
}
