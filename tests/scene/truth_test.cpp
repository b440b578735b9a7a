// The truth files the build writes: shape, the camera model they claim, and the camera path.
// Geometry is recomputed here from the written numbers, independently of the generator.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/videoio.hpp>

#include "SampleScene.h"
#include "scene_files.h"

namespace {

using samplescene::FrameTruth;

constexpr double kPi = 3.14159265358979323846;
constexpr double kRotationTolerance = 1e-9;
// A corner rounded to six decimals is off by at most 0.5e-6 px, well inside this bound.
constexpr double kReprojectionTolerance = 1e-4;  // px; the file keeps six decimals
// This bounds the small video's rows against frameTruth recomputed with the same options.
constexpr double kWrittenTolerance = 2e-6;       // file against the generator, px or units

// One built video and the frame count it must have.
struct SceneFile {
    const char* video;
    int frames;
};

// The 40-frame video matches Options with frames = 40, which FilesMatchTheGeneratorThatWroteThem
// rebuilds.
const SceneFile kBuiltScenes[] = {{"sample-scene.avi", 300}, {"sample-scene-small.avi", 40}};

std::string runPath(const std::string& name) {
    return std::string(ARV_RUN_DIR) + "/" + name;
}

// Reading failures are expectations, not assertions: the caller continues, and the reader leaves
// the rows empty, as the reader tests require.
std::vector<FrameTruth> loadTruth(const std::string& video) {
    std::vector<FrameTruth> rows;
    std::string error;
    EXPECT_TRUE(
        samplescene::readTruthFile(samplescene::truthPathFor(runPath(video)), &rows, &error))
        << error;
    return rows;
}

// Camera coordinates of the solver's board point b: R b + T.
void toCamera(const FrameTruth& row, const double b[3], double c[3]) {
    for (int i = 0; i < 3; ++i) {
        c[i] = row.r[3 * i] * b[0] + row.r[3 * i + 1] * b[1] + row.r[3 * i + 2] * b[2] + row.t[i];
    }
}

// Camera centre in the solver's board frame: -R^T T.
void cameraCentre(const FrameTruth& row, double centre[3]) {
    // r[j], r[3 + j] and r[6 + j] are column j of R, so the sum is row j of R^T times T.
    for (int j = 0; j < 3; ++j) {
        centre[j] = -(row.r[j] * row.t[0] + row.r[3 + j] * row.t[1] + row.r[6 + j] * row.t[2]);
    }
}

// Does the segment from a to b pass through the solver-frame box lo..hi?
bool segmentHitsBox(const double a[3], const double b[3], const double lo[3], const double hi[3]) {
    // Slab clipping: [t0, t1] starts as the whole segment, and each axis narrows it to the
    // parameters inside lo[k]..hi[k]; an empty interval means a miss. Example: a = (0, 0, -10), b
    // = (0, 0, 0), box (-1, -1, -2)..(1, 1, 0): z gives 0.8..1 and x and y keep all, so it hits.
    // Points on a face count as inside.
    double t0 = 0.0, t1 = 1.0;
    for (int k = 0; k < 3; ++k) {
        const double d = b[k] - a[k];
        // A segment parallel to this axis never crosses its slab, so it misses unless it lies
        // between the two planes.
        if (std::fabs(d) < 1e-15) {
            if (a[k] < lo[k] || a[k] > hi[k]) {
                return false;
            }
            continue;
        }
        double ta = (lo[k] - a[k]) / d, tb = (hi[k] - a[k]) / d;
        if (ta > tb) {
            std::swap(ta, tb);
        }
        t0 = std::max(t0, ta);
        t1 = std::min(t1, tb);
        if (t0 > t1) {
            return false;
        }
    }
    return true;
}

// Checks both videos: frame count, 25 frames per second, Motion JPEG, 640 x 480 pictures, and one
// truth row per frame, numbered from 0, with f = 700.
TEST(SceneTruth, BuiltVideosAndTruthFilesAgreeInShape) {
    for (const SceneFile& scene : kBuiltScenes) {
        SCOPED_TRACE(scene.video);
        std::vector<cv::Mat> frames;
        double fps = 0.0;
        int fourcc = 0;
        ASSERT_TRUE(scenetest::readVideo(runPath(scene.video), &frames, &fps, &fourcc));
        EXPECT_EQ(static_cast<int>(frames.size()), scene.frames);
        EXPECT_DOUBLE_EQ(fps, 25.0);
        EXPECT_EQ(fourcc, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'));
        for (const cv::Mat& frame : frames) {
            ASSERT_EQ(frame.cols, 640);
            ASSERT_EQ(frame.rows, 480);
        }
        const std::vector<FrameTruth> rows = loadTruth(scene.video);
        ASSERT_EQ(static_cast<int>(rows.size()), scene.frames);
        for (int i = 0; i < scene.frames; ++i) {
            EXPECT_EQ(rows[i].frame, i);
            EXPECT_DOUBLE_EQ(rows[i].f, 700.0);
        }
    }
}

TEST(SceneTruth, RotationIsProperAndCornersAreTheProjectedBoardPoints) {
    for (const SceneFile& scene : kBuiltScenes) {
        SCOPED_TRACE(scene.video);
        for (const FrameTruth& row : loadTruth(scene.video)) {
            SCOPED_TRACE(row.frame);
            for (int i = 0; i < 3; ++i) {
                for (int j = 0; j < 3; ++j) {
                    const double product = row.r[3 * i] * row.r[3 * j] +
                                           row.r[3 * i + 1] * row.r[3 * j + 1] +
                                           row.r[3 * i + 2] * row.r[3 * j + 2];
                    EXPECT_NEAR(product, i == j ? 1.0 : 0.0, kRotationTolerance);
                }
            }
            const double* r = row.r;
            const double det = r[0] * (r[4] * r[8] - r[5] * r[7]) -
                               r[1] * (r[3] * r[8] - r[5] * r[6]) +
                               r[2] * (r[3] * r[7] - r[4] * r[6]);
            // Determinant +1 rules out a reflection, which orthonormal rows alone allow.
            EXPECT_NEAR(det, 1.0, kRotationTolerance);
            if (row.visible) {
                EXPECT_EQ(row.visibleCorners, samplescene::kCornerCount);
            }
            // The corners in view, on every frame, 10 px clear of the picture's edge.
            for (int k = 0; k < samplescene::kCornerCount; ++k) {
                if (!row.cornerVisible[k]) {
                    continue;
                }
                // 629 and 469 are the picture's last column 639 and last row 479, less 10.
                EXPECT_GE(std::min(row.corners[2 * k], row.corners[2 * k + 1]), 10.0);
                EXPECT_LE(row.corners[2 * k], 629.0);
                EXPECT_LE(row.corners[2 * k + 1], 469.0);
                // Board point of corner k: 8 corners per row, 2.5 units apart, on z = 0.
                const double b[3] = {2.5 * (k % 8), 2.5 * (k / 8), 0.0};
                double c[3];
                toCamera(row, b, c);
                // A corner behind the camera has no projection; this also keeps the division below
                // finite.
                ASSERT_GT(c[2], 0.0);
                // Pinhole projection with the principal point at 320, 240 and no lens term
                // applied; the truth must match it to 1e-4 px.
                EXPECT_NEAR(row.corners[2 * k], 320.0 + row.f * c[0] / c[2],
                            kReprojectionTolerance);
                EXPECT_NEAR(row.corners[2 * k + 1], 240.0 + row.f * c[1] / c[2],
                            kReprojectionTolerance);
            }
        }
    }
}

TEST(SceneTruth, CameraPathStaysOnTheBoxSideWithinItsRanges) {
    const std::vector<FrameTruth> rows = loadTruth("sample-scene.avi");
    ASSERT_FALSE(rows.empty());
    double minTilt = 180.0, maxTilt = 0.0, minTurn = 360.0, maxTurn = -360.0;
    double minDistance = 1e9, maxDistance = 0.0;
    for (const FrameTruth& row : rows) {
        double centre[3];
        cameraCentre(row, centre);
        // The box rises along the solver's -z: the camera must be there too.
        EXPECT_LT(centre[2], 0.0) << "frame " << row.frame;
        if (!row.visible) {
            continue;
        }
        // Optical axis (third row of R) against the board normal.
        const double tilt = std::acos(std::fabs(row.r[8])) * 180.0 / kPi;
        // Direction of the board's x axis in the picture: the turn about the normal.
        const double turn =
            std::atan2(row.corners[15] - row.corners[1], row.corners[14] - row.corners[0]) * 180.0 /
            kPi;
        // This is the board's centre: corners span 0..17.5 in x (7 gaps of 2.5) and 0..12.5 in y
        // (5 gaps), halved to 8.75 and 6.25.
        const double dx = centre[0] - 8.75, dy = centre[1] - 6.25;
        const double distance = std::sqrt(dx * dx + dy * dy + centre[2] * centre[2]);
        minTilt = std::min(minTilt, tilt);
        maxTilt = std::max(maxTilt, tilt);
        minTurn = std::min(minTurn, turn);
        maxTurn = std::max(maxTurn, turn);
        minDistance = std::min(minDistance, distance);
        maxDistance = std::max(maxDistance, distance);
    }
    EXPECT_GE(minTilt, 14.0);
    EXPECT_LE(minTilt, 20.0);
    EXPECT_GE(maxTilt, 60.0);
    EXPECT_LE(maxTilt, 66.0);
    EXPECT_LE(maxTurn - minTurn, 62.0);
    EXPECT_GE(maxTurn - minTurn, 30.0);
    // The distance to the board centre changes by more than 30 percent over the path.
    EXPECT_GT(maxDistance / minDistance, 1.3);
}

TEST(SceneTruth, BoardLeavesTheViewForAboutTwoSeconds) {
    const std::vector<FrameTruth> rows = loadTruth("sample-scene.avi");
    int longest = 0, run = 0, hidden = 0;
    for (const FrameTruth& row : rows) {
        // run counts hidden frames since the last visible one and is reset to 0 on each visible
        // frame.
        run = row.visible ? 0 : run + 1;
        hidden += row.visible ? 0 : 1;
        longest = std::max(longest, run);
    }
    EXPECT_GE(longest, 40);  // 1.6 s at 25 frames/s
    EXPECT_LE(longest, 62);  // 2.5 s
    // Equal totals mean all hidden frames lie in the longest stretch.
    EXPECT_EQ(hidden, longest) << "the board is lost only in that one stretch";
}

TEST(SceneTruth, MotionIsSmoothWhileTheBoardIsVisible) {
    // Over three visible frames in a row, each corner moves a bounded step and its velocity
    // changes little: no jumps, no jerks (px per frame and px per frame squared). The fastest
    // moments are the swing away from the board and back.
    const std::vector<FrameTruth> rows = loadTruth("sample-scene.avi");
    double fastest = 0.0, hardest = 0.0;
    // Starts at 2 so that three rows i - 2, i - 1 and i exist; only triples that are all visible
    // count, since hidden rows need not have whole corners.
    for (std::size_t i = 2; i < rows.size(); ++i) {
        if (!rows[i].visible || !rows[i - 1].visible || !rows[i - 2].visible) {
            continue;
        }
        for (int k = 0; k < 2 * samplescene::kCornerCount; ++k) {
            const double v1 = rows[i - 1].corners[k] - rows[i - 2].corners[k];
            const double v2 = rows[i].corners[k] - rows[i - 1].corners[k];
            fastest = std::max(fastest, std::fabs(v2));
            // v2 - v1 is the second difference, the change in velocity from one frame to the next.
            hardest = std::max(hardest, std::fabs(v2 - v1));
        }
    }
    EXPECT_LT(fastest, 35.0);
    EXPECT_LT(hardest, 5.0);
    EXPECT_GT(fastest, 2.0) << "the camera does move";
}

TEST(SceneTruth, BoxHidesNoCornerInView) {
    // The box in the solver's frame: it rises toward the camera, along -z.
    const double lo[3] = {samplescene::kBoxMinX, samplescene::kBoxMinY, -samplescene::kBoxHeight};
    const double hi[3] = {samplescene::kBoxMaxX, samplescene::kBoxMaxY, 0.0};
    for (const SceneFile& scene : kBuiltScenes) {
        for (const FrameTruth& row : loadTruth(scene.video)) {
            double centre[3];
            cameraCentre(row, centre);
            for (int k = 0; k < samplescene::kCornerCount; ++k) {
                if (!row.cornerVisible[k]) {
                    continue;
                }
                const double corner[3] = {2.5 * (k % 8), 2.5 * (k / 8), 0.0};
                // A visible corner's line of sight from the camera centre may not pass through the
                // box; a corner on the board plane under the box would count as a hit.
                EXPECT_FALSE(segmentHitsBox(centre, corner, lo, hi))
                    << scene.video << " frame " << row.frame << " corner " << k;
            }
        }
    }
}

TEST(SceneTruth, FilesMatchTheGeneratorThatWroteThem) {
    samplescene::Options options;
    options.frames = 40;
    const std::vector<FrameTruth> rows = loadTruth("sample-scene-small.avi");
    ASSERT_EQ(rows.size(), 40u);
    for (int i = 0; i < 40; ++i) {
        // Rebuilt from the generator with the same 40-frame options the small video uses.
        const FrameTruth expected = samplescene::frameTruth(options, i);
        EXPECT_EQ(rows[i].visible, expected.visible) << "frame " << i;
        for (int k = 0; k < 9; ++k) {
            EXPECT_NEAR(rows[i].r[k], expected.r[k], kWrittenTolerance);
        }
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(rows[i].t[k], expected.t[k], kWrittenTolerance);
        }
        EXPECT_EQ(rows[i].visibleCorners, expected.visibleCorners) << "frame " << i;
        for (int k = 0; k < samplescene::kCornerCount; ++k) {
            ASSERT_EQ(rows[i].cornerVisible[k], expected.cornerVisible[k])
                << "frame " << i << " corner " << k;
            // Values are compared only for corners in view; the reader leaves the others at zero.
            if (expected.cornerVisible[k]) {
                EXPECT_NEAR(rows[i].corners[2 * k], expected.corners[2 * k], kWrittenTolerance);
                EXPECT_NEAR(rows[i].corners[2 * k + 1], expected.corners[2 * k + 1],
                            kWrittenTolerance);
            }
        }
    }
}

}  // namespace
