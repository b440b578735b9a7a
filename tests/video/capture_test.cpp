#include "Capture.h"
#include "Image.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>

namespace fs = std::filesystem;

namespace {

constexpr int kWidth = 64;
constexpr int kHeight = 48;
constexpr int kFrames = 20;
constexpr int kWhiteRows = 8;

// Each frame carries its index as the gray level of everything below a white top band.
int levelOf(int index) {
    return 20 + 10 * index;
}

class CaptureTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir_ = fs::temp_directory_path() / ("capture_test_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        cv::VideoWriter writer((dir_ / "indexed.avi").string(),
                               cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 25.0,
                               cv::Size(kWidth, kHeight));
        ASSERT_TRUE(writer.isOpened());
        for (int i = 0; i < kFrames; ++i) {
            cv::Mat frame(kHeight, kWidth, CV_8UC3, cv::Scalar::all(levelOf(i)));
            frame.rowRange(0, kWhiteRows).setTo(cv::Scalar::all(255));
            writer.write(frame);
        }
    }
    static void TearDownTestSuite() { fs::remove_all(dir_); }

    static std::string path(const char* name) { return (dir_ / name).string(); }

    // The index a frame shows, read from a pixel well away from the white band.
    static int indexOf(const cv::Mat* frame) {
        if (!frame)
            return -1;
        const int level = frame->at<cv::Vec3b>(kHeight / 4, kWidth / 2)[1];
        return static_cast<int>(std::lround((level - 20) / 10.0));
    }

    static fs::path dir_;
};

fs::path CaptureTest::dir_;

TEST_F(CaptureTest, NewCaptureIsStoppedAndShowsFirstFrame) {
    CapturePtr capture = Capture::fromFile(path("indexed.avi"));
    ASSERT_TRUE(capture->isOpened());
    EXPECT_EQ(capture->state(), Stopped);
    EXPECT_EQ(capture->width(), kWidth);
    EXPECT_EQ(capture->height(), kHeight);
    EXPECT_DOUBLE_EQ(capture->fps(), 25.0);
    EXPECT_EQ(capture->frameCount(), kFrames);
    EXPECT_EQ(indexOf(capture->currentFrame()), 0);
}

TEST_F(CaptureTest, FramesAreBottomUpAndConvertedOncePerGrab) {
    CapturePtr capture = Capture::fromFile(path("indexed.avi"));
    const cv::Mat* frame = capture->currentFrame();
    ASSERT_NE(frame, nullptr);
    ASSERT_EQ(frame->type(), CV_8UC3);
    ASSERT_TRUE(frame->isContinuous());
    // The picture's white top rows are stored last.
    const uchar* last = frame->ptr<uchar>(kHeight - 1);
    EXPECT_GT(last[0], 240);
    EXPECT_LT(frame->ptr<uchar>(0)[0], 100);
    // Between grabs the same buffer comes back untouched.
    const uchar* pixels = frame->data;
    EXPECT_EQ(capture->currentFrame(), frame);
    EXPECT_EQ(capture->currentFrame()->data, pixels);
    // The buffer is reused for the next grab.
    capture->stepForward();
    EXPECT_EQ(capture->currentFrame()->data, pixels);
}

TEST_F(CaptureTest, StateTable) {
    struct Case {
        PlayState before;
        void (Capture::*op)();
        PlayState after;
    };
    const Case cases[] = {
        {Stopped, &Capture::togglePlay, Playing}, {Paused, &Capture::togglePlay, Playing},
        {Playing, &Capture::togglePlay, Paused},  {Playing, &Capture::stop, Stopped},
        {Paused, &Capture::stop, Stopped},        {Stopped, &Capture::play, Playing},
        {Playing, &Capture::pause, Paused},       {Playing, &Capture::stepForward, Playing},
        {Paused, &Capture::stepBack, Paused},     {Playing, &Capture::advance, Playing},
    };
    for (const Case& c : cases) {
        CapturePtr capture = Capture::fromFile(path("indexed.avi"));
        if (c.before == Playing)
            capture->play();
        if (c.before == Paused)
            capture->pause();
        ((*capture).*c.op)();
        EXPECT_EQ(capture->state(), c.after);
    }
}

TEST_F(CaptureTest, AdvanceGrabsOnlyWhilePlaying) {
    CapturePtr capture = Capture::fromFile(path("indexed.avi"));
    const std::uint64_t first = capture->grabCount();
    const std::uint64_t jumps = capture->jumpCount();
    capture->advance();
    capture->advance();
    EXPECT_EQ(indexOf(capture->currentFrame()), 0);
    EXPECT_EQ(capture->grabCount(), first);
    capture->play();
    capture->advance();
    capture->advance();
    EXPECT_EQ(indexOf(capture->currentFrame()), 2);
    EXPECT_EQ(capture->grabCount(), first + 2);
    capture->pause();
    capture->advance();
    capture->currentFrame();
    EXPECT_EQ(indexOf(capture->currentFrame()), 2);
    // A paused picture is still the same grab: work done on it holds.
    EXPECT_EQ(capture->grabCount(), first + 2);
    // Playing on is no jump; stopping is.
    EXPECT_EQ(capture->jumpCount(), jumps);
    capture->stop();
    EXPECT_GT(capture->jumpCount(), jumps);
    EXPECT_EQ(indexOf(capture->currentFrame()), 0);
    EXPECT_EQ(capture->state(), Stopped);
    EXPECT_GT(capture->grabCount(), first + 2);
}

TEST_F(CaptureTest, SeeksAndStepsLandOnTheirFrames) {
    CapturePtr capture = Capture::fromFile(path("indexed.avi"));
    // Every seek and step is a new grab, even one that lands on the frame already shown.
    std::uint64_t grabs = capture->grabCount();
    // Each is a jump too: what was followed from frame to frame starts afresh.
    std::uint64_t jumps = capture->jumpCount();
    const auto expectNewGrab = [&] {
        EXPECT_GT(capture->grabCount(), grabs);
        grabs = capture->grabCount();
        EXPECT_GT(capture->jumpCount(), jumps);
        jumps = capture->jumpCount();
    };
    capture->seekFrame(0);
    expectNewGrab();
    capture->seekFrame(10);
    expectNewGrab();
    EXPECT_EQ(indexOf(capture->currentFrame()), 10);
    EXPECT_EQ(capture->framePosition(), 11);  // the index of the next frame to grab
    capture->stepForward();
    expectNewGrab();
    EXPECT_EQ(indexOf(capture->currentFrame()), 12);
    // Back two before the grab: the grab itself moves one forward again.
    capture->stepBack();
    expectNewGrab();
    EXPECT_EQ(indexOf(capture->currentFrame()), 11);
    capture->seekPercent(50);
    expectNewGrab();
    EXPECT_EQ(indexOf(capture->currentFrame()), 10);
    capture->seekPercent(0);
    expectNewGrab();
    EXPECT_EQ(indexOf(capture->currentFrame()), 0);
    EXPECT_EQ(capture->state(), Stopped);
}

TEST_F(CaptureTest, PositionPercentTruncates) {
    CapturePtr capture = Capture::fromFile(path("indexed.avi"));
    // Index after a grab of frame n is n + 1: 100 * 3 / 20 = 15; 100 * 19 / 20 = 95.
    const struct {
        int frame;
        int percent;
    } cases[] = {{0, 5}, {2, 15}, {18, 95}, {19, 100}};
    for (const auto& c : cases) {
        capture->seekFrame(c.frame);
        EXPECT_EQ(capture->positionPercent(), c.percent) << "frame " << c.frame;
    }
}

TEST_F(CaptureTest, PastTheEndTheFrameIsNullNotStale) {
    CapturePtr capture = Capture::fromFile(path("indexed.avi"));
    capture->seekFrame(kFrames - 1);
    ASSERT_NE(capture->currentFrame(), nullptr);
    capture->play();
    capture->advance();
    EXPECT_EQ(capture->currentFrame(), nullptr);
    EXPECT_EQ(capture->state(), Playing);
    capture->seekPercent(100);
    EXPECT_EQ(capture->currentFrame(), nullptr);
    // A rewind brings the picture back.
    capture->stop();
    EXPECT_EQ(indexOf(capture->currentFrame()), 0);
}

TEST_F(CaptureTest, StepBackFromTheStartStaysHarmless) {
    CapturePtr capture = Capture::fromFile(path("indexed.avi"));
    capture->stepBack();  // asks for index -1
    capture->currentFrame();
    capture->stop();
    EXPECT_EQ(indexOf(capture->currentFrame()), 0);
}

TEST_F(CaptureTest, BadFilesGiveClosedCaptures) {
    std::ofstream(path("empty.avi")).close();
    std::ofstream(path("text.avi")) << "this is not a video\n";
    {
        std::ifstream in(path("indexed.avi"), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), {});
        std::ofstream(path("truncated.avi"), std::ios::binary) << bytes.substr(0, bytes.size() / 3);
    }
    fs::create_directories(dir_ / "folder.avi");
    for (const char* name :
         {"missing.avi", "empty.avi", "text.avi", "truncated.avi", "folder.avi", "a ! b.avi"}) {
        CapturePtr capture = Capture::fromFile(path(name));
        ASSERT_TRUE(capture) << name;
        if (!capture->isOpened()) {
            EXPECT_EQ(capture->currentFrame(), nullptr) << name;
            EXPECT_EQ(capture->positionPercent(), 0);
            EXPECT_EQ(capture->width(), 0);
        }
        // Everything stays harmless, opened or not.
        capture->play();
        for (int i = 0; i < 3 * kFrames; ++i) {
            capture->advance();
            capture->currentFrame();
        }
        capture->stepBack();
        capture->seekPercent(100);
        capture->stop();
    }
    for (const char* name : {"missing.avi", "empty.avi", "text.avi", "folder.avi"}) {
        EXPECT_FALSE(Capture::fromFile(path(name))->isOpened()) << name;
    }
}

TEST_F(CaptureTest, LibraryCaptureReleasedExactlyOnceByTheLastHolder) {
    int releases = 0;
    auto* library = new cv::VideoCapture(path("indexed.avi"), cv::CAP_FFMPEG);
    Capture::Handle handle(library, [&releases](cv::VideoCapture* c) {
        ++releases;
        delete c;
    });
    CapturePtr first = Capture::fromHandle(std::move(handle));
    CapturePtr second = first;
    first.reset();
    EXPECT_EQ(releases, 0);
    EXPECT_TRUE(second->isOpened());
    EXPECT_NE(second->currentFrame(), nullptr);
    second.reset();
    EXPECT_EQ(releases, 1);
}

TEST(ImageTest, CreatedImagesAreCountedUntilTheLastHolderGoes) {
    const int before = liveImageCount();
    ImagePtr a = createImage(cv::Size(4, 3), CV_8UC1);
    ImagePtr b = a;
    EXPECT_EQ(liveImageCount(), before + 1);
    EXPECT_EQ(a->cols, 4);
    a.reset();
    EXPECT_EQ(liveImageCount(), before + 1);
    b.reset();
    EXPECT_EQ(liveImageCount(), before);
}

TEST(CameraTest, MissingCameraGivesAClosedCapture) {
    // No camera on the test machines: opening must fail cleanly, not hang or crash.
    CapturePtr capture = Capture::fromCamera();
    ASSERT_TRUE(capture);
    if (!capture->isOpened()) {
        EXPECT_EQ(capture->currentFrame(), nullptr);
    }
}

}  // namespace
