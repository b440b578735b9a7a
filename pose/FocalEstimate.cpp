/*
 * Keeps a ring of focal samples with their relative deviations and reduces it to one focal length.
 * addFocalSample writes at next and wraps around; combineFocal reads the whole window without
 * changing it. It finds a weighted median, then the inliers around that median, then their
 * inverse-variance mean, with a spread widened by how far the inliers scatter.
 */
#include "FocalEstimate.h"

#include <cmath>

void addFocalSample(FocalWindow& w, double f, double sigma) {
    w.samples[w.next] = f;
    w.relativeSigmas[w.next] = sigma / f;
    // With kFocalWindow 256, the 257th sample lands at index 0 over the oldest, and count stays at
    // 256.
    w.next = (w.next + 1) % kFocalWindow;
    if (w.count < kFocalWindow) {
        ++w.count;
    }
}

bool combineFocal(const FocalWindow& w, const FocalOptions& options, double* f, double* sigma) {
    const int count = w.count;
    if (count == 0) {
        return false;
    }
    // Weighted median: samples sorted by value, the first whose cumulative weight reaches half.
    int order[kFocalWindow];
    for (int i = 0; i < count; ++i) {
        order[i] = i;
    }
    // Insertion sort of indices only: the samples keep their slots, and equal values stay in the
    // order they arrived.
    for (int i = 1; i < count; ++i) {
        const int key = order[i];
        int j = i - 1;
        while (j >= 0 && w.samples[order[j]] > w.samples[key]) {
            order[j + 1] = order[j];
            --j;
        }
        order[j + 1] = key;
    }
    double total = 0.0;
    for (int i = 0; i < count; ++i) {
        total += 1.0 / (w.relativeSigmas[i] * w.relativeSigmas[i]);
    }
    // The largest sample, kept only if rounding leaves running short of half the total.
    double median = w.samples[order[count - 1]];
    double running = 0.0;
    for (int i = 0; i < count; ++i) {
        const int k = order[i];
        running += 1.0 / (w.relativeSigmas[k] * w.relativeSigmas[k]);
        if (running >= 0.5 * total) {
            median = w.samples[k];
            break;
        }
    }
    double sumW = 0.0, sumWf = 0.0;
    int inliers = 0;
    bool isInlier[kFocalWindow];
    double deviation[kFocalWindow];
    for (int i = 0; i < count; ++i) {
        // The relative sigma times the median gives pixels; the weight 1 / (s_i m)^2 differs from
        // 1 / s_i^2 only by the common factor m^2.
        deviation[i] = w.relativeSigmas[i] * median;
        // Example: with m = 1000 and s_i = 0.002, sigma_i is 2 px and three sigmas are 6 px, but
        // the floor 0.01 m gives 10 px, so samples in 990 .. 1010 are inliers.
        const double limit =
            std::fmax(options.inlierSigmas * deviation[i], options.inlierFloor * median);
        isInlier[i] = std::fabs(w.samples[i] - median) <= limit;
        if (isInlier[i]) {
            const double weight = 1.0 / (deviation[i] * deviation[i]);
            sumW += weight;
            sumWf += weight * w.samples[i];
            ++inliers;
        }
    }
    // The median is one of the samples and lies at zero distance from itself, so there is at least
    // one inlier and sumW is positive.
    const double mean = sumWf / sumW;
    double chi2 = 0.0;
    for (int i = 0; i < count; ++i) {
        if (isInlier[i]) {
            const double e = (w.samples[i] - mean) / deviation[i];
            chi2 += e * e;
        }
    }
    double spread = 1.0 / std::sqrt(sumW);
    if (inliers > 1) {
        // This only widens the spread: a chi^2 below its degrees of freedom keeps the bare 1 /
        // sqrt(sumW).
        spread *= std::fmax(1.0, std::sqrt(chi2 / (inliers - 1)));
    }
    *f = mean;
    *sigma = spread;
    return inliers >= options.minSamples && inliers >= options.minInlierShare * count &&
           spread <= options.settledSpread * mean;
}
