// The generator's variants for later work, rendered here a few frames at a time, and its
// command line.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

#include "SampleScene.h"
#include "scene_files.h"

namespace {

using samplescene::FrameTruth;
using samplescene::Options;
using samplescene::Variant;

// The largest allowed pixel distance between a found corner and its true position, as measured by
// maxCornerError.
constexpr double kCornerTolerance = 0.15;  // px
constexpr double kPi = 3.14159265358979323846;

// Renders one frame and checks it has the requested size. It then runs the board search on the
// tracker's gray version; *found reports success, and the corners are returned either way.
std::vector<cv::Point2f> searchFrame(const Options& options, int frame, bool* found) {
    cv::Mat picture;
    samplescene::renderFrame(options, frame, &picture);
    EXPECT_EQ(picture.cols, options.width);
    EXPECT_EQ(picture.rows, options.height);
    std::vector<cv::Point2f> corners;
    *found = scenetest::findBoardCorners(scenetest::trackerGray(picture), &corners);
    return corners;
}

// Largest image motion of the board's corners between the truth of two frames.
double cornerMotion(const FrameTruth& a, const FrameTruth& b) {
    double worst = 0.0;
    // Corners are stored as interleaved x, y pairs, so corner k is at index 2k and 2k+1. Identical
    // truths give 0.
    for (int k = 0; k < samplescene::kCornerCount; ++k) {
        worst = std::max(worst, std::hypot(a.corners[2 * k] - b.corners[2 * k],
                                           a.corners[2 * k + 1] - b.corners[2 * k + 1]));
    }
    return worst;
}

TEST(SizeVariant, SamePathScaledAboutTheCentre) {
    Options base;
    Options wide;
    wide.width = 1280;
    wide.height = 720;
    EXPECT_DOUBLE_EQ(samplescene::focalLength(Variant::Tabletop, 1280, 720), 1050.0);
    for (int frame : {0, 60, 120, 250}) {
        const FrameTruth small = samplescene::frameTruth(base, frame);
        const FrameTruth big = samplescene::frameTruth(wide, frame);
        ASSERT_TRUE(small.visible);
        ASSERT_TRUE(big.visible);
        for (int k = 0; k < samplescene::kCornerCount; ++k) {
            // The same camera path at the larger size only moves every corner's offset from the
            // centre by a factor of 1.5. For example, x = 420 in the small frame is 100 px right
            // of 320, so it must be 640 + 150 = 790 in the wide one.
            EXPECT_NEAR(big.corners[2 * k], 640.0 + 1.5 * (small.corners[2 * k] - 320.0), 1e-9);
            EXPECT_NEAR(big.corners[2 * k + 1], 360.0 + 1.5 * (small.corners[2 * k + 1] - 240.0),
                        1e-9);
        }
    }
}

TEST(SizeVariant, CornerSearchMatchesTheTruth) {
    Options wide;
    wide.width = 1280;
    wide.height = 720;
    // At the wide size, the corner search must still land within tolerance of the truth.
    for (int frame : {30, 140}) {
        bool found = false;
        const std::vector<cv::Point2f> corners = searchFrame(wide, frame, &found);
        ASSERT_TRUE(found) << "frame " << frame;
        EXPECT_LE(scenetest::maxCornerError(corners, samplescene::frameTruth(wide, frame), nullptr),
                  kCornerTolerance)
            << "frame " << frame;
    }
}

TEST(HandheldVariant, AlmostFacingTheBoardWithShakeAndTwoFastPans) {
    Options options;
    options.variant = Variant::Handheld;
    const int frames = samplescene::frameCount(options);
    // At 25 frames a second, which the speed formula below assumes, 375 frames are 15 seconds.
    EXPECT_EQ(frames, 375);
    std::vector<FrameTruth> rows;
    for (int i = 0; i < frames; ++i) {
        rows.push_back(samplescene::frameTruth(options, i));
    }
    // Angular speed of the optical axis, degrees per second, from frame to frame.
    std::vector<double> speed(frames, 0.0);
    for (int i = 1; i < frames; ++i) {
        // Rows 6 to 8 of r are taken as the optical axis, so the dot product of consecutive axes
        // is the cosine of the turn. The min clamps rounding above 1, which would make acos return
        // NaN. A 1 degree turn between frames reads as 25 degrees per second.
        const double cosine = rows[i].r[6] * rows[i - 1].r[6] + rows[i].r[7] * rows[i - 1].r[7] +
                              rows[i].r[8] * rows[i - 1].r[8];
        speed[i] = std::acos(std::min(1.0, cosine)) * 180.0 / kPi * 25.0;
    }
    // A pan is a fast turn away and a fast turn back less than a second later.
    int pans = 0;
    // The start of -1000 makes the first fast frame always open a pan. A fast frame within 25
    // frames of the previous one, such as the turn back, belongs to the same pan.
    int lastFast = -1000;
    int steady = 0;
    double minTilt = 90.0, maxTilt = 0.0;
    for (int i = 1; i < frames; ++i) {
        if (speed[i] > 40.0) {
            if (i - lastFast > 25) {
                ++pans;
            }
            lastFast = i;
        }
        // A frame is steady below 10 degrees per second with the board visible. Its tilt is the
        // angle between the optical axis and the z axis, and fabs makes the sign of r[8]
        // irrelevant.
        if (speed[i] < 10.0 && rows[i].visible) {
            ++steady;
            const double tilt = std::acos(std::fabs(rows[i].r[8])) * 180.0 / kPi;
            minTilt = std::min(minTilt, tilt);
            maxTilt = std::max(maxTilt, tilt);
        }
    }
    EXPECT_EQ(pans, 2);
    // With 375 frames the threshold is 281 in integer arithmetic, so at least 282 frames must be
    // steady.
    EXPECT_GT(steady, frames * 3 / 4);
    EXPECT_GE(minTilt, 2.0);
    EXPECT_LE(minTilt, 5.0);
    EXPECT_LE(maxTilt, 20.0);
    EXPECT_GE(maxTilt, 16.0);
    // Hand shake: the steady motion keeps changing direction several times a second.
    int reversals = 0;
    for (int i = 2; i < frames; ++i) {
        const double a = rows[i - 1].t[0] - rows[i - 2].t[0];
        const double b = rows[i].t[0] - rows[i - 1].t[0];
        // A reversal counts only when consecutive x moves have strictly opposite signs. A frame
        // with no motion breaks the run.
        reversals += (a * b < 0.0) ? 1 : 0;
    }
    EXPECT_GT(reversals, 30);
}

TEST(HandheldVariant, SteadyFramesAreFoundAndPanFramesAreBlurred) {
    Options options;
    options.variant = Variant::Handheld;
    for (int frame : {40, 200, 330}) {
        const FrameTruth truth = samplescene::frameTruth(options, frame);
        ASSERT_TRUE(truth.visible);
        // The truth must move under 3 px to the next frame, so motion blur cannot be what spoils
        // the search.
        ASSERT_LT(cornerMotion(truth, samplescene::frameTruth(options, frame + 1)), 3.0);
        bool found = false;
        const std::vector<cv::Point2f> corners = searchFrame(options, frame, &found);
        ASSERT_TRUE(found) << "frame " << frame;
        EXPECT_LE(scenetest::maxCornerError(corners, truth, nullptr), kCornerTolerance)
            << "frame " << frame;
    }
    // In the middle of a pan the picture is smeared along the motion: far less fine detail
    // than in a steady frame.
    auto sharpness = [&](int frame) {
        cv::Mat picture, gray, laplacian;
        samplescene::renderFrame(options, frame, &picture);
        cv::cvtColor(picture, gray, cv::COLOR_BGR2GRAY);
        cv::Laplacian(gray, laplacian, CV_32F);
        cv::Scalar mean, deviation;
        cv::meanStdDev(laplacian, mean, deviation);
        return deviation[0];
    };
    int fastest = 1;
    double top = 0.0;
    // The window is frames 100 to 139; the frame there with the largest turn to its successor is
    // compared with steady frame 40.
    for (int i = 100; i < 140; ++i) {
        const FrameTruth a = samplescene::frameTruth(options, i);
        const FrameTruth b = samplescene::frameTruth(options, i + 1);
        const double turn =
            std::acos(std::min(1.0, a.r[6] * b.r[6] + a.r[7] * b.r[7] + a.r[8] * b.r[8]));
        if (turn > top) {
            top = turn;
            fastest = i;
        }
    }
    EXPECT_LT(sharpness(fastest), 0.6 * sharpness(40));
}

TEST(BoardFreeVariants, FlatNoiseIsFlatNoisyAndHasNoBoard) {
    Options options;
    options.variant = Variant::FlatNoise;
    cv::Mat first, second;
    samplescene::renderFrame(options, 0, &first);
    samplescene::renderFrame(options, 1, &second);
    // The 200 by 200 square is centred on (320, 240), away from the edges that vignetting darkens.
    const cv::Rect centre(220, 140, 200, 200);
    cv::Scalar mean, deviation;
    cv::meanStdDev(first(centre), mean, deviation);
    for (int ch = 0; ch < 3; ++ch) {
        EXPECT_NEAR(mean[ch], 127.5, 4.0);
        EXPECT_GT(deviation[ch], 1.0);
        EXPECT_LT(deviation[ch], 4.0);
    }
    // The L1 norm sums over all channels, so this asks for an average difference above half a
    // level per pixel.
    EXPECT_GT(cv::norm(first, second, cv::NORM_L1), 0.5 * first.total());  // new noise per frame
    // Flat apart from noise and vignetting everywhere, so no board can be in it (the corner
    // search itself takes seconds on such a frame).
    cv::Mat smooth;
    // A blur with sigma 3 removes the noise. reshape(1) folds the three channels into one, because
    // minMaxLoc accepts only single-channel input. A range under 20 levels leaves no room for a
    // board's contrast.
    cv::GaussianBlur(first, smooth, cv::Size(0, 0), 3.0);
    double low = 0.0, high = 0.0;
    cv::minMaxLoc(smooth.reshape(1), &low, &high);
    EXPECT_LT(high - low, 20.0);
    for (int i = 0; i < samplescene::frameCount(options); ++i) {
        EXPECT_FALSE(samplescene::frameTruth(options, i).visible);
    }
}

TEST(BoardFreeVariants, ClutteredSceneIsBusyAndHasNoBoard) {
    Options cluttered;
    cluttered.variant = Variant::Cluttered;
    Options tabletop;
    // Gives the share of pixels that Canny, with thresholds 60 and 150, marks as edges.
    auto edgeShare = [](const cv::Mat& picture) {
        cv::Mat gray, edges;
        cv::cvtColor(picture, gray, cv::COLOR_BGR2GRAY);
        cv::Canny(gray, edges, 60, 150);
        return static_cast<double>(cv::countNonZero(edges)) / edges.total();
    };
    cv::Mat board;
    samplescene::renderFrame(tabletop, 0, &board);
    for (int frame : {0, 60}) {
        cv::Mat picture;
        samplescene::renderFrame(cluttered, frame, &picture);
        // The clutter must carry more than twice the edges of tabletop frame 0. Even so, neither
        // the search nor the truth may report a board.
        EXPECT_GT(edgeShare(picture), 2.0 * edgeShare(board)) << "frame " << frame;
        std::vector<cv::Point2f> corners;
        EXPECT_FALSE(scenetest::findBoardCorners(scenetest::trackerGray(picture), &corners))
            << "frame " << frame;
        EXPECT_FALSE(samplescene::frameTruth(cluttered, frame).visible);
    }
}

// The command line: a variant written to a chosen place, and refusals of bad options.
class CommandLine : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id in the name keeps test programs that run at once from sharing a folder.
        folder_ =
            std::filesystem::temp_directory_path() / ("scene-cli-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    static int run(const std::string& arguments) {
        const std::string command =
            std::string(MAKE_SAMPLE_SCENE) + " " + arguments + " > /dev/null 2>&1";
        const int status = std::system(command.c_str());
        // std::system returns a wait status. Anything other than a normal exit, such as death by a
        // signal, becomes -1.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::filesystem::path folder_;
};

TEST_F(CommandLine, WritesTheVideoAndItsTruthWhereAsked) {
    const std::string video = (folder_ / "tiny.avi").string();
    ASSERT_EQ(run("--small --frames 3 --size 320x240 --out " + video), 0);
    std::vector<cv::Mat> frames;
    double fps = 0.0;
    int fourcc = 0;
    ASSERT_TRUE(scenetest::readVideo(video, &frames, &fps, &fourcc));
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0].cols, 320);
    EXPECT_EQ(frames[0].rows, 240);
    std::vector<FrameTruth> rows;
    std::string error;
    // The truth file is expected next to the video, named after its stem with -truth.csv.
    ASSERT_TRUE(samplescene::readTruthFile((folder_ / "tiny-truth.csv").string(), &rows, &error))
        << error;
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_DOUBLE_EQ(rows[0].f, 350.0);
}

TEST_F(CommandLine, RefusesBadOptions) {
    const std::string out = " --out " + (folder_ / "bad.avi").string();
    const char* bad[] = {"--size 640",       "--size 0x480",           "--size 640x", "--frames 0",
                         "--frames many",    "--handheld --cluttered", "--colour",    "--out",
                         "--hand --closeup", "--hand --small"};
    for (const char* arguments : bad) {
        // Every refusal must exit with 2. A bare --out gets no path appended, since that path
        // would supply the very value it lacks.
        EXPECT_EQ(run(std::string(arguments) + (std::string(arguments) == "--out" ? "" : out)), 2)
            << arguments;
    }
    // None of the refused runs may have created the output file.
    EXPECT_FALSE(std::filesystem::exists(folder_ / "bad.avi"));
    // An output directory that does not exist must fail with some nonzero code, not necessarily 2.
    EXPECT_NE(run("--frames 2" + std::string(" --out ") + (folder_ / "no/such/dir/x.avi").string()),
              0);
}

}  // namespace
