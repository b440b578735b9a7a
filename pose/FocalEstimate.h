// One focal length from many frames: a window of per-frame samples, combined robustly.
//
// Each sample is a focal length f_i (pixels) with its relative deviation s_i = sigma_i / f_i.
// The window keeps the last kFocalWindow samples, oldest overwritten first.
//
// Combination (combineFocal): the weighted median m of the window (weights 1 / s_i^2; relative,
// because an absolute deviation grows with the sample's own f and would favour the samples that
// came out short), sigma_i = s_i m, the inliers
//     |f_i - m| <= max(inlierSigmas sigma_i, inlierFloor m),
// their inverse-variance mean F with sigma_F = (sum w)^-1/2, widened by sqrt(chi^2 / dof) when
// the inliers scatter more than their sigmas say. The window is settled when at least
// minSamples inliers make up at least minInlierShare of it and sigma_F <= settledSpread F.
//
// No heap; the window is a fixed-size ring.
#pragma once

// Samples kept. 256 is about 10 s of steep frames, which fixes F to a few tenths of a percent
// at 0.5 px corner noise.
constexpr int kFocalWindow = 256;

struct FocalOptions {
    double inlierSigmas = 3.0;
    double inlierFloor = 0.01;  // of the median
    int minSamples = 10;
    double minInlierShare = 0.7;
    // sigma_F / F. At 1 % the overlay's error from f is already well below that from the
    // corners' noise.
    double settledSpread = 0.01;
};

struct FocalWindow {
    double samples[kFocalWindow] = {};
    double relativeSigmas[kFocalWindow] = {};
    int count = 0;
    int next = 0;
};

// Adds f with standard deviation sigma (pixels, both positive).
void addFocalSample(FocalWindow& window, double f, double sigma);

// The combination above. Returns true when the window is settled; *f and *sigma (pixels) are
// written whenever the window holds a sample.
bool combineFocal(const FocalWindow& window, const FocalOptions& options, double* f, double* sigma);
