#include "CornerOutliers.h"

#include <algorithm>
#include <cmath>

#include "CornerGrid.h"

namespace {

// Consistency of the median absolute deviation with a Gaussian's standard deviation.
constexpr double kMedianToSigma = 1.4826;

}  // namespace

int findCornerOutliers(const PlanarPoints& p, bool* outlier, const OutlierOptions& options) {
    if (!validPoints(p, 4, kMaxRefinementPoints) || p.n > kMaxHomographyPoints) {
        return -1;
    }
    bool out[kMaxRefinementPoints] = {};
    double distance[kMaxRefinementPoints];
    int outliers = 0;
    for (int round = 0; round < options.rounds; ++round) {
        double xw[kMaxRefinementPoints], yw[kMaxRefinementPoints];
        double xd[kMaxRefinementPoints], yd[kMaxRefinementPoints];
        int taken = 0;
        for (int i = 0; i < p.n; ++i) {
            if (!out[i]) {
                xw[taken] = p.xw[i];
                yw[taken] = p.yw[i];
                xd[taken] = p.xd[i];
                yd[taken] = p.yd[i];
                ++taken;
            }
        }
        double h[9];
        if (computeHomography(h, taken, xw, yw, xd, yd) != 1) {
            return -1;
        }
        for (int i = 0; i < p.n; ++i) {
            double x, y;
            if (!applyHomography(h, p.xw[i], p.yw[i], &x, &y)) {
                return -1;
            }
            distance[i] = std::hypot(x - p.xd[i], y - p.yd[i]);
        }
        double sorted[kMaxRefinementPoints];
        std::copy(distance, distance + p.n, sorted);
        std::nth_element(sorted, sorted + p.n / 2, sorted + p.n);
        const double limit =
            std::fmax(options.minThresholdPx, options.sigmas * kMedianToSigma * sorted[p.n / 2]);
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
