/*
 * Reproduces the solver's least-squares steps with no shortcuts. Each estimator fills its full
 * design matrix, leastSquares forms the normal equations A^T A x = A^T b, and gaussianElimination
 * solves them with scaled partial pivoting, rescanning every remaining row for each column.
 * gaussianElimination returns 0 on success; the other functions return 1 on success and 0 on
 * failure.
 */
#include "transcription.h"

#include <cmath>

namespace literal {

// Solves m x = b in place and leaves x in b. It returns -1 when a remaining row or the last pivot
// is below eps, and 1 when column i has no usable pivot. Only columns i..n-1 are swapped or
// updated, since entries left of the diagonal are never read again.
int gaussianElimination(int n, double (*m)[kEliminationStride], double* b) {
    const double eps = 1e-10;
    for (int i = 0; i < n - 1; ++i) {
        double best = 0.0;
        int p = i;
        for (int k = i; k < n; ++k) {
            double s = 0.0;
            for (int j = i; j < n; ++j) {
                if (std::fabs(m[k][j]) > s) {
                    s = std::fabs(m[k][j]);
                }
            }
            if (s < eps) {
                return -1;
            }
            // Each entry is weighed against its row's largest remaining magnitude, and the strict
            // > keeps the earliest row on ties. For example, rows (2, 10) and (1, 1) score 0.2 and
            // 1, so the second row becomes the pivot.
            if (std::fabs(m[k][i]) > best * s && std::fabs(m[k][i]) >= eps) {
                best = std::fabs(m[k][i]) / s;
                p = k;
            }
        }
        if (std::fabs(m[p][i]) < eps) {
            return 1;
        }
        if (p != i) {
            for (int j = i; j < n; ++j) {
                const double t = m[p][j];
                m[p][j] = m[i][j];
                m[i][j] = t;
            }
            const double t = b[p];
            b[p] = b[i];
            b[i] = t;
        }
        for (int k = i + 1; k < n; ++k) {
            const double factor = m[k][i] / m[i][i];
            for (int j = i + 1; j < n; ++j) {
                m[k][j] = m[k][j] - factor * m[i][j];
            }
            b[k] = b[k] - factor * b[i];
        }
    }
    if (std::fabs(m[n - 1][n - 1]) <= eps) {
        return -1;
    }
    b[n - 1] = b[n - 1] / m[n - 1][n - 1];
    for (int i = n - 2; i >= 0; --i) {
        for (int j = i + 1; j < n; ++j) {
            b[i] = b[i] - m[i][j] * b[j];
        }
        b[i] = b[i] / m[i][i];
    }
    return 0;
}

// On success this overwrites the first n entries of b with the solution; on failure b is left
// untouched. mat is static, so each call replaces its contents, and n is at most 5 because x and a
// have five columns.
int leastSquares(int m, int n, double (*a)[5], double* b) {
    static double mat[kEliminationStride][kEliminationStride];
    double x[5];
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            mat[i][j] = 0.0;
            for (int k = 0; k < m; ++k) {
                mat[i][j] = mat[i][j] + a[k][j] * a[k][i];
            }
        }
    }
    for (int i = 0; i < n; ++i) {
        x[i] = 0.0;
        for (int k = 0; k < m; ++k) {
            x[i] = x[i] + a[k][i] * b[k];
        }
    }
    if (gaussianElimination(n, mat, x) != 0) {
        return 0;
    }
    for (int i = 0; i < n; ++i) {
        b[i] = x[i];
    }
    return 1;
}

// Each point gives one row: u0·yd·xw + u1·yd·yw + u2·yd − u3·xd·xw − u4·xd·yw = xd, with at most
// 128 points.
int computeU(int n, const double* xw, const double* yw, const double* xd, const double* yd,
             UVector* u) {
    double a[128][5];
    double b[128];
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
    *u = {b[0], b[1], b[2], b[3], b[4]};
    return 1;
}

// Rows 0..n-1 come from x and rows n..2n-1 from y. Each row is the projection xd = f·xc/zc
// multiplied out, with tz as the unknown part of zc. It needs r, tx and ty already set, and 2n
// must fit the 128 rows.
int computeFocalAndTz(int n, const double* xw, const double* yw, const double* xd, const double* yd,
                      Translation* t, const Rotation& r, double* f) {
    double a[128][5];
    double b[128];
    for (int i = 0; i < n; ++i) {
        a[i][0] = r.r1 * xw[i] + r.r2 * yw[i] + t->tx;
        a[i][1] = -xd[i];
        b[i] = (r.r7 * xw[i] + r.r8 * yw[i]) * xd[i];
        a[n + i][0] = r.r4 * xw[i] + r.r5 * yw[i] + t->ty;
        a[n + i][1] = -yd[i];
        b[n + i] = (r.r7 * xw[i] + r.r8 * yw[i]) * yd[i];
    }
    if (!leastSquares(2 * n, 2, a, b)) {
        return 0;
    }
    *f = b[0];
    t->tz = b[1];
    return 1;
}

// The unknowns are the nine row-major entries of h plus one scale for every point but the last, so
// 4 points give 12 rows and 12 unknowns. The last point's scale is fixed at 1 and moved to the
// right-hand side, which pins the overall scale.
int computeHomography(double* h, int n, const double* xw, const double* yw, const double* xd,
                      const double* yd) {
    static double a[387][kEliminationStride];
    static double m[kEliminationStride][kEliminationStride];
    double q[kEliminationStride];
    double rhs[387];
    const int cols = n + 8;
    // The static arrays keep values from earlier calls, so every row and column in use is cleared
    // first.
    for (int k = 0; k < 3 * n; ++k) {
        for (int j = 0; j < cols; ++j) {
            a[k][j] = 0.0;
        }
        rhs[k] = 0.0;
    }
    for (int i = 0; i < n; ++i) {
        const int rx = i, ry = n + i, rw = 2 * n + i;
        a[rx][0] = xw[i];
        a[rx][1] = yw[i];
        a[rx][2] = 1.0;
        a[ry][3] = xw[i];
        a[ry][4] = yw[i];
        a[ry][5] = 1.0;
        a[rw][6] = xw[i];
        a[rw][7] = yw[i];
        a[rw][8] = 1.0;
        if (i < n - 1) {
            a[rx][9 + i] = -xd[i];
            a[ry][9 + i] = -yd[i];
            a[rw][9 + i] = -1.0;
        } else {
            rhs[rx] = xd[i];
            rhs[ry] = yd[i];
            rhs[rw] = 1.0;
        }
    }
    for (int i = 0; i < cols; ++i) {
        for (int j = 0; j < cols; ++j) {
            m[i][j] = 0.0;
            for (int k = 0; k < 3 * n; ++k) {
                m[i][j] = m[i][j] + a[k][j] * a[k][i];
            }
        }
        q[i] = 0.0;
        for (int k = 0; k < 3 * n; ++k) {
            q[i] = q[i] + a[k][i] * rhs[k];
        }
    }
    if (gaussianElimination(cols, m, q) != 0) {
        return 0;
    }
    for (int k = 0; k < 9; ++k) {
        h[k] = q[k];
    }
    return 1;
}

}  // namespace literal
