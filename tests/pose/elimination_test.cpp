// The elimination and the least-squares solver: codes, pivot rule, tolerances at their exact
// boundaries, untouched outputs on failure, and bit-for-bit agreement with the literal
// transcription.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "CoplanarCalibration.h"
#include "transcription.h"

namespace {

struct EliminationCase {
    const char* name;
    int n;
    std::vector<double> matrix;  // n x n, row by row
    std::vector<double> rhs;
    int expectedCode;
    std::vector<double> expectedMatrix;  // n x n after the call (upper triangle checked)
    std::vector<double> expectedRhs;     // b after the call
};

// Each case pins one rule: its matrix afterwards shows which row became the pivot.
const EliminationCase kEliminationCases[] = {
    // Equal scaled ratios (1/2 and 2/4): the upper row stays the pivot, the second row is
    // eliminated to (2, 0) and the zero last pivot gives -1.
    {"equalRatiosKeepUpperRow", 2, {1, 2, 2, 4}, {1, 5}, -1, {1, 2, 2, 0}, {1, 3}},
    // Column 0 holds no usable pivot though every row has a usable entry.
    {"noPivotInColumn", 2, {0, 1, 0, 1}, {1, 1}, 1, {0, 1, 0, 1}, {1, 1}},
    // Scaling matters: row 0 has the larger entry in column 0 (2 > 1) but the smaller ratio
    // (2/100 < 1/1), so row 1 is swapped up.
    {"scaledPivotSwapsRows", 2, {2, 100, 1, 1}, {102, 2}, 0, {1, 1, 2, 98}, {1, 1}},
    // A last pivot of exactly the tolerance is singular (<=).
    {"lastPivotAtTolerance", 2, {1, 0, 0, 1e-10}, {1, 1}, -1, {1, 0, 0, 1e-10}, {1, 1}},
    // A row whose largest entry is exactly the tolerance is still usable (<), and so is a
    // pivot of exactly the tolerance (>=).
    {"rowMaximumAtTolerance", 2, {1e-10, 0, 0, 1}, {1e-10, 3}, 0, {1e-10, 0, 0, 1}, {1, 3}},
    // Just below the tolerance the whole row counts as zero.
    {"rowBelowTolerance", 2, {9e-11, 0, 0, 1}, {1, 1}, -1, {9e-11, 0, 0, 1}, {1, 1}},
    // One unknown: no elimination loop, only the last-pivot test.
    {"singleUnknown", 1, {4}, {8}, 0, {4}, {2}},
    {"singleUnknownSingular", 1, {1e-10}, {8}, -1, {1e-10}, {8}},
    // 3 x 3 with a known solution (1, -2, 3); the middle row has the best ratio in column 0.
    {"threeUnknowns", 3, {1, 4, 2, 3, 1, 1, 2, 5, 9}, {-1, 4, 19}, 0, {}, {1, -2, 3}},
};

class EliminationTable : public ::testing::TestWithParam<EliminationCase> {};

TEST_P(EliminationTable, CodeStateAndSolution) {
    const EliminationCase& c = GetParam();
    static double m[kEliminationStride][kEliminationStride];
    double b[kEliminationStride];
    for (int i = 0; i < c.n; ++i) {
        for (int j = 0; j < c.n; ++j) {
            m[i][j] = c.matrix[i * c.n + j];
        }
        b[i] = c.rhs[i];
    }
    EXPECT_EQ(gaussianElimination(c.n, m, b), c.expectedCode);
    for (int i = 0; i < c.n; ++i) {
        EXPECT_NEAR(b[i], c.expectedRhs[i], 1e-12) << "b[" << i << "]";
    }
    if (!c.expectedMatrix.empty()) {
        for (int i = 0; i < c.n; ++i) {
            for (int j = i; j < c.n; ++j) {
                EXPECT_DOUBLE_EQ(m[i][j], c.expectedMatrix[i * c.n + j])
                    << "M[" << i << "][" << j << "]";
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Rules, EliminationTable, ::testing::ValuesIn(kEliminationCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Elimination, SizesOutsideTheWorkingArraysAreRefused) {
    static double m[kEliminationStride][kEliminationStride];
    double b[kEliminationStride] = {1.0};
    m[0][0] = 1.0;
    EXPECT_EQ(gaussianElimination(0, m, b), -1);
    EXPECT_EQ(gaussianElimination(-3, m, b), -1);
    EXPECT_EQ(gaussianElimination(kEliminationStride + 1, m, b), -1);
    EXPECT_EQ(b[0], 1.0);
}

// Random well- and ill-conditioned systems of many sizes, including rows with exact zeros (the
// library skips those updates): the code, the destroyed matrix and the solution must equal the
// literal transcription bit for bit.
TEST(Elimination, AgreesBitForBitWithTheLiteralTranscription) {
    static double m1[kEliminationStride][kEliminationStride];
    static double m2[kEliminationStride][kEliminationStride];
    std::mt19937 rng(20240601);
    std::uniform_real_distribution<double> value(-5.0, 5.0);
    std::uniform_int_distribution<int> coin(0, 3);
    const int sizes[] = {2, 3, 5, 9, 17, 56, 100, 137};
    for (int n : sizes) {
        for (int trial = 0; trial < 3; ++trial) {
            double b1[kEliminationStride], b2[kEliminationStride];
            for (int i = 0; i < n; ++i) {
                for (int j = 0; j < n; ++j) {
                    // A quarter of the entries are exact zeros, as in the homography system.
                    m1[i][j] = coin(rng) == 0 ? 0.0 : value(rng) * (trial == 2 ? 1e-6 : 1.0);
                    m2[i][j] = m1[i][j];
                }
                b1[i] = b2[i] = value(rng);
            }
            const int code1 = gaussianElimination(n, m1, b1);
            const int code2 = literal::gaussianElimination(n, m2, b2);
            ASSERT_EQ(code1, code2) << "n = " << n;
            EXPECT_EQ(std::memcmp(b1, b2, n * sizeof(double)), 0) << "n = " << n;
            for (int i = 0; i < n; ++i) {
                for (int j = i; j < n; ++j) {
                    ASSERT_EQ(m1[i][j], m2[i][j]) << "n = " << n << " M[" << i << "][" << j << "]";
                }
            }
        }
    }
}

TEST(LeastSquares, UnderdeterminedFailsAndLeavesBUntouched) {
    const double a[1][5] = {{1, 2, 0, 0, 0}};
    double b[5] = {3, 7, 7, 7, 7};
    EXPECT_EQ(leastSquares(1, 2, a, b), 0);
    EXPECT_EQ(b[0], 3);
    EXPECT_EQ(b[1], 7);
}

TEST(LeastSquares, SizesOutsideTheWorkingArraysFail) {
    static double a[kMaxLeastSquaresRows + 1][5];
    double b[kMaxLeastSquaresRows + 1] = {42};
    EXPECT_EQ(leastSquares(0, 1, a, b), 0);
    EXPECT_EQ(leastSquares(kMaxLeastSquaresRows + 1, 1, a, b), 0);
    EXPECT_EQ(leastSquares(3, 0, a, b), 0);
    EXPECT_EQ(leastSquares(3, 6, a, b), 0);
    EXPECT_EQ(b[0], 42);
}

// An overdetermined consistent system has its exact solution as least-squares solution; and
// on random inconsistent data the result equals the literal transcription bit for bit.
TEST(LeastSquares, SolvesAndAgreesWithTheLiteralTranscription) {
    std::mt19937 rng(77);
    std::uniform_real_distribution<double> value(-3.0, 3.0);
    for (int n = 1; n <= 5; ++n) {
        const int m = 20 + 7 * n;
        double a[128][5];
        double exact[128], noisy1[128], noisy2[128];
        const double x[5] = {0.5, -1.25, 2.0, 3.5, -0.75};
        for (int k = 0; k < m; ++k) {
            double sum = 0.0;
            for (int j = 0; j < 5; ++j) {
                a[k][j] = value(rng);
                if (j < n) {
                    sum += a[k][j] * x[j];
                }
            }
            exact[k] = sum;
            noisy1[k] = noisy2[k] = sum + 0.1 * value(rng);
        }
        ASSERT_EQ(leastSquares(m, n, a, exact), 1);
        for (int j = 0; j < n; ++j) {
            EXPECT_NEAR(exact[j], x[j], 1e-12);
        }
        ASSERT_EQ(leastSquares(m, n, a, noisy1), 1);
        ASSERT_EQ(literal::leastSquares(m, n, a, noisy2), 1);
        EXPECT_EQ(std::memcmp(noisy1, noisy2, n * sizeof(double)), 0) << "n = " << n;
    }
}

}  // namespace
