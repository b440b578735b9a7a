// The lens model against the library's own lens (cv::projectPoints, cv::undistortPoints), which
// counts rows downward: the same model with its rows turned round must give the same points
// turned round. Undistortion inverts distortion to its tolerance wherever the lens reaches.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include <opencv2/calib3d.hpp>

#include "LensModel.h"

namespace {

constexpr int kWidth = 1280, kHeight = 960;

struct LensCase {
    const char* name;
    LensModel lens;
};

const LensCase kLenses[] = {
    {"pinhole", {600, 600, 639.5, 479.5, 0, 0, 0, 0, 0}},
    {"action camera", {563, 563, 651, 500, -0.246, 0.0764, -0.012, 0, 0}},
    {"webcam with tangential terms", {900, 905, 630, 470, -0.1, 0.02, 0, 0.0015, -0.002}},
};

TEST(LensModelTest, ProjectsAsTheLibraryDoesWithRowsTurnedRound) {
    for (const LensCase& c : kLenses) {
        SCOPED_TRACE(c.name);
        const LensModel topDown = flippedRows(c.lens, kHeight);
        const cv::Matx33d k(topDown.fx, 0, topDown.cx, 0, topDown.fy, topDown.cy, 0, 0, 1);
        const std::vector<double> d = {topDown.k1, topDown.k2, topDown.p1, topDown.p2, topDown.k3};
        std::vector<cv::Point3d> rays;
        for (double x = -0.9; x <= 0.9; x += 0.3)
            for (double y = -0.7; y <= 0.7; y += 0.35)
                rays.emplace_back(x, y, 1.0);
        std::vector<cv::Point2d> library;
        cv::projectPoints(rays, cv::Vec3d(0, 0, 0), cv::Vec3d(0, 0, 0), k, d, library);
        for (std::size_t i = 0; i < rays.size(); ++i) {
            // A ray (x, y) of the library's camera is (x, -y) in the viewer's.
            double u, v;
            projectNormalized(c.lens, rays[i].x, -rays[i].y, &u, &v);
            EXPECT_NEAR(u, library[i].x, 1e-9);
            EXPECT_NEAR(v, (kHeight - 1) - library[i].y, 1e-9);
        }
    }
}

// Rays out to 50 degrees off the axis: the picture point of each undistorts back to the ray.
TEST(LensModelTest, UndistortionFindsTheRayOfAPicturePoint) {
    for (const LensCase& c : kLenses) {
        SCOPED_TRACE(c.name);
        for (double x = -1.2; x <= 1.2; x += 0.1) {
            for (double y = -1.2; y <= 1.2; y += 0.1) {
                if (std::hypot(x, y) > 1.2)
                    continue;
                double u, v, backX, backY;
                projectNormalized(c.lens, x, y, &u, &v);
                ASSERT_TRUE(undistortPixel(c.lens, u, v, &backX, &backY)) << x << ", " << y;
                EXPECT_NEAR(backX, x, 1e-5);
                EXPECT_NEAR(backY, y, 1e-5);
                double iu, iv;
                ASSERT_TRUE(idealPixel(c.lens, kWidth, kHeight, u, v, &iu, &iv));
                const double f = idealFocalLength(c.lens, kWidth, kHeight);
                EXPECT_DOUBLE_EQ(iu, kWidth / 2 + f * backX);
                EXPECT_DOUBLE_EQ(iv, kHeight / 2 + f * backY);
            }
        }
    }
}

// A strong lens's polynomial bends back before the picture's corner: no ray shows there, and
// the corner is refused instead of given a wrong ray.
TEST(LensModelTest, APointBeyondTheLensesReachHasNoRay) {
    const LensModel& lens = kLenses[1].lens;
    double x = 7.0, y = 7.0;
    EXPECT_FALSE(undistortPixel(lens, 0.0, 0.0, &x, &y));
    EXPECT_EQ(x, 7.0);
    EXPECT_EQ(y, 7.0);
}

TEST(LensModelTest, TurningRowsRoundTwiceGivesTheSameLens) {
    for (const LensCase& c : kLenses) {
        const LensModel back = flippedRows(flippedRows(c.lens, kHeight), kHeight);
        const double* a = &c.lens.fx;
        const double* b = &back.fx;
        for (int i = 0; i < 9; ++i)
            EXPECT_EQ(a[i], b[i]) << c.name << ", value " << i;
    }
}

TEST(LensModelTest, LensesWithoutAFocalLengthOrWithNonFiniteValuesAreNotValid) {
    LensModel lens = kLenses[1].lens;
    EXPECT_TRUE(validLens(lens));
    lens.fx = 0.0;
    EXPECT_FALSE(validLens(lens));
    lens = kLenses[1].lens;
    lens.k2 = std::nan("");
    EXPECT_FALSE(validLens(lens));
    lens = kLenses[1].lens;
    lens.cy = INFINITY;
    EXPECT_FALSE(validLens(lens));
}

}  // namespace
