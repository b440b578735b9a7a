// track_poses --steady over the small sample scene: the lines carry exactly the poses of the
// camera placement with the steady overlay on, fed the same corners, and they are the steady
// camera's from the first frame on.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "CameraPlacement.h"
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

// Replays the lines' corners through a placement state; every line's pose fields must be what
// the placement gives (written with 17 digits, so they read back exactly).
void expectPosesOfThePlacement(const std::vector<std::vector<std::string>>& rows, bool steady) {
    CameraPlacementState state;
    for (const std::vector<std::string>& row : rows) {
        SCOPED_TRACE("frame " + row[0]);
        const int width = std::atoi(row[1].c_str()), height = std::atoi(row[2].c_str());
        CornerResult corners;
        if (row[3] == "1") {
            corners.found = 1;
            corners.count = kDefaultBoard.corners();
            for (int k = 0; k < kDefaultBoard.corners(); ++k) {
                corners.points[k].x = std::strtof(row[kFirstCorner + 2 * k].c_str(), nullptr);
                corners.points[k].y = std::strtof(row[kFirstCorner + 2 * k + 1].c_str(), nullptr);
            }
        }
        CameraPose pose;
        const int placed = computeCameraPlacement(state, width, height, corners, &pose, steady);
        ASSERT_EQ(row[4].empty(), placed == 0);
        if (!placed) {
            continue;
        }
        EXPECT_EQ(std::strtod(row[4].c_str(), nullptr), pose.focalLength);
        const double* r = &pose.rotation.r1;
        for (int i = 0; i < 9; ++i) {
            EXPECT_EQ(std::strtod(row[5 + i].c_str(), nullptr), r[i]);
        }
        const double* t = &pose.translation.tx;
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(std::strtod(row[14 + i].c_str(), nullptr), t[i]);
        }
    }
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

    expectPosesOfThePlacement(steady, true);
    expectPosesOfThePlacement(plain, false);
}

TEST(SteadyTrackPoses, FlagWithoutInputIsAUsageError) {
    std::ostringstream out, err;
    EXPECT_EQ(runTrackPoses({"--steady"}, out, err), 2);
    EXPECT_NE(err.str().find("--steady"), std::string::npos);
    EXPECT_TRUE(out.str().empty());
}

}  // namespace
