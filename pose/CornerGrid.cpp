#include "CornerGrid.h"

#include <cmath>

#include "CoplanarCalibration.h"
#include "Elimination.h"

namespace {

// Adds a product to a sum that starts at +0, as the row-by-row accumulation over the design
// matrix does: the structural zeros only contribute signed zeros, which cannot change a
// non-zero sum and turn a zero one into +0.
inline double sumOf(double product) {
    return 0.0 + product;
}

}  // namespace

int computeHomography(double* h, int n, const double* xw, const double* yw, const double* xd,
                      const double* yd) {
    if (n < 1 || n > kMaxHomographyPoints) {
        return 0;
    }
    // The design matrix has 3n rows of n + 8 columns but only three or four non-zeros per row:
    // point i touches columns 0-2 (x row), 3-5 (y row), 6-8 (w row) with (Xw, Yw, 1), and its
    // own scale column 9 + i with -Xd, -Yd, -1 (no scale column for the last point). The
    // normal matrix is therefore assembled from those non-zeros directly, each sum keeping the
    // row order of the full product:
    //   h blocks:        M[3b+a'][3b+c'] = sum_i p_i[a'] p_i[c']      (same for b = 0, 1, 2)
    //   h-scale coupling: M[a][9+i] = M[9+i][a] = q_i[b] p_i[a']      with q_i = (-Xd, -Yd, -1)
    //   scale diagonal:  M[9+i][9+i] = Xd^2 + Yd^2 + 1; all other entries are 0.
    const int unknowns = n + 8;
    const int stride = unknowns;  // compact rows: the system never needs the full 137 width
    double m[kEliminationStride * kEliminationStride];
    double q[kEliminationStride];

    for (int k = 0; k < unknowns * stride; ++k) {
        m[k] = 0.0;
    }

    double block[3][3] = {};
    for (int i = 0; i < n; ++i) {
        const double p[3] = {xw[i], yw[i], 1.0};
        for (int a = 0; a < 3; ++a) {
            for (int c = 0; c < 3; ++c) {
                block[a][c] += p[c] * p[a];
            }
        }
    }
    for (int b = 0; b < 3; ++b) {
        for (int a = 0; a < 3; ++a) {
            for (int c = 0; c < 3; ++c) {
                m[(3 * b + a) * stride + 3 * b + c] = block[a][c];
            }
        }
    }

    for (int i = 0; i + 1 < n; ++i) {
        const double p[3] = {xw[i], yw[i], 1.0};
        const double scale[3] = {-xd[i], -yd[i], -1.0};
        const int col = 9 + i;
        double* scaleRow = m + col * stride;
        for (int b = 0; b < 3; ++b) {
            for (int a = 0; a < 3; ++a) {
                const double v = sumOf(scale[b] * p[a]);
                m[(3 * b + a) * stride + col] = v;
                scaleRow[3 * b + a] = v;
            }
        }
        scaleRow[col] = sumOf(scale[0] * scale[0]) + scale[1] * scale[1] + scale[2] * scale[2];
    }

    // Only the last point has non-zero right-hand sides (Xd, Yd, 1).
    const int last = n - 1;
    q[0] = sumOf(xw[last] * xd[last]);
    q[1] = sumOf(yw[last] * xd[last]);
    q[2] = sumOf(1.0 * xd[last]);
    q[3] = sumOf(xw[last] * yd[last]);
    q[4] = sumOf(yw[last] * yd[last]);
    q[5] = sumOf(1.0 * yd[last]);
    q[6] = sumOf(xw[last] * 1.0);
    q[7] = sumOf(yw[last] * 1.0);
    q[8] = 1.0;
    for (int k = 9; k < unknowns; ++k) {
        q[k] = 0.0;
    }

    if (pose_detail::eliminate(unknowns, m, stride, q) != 0) {
        return 0;
    }
    for (int k = 0; k < 9; ++k) {
        h[k] = q[k];
    }
    return 1;
}

void addToHomographySums(HomographySums* sums, double X, double Y, double x, double y) {
    // Block (b, c) of the reduced normal matrix is sum_i P_i[b][c] p_i p_i^T. Both factors are
    // symmetric: six projector entries (00 01 02 11 12 22) times six products of p (XX XY X YY
    // Y 1) give all 81 entries. The projector's diagonal is formed from the other two squares,
    // not as 1 - q_b^2 / |q|^2, so that it loses nothing to cancellation for corners far from the
    // centre.
    const double xx = x * x, yy = y * y;
    const double inverse = 1.0 / (xx + yy + 1.0);
    const double projector[6] = {(yy + 1.0) * inverse, -x * y * inverse, -x * inverse,
                                 (xx + 1.0) * inverse, -y * inverse,     (xx + yy) * inverse};
    const double products[6] = {X * X, X * Y, X, Y * Y, Y, 1.0};
    for (int e = 0; e < 6; ++e) {
        for (int k = 0; k < 6; ++k) {
            sums->s[e][k] += projector[e] * products[k];
        }
    }
}

void addHomographySums(HomographySums* sums, const HomographySums& more) {
    for (int e = 0; e < 6; ++e) {
        for (int k = 0; k < 6; ++k) {
            sums->s[e][k] += more.s[e][k];
        }
    }
}

int solveHomographySums(const HomographySums& sums, double X, double Y, double x, double y,
                        double* h) {
    // The point holding the scale at 1: its whole residual H p - q counts, the identity in
    // place of the projector, and its image is the right-hand side.
    double s[6][6];
    const double products[6] = {X * X, X * Y, X, Y * Y, Y, 1.0};
    for (int e = 0; e < 6; ++e) {
        const bool diagonal = e == 0 || e == 3 || e == 5;
        for (int k = 0; k < 6; ++k) {
            s[e][k] = diagonal ? sums.s[e][k] + products[k] : sums.s[e][k];
        }
    }
    // Entry index of the symmetric 3 x 3 pairs (row, column) in the order 00 01 02 11 12 22.
    constexpr int kPair[3][3] = {{0, 1, 2}, {1, 3, 4}, {2, 4, 5}};
    double m[9 * 9];
    for (int b = 0; b < 3; ++b) {
        for (int c = 0; c < 3; ++c) {
            const double* block = s[kPair[b][c]];
            for (int a = 0; a < 3; ++a) {
                for (int d = 0; d < 3; ++d) {
                    m[(3 * b + a) * 9 + 3 * c + d] = block[kPair[a][d]];
                }
            }
        }
    }
    const double p[3] = {X, Y, 1.0}, q[3] = {x, y, 1.0};
    double rhs[9];
    for (int b = 0; b < 3; ++b) {
        for (int a = 0; a < 3; ++a) {
            rhs[3 * b + a] = q[b] * p[a];
        }
    }
    if (pose_detail::eliminate(9, m, 9, rhs) != 0) {
        return 0;
    }
    for (int k = 0; k < 9; ++k) {
        h[k] = rhs[k];
    }
    return 1;
}

int fitHomography(double* h, int n, const double* xw, const double* yw, const double* xd,
                  const double* yd) {
    if (n < 1 || n > kMaxHomographyPoints) {
        return 0;
    }
    HomographySums sums;
    const int last = n - 1;
    for (int i = 0; i < last; ++i) {
        addToHomographySums(&sums, xw[i], yw[i], xd[i], yd[i]);
    }
    return solveHomographySums(sums, xw[last], yw[last], xd[last], yd[last], h);
}

bool applyHomography(const double* h, double X, double Y, double* x, double* y) {
    const double w = h[6] * X + h[7] * Y + h[8];
    if (!(std::abs(w) > kHomographyHorizon)) {
        return false;
    }
    *x = (h[0] * X + h[1] * Y + h[2]) / w;
    *y = (h[3] * X + h[4] * Y + h[5]) / w;
    return true;
}

int regularizeCorners(int n, const double* xw, const double* yw, const double* xd, const double* yd,
                      int columns, int rows, double* gridXw, double* gridYw, double* gridXd,
                      double* gridYd) {
    double h[9];
    if (!fitHomography(h, n, xw, yw, xd, yd)) {
        return 0;
    }

    double minX = xw[0], maxX = xw[0], minY = yw[0], maxY = yw[0];
    for (int i = 1; i < n; ++i) {
        if (xw[i] > maxX) {
            maxX = xw[i];
        } else if (xw[i] < minX) {
            minX = xw[i];
        }
        if (yw[i] > maxY) {
            maxY = yw[i];
        } else if (yw[i] < minY) {
            minY = yw[i];
        }
    }
    const double stepX = (maxX - minX) / (columns - 1);
    const double stepY = (maxY - minY) / (rows - 1);

    // A grid point on the homography's line at infinity (w = 0) has no image: refuse the whole
    // grid before writing any of it. The walk is repeated below with identical arithmetic.
    double x = minX;
    for (int c = 0; c < columns; ++c) {
        double y = minY;
        for (int r = 0; r < rows; ++r) {
            double u, v;
            if (!applyHomography(h, x, y, &u, &v) || !std::isfinite(u) || !std::isfinite(v)) {
                return 0;
            }
            y += stepY;
        }
        x += stepX;
    }

    int k = 0;
    x = minX;
    for (int c = 0; c < columns; ++c) {
        double y = minY;
        for (int r = 0; r < rows; ++r) {
            gridXw[k] = x;
            gridYw[k] = y;
            applyHomography(h, x, y, &gridXd[k], &gridYd[k]);
            ++k;
            y += stepY;
        }
        x += stepX;
    }
    return 1;
}
