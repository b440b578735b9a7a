// track_poses --steady over the small sample scene: the lines carry exactly the poses of the
// camera placement with the steady overlay on, fed the same corners, and they are the steady
// camera's from the first frame on; once the lens it learns has settled, or from the first frame
// with a camera model given, they are those of the lens's ideal camera.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "CameraPlacement.h"
#include "LensEstimator.h"
#include "LensModelFile.h"
#include "TrackPoses.h"

namespace {

const char* const kVideo = STEADY_SAMPLE_VIDEO;
constexpr int kFirstCorner = 17;  // frame, width, height, found, f, r1..r9, tx, ty, tz

std::vector<std::vector<std::string>> rowsOf(const std::string& csv, std::string* header) {
    std::istringstream in(csv);
    std::string line;
    std::getline(in, *header);
    std::vector<std::vector<std::string>> rows;
    while (std::getline(in, line)) {
        std::vector<std::string> fields(1);
        for (char c : line) {
            if (c == ',') {
                fields.emplace_back();
            } else {
                fields.back() += c;
            }
        }
        rows.push_back(fields);
    }
    return rows;
}

std::vector<std::vector<std::string>> track(const std::vector<std::string>& args,
                                            std::string* header) {
    std::ostringstream out, err;
    EXPECT_EQ(runTrackPoses(args, out, err), 0) << err.str();
    return rowsOf(out.str(), header);
}

CornerResult cornersOf(const std::vector<std::string>& row) {
    CornerResult corners;
    if (row[3] == "1") {
        corners.found = 1;
        corners.count = kDefaultBoard.corners();
        for (int k = 0; k < kDefaultBoard.corners(); ++k) {
            corners.points[k].x = std::strtof(row[kFirstCorner + 2 * k].c_str(), nullptr);
            corners.points[k].y = std::strtof(row[kFirstCorner + 2 * k + 1].c_str(), nullptr);
        }
    }
    return corners;
}

// Whether the line's pose fields are what the placement gives for its corners (written with 17
// digits, so they read back exactly); through the lens's ideal camera when lens is given.
::testing::AssertionResult placedAsWritten(CameraPlacementState& state,
                                           const std::vector<std::string>& row, bool steady,
                                           const LensModel* lens) {
    const int width = std::atoi(row[1].c_str()), height = std::atoi(row[2].c_str());
    CornerResult corners = cornersOf(row);
    if (lens && corners.found) {
        corners = idealCorners(*lens, cv::Size(width, height), corners);
    }
    CameraPose pose;
    const int placed = computeCameraPlacement(state, width, height, corners, &pose, steady);
    if (row[4].empty() || !placed) {
        if (row[4].empty() && !placed) {
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure() << (placed ? "placed, not written" : "not placed");
    }
    double field[13] = {pose.focalLength};
    std::copy(&pose.rotation.r1, &pose.rotation.r1 + 9, field + 1);
    std::copy(&pose.translation.tx, &pose.translation.tx + 3, field + 10);
    for (int i = 0; i < 13; ++i) {
        if (std::strtod(row[4 + i].c_str(), nullptr) != field[i]) {
            return ::testing::AssertionFailure()
                   << "column " << 4 + i << ": written " << row[4 + i] << ", placed " << field[i];
        }
    }
    return ::testing::AssertionSuccess();
}

// Replays the lines' corners through one placement state. Without lens, every line must match.
// With it, the lines match the pinhole placement up to some frame and the lens's from that frame
// on (its focal length fixed from there); that frame is returned (-1: never switched).
int expectPosesOfThePlacement(const std::vector<std::vector<std::string>>& rows, bool steady,
                              const LensModel* lens = nullptr) {
    CameraPlacementState state;
    int switchedAt = -1;
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE("frame " + rows[i][0]);
        if (switchedAt < 0) {
            CameraPlacementState before = state;
            if (placedAsWritten(state, rows[i], steady, nullptr) || !lens) {
                continue;
            }
            state = before;
            state.steady.fixFocalLength(
                idealFocalLength(*lens, std::stoi(rows[i][1]), std::stoi(rows[i][2])));
            switchedAt = static_cast<int>(i);
        }
        EXPECT_TRUE(placedAsWritten(state, rows[i], steady, switchedAt >= 0 ? lens : nullptr));
    }
    if (!lens) {
        EXPECT_EQ(switchedAt, -1);
    }
    return switchedAt;
}

std::string temporaryFile(const char* name) {
    return (std::filesystem::temp_directory_path() /
            (std::string("steady_track_poses_") + std::to_string(::getpid()) + "_" + name))
        .string();
}

TEST(SteadyTrackPoses, WritesThePosesOfTheSteadyPlacement) {
    std::string plainHeader, steadyHeader;
    const auto plain = track({kVideo}, &plainHeader);
    const auto steady = track({"--steady", kVideo}, &steadyHeader);
    EXPECT_EQ(steadyHeader, plainHeader);
    ASSERT_EQ(steady.size(), plain.size());
    ASSERT_GT(steady.size(), 30u);

    // Same frames, same corners; the poses are the steady camera's from the first frame on.
    int firstDifferent = -1, different = 0;
    for (size_t i = 0; i < steady.size(); ++i) {
        ASSERT_EQ(steady[i].size(), plain[i].size());
        for (size_t c = 0; c < steady[i].size(); ++c) {
            if (c < 4 || c >= static_cast<size_t>(kFirstCorner)) {
                EXPECT_EQ(steady[i][c], plain[i][c]) << "line " << i << ", column " << c;
            }
        }
        if (steady[i][4] != plain[i][4]) {
            ++different;
            if (firstDifferent < 0) {
                firstDifferent = static_cast<int>(i);
            }
        }
    }
    EXPECT_EQ(firstDifferent, 0) << "the frame's own calibration is never passed through";
    EXPECT_GT(different, 15);

    expectPosesOfThePlacement(plain, false);
    // The steady camera learns the lens (the saved model is the one it settled on) and places
    // through it once settled: pinhole poses first, the lens's after enough views.
    const std::string saved = temporaryFile("learnt.yml");
    std::string learntHeader;
    const auto learnt = track({"--steady", "--save-camera-model", saved, kVideo}, &learntHeader);
    ASSERT_EQ(learnt, steady) << "a run gives the same poses every time";
    LensModel lens;
    cv::Size picture;
    std::string problem;
    ASSERT_TRUE(readLensModel(saved, &lens, &picture, &problem)) << problem;
    std::filesystem::remove(saved);
    EXPECT_GE(expectPosesOfThePlacement(steady, true, &lens), LensEstimatorOptions().minViews);
}

// A camera model given on the command line places every frame through it, the first included.
TEST(SteadyTrackPoses, AGivenCameraModelPlacesFromTheFirstFrame) {
    LensModel lens;  // the sample scene's own camera with a lens it does not have
    lens.fx = lens.fy = 700.0;
    lens.cx = 332.0;
    lens.cy = 249.0;
    lens.k1 = -0.2;
    lens.k2 = 0.05;
    const std::string file = temporaryFile("given.yml");
    std::string problem;
    ASSERT_TRUE(writeLensModel(file, lens, cv::Size(640, 480), 0.0, 0, &problem)) << problem;
    std::string header;
    const auto rows = track({"--camera-model", file, kVideo}, &header);
    std::filesystem::remove(file);
    ASSERT_GT(rows.size(), 30u);
    ASSERT_EQ(rows[0][3], "1");
    EXPECT_FALSE(rows[0][4].empty()) << "the first frame is placed";
    // The focal length of the lens's ideal camera, which its undistorted picture fills.
    const double ideal = idealFocalLength(lens, 640, 480);
    EXPECT_EQ(std::strtod(rows[0][4].c_str(), nullptr), ideal);

    CameraPlacementState state;
    state.steady.fixFocalLength(ideal);
    for (const std::vector<std::string>& row : rows) {
        SCOPED_TRACE("frame " + row[0]);
        EXPECT_TRUE(placedAsWritten(state, row, true, &lens));
    }
}

TEST(SteadyTrackPoses, FlagWithoutInputIsAUsageError) {
    std::ostringstream out, err;
    EXPECT_EQ(runTrackPoses({"--steady"}, out, err), 2);
    EXPECT_NE(err.str().find("--steady"), std::string::npos);
    EXPECT_TRUE(out.str().empty());
}

}  // namespace
