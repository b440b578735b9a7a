#include "CornerOutliers.h"

#include <algorithm>
#include <cmath>

#include "CornerGrid.h"

namespace {

// Consistency of the median absolute deviation with a Gaussian's standard deviation.
constexpr double kMedianToSigma = 1.4826;

// Distances of every point from its image under the homography fitted to the points marked in
// use; false when the fit fails.
bool homographyDistances(const PlanarPoints& p, const bool* use, double* distance) {
    double xw[kMaxRefinementPoints], yw[kMaxRefinementPoints];
    double xd[kMaxRefinementPoints], yd[kMaxRefinementPoints];
    int taken = 0;
    for (int i = 0; i < p.n; ++i) {
        if (use[i]) {
            xw[taken] = p.xw[i];
            yw[taken] = p.yw[i];
            xd[taken] = p.xd[i];
            yd[taken] = p.yd[i];
            ++taken;
        }
    }
    double h[9];
    if (taken < 4 || fitHomography(h, taken, xw, yw, xd, yd) != 1) {
        return false;
    }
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
    constexpr int kStarts = 9;
    bool out[kMaxRefinementPoints] = {};
    double distance[kMaxRefinementPoints];
    double best = -1.0;
    for (int start = 0; start < kStarts; ++start) {
        bool use[kMaxRefinementPoints];
        for (int i = 0; i < p.n; ++i) {
            const bool left = p.xw[i] <= midX, low = p.yw[i] <= midY;
            switch (start) {
                case 0:
                    use[i] = true;
                    break;
                case 1:
                    use[i] = left;
                    break;
                case 2:
                    use[i] = !left;
                    break;
                case 3:
                    use[i] = low;
                    break;
                case 4:
                    use[i] = !low;
                    break;
                default:
                    use[i] = left == ((start - 5) % 2 == 0) && low == (start - 5 < 2);
            }
        }
        double d[kMaxRefinementPoints];
        if (!homographyDistances(p, use, d)) {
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
