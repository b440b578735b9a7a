// A video whose picture size changes part-way ends at the last frame of its first size: every
// frame delivered is a real frame of that size showing its own picture (never the new picture
// spread over part of an old frame, never a copy of an earlier frame), and the change is found
// and described.
#include "Capture.h"
#include "SizeChange.h"
#include "size_change_video.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <numeric>
#include <vector>

#include <opencv2/core.hpp>

namespace fs = std::filesystem;

namespace {

const cv::Size kFirst(320, 240);
const cv::Size kSecond(160, 120);
constexpr int kFirstFrames = 24;
constexpr int kSecondFrames = 12;

struct Codec {
    const char* fourcc;
    const char* name;
};
// MPEG-2 and H.264 (sizes read by their parsers; frames stored out of display order, so that the
// library, left to itself, loses or spoils the last frames before the change) and MPEG-4 (its
// size read by a decoder that skips the pictures).
const Codec kCodecs[] = {{"mpg2", "MPEG-2"}, {"FMP4", "MPEG-4"}, {"avc1", "H.264"}};

class SizeChangeTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir_ = fs::temp_directory_path() / ("size_change_test_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    static void TearDownTestSuite() { fs::remove_all(dir_); }

    static std::string write(const Codec& codec, cv::Size second) {
        const std::string path = (dir_ / (std::string(codec.fourcc) + ".ts")).string();
        EXPECT_TRUE(sizechange::writeJoinedTs(path, codec.fourcc, kFirst, kFirstFrames, second,
                                              kSecondFrames))
            << codec.name;
        return path;
    }

    // The index the frame shows, or -1 for a frame of the new size or a spoilt one.
    static int indexShown(const cv::Mat& frame) {
        const int index = sizechange::firstPartIndex(frame, kSecond);
        return index < kFirstFrames ? index : -1;
    }

    static fs::path dir_;
};

fs::path SizeChangeTest::dir_;

TEST_F(SizeChangeTest, TheTestVideosReallyChangeSize) {
    for (const Codec& codec : kCodecs) {
        const std::vector<cv::Size> sizes = sizechange::decodedSizes(write(codec, kSecond));
        ASSERT_FALSE(sizes.empty()) << codec.name;
        EXPECT_EQ(sizes.front(), kFirst) << codec.name;
        EXPECT_EQ(sizes.back(), kSecond) << codec.name;
        int first = 0;
        while (first < static_cast<int>(sizes.size()) && sizes[first] == kFirst)
            ++first;
        EXPECT_GE(first, kFirstFrames - 1) << codec.name;
        EXPECT_LE(first, kFirstFrames) << codec.name;
    }
}

TEST_F(SizeChangeTest, TheChangeIsFoundAndDescribed) {
    for (const Codec& codec : kCodecs) {
        const PictureSizeChange change = findPictureSizeChange(write(codec, kSecond));
        ASSERT_TRUE(change.found()) << codec.name;
        EXPECT_EQ(change.frame, kFirstFrames) << codec.name;
        EXPECT_EQ(change.from, kFirst) << codec.name;
        EXPECT_EQ(change.to, kSecond) << codec.name;
        EXPECT_GT(change.byte, 0) << codec.name;
        EXPECT_EQ(sizeChangeNote(change),
                  "the picture size changes from 320x240 to 160x120 at frame 24; the frames "
                  "from there on are not read")
            << codec.name;
    }
    // The same parts at one size: nothing to report.
    for (const Codec& codec : kCodecs) {
        const PictureSizeChange none = findPictureSizeChange(write(codec, kFirst));
        EXPECT_FALSE(none.found()) << codec.name;
        EXPECT_EQ(sizeChangeNote(none), "") << codec.name;
    }
    EXPECT_FALSE(findPictureSizeChange((dir_ / "missing.ts").string()).found());
}

TEST_F(SizeChangeTest, PlaybackEndsAtTheLastFrameOfTheFirstSize) {
    for (const Codec& codec : kCodecs) {
        CapturePtr capture = Capture::fromFile(write(codec, kSecond));
        ASSERT_TRUE(capture->isOpened()) << codec.name;
        EXPECT_EQ(capture->frameCount(), kFirstFrames) << codec.name;
        EXPECT_EQ(capture->sizeChange().frame, kFirstFrames) << codec.name;
        capture->play();
        std::vector<int> shown;
        for (int k = 0; k < kFirstFrames + kSecondFrames + 5; ++k, capture->advance()) {
            const cv::Mat* frame = capture->currentFrame();
            if (!frame)
                break;
            ASSERT_EQ(frame->size(), kFirst) << codec.name << " frame " << k;
            EXPECT_EQ(indexShown(*frame), capture->frameIndex()) << codec.name << " frame " << k;
            shown.push_back(capture->frameIndex());
        }
        EXPECT_EQ(capture->currentFrame(), nullptr) << codec.name;
        std::vector<int> all(kFirstFrames);
        std::iota(all.begin(), all.end(), 0);
        EXPECT_EQ(shown, all) << codec.name;
        EXPECT_EQ(capture->skippedFrames(), 0) << codec.name;
    }
}

// The library's seeks in a transport stream land where they land (MPEG-2: some frames away
// from the frame it then names; H.264: nowhere), in files of one size too. What holds for every
// codec is that a seek never shows a frame of the new size or a spoilt one: the picture is a
// whole frame of the first size, or there is none. MPEG-4 seeks exactly, and is held to that.
TEST_F(SizeChangeTest, SeeksAndStepsShowTheFrameTheyNameOrNone) {
    for (const Codec& codec : kCodecs) {
        const bool exact = std::string(codec.fourcc) == "FMP4";
        CapturePtr capture = Capture::fromFile(write(codec, kSecond));
        ASSERT_NE(capture->currentFrame(), nullptr) << codec.name;
        EXPECT_EQ(indexShown(*capture->currentFrame()), 0) << codec.name;
        EXPECT_EQ(capture->frameIndex(), 0) << codec.name;
        const auto check = [&](const char* what, int target) {
            const cv::Mat* frame = capture->currentFrame();
            if (target >= kFirstFrames || (!exact && !frame)) {
                EXPECT_EQ(frame, nullptr) << codec.name << " " << what << " " << target;
                return;
            }
            ASSERT_NE(frame, nullptr) << codec.name << " " << what << " " << target;
            EXPECT_EQ(frame->size(), kFirst) << codec.name << " " << what << " " << target;
            // A whole frame of the first part: both corners show the same frame of it.
            EXPECT_NE(indexShown(*frame), -1) << codec.name << " " << what << " " << target;
            if (exact) {
                EXPECT_EQ(indexShown(*frame), capture->frameIndex()) << codec.name << " " << what;
                EXPECT_EQ(capture->frameIndex(), target) << codec.name << " " << what;
            }
        };
        for (int target : {5, 17, 0, kFirstFrames - 2, kFirstFrames - 1, kFirstFrames + 3, 9}) {
            capture->seekFrame(target);
            check("seek", target);
        }
        capture->seekFrame(12);
        capture->stepBack();
        check("step back to", 11);
        capture->seekFrame(kFirstFrames - 2);
        capture->stepForward();
        check("step forward to", kFirstFrames - 1);
        capture->stepForward();  // at the last frame: nothing
        check("step forward at the end to", kFirstFrames - 1);
        capture->seekPercent(100);
        check("100 % at", kFirstFrames - 1);
    }
}

}  // namespace
