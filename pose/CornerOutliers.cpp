#include "CornerOutliers.h"

#include <algorithm>
#include <cmath>

#include "CornerGrid.h"

namespace {

// Consistency of the median absolute deviation with a Gaussian's standard deviation.
constexpr double kMedianToSigma = 1.4826;

// Distances of every point from its image under h; false when one has none.
bool distancesFrom(const PlanarPoints& p, const double* h, double* distance) {
    for (int i = 0; i < p.n; ++i) {
        double x, y;
        if (!applyHomography(h, p.xw[i], p.yw[i], &x, &y)) {
            return false;
        }
        // Pixel distances are far from overflow: the plain form, without hypot's care for it.
        const double dx = x - p.xd[i], dy = y - p.yd[i];
        distance[i] = std::sqrt(dx * dx + dy * dy);
    }
    return true;
}

// Distances of every point from its image under the homography fitted to the points marked in
// use (fitHomography of them in index order); false when the fit fails.
bool homographyDistances(const PlanarPoints& p, const bool* use, double* distance) {
    HomographySums sums;
    int last = -1, taken = 0;
    for (int i = 0; i < p.n; ++i) {
        if (use[i]) {
            if (last >= 0) {
                addToHomographySums(&sums, p.xw[last], p.yw[last], p.xd[last], p.yd[last]);
            }
            last = i;
            ++taken;
        }
    }
    double h[9];
    return taken >= 4 &&
           solveHomographySums(sums, p.xw[last], p.yw[last], p.xd[last], p.yd[last], h) == 1 &&
           distancesFrom(p, h, distance);
}

// The points of one quarter of the board, summed but for its last point (index order), which
// holds the scale when the quarter ends a start, and is added like the others when it does not.
struct Quarter {
    HomographySums sums;
    int last = -1;
    int count = 0;
};

// Distances from the fit to the quarters in mask (bit q for quarter q); false when they hold
// fewer than four points or the fit fails.
bool startDistances(const PlanarPoints& p, const Quarter* quarters, int mask, double* distance) {
    int count = 0, final = -1;
    for (int q = 0; q < 4; ++q) {
        if ((mask >> q & 1) && quarters[q].count > 0) {
            count += quarters[q].count;
            if (final < 0 || quarters[q].last > quarters[final].last) {
                final = q;
            }
        }
    }
    if (count < 4) {
        return false;
    }
    HomographySums sums;
    for (int q = 0; q < 4; ++q) {
        if ((mask >> q & 1) && quarters[q].count > 0) {
            addHomographySums(&sums, quarters[q].sums);
            if (q != final) {
                const int i = quarters[q].last;
                addToHomographySums(&sums, p.xw[i], p.yw[i], p.xd[i], p.yd[i]);
            }
        }
    }
    const int i = quarters[final].last;
    double h[9];
    return solveHomographySums(sums, p.xw[i], p.yw[i], p.xd[i], p.yd[i], h) == 1 &&
           distancesFrom(p, h, distance);
}

double median(const double* values, int n) {
    double sorted[kMaxRefinementPoints];
    std::copy(values, values + n, sorted);
    std::nth_element(sorted, sorted + n / 2, sorted + n);
    return sorted[n / 2];
}

}  // namespace

int findCornerOutliers(const PlanarPoints& p, bool* outlier, const OutlierOptions& options) {
    if (!validPoints(p, 4, kMaxRefinementPoints) || p.n > kMaxHomographyPoints) {
        return -1;
    }
    // The starts: all points, each half of the board and each quarter (split at the middle of
    // the world points). A block of wrong corners pulls the fit to all of them, but leaves a
    // half or a quarter of the board that it does not touch; the start whose fit leaves the
    // smallest median distance wins.
    double minX = p.xw[0], maxX = p.xw[0], minY = p.yw[0], maxY = p.yw[0];
    for (int i = 1; i < p.n; ++i) {
        minX = std::min(minX, p.xw[i]);
        maxX = std::max(maxX, p.xw[i]);
        minY = std::min(minY, p.yw[i]);
        maxY = std::max(maxY, p.yw[i]);
    }
    const double midX = 0.5 * (minX + maxX), midY = 0.5 * (minY + maxY);
    // Quarter 0: left and low, 1: right and low, 2: left and high, 3: right and high. Every start
    // is a union of quarters, so each point is summed once for all of them.
    Quarter quarters[4];
    for (int i = 0; i < p.n; ++i) {
        Quarter& q = quarters[(p.xw[i] <= midX ? 0 : 1) + (p.yw[i] <= midY ? 0 : 2)];
        if (q.last >= 0) {
            addToHomographySums(&q.sums, p.xw[q.last], p.yw[q.last], p.xd[q.last], p.yd[q.last]);
        }
        q.last = i;
        ++q.count;
    }
    // All, left, right, low, high, then each quarter.
    constexpr int kStarts[] = {0b1111, 0b0101, 0b1010, 0b0011, 0b1100, 0b0001, 0b0010, 0b0100,
                               0b1000};
    bool out[kMaxRefinementPoints] = {};
    double distance[kMaxRefinementPoints];
    double best = -1.0;
    for (const int mask : kStarts) {
        double d[kMaxRefinementPoints];
        if (!startDistances(p, quarters, mask, d)) {
            continue;
        }
        const double m = median(d, p.n);
        if (best < 0.0 || m < best) {
            best = m;
            std::copy(d, d + p.n, distance);
        }
    }
    if (best < 0.0) {
        return -1;
    }
    int outliers = 0;
    for (int round = 0; round <= options.rounds; ++round) {
        if (round > 0) {
            bool use[kMaxRefinementPoints];
            for (int i = 0; i < p.n; ++i) {
                use[i] = !out[i];
            }
            if (!homographyDistances(p, use, distance)) {
                return -1;
            }
        }
        const double limit = std::fmax(options.minThresholdPx,
                                       options.sigmas * kMedianToSigma * median(distance, p.n));
        outliers = 0;
        for (int i = 0; i < p.n; ++i) {
            out[i] = !(distance[i] <= limit);
            outliers += out[i] ? 1 : 0;
        }
        if (p.n - outliers < 4) {
            return -1;
        }
    }
    std::copy(out, out + p.n, outlier);
    return outliers;
}
