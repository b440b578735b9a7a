// The truth is written in the pose solver's convention: calibrating with the truth corners gives
// back the truth's focal length, rotation and translation.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CoplanarCalibration.h"
#include "SampleScene.h"
#include "scene_files.h"

namespace {

// The file keeps corners to 1e-6 px; the solver turns that into these differences at most.
constexpr double kRotationTolerance = 1e-6;
constexpr double kTranslationTolerance = 1e-4;  // board units
constexpr double kFocalTolerance = 1e-3;        // px

TEST(SolverConvention, CalibratingTheTruthCornersGivesTheTruthPose) {
    std::vector<samplescene::FrameTruth> rows;
    std::string error;
    ASSERT_TRUE(samplescene::readTruthFile(std::string(ARV_RUN_DIR) + "/sample-scene-truth.csv",
                                           &rows, &error))
        << error;
    int checked = 0;
    for (const samplescene::FrameTruth& row : rows) {
        if (!row.visible) {
            continue;
        }
        SCOPED_TRACE("frame " + std::to_string(row.frame));
        double xw[48], yw[48], xd[48], yd[48];
        for (int k = 0; k < 48; ++k) {
            xw[k] = 2.5 * (k % 8);
            yw[k] = 2.5 * (k / 8);
            // Centred on the image centre as the camera placement does: width div 2, height div 2.
            xd[k] = row.corners[2 * k] - 320;
            yd[k] = row.corners[2 * k + 1] - 240;
        }
        double f = 0.0;
        Rotation r{};
        Translation t{};
        ASSERT_EQ(calibrateCoplanar(48, xw, yw, xd, yd, &f, &t, &r), 1);
        const double rs[9] = {r.r1, r.r2, r.r3, r.r4, r.r5, r.r6, r.r7, r.r8, r.r9};
        const double ts[3] = {t.tx, t.ty, t.tz};
        for (int i = 0; i < 9; ++i) {
            EXPECT_NEAR(rs[i], row.r[i], kRotationTolerance) << "r" << (i + 1);
        }
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(ts[i], row.t[i], kTranslationTolerance) << "t" << i;
        }
        EXPECT_NEAR(f, row.f, kFocalTolerance);
        ++checked;
    }
    EXPECT_GT(checked, 200);
}

}  // namespace
