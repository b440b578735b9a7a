// The steady overlay on the camera path of the sample scene's hand-held variant: its true
// corners with seeded pixel noise go through the viewer's camera placement. The focal length
// settles within 1 % of the truth, and the point above the board stays nearer the truth than
// frame by frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "CameraPlacement.h"
#include "SampleScene.h"

namespace {

// One noise level for the variant: noisePx is the standard deviation of the Gaussian pixel noise
// added to each corner coordinate, and seed makes the draws repeat from run to run.
struct NoiseCase {
    const char* name;
    double noisePx;
    unsigned seed;
};

void PrintTo(const NoiseCase& c, std::ostream* os) {
    *os << c.name;
}

const NoiseCase kCases[] = {
    {"noise03_seed1", 0.3, 1},
    {"noise04_seed2", 0.4, 2},
    {"noise05_seed3", 0.5, 3},
};

// The point 10 units above the board centre in bottom-up pixels; the solver's board z axis
// points away from the camera, so "above" is z = -10 there.
bool topPoint(double f, const double* r, const double* t, int width, int height, double* x,
              double* y) {
    // The board centre lifted 10 units towards the camera, taken into camera coordinates with r as
    // a row-major 3x3 rotation.
    const double X = 8.75, Y = 6.25, Z = -10.0;
    const double xc = r[0] * X + r[1] * Y + r[2] * Z + t[0];
    const double yc = r[3] * X + r[4] * Y + r[5] * Z + t[1];
    const double zc = r[6] * X + r[7] * Y + r[8] * Z + t[2];
    // The negated test also rejects a NaN depth; a point at or behind the camera has no pixel.
    if (!(zc > 0.0)) {
        return false;
    }
    *x = width / 2 + f * xc / zc;
    *y = height / 2 + f * yc / zc;
    return true;
}

double distanceToTruth(const CameraPose& pose, const samplescene::FrameTruth& truth, int width,
                       int height) {
    double ex, ey, tx, ty;
    if (!topPoint(pose.focalLength, &pose.rotation.r1, &pose.translation.tx, width, height, &ex,
                  &ey) ||
        !topPoint(truth.f, truth.r, truth.t, width, height, &tx, &ty)) {
        // INFINITY sorts to the end of an error list, so the largest-error check then fails.
        return INFINITY;
    }
    return std::hypot(ex - tx, ey - ty);
}

class SteadyHandheldVariant : public ::testing::TestWithParam<NoiseCase> {};

TEST_P(SteadyHandheldVariant, FocalLengthSettlesWithinOnePercentOfTheTruth) {
    const NoiseCase& c = GetParam();
    samplescene::Options options;
    options.variant = samplescene::Variant::Handheld;
    const int frames = samplescene::frameCount(options);
    std::mt19937 rng(c.seed);
    std::normal_distribution<double> noise(0.0, c.noisePx);

    CameraPlacementState steady, perFrame;
    std::vector<double> steadyError, perFrameError;
    double trueF = 0.0;
    int visible = 0;
    for (int k = 0; k < frames; ++k) {
        const samplescene::FrameTruth truth = samplescene::frameTruth(options, k);
        trueF = truth.f;
        // On a frame without the board the corners stay as constructed, so both placements see the
        // gap alike.
        CornerResult corners;
        if (truth.visible) {
            ++visible;
            for (int i = 0; i < kDefaultBoard.corners(); ++i) {
                corners.points[i].x = static_cast<float>(truth.corners[2 * i] + noise(rng));
                corners.points[i].y = static_cast<float>(truth.corners[2 * i + 1] + noise(rng));
            }
            corners.count = kDefaultBoard.corners();
            corners.found = 1;
        }
        CameraPose a{}, b{};
        // Both states get the same noisy corners; only the trailing true switches the steady
        // camera on.
        const int placedSteady =
            computeCameraPlacement(steady, options.width, options.height, corners, &a, true);
        const int placedPerFrame =
            computeCameraPlacement(perFrame, options.width, options.height, corners, &b);
        // Errors are kept in pairs, from frames the steady camera judged Steady and both placed,
        // so the two lists have equal size and the same index compares like with like.
        if (steady.steady.lastVerdict() == SteadyVerdict::Steady && placedSteady &&
            placedPerFrame) {
            steadyError.push_back(distanceToTruth(a, truth, options.width, options.height));
            perFrameError.push_back(distanceToTruth(b, truth, options.width, options.height));
        }
    }
    ASSERT_GT(visible, frames / 2) << "the variant shows the board most of the time";
    ASSERT_TRUE(steady.steady.settled());
    EXPECT_NEAR(steady.steady.focalLength(), trueF, 0.01 * trueF);

    // More than three quarters of the visible frames must be compared, so the percentile speaks
    // for most of the path.
    ASSERT_GT(steadyError.size(), static_cast<size_t>(visible) * 3 / 4);
    std::sort(steadyError.begin(), steadyError.end());
    std::sort(perFrameError.begin(), perFrameError.end());
    // With 280 errors, for example, p95 is 266.
    const size_t p95 = steadyError.size() * 95 / 100;
    EXPECT_LT(steadyError[p95], 0.5 * perFrameError[p95]);
    EXPECT_LT(steadyError[p95], 5.0);
    EXPECT_LT(steadyError.back(), 15.0);
}

INSTANTIATE_TEST_SUITE_P(Noise, SteadyHandheldVariant, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
