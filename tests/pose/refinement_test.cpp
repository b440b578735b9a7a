// The pieces of the steady camera on their own: the small-matrix helpers, the reprojection
// residual (zero at the truth) and its Jacobian against finite differences, the robust focal
// combination, and the pose filter's balance between prior and measurement.
#include <gtest/gtest.h>

#include <cmath>

#include "CameraRefinement.h"
#include "FocalEstimate.h"
#include "PoseFilter.h"
#include "SmallMatrix.h"
#include "synthetic.h"

namespace {

TEST(SmallMatrix, RotationVectorsRoundTripAndInversesAreInverses) {
    const double vectors[][3] = {
        {0.0, 0.0, 0.0}, {1e-8, -2e-8, 0.0}, {0.3, -0.2, 0.1}, {-1.2, 0.4, 2.0}};
    for (const auto& w : vectors) {
        double r[9], back[3];
        rotationFromVector(w, r);
        vectorFromRotation(r, back);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(back[i], w[i], 1e-12) << i;
        }
        double identity[9];
        EXPECT_NEAR(angleBetween(r, r), 0.0, 1e-7);
        rotationFromVector(vectors[0], identity);
        EXPECT_NEAR(angleBetween(r, identity), std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]),
                    1e-7);
    }

    Matrix a = {};
    const double seed[4][4] = {
        {4, 1, 0.5, 0}, {1, 3, 0.2, 0.1}, {0.5, 0.2, 2, 0.3}, {0, 0.1, 0.3, 1}};
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            a[i][j] = seed[i][j];
        }
    }
    Matrix inverse;
    ASSERT_TRUE(invertSymmetric(4, a, inverse));
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            double product = 0.0;
            for (int k = 0; k < 4; ++k) {
                product += a[i][k] * inverse[k][j];
            }
            EXPECT_NEAR(product, i == j ? 1.0 : 0.0, 1e-12);
        }
    }
    a[3][3] = -1.0;  // not positive definite
    EXPECT_FALSE(invertSymmetric(4, a, inverse));
}

// Zero residual at the true camera; away from it, J^T r is minus half the gradient of the
// squared residual over (w, dC, df), taken by central differences through stepPose.
TEST(ReprojectionJacobian, MatchesFiniteDifferencesOfTheResidual) {
    for (const synth::CameraSetup& setup : synth::kPoses) {
        SCOPED_TRACE(setup.name);
        const synth::Camera truth = synth::makeCamera(setup);
        const synth::Board board = synth::makeBoard(truth, 0.0, 1);
        const PlanarPoints points{kDefaultBoard.corners(), board.xw, board.yw, board.xd, board.yd};
        const CentredPose atTruth = toCentred(truth.r, truth.t);
        Matrix jtj;
        double jtr[kMaxParams], ssr;
        ASSERT_TRUE(reprojectionNormalEquations(points, atTruth, truth.f, 7, jtj, jtr, &ssr));
        EXPECT_LT(ssr, 1e-12);

        const double offset[6] = {0.01, -0.02, 0.015, 0.3, -0.2, 0.4};
        const CentredPose pose = stepPose(atTruth, offset, 1.0);
        const double f = truth.f * 1.03;
        ASSERT_TRUE(reprojectionNormalEquations(points, pose, f, 7, jtj, jtr, &ssr));
        ASSERT_GT(ssr, 1.0);
        const double steps[7] = {1e-6, 1e-6, 1e-6, 1e-5, 1e-5, 1e-5, 1e-4};
        for (int p = 0; p < 7; ++p) {
            double delta[6] = {};
            double ssrPlus, ssrMinus;
            Matrix unused;
            double unusedJtr[kMaxParams];
            if (p < 6) {
                delta[p] = steps[p];
            }
            const double df = p == 6 ? steps[p] : 0.0;
            ASSERT_TRUE(reprojectionNormalEquations(points, stepPose(pose, delta, 1.0), f + df, 7,
                                                    unused, unusedJtr, &ssrPlus));
            ASSERT_TRUE(reprojectionNormalEquations(points, stepPose(pose, delta, -1.0), f - df, 7,
                                                    unused, unusedJtr, &ssrMinus));
            const double gradient = (ssrPlus - ssrMinus) / (2.0 * steps[p]);
            EXPECT_NEAR(jtr[p], -0.5 * gradient, 1e-4 * (std::fabs(jtr[p]) + 1.0)) << "param " << p;
        }
    }
}

// The pose alone (6 parameters) sums the same terms in the same order as the leading block of
// the pose with the focal length (7): equal bit for bit, and both symmetric.
TEST(ReprojectionJacobian, PoseAloneIsTheLeadingBlockOfPoseAndFocalLength) {
    for (const synth::CameraSetup& setup : synth::kPoses) {
        SCOPED_TRACE(setup.name);
        const synth::Camera truth = synth::makeCamera(setup);
        const synth::Board board = synth::makeBoard(truth, 0.7, 5);
        const PlanarPoints points{kDefaultBoard.corners(), board.xw, board.yw, board.xd, board.yd};
        const double offset[6] = {0.004, 0.01, -0.007, -0.2, 0.1, 0.3};
        const CentredPose pose = stepPose(toCentred(truth.r, truth.t), offset, 1.0);
        Matrix six, seven;
        double jtr6[kMaxParams], jtr7[kMaxParams], ssr6, ssr7;
        ASSERT_TRUE(reprojectionNormalEquations(points, pose, truth.f, 6, six, jtr6, &ssr6));
        ASSERT_TRUE(reprojectionNormalEquations(points, pose, truth.f, 7, seven, jtr7, &ssr7));
        EXPECT_EQ(ssr6, ssr7);
        for (int i = 0; i < 7; ++i) {
            for (int j = 0; j < 7; ++j) {
                EXPECT_EQ(seven[i][j], seven[j][i]) << i << ", " << j;
                if (i < 6 && j < 6) {
                    EXPECT_EQ(six[i][j], seven[i][j]) << i << ", " << j;
                }
            }
            if (i < 6) {
                EXPECT_EQ(jtr6[i], jtr7[i]) << i;
            }
        }
    }
}

TEST(FocalEstimate, OutliersStayOutAndTheWindowSettlesOnTheInliers) {
    FocalWindow window;
    double f = 0.0, sigma = 0.0;
    EXPECT_FALSE(combineFocal(window, FocalOptions(), &f, &sigma));
    // Twelve samples around 600 px with 0.5 % deviation, three far off.
    const double inliers[] = {598, 601, 600, 603, 597, 600, 602, 599, 600, 601, 598, 602};
    for (double v : inliers) {
        addFocalSample(window, v, 3.0);
    }
    for (double v : {450.0, 780.0, 800.0}) {
        addFocalSample(window, v, 3.0);
    }
    EXPECT_TRUE(combineFocal(window, FocalOptions(), &f, &sigma));
    EXPECT_NEAR(f, 600.08, 0.1);  // the inliers' mean; an outlier would move it by 10 or more
    EXPECT_LT(sigma, 0.01 * f);
    // Asking for more inliers than there are keeps it unsettled.
    FocalOptions strict;
    strict.minSamples = 13;
    EXPECT_FALSE(combineFocal(window, strict, &f, &sigma));
}

// Samples that claim 3 % each but scatter over +-7.5 %, all inliers: twelve of them would settle
// on what they claim (3 % / sqrt(12) < 1 %), but the spread is what their scatter shows, the
// standard error of their mean, and that takes three times as many.
TEST(FocalEstimate, SamplesScatteringBeyondTheirClaimSettleOnlyWhenTheScatterAllows) {
    constexpr int kDistinct = 12;
    double values[kDistinct];
    for (int i = 0; i < kDistinct; ++i) {
        values[i] = 600.0 - 45.0 + 90.0 * i / (kDistinct - 1);
    }
    const auto standardError = [&](int n) {
        double mean = 0.0, squares = 0.0;
        for (int i = 0; i < n; ++i) {
            mean += values[i % kDistinct] / n;
        }
        for (int i = 0; i < n; ++i) {
            squares += (values[i % kDistinct] - mean) * (values[i % kDistinct] - mean);
        }
        return std::sqrt(squares / (n - 1) / n);
    };
    FocalWindow window;
    double f = 0.0, sigma = 0.0;
    for (int n = 1; n <= 3 * kDistinct; ++n) {
        addFocalSample(window, values[(n - 1) % kDistinct], 0.03 * values[(n - 1) % kDistinct]);
        const bool settled = combineFocal(window, FocalOptions(), &f, &sigma);
        if (n == kDistinct) {
            ASSERT_LT(0.03 * 600.0 / std::sqrt(n), 0.01 * f) << "would settle on the claim";
            EXPECT_FALSE(settled);
            EXPECT_GE(sigma, 0.999 * standardError(n));
        }
    }
    EXPECT_TRUE(combineFocal(window, FocalOptions(), &f, &sigma));
    EXPECT_NEAR(f, 600.0, 1.0);
    EXPECT_NEAR(sigma, standardError(3 * kDistinct), 0.05 * sigma);
}

// With equal information from the prior and the measurement and a plausible step between them,
// the filtered pose lies half way; an implausible step (a sudden turn) is left to the
// measurement once the noise has been widened enough.
TEST(PoseFilter, BalancesPriorAndMeasurementAndGivesWayToFastMotion) {
    const synth::Camera camera = synth::makeCamera(synth::kPoses[0]);
    const CentredPose measured = toCentred(camera.r, camera.t);
    Matrix information = {}, priorCovariance = {};
    for (int i = 0; i < 6; ++i) {
        information[i][i] = 1e4;
        priorCovariance[i][i] = 1e-4;
    }
    FilterOptions options;
    options.rotationNoiseDeg = 0.0;
    options.centreNoise = 0.0;
    const double small[6] = {0.004, 0.0, 0.0, 0.0, 0.01, 0.0};
    const CentredPose previous = stepPose(measured, small, 1.0);
    CentredPose result;
    Matrix covariance;
    ASSERT_TRUE(filterPose(previous, priorCovariance, 1, measured, information, options, &result,
                           covariance));
    EXPECT_NEAR(angleBetween(result.r, measured.r), 0.002, 1e-5);
    EXPECT_NEAR(result.c[1] - measured.c[1], 0.005, 1e-5);
    EXPECT_NEAR(covariance[0][0], 0.5e-4, 1e-9);

    options.rotationNoiseDeg = 0.3;
    options.centreNoise = 0.15;
    const double large[6] = {0.5, 0.0, 0.0, 0.0, 0.0, 0.0};
    const CentredPose far = stepPose(measured, large, 1.0);
    ASSERT_TRUE(
        filterPose(far, priorCovariance, 1, measured, information, options, &result, covariance));
    EXPECT_LT(angleBetween(result.r, measured.r), 0.01);
}

}  // namespace
