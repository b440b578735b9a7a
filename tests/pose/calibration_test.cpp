// The coplanar calibration: the special cases of the closed-form steps, the sign rules, the
// recovery of seeded synthetic cameras (exact and with pixel noise), the failure codes, and a
// comparison with OpenCV's planar pose solver on the same points.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <opencv2/calib3d.hpp>

#include "CoplanarCalibration.h"
#include "CornerGrid.h"
#include "synthetic.h"
#include "transcription.h"

namespace {

// ---- computeTxTy: the formula cases -------------------------------------------------------

struct TyCase {
    const char* name;
    UVector u;
    double expectedTy2;
};

// One reference point at (Xw, Yw) = (0, 0), image (1, 1): xc = Tx, yc = Ty, so the sign test
// keeps Ty positive whenever u3 > 0 and the formula alone decides |Ty|.
const TyCase kTyCases[] = {
    // u2 = u4 = 0 (board axes along the image axes) still takes the general formula, which
    // reduces to 1 / max(u1^2, u5^2).
    {"axisAlignedUsesGeneralFormula", {0.5, 0.0, 0.1, 0.0, 0.25}, 4.0},
    // u1, u2 and u4 all below 1e-8: the first case wins: 1 / (u4^2 + u5^2).
    {"firstRowZeroWinsOverOthers", {5e-9, 5e-9, 0.1, 5e-9, 0.5}, 1.0 / (25e-18 + 0.25)},
    {"secondRowZero", {0.3, 0.4, 0.1, 1e-9, -1e-9}, 1.0 / (0.09 + 0.16)},
    {"firstColumnZero", {1e-9, 0.6, 0.1, -1e-9, 0.8}, 1.0 / (0.36 + 0.64)},
    {"secondColumnZero", {0.6, 1e-9, 0.1, 0.8, -1e-9}, 1.0 / (0.36 + 0.64)},
    // Exactly 1e-8 is not below the tolerance: general formula, D = u1*u5 - u4*u2.
    {"toleranceIsStrict",
     {1e-8, 1e-8, 0.1, 0.5, 0.25},
     [] {
         const double u1 = 1e-8, u2 = 1e-8, u4 = 0.5, u5 = 0.25;
         const double sr = u1 * u1 + u2 * u2 + u4 * u4 + u5 * u5;
         const double d = u1 * u5 - u4 * u2;
         return (sr - std::sqrt(sr * sr - 4 * d * d)) / (2 * d * d);
     }()},
};

class TyFormula : public ::testing::TestWithParam<TyCase> {};

TEST_P(TyFormula, ChoosesTheCase) {
    const TyCase& c = GetParam();
    const double xw[1] = {0}, yw[1] = {0}, xd[1] = {1}, yd[1] = {1};
    Translation t = {0, 0, 123.0};
    computeTxTy(1, xw, yw, xd, yd, c.u, &t);
    EXPECT_NEAR(t.ty * t.ty, c.expectedTy2, 1e-12 * c.expectedTy2);
    EXPECT_GT(t.ty, 0.0);
    EXPECT_EQ(t.tx, c.u.u3 * t.ty);
    EXPECT_EQ(t.tz, 123.0) << "Tz must not be touched";
}

INSTANTIATE_TEST_SUITE_P(Cases, TyFormula, ::testing::ValuesIn(kTyCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- computeTxTy: the reference point and the sign of Ty ----------------------------------

struct SignCase {
    const char* name;
    std::vector<double> xw, yw, xd, yd;
    bool flipped;
};

// U = (0.5, 0, 0.1, 0, 0.25): |Ty| = 2, r1 = 1, r2 = 0, Tx = 0.2, r4 = 0, r5 = 0.5.
// World (1, 1) gives xc = 1.2, yc = 2.5 (upper right); world (-10, -10) gives xc = -9.8,
// yc = -3 (lower left).
const SignCase kSignCases[] = {
    {"quadrantsAgree", {1}, {1}, {3}, {4}, false},
    {"xQuadrantDisagrees", {1}, {1}, {-3}, {4}, true},
    {"yQuadrantDisagrees", {1}, {1}, {3}, {-4}, true},
    // Xd exactly 0 counts as not positive while xc > 0: flip.
    {"zeroXdWithPositiveXcFlips", {1}, {1}, {0}, {4}, true},
    // Two points at the same largest distance (25): the lower index decides.
    {"firstOfEqualMaximaWins", {1, 1, 1}, {1, 1, 1}, {3, -4, 1}, {4, 3, 1}, false},
    {"firstOfEqualMaximaWinsReversed", {1, 1, 1}, {1, 1, 1}, {-4, 3, 1}, {3, 4, 1}, true},
    // The farthest point decides even when others disagree.
    {"farthestPointDecides", {1, 1}, {1, 1}, {-1, 30}, {-1, 40}, false},
    // All image points at the centre: index 0 is the reference (world (-10, -10) would keep
    // the sign; index 1 at world (1, 1) would flip it).
    {"allAtCentreUsesIndexZero", {-10, 1}, {-10, 1}, {0, 0}, {0, 0}, false},
};

class TySign : public ::testing::TestWithParam<SignCase> {};

TEST_P(TySign, ReferencePointDecides) {
    const SignCase& c = GetParam();
    const UVector u = {0.5, 0.0, 0.1, 0.0, 0.25};
    Translation t = {0, 0, -7.0};
    computeTxTy(static_cast<int>(c.xw.size()), c.xw.data(), c.yw.data(), c.xd.data(), c.yd.data(),
                u, &t);
    EXPECT_DOUBLE_EQ(t.ty, c.flipped ? -2.0 : 2.0);
    EXPECT_DOUBLE_EQ(t.tx, c.flipped ? -0.2 : 0.2);
    EXPECT_EQ(t.tz, -7.0);
}

INSTANTIATE_TEST_SUITE_P(Cases, TySign, ::testing::ValuesIn(kSignCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- computeRotation: the sign of r6 and the third row ------------------------------------

struct RotationCase {
    const char* name;
    double ty;
    UVector u;
    bool r6Negative;
};

const RotationCase kRotationCases[] = {
    {"positiveDotNegatesR6", 2.0, {0.3, 0.1, 0, 0.05, 0.2}, true},  // r1r4 + r2r5 = 0.1
    {"negativeDotKeepsR6", 2.0, {0.3, 0.1, 0, -0.05, -0.2}, false},
    {"zeroDotKeepsR6", 1.0, {0.6, 0.0, 0, 0.0, 0.8}, false},
    {"negativeTyScalesRows", -2.0, {0.3, 0.1, 0, 0.05, 0.2}, true},
};

class RotationSigns : public ::testing::TestWithParam<RotationCase> {};

TEST_P(RotationSigns, CompletesTheRows) {
    const RotationCase& c = GetParam();
    const Translation t = {0, c.ty, 0};
    Rotation r;
    computeRotation(t, c.u, &r);
    EXPECT_EQ(r.r1, c.u.u1 * c.ty);
    EXPECT_EQ(r.r2, c.u.u2 * c.ty);
    EXPECT_EQ(r.r4, c.u.u4 * c.ty);
    EXPECT_EQ(r.r5, c.u.u5 * c.ty);
    EXPECT_NEAR(r.r1 * r.r1 + r.r2 * r.r2 + r.r3 * r.r3, 1.0, 1e-15);
    EXPECT_GE(r.r3, 0.0);
    EXPECT_NEAR(r.r4 * r.r4 + r.r5 * r.r5 + r.r6 * r.r6, 1.0, 1e-15);
    EXPECT_EQ(r.r6 < 0.0, c.r6Negative);
    // Third row = first row x second row.
    EXPECT_EQ(r.r7, r.r2 * r.r6 - r.r3 * r.r5);
    EXPECT_EQ(r.r8, r.r3 * r.r4 - r.r1 * r.r6);
    EXPECT_EQ(r.r9, r.r1 * r.r5 - r.r2 * r.r4);
}

INSTANTIATE_TEST_SUITE_P(Cases, RotationSigns, ::testing::ValuesIn(kRotationCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Synthetic cameras -------------------------------------------------------------------

class SyntheticCamera : public ::testing::TestWithParam<synth::CameraSetup> {};

TEST_P(SyntheticCamera, NoiseFreeCornersGiveBackTheCamera) {
    const synth::Camera truth = synth::makeCamera(GetParam());
    const synth::Board b = synth::makeBoard(truth, 0.0, 1);
    double f = 0;
    Translation t;
    Rotation r;
    ASSERT_EQ(calibrateCoplanar(kDefaultBoard.corners(), b.xw, b.yw, b.xd, b.yd, &f, &t, &r), 1);
    EXPECT_NEAR(f, truth.f, 1e-6 * truth.f);
    EXPECT_LT(synth::rotationDifference(r, truth.r), 1e-6);
    EXPECT_LT(synth::translationRelative(t, truth.t), 1e-6);

    // The same after the regularisation the viewer runs first (column-by-column order).
    double gx[kDefaultBoard.corners()], gy[kDefaultBoard.corners()], gxd[kDefaultBoard.corners()],
        gyd[kDefaultBoard.corners()];
    ASSERT_EQ(regularizeCorners(kDefaultBoard.corners(), b.xw, b.yw, b.xd, b.yd,
                                kDefaultBoard.columns, kDefaultBoard.rows, gx, gy, gxd, gyd),
              1);
    ASSERT_EQ(calibrateCoplanar(kDefaultBoard.corners(), gx, gy, gxd, gyd, &f, &t, &r), 1);
    EXPECT_NEAR(f, truth.f, 1e-6 * truth.f);
    EXPECT_LT(synth::rotationDifference(r, truth.r), 1e-6);
    EXPECT_LT(synth::translationRelative(t, truth.t), 1e-6);

    // With the focal length given, the pose alone comes back as well.
    Translation tp;
    Rotation rp;
    ASSERT_EQ(computePose(kDefaultBoard.corners(), b.xw, b.yw, b.xd, b.yd, truth.f, &tp, &rp), 1);
    EXPECT_LT(synth::rotationDifference(rp, truth.r), 1e-6);
    EXPECT_LT(synth::translationRelative(tp, truth.t), 1e-6);

    // The camera centre: C = -R^T T, with z reported for the scene's reversed board z.
    double cx, cy, cz;
    computeCameraPosition(t, r, &cx, &cy, &cz);
    const Rotation& q = truth.r;
    const Translation& s = truth.t;
    EXPECT_NEAR(cx, -(q.r1 * s.tx + q.r4 * s.ty + q.r7 * s.tz), 1e-6);
    EXPECT_NEAR(cy, -(q.r2 * s.tx + q.r5 * s.ty + q.r8 * s.tz), 1e-6);
    EXPECT_NEAR(cz, (q.r3 * s.tx + q.r6 * s.ty + q.r9 * s.tz), 1e-6);
}

// The shortcuts of the library (symmetric normal matrices) change no bit of U nor of (f, Tz).
TEST_P(SyntheticCamera, StagesAgreeBitForBitWithTheLiteralTranscription) {
    const synth::Camera truth = synth::makeCamera(GetParam());
    const synth::Board b = synth::makeBoard(truth, 0.3, 99);
    UVector u1, u2;
    ASSERT_EQ(computeU(kDefaultBoard.corners(), b.xw, b.yw, b.xd, b.yd, &u1), 1);
    ASSERT_EQ(literal::computeU(kDefaultBoard.corners(), b.xw, b.yw, b.xd, b.yd, &u2), 1);
    EXPECT_EQ(std::memcmp(&u1, &u2, sizeof u1), 0);
    Translation t1 = {0, 0, 0}, t2;
    computeTxTy(kDefaultBoard.corners(), b.xw, b.yw, b.xd, b.yd, u1, &t1);
    t2 = t1;
    Rotation r;
    computeRotation(t1, u1, &r);
    double f1, f2;
    ASSERT_EQ(computeFocalAndTz(kDefaultBoard.corners(), b.xw, b.yw, b.xd, b.yd, &t1, r, &f1), 1);
    ASSERT_EQ(
        literal::computeFocalAndTz(kDefaultBoard.corners(), b.xw, b.yw, b.xd, b.yd, &t2, r, &f2),
        1);
    EXPECT_EQ(f1, f2);
    EXPECT_EQ(t1.tz, t2.tz);
}

// A camera whose r3 is negative makes the first focal-length solve come out negative (the
// rotation step always guesses r3 >= 0): the driver negates r3, r6, r7, r8 and solves again,
// which yields exactly -f and -Tz.
TEST_P(SyntheticCamera, NegativeFocalLengthFlipsTheGuessedSigns) {
    const synth::Camera truth = synth::makeCamera(GetParam());
    const synth::Board b = synth::makeBoard(truth, 0.0, 1);
    UVector u;
    ASSERT_EQ(computeU(kDefaultBoard.corners(), b.xw, b.yw, b.xd, b.yd, &u), 1);
    Translation t0 = {0, 0, 0};
    computeTxTy(kDefaultBoard.corners(), b.xw, b.yw, b.xd, b.yd, u, &t0);
    Rotation r0;
    computeRotation(t0, u, &r0);
    double f0;
    ASSERT_EQ(computeFocalAndTz(kDefaultBoard.corners(), b.xw, b.yw, b.xd, b.yd, &t0, r0, &f0), 1);

    double f;
    Translation t;
    Rotation r;
    ASSERT_EQ(calibrateCoplanar(kDefaultBoard.corners(), b.xw, b.yw, b.xd, b.yd, &f, &t, &r), 1);
    EXPECT_EQ(f0 < 0.0, truth.r.r3 < 0.0);
    if (f0 < 0.0) {
        EXPECT_EQ(r.r3, -r0.r3);
        EXPECT_EQ(r.r6, -r0.r6);
        EXPECT_EQ(r.r7, -r0.r7);
        EXPECT_EQ(r.r8, -r0.r8);
        EXPECT_EQ(f, -f0);
        EXPECT_EQ(t.tz, -t0.tz);
    } else {
        EXPECT_EQ(r.r3, r0.r3);
        EXPECT_EQ(f, f0);
    }
    EXPECT_EQ(r.r1, r0.r1);
    EXPECT_EQ(r.r9, r0.r9);
    EXPECT_GT(f, 0.0);
}

// Both branches of the sign correction occur among the poses.
TEST(SyntheticCameraTable, CoversBothSignsOfR3) {
    int negative = 0, positive = 0;
    for (const synth::CameraSetup& s : synth::kPoses) {
        (synth::makeCamera(s).r.r3 < 0 ? negative : positive)++;
    }
    EXPECT_GT(negative, 0);
    EXPECT_GT(positive, 0);
}

// ---- 0.3 px noise ---------------------------------------------------------------------------

struct NoiseBounds {
    double focal;     // relative
    double angleDeg;  // rotation error
    double position;  // relative translation error
};

// Bounds on the median over the trials; near-frontal views determine f poorly (f and Tz are
// nearly interchangeable when the board faces the camera), so its bounds are wider.
NoiseBounds boundsFor(const synth::CameraSetup& s) {
    if (s.tiltDeg < 10) {
        return {0.3, 2.5, 0.3};
    }
    return {0.08, 0.5, 0.08};
}

TEST(NoisyCorners, ErrorsStaySmall) {
    const int trials = 25;
    std::printf("0.3 px noise, %d trials per pose, median / worst:\n", trials);
    for (const synth::CameraSetup& setup : synth::kPoses) {
        const synth::Camera truth = synth::makeCamera(setup);
        std::vector<double> ef, ea, et, efReg, eaReg, etReg;
        for (int k = 0; k < trials; ++k) {
            const synth::Board b = synth::makeBoard(truth, 0.3, 1000 + k);
            double f;
            Translation t;
            Rotation r;
            ASSERT_EQ(
                calibrateCoplanar(kDefaultBoard.corners(), b.xw, b.yw, b.xd, b.yd, &f, &t, &r), 1);
            ef.push_back(std::fabs(f - truth.f) / truth.f);
            ea.push_back(synth::rotationAngleDeg(r, truth.r));
            et.push_back(synth::translationRelative(t, truth.t));
            double gx[kDefaultBoard.corners()], gy[kDefaultBoard.corners()],
                gxd[kDefaultBoard.corners()], gyd[kDefaultBoard.corners()];
            ASSERT_EQ(
                regularizeCorners(kDefaultBoard.corners(), b.xw, b.yw, b.xd, b.yd,
                                  kDefaultBoard.columns, kDefaultBoard.rows, gx, gy, gxd, gyd),
                1);
            ASSERT_EQ(calibrateCoplanar(kDefaultBoard.corners(), gx, gy, gxd, gyd, &f, &t, &r), 1);
            efReg.push_back(std::fabs(f - truth.f) / truth.f);
            eaReg.push_back(synth::rotationAngleDeg(r, truth.r));
            etReg.push_back(synth::translationRelative(t, truth.t));
        }
        auto median = [](std::vector<double> v) {
            std::sort(v.begin(), v.end());
            return v[v.size() / 2];
        };
        auto worst = [](const std::vector<double>& v) {
            return *std::max_element(v.begin(), v.end());
        };
        std::printf(
            "  %-24s raw: f %.2f%%/%.2f%%  R %.3f/%.3f deg  T %.2f%%/%.2f%%   regularised: f "
            "%.2f%%/%.2f%%  R %.3f/%.3f deg  T %.2f%%/%.2f%%\n",
            setup.name, 100 * median(ef), 100 * worst(ef), median(ea), worst(ea), 100 * median(et),
            100 * worst(et), 100 * median(efReg), 100 * worst(efReg), median(eaReg), worst(eaReg),
            100 * median(etReg), 100 * worst(etReg));
        const NoiseBounds bounds = boundsFor(setup);
        EXPECT_LT(median(ef), bounds.focal) << setup.name;
        EXPECT_LT(median(ea), bounds.angleDeg) << setup.name;
        EXPECT_LT(median(et), bounds.position) << setup.name;
        EXPECT_LT(median(efReg), bounds.focal) << setup.name;
        EXPECT_LT(median(eaReg), bounds.angleDeg) << setup.name;
        EXPECT_LT(median(etReg), bounds.position) << setup.name;
    }
}

// ---- Failures ---------------------------------------------------------------------------------

TEST(CalibrationFailures, DegenerateInputsReturnZeroAndWriteNothing) {
    const synth::Camera c = synth::makeCamera(synth::kPoses[1]);
    const synth::Board b = synth::makeBoard(c, 0.0, 1);
    struct Case {
        const char* name;
        int n;
    } cases[] = {// All world points on one line (the first row of the board).
                 {"oneRowOfCorners", kDefaultBoard.columns},
                 // Five unknowns need five independent rows.
                 {"fourPoints", 4},
                 {"noPoints", 0},
                 // Beyond the one-row-per-point design matrix of the first stage.
                 {"moreThanTheWorkingArrays", kMaxUPoints + 1}};
    for (const Case& k : cases) {
        double f = -1;
        Translation t = {-1, -1, -1};
        Rotation r = {-1, -1, -1, -1, -1, -1, -1, -1, -1};
        std::vector<double> xw(k.n > 0 ? k.n : 1), yw(xw.size()), xd(xw.size()), yd(xw.size());
        for (int i = 0; i < k.n; ++i) {
            // Repeated boards are shifted so the large case is not degenerate by itself.
            const int j = i % kDefaultBoard.corners();
            xw[i] = b.xw[j] + (i / kDefaultBoard.corners()) * 0.3;
            yw[i] = b.yw[j];
            xd[i] = b.xd[j];
            yd[i] = b.yd[j];
        }
        EXPECT_EQ(calibrateCoplanar(k.n, xw.data(), yw.data(), xd.data(), yd.data(), &f, &t, &r), 0)
            << k.name;
        EXPECT_EQ(computePose(k.n, xw.data(), yw.data(), xd.data(), yd.data(), 700, &t, &r), 0)
            << k.name;
        EXPECT_EQ(f, -1) << k.name;
        EXPECT_EQ(t.tx, -1) << k.name;
        EXPECT_EQ(t.tz, -1) << k.name;
        EXPECT_EQ(r.r1, -1) << k.name;
        UVector u = {9, 9, 9, 9, 9};
        EXPECT_EQ(computeU(k.n, xw.data(), yw.data(), xd.data(), yd.data(), &u), 0) << k.name;
        EXPECT_EQ(u.u1, 9) << k.name;
    }
}

// More points than the two-rows-per-point stage holds: the first stages run (Tx, Ty and R are
// written), the focal-length stage refuses, and f and Tz stay as they were.
TEST(CalibrationFailures, FocalStageRefusesMoreThanItsCapacity) {
    const synth::Camera c = synth::makeCamera(synth::kPoses[2]);
    const synth::Board b = synth::makeBoard(c, 0.0, 1);
    const int n = kMaxCalibrationPoints + 1;
    double xw[n], yw[n], xd[n], yd[n];
    for (int i = 0; i < n; ++i) {
        const int j = i % kDefaultBoard.corners();
        xw[i] = b.xw[j];
        yw[i] = b.yw[j];
        xd[i] = b.xd[j];
        yd[i] = b.yd[j];
    }
    double f = -1;
    Translation t = {-1, -1, -1};
    Rotation r = {-1, -1, -1, -1, -1, -1, -1, -1, -1};
    EXPECT_EQ(calibrateCoplanar(n, xw, yw, xd, yd, &f, &t, &r), 0);
    EXPECT_EQ(f, -1);
    EXPECT_EQ(t.tz, -1);
    EXPECT_NE(t.ty, -1);
    EXPECT_NE(r.r1, -1);
    EXPECT_EQ(computeFocalAndTz(n, xw, yw, xd, yd, &t, r, &f), 0);
    EXPECT_EQ(computeTz(n, xw, yw, xd, yd, 700, &t, r), 0);
    EXPECT_EQ(f, -1);
    EXPECT_EQ(t.tz, -1);
}

// Exactly axis-aligned views (board edge parallel to the image axes, pure pitch, exactly
// frontal) put a sum of squares at exactly 1 or a discriminant at exactly 0, and rounding then
// decides whether a square root gets a negative argument. The closed-form steps do not clamp;
// the drivers must turn the resulting NaN into 0, and report 1 only with finite outputs.
TEST(CalibrationFailures, NonFiniteResultsAreFailures) {
    const synth::CameraSetup cases[] = {
        {"frontal_f700", 700, 0, 0, 0, 56, -1},
        {"frontal_f900_roll90", 900, 0, 0, 90, 72, -1},
        {"frontal_f1200_roll90", 1200, 0, 0, 90, 96, -1},
        {"pitch30_f700_roll90", 700, 30, 90, 90, 56, -1},
        {"pitch45_f700", 700, 45, 90, 0, 56, -1},
        {"pitch60_f1200", 1200, 60, 90, 0, 96, -1},
        {"pitch15_f400", 400, 15, 0, 0, 32, -1},
    };
    int exercised = 0;
    for (const synth::CameraSetup& setup : cases) {
        const synth::Board b = synth::makeBoard(synth::makeCamera(setup), 0.0, 1);
        UVector u;
        ASSERT_EQ(computeU(kDefaultBoard.corners(), b.xw, b.yw, b.xd, b.yd, &u), 1) << setup.name;
        Translation ts = {0, 0, 0};
        computeTxTy(kDefaultBoard.corners(), b.xw, b.yw, b.xd, b.yd, u, &ts);
        Rotation rs;
        computeRotation(ts, u, &rs);
        const bool stageNaN =
            !std::isfinite(ts.ty) || !std::isfinite(rs.r3) || !std::isfinite(rs.r6);
        exercised += stageNaN;

        double f = 0;
        Translation t;
        Rotation r;
        const int full =
            calibrateCoplanar(kDefaultBoard.corners(), b.xw, b.yw, b.xd, b.yd, &f, &t, &r);
        const double* rv = &r.r1;
        bool finite =
            std::isfinite(f) && std::isfinite(t.tx) && std::isfinite(t.ty) && std::isfinite(t.tz);
        for (int k = 0; k < 9; ++k) {
            finite = finite && std::isfinite(rv[k]);
        }
        if (stageNaN) {
            EXPECT_EQ(full, 0) << setup.name;
        }
        if (full == 1) {
            EXPECT_TRUE(finite) << setup.name;
        }
        const int pose =
            computePose(kDefaultBoard.corners(), b.xw, b.yw, b.xd, b.yd, setup.f, &t, &r);
        if (stageNaN) {
            EXPECT_EQ(pose, 0) << setup.name;
        }
        if (pose == 1) {
            EXPECT_TRUE(std::isfinite(t.tz) && std::isfinite(r.r3) && std::isfinite(r.r6) &&
                        std::isfinite(r.r9))
                << setup.name;
        }
    }
    EXPECT_GT(exercised, 0) << "no case produces a non-finite stage any more";
}

// A camera held level (its x axis parallel to the board) has r3 = 0 exactly, so rounding, and
// with real corners the noise, put 1 - r1^2 - r2^2 on either side of 0. The negative side must
// not lose the frame: every level view calibrates, and noise-free ones recover the truth.
TEST(CalibrationLevelCamera, LevelViewsCalibrateOnBothSidesOfRounding) {
    const synth::CameraSetup cases[] = {
        {"level_pitch20_f700", 700, 20, 90, 0, 56, -1},
        {"level_pitch35_f500", 500, 35, 90, 0, 48, -1},
        {"level_pitch45_f700", 700, 45, 90, 0, 56, -1},
        {"level_pitch60_f1200", 1200, 60, 90, 0, 96, -1},
        {"level_pitch30_f700_roll90", 700, 30, 90, 90, 56, -1},
    };
    for (const synth::CameraSetup& setup : cases) {
        const synth::Camera truth = synth::makeCamera(setup);
        for (unsigned seed = 1; seed <= 20; ++seed) {
            const double noise = seed == 1 ? 0.0 : 0.3;
            const synth::Board b = synth::makeBoard(truth, noise, seed);
            double f = 0;
            Translation t;
            Rotation r;
            ASSERT_EQ(
                calibrateCoplanar(kDefaultBoard.corners(), b.xw, b.yw, b.xd, b.yd, &f, &t, &r), 1)
                << setup.name << " seed " << seed;
            ASSERT_EQ(computePose(kDefaultBoard.corners(), b.xw, b.yw, b.xd, b.yd, setup.f, &t, &r),
                      1)
                << setup.name << " seed " << seed;
            if (noise == 0.0) {
                EXPECT_NEAR(r.r3 * r.r6, 0.0, 1e-6) << setup.name;
                EXPECT_LT(synth::rotationDifference(r, truth.r), 1e-6) << setup.name;
            } else {
                EXPECT_LT(synth::rotationAngleDeg(r, truth.r), 2.0) << setup.name;
            }
        }
    }
}

// ---- OpenCV as an independent reference --------------------------------------------------

// solvePnP with the planar IPPE method, camera matrix from our focal length, principal point 0:
// noise-free it must find our pose; with noise both are estimates and stay close.
TEST_P(SyntheticCamera, AgreesWithOpenCvPlanarPose) {
    const synth::Camera truth = synth::makeCamera(GetParam());
    for (double noise : {0.0, 0.3}) {
        const synth::Board b = synth::makeBoard(truth, noise, 4242);
        double f;
        Translation t;
        Rotation r;
        ASSERT_EQ(calibrateCoplanar(kDefaultBoard.corners(), b.xw, b.yw, b.xd, b.yd, &f, &t, &r),
                  1);

        std::vector<cv::Point3d> object;
        std::vector<cv::Point2d> image;
        for (int j = 0; j < kDefaultBoard.corners(); ++j) {
            object.emplace_back(b.xw[j], b.yw[j], 0.0);
            image.emplace_back(b.xd[j], b.yd[j]);
        }
        const cv::Matx33d k(f, 0, 0, 0, f, 0, 0, 0, 1);
        cv::Mat rvec, tvec;
        ASSERT_TRUE(
            cv::solvePnP(object, image, k, cv::noArray(), rvec, tvec, false, cv::SOLVEPNP_IPPE));
        cv::Matx33d rcv;
        cv::Rodrigues(rvec, rcv);
        const Rotation ocv = {rcv(0, 0), rcv(0, 1), rcv(0, 2), rcv(1, 0), rcv(1, 1),
                              rcv(1, 2), rcv(2, 0), rcv(2, 1), rcv(2, 2)};
        const Translation tcv = {tvec.at<double>(0), tvec.at<double>(1), tvec.at<double>(2)};
        if (noise == 0.0) {
            EXPECT_LT(synth::rotationDifference(r, ocv), 1e-6);
            EXPECT_LT(synth::translationRelative(t, tcv), 1e-6);
        } else {
            // Linear solution against a reprojection-error optimum, same f.
            EXPECT_LT(synth::rotationAngleDeg(r, ocv), 2.0);
            EXPECT_LT(synth::translationRelative(t, tcv), 0.02);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Poses, SyntheticCamera, ::testing::ValuesIn(synth::kPoses),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
