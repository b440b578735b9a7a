// The corner grid regularisation: exact homographies come back unchanged, noisy corners come
// back on a regular projective grid, the scale and bounding-box rules, failures that leave the
// outputs alone, bit-for-bit agreement with the literal transcription, and OpenCV's
// homography fit as an independent reference. The reduced fit (H alone) against the fit with
// one scale per point, and as the minimum of their common objective.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include <opencv2/calib3d.hpp>

#include "CornerGrid.h"
#include "synthetic.h"
#include "transcription.h"

namespace {

struct Grid {
    double xw[kDefaultBoard.corners()], yw[kDefaultBoard.corners()], xd[kDefaultBoard.corners()],
        yd[kDefaultBoard.corners()];
};

int regularize(const synth::Board& b, Grid* g) {
    return regularizeCorners(kDefaultBoard.corners(), b.xw, b.yw, b.xd, b.yd, kDefaultBoard.columns,
                             kDefaultBoard.rows, g->xw, g->yw, g->xd, g->yd);
}

void mapPoint(const double* h, double x, double y, double* u, double* v) {
    const double w = h[6] * x + h[7] * y + h[8];
    *u = (h[0] * x + h[1] * y + h[2]) / w;
    *v = (h[3] * x + h[4] * y + h[5]) / w;
}

// Distance of p from the line through a and b.
double offLine(double ax, double ay, double bx, double by, double px, double py) {
    const double dx = bx - ax, dy = by - ay;
    return std::fabs(dx * (py - ay) - dy * (px - ax)) / std::hypot(dx, dy);
}

// The corners of b with the given indices, as parallel arrays.
struct Picked {
    std::vector<double> xw, yw, xd, yd;
    int n() const { return static_cast<int>(xw.size()); }
};

Picked pick(const synth::Board& b, const std::vector<int>& corners) {
    Picked p;
    for (int j : corners) {
        p.xw.push_back(b.xw[j]);
        p.yw.push_back(b.yw[j]);
        p.xd.push_back(b.xd[j]);
        p.yd.push_back(b.yd[j]);
    }
    return p;
}

class GridPose : public ::testing::TestWithParam<synth::CameraSetup> {};

// A camera's view of a plane is an exact homography: the corners come back unchanged, but in
// column-by-column order, and the world grid is the board's own grid.
TEST_P(GridPose, ExactHomographyComesBackColumnByColumn) {
    const synth::Board b = synth::makeBoard(synth::makeCamera(GetParam()), 0.0, 1);
    Grid g;
    ASSERT_EQ(regularize(b, &g), 1);
    for (int c = 0; c < kDefaultBoard.columns; ++c) {
        for (int r = 0; r < kDefaultBoard.rows; ++r) {
            const int out = c * kDefaultBoard.rows + r;
            const int in = r * kDefaultBoard.columns + c;
            EXPECT_EQ(g.xw[out], kDefaultBoard.square * c);
            EXPECT_EQ(g.yw[out], kDefaultBoard.square * r);
            EXPECT_NEAR(g.xd[out], b.xd[in], 1e-9) << "column " << c << " row " << r;
            EXPECT_NEAR(g.yd[out], b.yd[in], 1e-9) << "column " << c << " row " << r;
        }
    }
}

// Noisy corners come back on a regular projective grid: all 6 points of an image column and
// all 8 points of an image row are collinear, to rounding, although the input ones are not.
TEST_P(GridPose, NoisyCornersComeBackOnStraightRowsAndColumns) {
    const synth::Board b = synth::makeBoard(synth::makeCamera(GetParam()), 0.5, 7);
    Grid g;
    ASSERT_EQ(regularize(b, &g), 1);
    auto at = [&](int c, int r) { return c * kDefaultBoard.rows + r; };
    double worstIn = 0.0;
    for (int c = 0; c < kDefaultBoard.columns; ++c) {
        const int a = at(c, 0), e = at(c, kDefaultBoard.rows - 1);
        for (int r = 1; r + 1 < kDefaultBoard.rows; ++r) {
            const int p = at(c, r);
            EXPECT_LT(offLine(g.xd[a], g.yd[a], g.xd[e], g.yd[e], g.xd[p], g.yd[p]), 1e-9);
            const int ia = c, ie = (kDefaultBoard.rows - 1) * kDefaultBoard.columns + c,
                      ip = r * kDefaultBoard.columns + c;
            worstIn = std::max(worstIn,
                               offLine(b.xd[ia], b.yd[ia], b.xd[ie], b.yd[ie], b.xd[ip], b.yd[ip]));
        }
    }
    for (int r = 0; r < kDefaultBoard.rows; ++r) {
        const int a = at(0, r), e = at(kDefaultBoard.columns - 1, r);
        for (int c = 1; c + 1 < kDefaultBoard.columns; ++c) {
            const int p = at(c, r);
            EXPECT_LT(offLine(g.xd[a], g.yd[a], g.xd[e], g.yd[e], g.xd[p], g.yd[p]), 1e-9);
        }
    }
    EXPECT_GT(worstIn, 0.1) << "the noisy input itself must not be straight already";
}

// The last correspondence fixes the scale: w at the last world point is 1, exactly up to
// rounding for exact corners and up to the fit's residual for noisy ones.
TEST_P(GridPose, LastCorrespondenceFixesTheScale) {
    const synth::Camera cam = synth::makeCamera(GetParam());
    for (double noise : {0.0, 0.5}) {
        const synth::Board b = synth::makeBoard(cam, noise, 3);
        double h[9];
        ASSERT_EQ(computeHomography(h, kDefaultBoard.corners(), b.xw, b.yw, b.xd, b.yd), 1);
        const int last = kDefaultBoard.corners() - 1;
        const double w = h[6] * b.xw[last] + h[7] * b.yw[last] + h[8];
        EXPECT_NEAR(w, 1.0, noise == 0.0 ? 1e-12 : 5e-2) << "noise " << noise;
    }
}

// Skipping the structural zeros of the design matrix changes no bit of H.
TEST_P(GridPose, HomographyAgreesBitForBitWithTheLiteralTranscription) {
    const synth::Camera cam = synth::makeCamera(GetParam());
    for (double noise : {0.0, 0.3}) {
        const synth::Board b = synth::makeBoard(cam, noise, 11);
        double h1[9], h2[9];
        ASSERT_EQ(computeHomography(h1, kDefaultBoard.corners(), b.xw, b.yw, b.xd, b.yd), 1);
        ASSERT_EQ(literal::computeHomography(h2, kDefaultBoard.corners(), b.xw, b.yw, b.xd, b.yd),
                  1);
        EXPECT_EQ(std::memcmp(h1, h2, sizeof h1), 0) << "noise " << noise;
    }
}

// OpenCV's homography fit (method 0: all points, least squares with normalised coordinates and
// a reprojection-error refinement; it works in single precision) on the same points. For exact
// corners both fits are the camera's homography, equal up to scale. For noisy corners both are
// estimates: ours, an unnormalised algebraic fit, must still pull the corners toward the truth
// and stay within a pixel of OpenCV's.
TEST_P(GridPose, AgreesWithOpenCvHomography) {
    const synth::Camera cam = synth::makeCamera(GetParam());
    const synth::Board truth = synth::makeBoard(cam, 0.0, 1);
    for (double noise : {0.0, 0.3}) {
        double sumOurs = 0.0, sumCv = 0.0, sumInput = 0.0, worstApart = 0.0;
        const int trials = noise == 0.0 ? 1 : 20;
        for (int trial = 0; trial < trials; ++trial) {
            const synth::Board b = synth::makeBoard(cam, noise, 500 + trial);
            double h[9];
            ASSERT_EQ(computeHomography(h, kDefaultBoard.corners(), b.xw, b.yw, b.xd, b.yd), 1);
            std::vector<cv::Point2d> world, image;
            for (int j = 0; j < kDefaultBoard.corners(); ++j) {
                world.emplace_back(b.xw[j], b.yw[j]);
                image.emplace_back(b.xd[j], b.yd[j]);
            }
            const cv::Mat hcv = cv::findHomography(world, image, 0);
            ASSERT_FALSE(hcv.empty());
            double ref[9];
            for (int k = 0; k < 9; ++k) {
                ref[k] = hcv.at<double>(k / 3, k % 3);
            }
            if (noise == 0.0) {
                for (int k = 0; k < 9; ++k) {
                    EXPECT_NEAR(h[k] / h[8], ref[k] / ref[8],
                                1e-6 * (1.0 + std::fabs(ref[k] / ref[8])))
                        << "h" << k;
                }
            }
            for (int j = 0; j < kDefaultBoard.corners(); ++j) {
                double u1, v1, u2, v2;
                mapPoint(h, b.xw[j], b.yw[j], &u1, &v1);
                mapPoint(ref, b.xw[j], b.yw[j], &u2, &v2);
                worstApart = std::max(worstApart, std::hypot(u1 - u2, v1 - v2));
                const double ex = truth.xd[j], ey = truth.yd[j];
                sumOurs += (u1 - ex) * (u1 - ex) + (v1 - ey) * (v1 - ey);
                sumCv += (u2 - ex) * (u2 - ex) + (v2 - ey) * (v2 - ey);
                sumInput += (b.xd[j] - ex) * (b.xd[j] - ex) + (b.yd[j] - ey) * (b.yd[j] - ey);
            }
        }
        const int count = trials * kDefaultBoard.corners();
        const double rmsOurs = std::sqrt(sumOurs / count), rmsCv = std::sqrt(sumCv / count);
        const double rmsInput = std::sqrt(sumInput / count);
        if (noise == 0.0) {
            EXPECT_LT(worstApart, 1e-4) << "pixels between the two fits (single precision)";
        } else {
            std::printf(
                "  %-24s corner error rms: measured %.3f px, ours %.3f px, OpenCV %.3f px; "
                "fits at most %.3f px apart\n",
                GetParam().name, rmsInput, rmsOurs, rmsCv, worstApart);
            EXPECT_LT(rmsOurs, 0.6 * rmsInput);
            EXPECT_LT(rmsOurs, 2.0 * rmsCv);
            EXPECT_LT(worstApart, 1.5);
        }
    }
}

// The fit through H alone reaches the minimum of the fit with one scale per point: the same H up
// to rounding, hence the same images of every corner, for exact and for noisy corners, from the
// whole board, from a block of it and from its four outer corners (which determine H exactly).
TEST_P(GridPose, ReducedFitAgreesWithTheFitWithScales) {
    const synth::Camera cam = synth::makeCamera(GetParam());
    const std::vector<int> wholeBoard = [] {
        std::vector<int> all(kDefaultBoard.corners());
        std::iota(all.begin(), all.end(), 0);
        return all;
    }();
    const std::vector<int> subsets[] = {
        wholeBoard, {9, 10, 11, 17, 18, 19, 25, 26, 27}, {0, 7, 40, 47}};
    for (double noise : {0.0, 0.3, 1.0}) {
        const synth::Board b = synth::makeBoard(cam, noise, 17);
        for (const std::vector<int>& subset : subsets) {
            const Picked p = pick(b, subset);
            const int n = p.n();
            double reduced[9], full[9];
            ASSERT_EQ(fitHomography(reduced, n, p.xw.data(), p.yw.data(), p.xd.data(), p.yd.data()),
                      1);
            ASSERT_EQ(
                computeHomography(full, n, p.xw.data(), p.yw.data(), p.xd.data(), p.yd.data()), 1);
            for (int j = 0; j < kDefaultBoard.corners(); ++j) {
                double u1, v1, u2, v2;
                mapPoint(reduced, b.xw[j], b.yw[j], &u1, &v1);
                mapPoint(full, b.xw[j], b.yw[j], &u2, &v2);
                EXPECT_LT(std::hypot(u1 - u2, v1 - v2), 1e-8)
                    << "corner " << j << ", noise " << noise << ", " << n << " points";
                if (noise == 0.0) {
                    EXPECT_NEAR(u1, b.xd[j], 1e-8) << "corner " << j << ", " << n << " points";
                    EXPECT_NEAR(v1, b.yd[j], 1e-8) << "corner " << j << ", " << n << " points";
                }
            }
        }
    }
}

// The least-squares objective with its scales, each point's best scale found on its own (the
// last one held at 1): the sum of |H p_i - l_i q_i|^2.
double scaledResidual(const double* h, int n, const double* xw, const double* yw, const double* xd,
                      const double* yd) {
    double sum = 0.0;
    for (int i = 0; i < n; ++i) {
        const double mapped[3] = {h[0] * xw[i] + h[1] * yw[i] + h[2],
                                  h[3] * xw[i] + h[4] * yw[i] + h[5],
                                  h[6] * xw[i] + h[7] * yw[i] + h[8]};
        const double q[3] = {xd[i], yd[i], 1.0};
        const double scale = i + 1 == n ? 1.0
                                        : (mapped[0] * q[0] + mapped[1] * q[1] + mapped[2]) /
                                              (q[0] * q[0] + q[1] * q[1] + 1.0);
        for (int a = 0; a < 3; ++a) {
            sum += (mapped[a] - scale * q[a]) * (mapped[a] - scale * q[a]);
        }
    }
    return sum;
}

// H is a stationary point of that objective: its gradient by central differences in each of the
// nine entries vanishes against the gradient's size one step away from H, and every step raises
// the objective.
TEST_P(GridPose, ReducedFitIsTheMinimumOfTheObjective) {
    const synth::Board b = synth::makeBoard(synth::makeCamera(GetParam()), 0.5, 23);
    const int n = kDefaultBoard.corners();
    double h[9];
    ASSERT_EQ(fitHomography(h, n, b.xw, b.yw, b.xd, b.yd), 1);
    const double atMinimum = scaledResidual(h, n, b.xw, b.yw, b.xd, b.yd);
    for (int k = 0; k < 9; ++k) {
        const double step = 1e-4 * (std::fabs(h[k]) + 1e-6);
        double plus[9], minus[9];
        std::copy(h, h + 9, plus);
        std::copy(h, h + 9, minus);
        plus[k] += step;
        minus[k] -= step;
        const double up = scaledResidual(plus, n, b.xw, b.yw, b.xd, b.yd);
        const double down = scaledResidual(minus, n, b.xw, b.yw, b.xd, b.yd);
        EXPECT_GE(up, atMinimum) << "h" << k;
        EXPECT_GE(down, atMinimum) << "h" << k;
        // At the minimum the central difference is only the rounding of the objective; one step
        // further out, it is the curvature times the step.
        const double gradient = (up - down) / (2.0 * step);
        plus[k] += step;
        const double slopeAway =
            (scaledResidual(plus, n, b.xw, b.yw, b.xd, b.yd) - atMinimum) / (2.0 * step);
        EXPECT_LT(std::fabs(gradient), 1e-3 * slopeAway) << "h" << k;
    }
}

INSTANTIATE_TEST_SUITE_P(Poses, GridPose, ::testing::ValuesIn(synth::kPoses),
                         [](const auto& info) { return std::string(info.param.name); });

// The bounding box, hence the output world grid, does not depend on the input order.
TEST(Regularisation, WorldGridDoesNotDependOnInputOrder) {
    const synth::Board b = synth::makeBoard(synth::makeCamera(synth::kPoses[3]), 0.3, 21);
    std::vector<int> order(kDefaultBoard.corners());
    std::iota(order.begin(), order.end(), 0);
    Grid g0;
    ASSERT_EQ(regularize(b, &g0), 1);
    std::mt19937 rng(5);
    for (int trial = 0; trial < 5; ++trial) {
        std::shuffle(order.begin(), order.end(), rng);
        synth::Board s;
        for (int j = 0; j < kDefaultBoard.corners(); ++j) {
            s.xw[j] = b.xw[order[j]];
            s.yw[j] = b.yw[order[j]];
            s.xd[j] = b.xd[order[j]];
            s.yd[j] = b.yd[order[j]];
        }
        Grid g;
        ASSERT_EQ(regularize(s, &g), 1);
        for (int k = 0; k < kDefaultBoard.corners(); ++k) {
            EXPECT_EQ(g.xw[k], g0.xw[k]);
            EXPECT_EQ(g.yw[k], g0.yw[k]);
        }
    }
}

// A grid that is not the board's: 3 columns x 4 rows over the points' bounding box, with the
// steps reached by repeated addition.
TEST(Regularisation, GridSpansTheBoundingBox) {
    const double xw[5] = {1.0, 4.0, 2.5, 1.0, 4.0}, yw[5] = {-2.0, -2.0, 0.5, 1.0, 1.0};
    double xd[5], yd[5];
    const double h[9] = {30, 2, 5, -3, 28, 7, 0.01, 0.02, 1};
    for (int i = 0; i < 5; ++i) {
        mapPoint(h, xw[i], yw[i], &xd[i], &yd[i]);
    }
    double gx[12], gy[12], gxd[12], gyd[12];
    ASSERT_EQ(regularizeCorners(5, xw, yw, xd, yd, 3, 4, gx, gy, gxd, gyd), 1);
    for (int c = 0; c < 3; ++c) {
        for (int r = 0; r < 4; ++r) {
            const int k = c * 4 + r;
            EXPECT_DOUBLE_EQ(gx[k], 1.0 + 1.5 * c);
            EXPECT_DOUBLE_EQ(gy[k], -2.0 + 1.0 * r);
            double u, v;
            mapPoint(h, gx[k], gy[k], &u, &v);
            EXPECT_NEAR(gxd[k], u, 1e-9);
            EXPECT_NEAR(gyd[k], v, 1e-9);
        }
    }
}

// Four points in general position determine the homography exactly (12 equations, 12
// unknowns): it maps the whole board to the camera's pixels.
TEST(Regularisation, FourPointsGiveTheExactHomography) {
    const synth::Board b = synth::makeBoard(synth::makeCamera(synth::kPoses[4]), 0.0, 1);
    const int pick[4] = {0, 7, 40, 47};
    double xw[4], yw[4], xd[4], yd[4];
    for (int i = 0; i < 4; ++i) {
        xw[i] = b.xw[pick[i]];
        yw[i] = b.yw[pick[i]];
        xd[i] = b.xd[pick[i]];
        yd[i] = b.yd[pick[i]];
    }
    double h[9];
    ASSERT_EQ(computeHomography(h, 4, xw, yw, xd, yd), 1);
    for (int j = 0; j < kDefaultBoard.corners(); ++j) {
        double u, v;
        mapPoint(h, b.xw[j], b.yw[j], &u, &v);
        EXPECT_NEAR(u, b.xd[j], 1e-8);
        EXPECT_NEAR(v, b.yd[j], 1e-8);
    }
}

struct FailureCase {
    const char* name;
    std::vector<int> corners;  // board corner indices used as input
};

const FailureCase kFailureCases[] = {
    {"threePoints", {0, 7, 40}},
    {"oneBoardRow", {0, 1, 2, 3, 4, 5, 6, 7}},
    {"oneBoardColumn", {3, 11, 19, 27, 35, 43}},
    {"diagonal", {0, 9, 18, 27, 36, 45}},
    {"onePoint", {20}},
};

class RegularisationFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(RegularisationFailure, ReturnsZeroAndWritesNothing) {
    const synth::Board b = synth::makeBoard(synth::makeCamera(synth::kPoses[1]), 0.0, 1);
    const FailureCase& c = GetParam();
    const int n = static_cast<int>(c.corners.size());
    std::vector<double> xw, yw, xd, yd;
    for (int j : c.corners) {
        xw.push_back(b.xw[j]);
        yw.push_back(b.yw[j]);
        xd.push_back(b.xd[j]);
        yd.push_back(b.yd[j]);
    }
    double h[9];
    std::fill(h, h + 9, -5.0);
    EXPECT_EQ(computeHomography(h, n, xw.data(), yw.data(), xd.data(), yd.data()), 0);
    EXPECT_EQ(h[0], -5.0);
    EXPECT_EQ(h[8], -5.0);
    Grid g;
    std::fill(g.xd, g.xd + kDefaultBoard.corners(), -5.0);
    std::fill(g.xw, g.xw + kDefaultBoard.corners(), -5.0);
    EXPECT_EQ(regularizeCorners(n, xw.data(), yw.data(), xd.data(), yd.data(),
                                kDefaultBoard.columns, kDefaultBoard.rows, g.xw, g.yw, g.xd, g.yd),
              0);
    EXPECT_EQ(g.xd[0], -5.0);
    EXPECT_EQ(g.xw[kDefaultBoard.corners() - 1], -5.0);
}

TEST_P(RegularisationFailure, ReducedFitReturnsZeroAndWritesNothing) {
    const Picked p =
        pick(synth::makeBoard(synth::makeCamera(synth::kPoses[1]), 0.0, 1), GetParam().corners);
    double h[9];
    std::fill(h, h + 9, -5.0);
    EXPECT_EQ(fitHomography(h, p.n(), p.xw.data(), p.yw.data(), p.xd.data(), p.yd.data()), 0);
    for (int k = 0; k < 9; ++k) {
        EXPECT_EQ(h[k], -5.0) << "h" << k;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, RegularisationFailure, ::testing::ValuesIn(kFailureCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Regularisation, SizesOutsideTheWorkingArraysAreRefused) {
    static double big[kMaxHomographyPoints + 1];
    double h[9] = {-5};
    EXPECT_EQ(computeHomography(h, 0, big, big, big, big), 0);
    EXPECT_EQ(computeHomography(h, kMaxHomographyPoints + 1, big, big, big, big), 0);
    EXPECT_EQ(h[0], -5);
}

TEST(Regularisation, ReducedFitRefusesSizesOutsideItsRange) {
    static double big[kMaxHomographyPoints + 1];
    for (const int n : {-1, 0, kMaxHomographyPoints + 1}) {
        double h[9] = {-5};
        EXPECT_EQ(fitHomography(h, n, big, big, big, big), 0) << n;
        EXPECT_EQ(h[0], -5) << n;
    }
}

// A grid point on the fitted homography's line at infinity (w exactly 0) has no image. Writing
// infinities and reporting success would hide the failure: the whole grid is refused and nothing
// is written. The homographies below put the line through a grid point of the 3 x 3 grid over
// [0, 2] x [0, 2] and are recovered with w exactly 0 there.
TEST(Regularisation, GridPointAtInfinityIsRefused) {
    struct Case {
        const char* name;
        double h[9];
        double gridX, gridY;
    } cases[] = {
        {"throughOneTwo", {0.5, -1.5, 0, 1.5, 2, -2, 0.5, 1.5, -3.5}, 1, 2},
        {"throughTwoOne", {2, 0.5, -1.5, -0.5, -1, 1.5, 1.5, -1, -2}, 2, 1},
    };
    for (const Case& c : cases) {
        const double xw[4] = {0, 2, 0, 2}, yw[4] = {0, 0, 2, 2};
        double xd[4], yd[4];
        for (int i = 0; i < 4; ++i) {
            mapPoint(c.h, xw[i], yw[i], &xd[i], &yd[i]);
        }
        double h[9];
        ASSERT_EQ(computeHomography(h, 4, xw, yw, xd, yd), 1) << c.name;
        ASSERT_EQ(h[6] * c.gridX + h[7] * c.gridY + h[8], 0.0)
            << c.name << ": the fit no longer puts the grid point exactly at infinity";
        double gx[9], gy[9], gxd[9], gyd[9];
        std::fill(gxd, gxd + 9, 77.0);
        std::fill(gx, gx + 9, 77.0);
        EXPECT_EQ(regularizeCorners(4, xw, yw, xd, yd, 3, 3, gx, gy, gxd, gyd), 0) << c.name;
        EXPECT_EQ(gxd[0], 77.0) << c.name;
        EXPECT_EQ(gx[8], 77.0) << c.name;
    }
}

}  // namespace
