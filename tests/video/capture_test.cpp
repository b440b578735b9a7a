#include "Capture.h"
#include "Image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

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
    std::uint64_t jumps = capture->jumpCount();
    // A seek, a step back and a stop are jumps: what was followed from frame to frame starts
    // afresh. A step forward grabs the next frame as playing does, and is none.
    const auto expectNewGrab = [&](bool jump) {
        EXPECT_GT(capture->grabCount(), grabs);
        grabs = capture->grabCount();
        EXPECT_EQ(capture->jumpCount() > jumps, jump);
        jumps = capture->jumpCount();
    };
    capture->seekFrame(0);
    expectNewGrab(true);
    capture->seekFrame(10);
    expectNewGrab(true);
    EXPECT_EQ(indexOf(capture->currentFrame()), 10);
    EXPECT_EQ(capture->framePosition(), 11);  // the index of the next frame to grab
    EXPECT_EQ(capture->frameIndex(), 10);
    capture->stepForward();
    expectNewGrab(false);
    EXPECT_EQ(indexOf(capture->currentFrame()), 11);
    EXPECT_EQ(capture->frameIndex(), 11);
    capture->stepBack();
    expectNewGrab(true);
    EXPECT_EQ(indexOf(capture->currentFrame()), 10);
    capture->seekPercent(50);  // frame 9.5 of 0 .. 19, rounded
    expectNewGrab(true);
    EXPECT_EQ(indexOf(capture->currentFrame()), 10);
    capture->seekPercent(0);
    expectNewGrab(true);
    EXPECT_EQ(indexOf(capture->currentFrame()), 0);
    EXPECT_EQ(capture->state(), Stopped);
}

TEST_F(CaptureTest, EachStepMovesByExactlyOneFrameAndStopsAtBothEnds) {
    CapturePtr capture = Capture::fromFile(path("indexed.avi"));
    // From frame 0: forward to the last frame and one step beyond it, then back to frame 0
    // and one step beyond that. At either end the step does nothing, not even a grab.
    // The frames shown after each of kFrames steps, checking that the steps at an end grab
    // nothing.
    const auto stepThrough = [&](void (Capture::*step)()) {
        std::vector<int> shown;
        for (int i = 0; i < kFrames; ++i) {
            const std::uint64_t grabs = capture->grabCount();
            ((*capture).*step)();
            shown.push_back(indexOf(capture->currentFrame()));
            EXPECT_EQ(capture->grabCount() > grabs, i < kFrames - 1) << "step " << i;
            EXPECT_EQ(capture->frameIndex(), shown.back());
        }
        return shown;
    };
    const std::vector<int> forward = stepThrough(&Capture::stepForward);
    EXPECT_TRUE(capture->atLastFrame());
    const std::vector<int> backward = stepThrough(&Capture::stepBack);
    EXPECT_FALSE(capture->atLastFrame());
    for (int i = 0; i < kFrames; ++i) {
        EXPECT_EQ(forward[i], std::min(i + 1, kFrames - 1)) << "forward " << i;
        EXPECT_EQ(backward[i], std::max(kFrames - 2 - i, 0)) << "back " << i;
    }
    // Steps keep the state: a playing source steps and plays on from there.
    capture->play();
    capture->stepForward();
    capture->stepForward();
    capture->stepBack();
    EXPECT_EQ(indexOf(capture->currentFrame()), 1);
    capture->advance();
    EXPECT_EQ(indexOf(capture->currentFrame()), 2);
    EXPECT_EQ(capture->state(), Playing);
}

TEST_F(CaptureTest, PercentRunsFromTheFirstToTheLastFrame) {
    CapturePtr capture = Capture::fromFile(path("indexed.avi"));
    // 0 % is frame 0 and 100 % frame 19; in between, the nearest frame, and back the nearest
    // percent.
    const struct {
        int percent;
        int frame;
        int shownPercent;
    } cases[] = {{0, 0, 0},    {2, 0, 0},      {3, 1, 5},   {50, 10, 53},
                 {97, 18, 95}, {100, 19, 100}, {-20, 0, 0}, {250, 19, 100}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.percent);
        capture->seekPercent(c.percent);
        EXPECT_EQ(indexOf(capture->currentFrame()), c.frame);
        EXPECT_EQ(capture->positionPercent(), c.shownPercent);
    }
    // Every frame's percent leads back to that frame.
    for (int frame = 0; frame < kFrames; ++frame) {
        capture->seekFrame(frame);
        const int percent = capture->positionPercent();
        capture->seekPercent(percent);
        EXPECT_EQ(indexOf(capture->currentFrame()), frame) << percent << " %";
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
    capture->seekFrame(kFrames + 3);
    EXPECT_EQ(capture->currentFrame(), nullptr);
    // A rewind brings the picture back.
    capture->stop();
    EXPECT_EQ(indexOf(capture->currentFrame()), 0);
}

TEST_F(CaptureTest, ANegativeIndexShowsTheFirstFrameWithEveryDemuxer) {
    // The Motion-JPEG demuxer, the fallback for AVI files, crashes when asked for index -1.
    for (int api : {cv::CAP_FFMPEG, cv::CAP_OPENCV_MJPEG}) {
        SCOPED_TRACE(api);
        auto library = std::make_shared<cv::VideoCapture>(path("indexed.avi"), api);
        ASSERT_TRUE(library->isOpened());
        CapturePtr capture = Capture::fromHandle(library);
        capture->seekFrame(5);
        capture->seekFrame(-1);
        EXPECT_EQ(indexOf(capture->currentFrame()), 0);
        capture->stepBack();  // at the first frame: stays there
        EXPECT_EQ(indexOf(capture->currentFrame()), 0);
        EXPECT_EQ(capture->frameIndex(), 0);
    }
}

TEST_F(CaptureTest, BadFilesTellWhyTheyGiveNoPicture) {
    std::ofstream(path("empty.avi")).close();
    std::ofstream(path("text.avi")) << "this is not a video\n";
    {
        std::ifstream in(path("indexed.avi"), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), {});
        std::ofstream(path("truncated.avi"), std::ios::binary) << bytes.substr(0, bytes.size() / 3);
        // Every frame's JPEG data overwritten, from its first byte to its last: the container
        // opens, no frame decodes. (A file with some frames that decode skips the others.)
        std::string garbled = bytes;
        for (size_t chunk = bytes.find("00dc", bytes.find("movi")); chunk != std::string::npos;
             chunk = bytes.find("00dc", chunk + 8)) {
            std::uint32_t length = 0;
            std::memcpy(&length, bytes.data() + chunk + 4, sizeof length);
            for (size_t k = chunk + 8; k < chunk + 8 + length && k < garbled.size(); ++k)
                garbled[k] = static_cast<char>(k * 37 + 11);
        }
        std::ofstream(path("garbled.avi"), std::ios::binary) << garbled;
    }
    fs::create_directories(dir_ / "folder.avi");
    const struct {
        const char* name;
        bool opened;
        OpenProblem problem;
    } cases[] = {
        {"missing.avi", false, OpenProblem::NotFound},
        {"a ! b.avi", false, OpenProblem::NotFound},
        {"folder.avi", false, OpenProblem::NotAFile},
        {"empty.avi", false, OpenProblem::NoVideoStream},
        {"text.avi", false, OpenProblem::NoVideoStream},
        {"garbled.avi", true, OpenProblem::FirstFrameDoesNotDecode},
        {"truncated.avi", false, OpenProblem::NoVideoStream},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CapturePtr capture = Capture::fromFile(path(c.name));
        ASSERT_TRUE(capture);
        EXPECT_EQ(capture->isOpened(), c.opened);
        EXPECT_EQ(capture->openProblem(), c.problem);
        EXPECT_EQ(capture->currentFrame() != nullptr, c.problem == OpenProblem::NoProblem);
        if (!c.opened) {
            EXPECT_EQ(capture->positionPercent(), 0);
            EXPECT_EQ(capture->width(), 0);
            EXPECT_EQ(capture->frameCount(), 0);
        }
        // Everything stays harmless, opened or not.
        capture->play();
        for (int i = 0; i < 3 * kFrames; ++i) {
            capture->advance();
            capture->currentFrame();
        }
        capture->stepBack();
        capture->stepForward();
        capture->seekPercent(100);
        capture->stop();
        EXPECT_EQ(capture->currentFrame() != nullptr, c.problem == OpenProblem::NoProblem);
    }
}

// The file with the JPEG data of the given frames damaged (their frame header's marker, the
// chunk and the index intact): the library's decoders refuse those frames, the others decode.
std::string withBrokenFrames(const std::string& avi, std::initializer_list<int> broken) {
    std::string bytes = avi;
    int frame = 0;
    for (size_t chunk = avi.find("00dc", avi.find("movi")); chunk != std::string::npos;
         chunk = avi.find("00dc", chunk + 8), ++frame) {
        if (std::find(broken.begin(), broken.end(), frame) == broken.end())
            continue;
        const size_t header = avi.find("\xff\xc0", chunk + 8);
        if (header != std::string::npos)
            bytes[header + 1] = 0x01;
    }
    return bytes;
}

// A frame that does not decode is skipped, counted once and named, and the frames after it keep
// their own indices: playing reaches the real end, stepping and seeking pass over it.
TEST_F(CaptureTest, AFrameThatDoesNotDecodeIsSkippedAndCounted) {
    constexpr int kBroken = 7;
    std::string bytes;
    {
        std::ifstream in(path("indexed.avi"), std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    std::ofstream(path("one-broken.avi"), std::ios::binary) << withBrokenFrames(bytes, {kBroken});
    std::ofstream(path("first-broken.avi"), std::ios::binary) << withBrokenFrames(bytes, {0});

    // Seeks first, before playing has met the frame: the library's own seek stumbles on it.
    {
        CapturePtr fresh = Capture::fromFile(path("one-broken.avi"));
        for (int n : {kFrames - 1, kBroken + 3, kBroken + 1, kBroken - 1}) {
            fresh->seekFrame(n);
            EXPECT_EQ(indexOf(fresh->currentFrame()), n) << "seek to " << n;
            EXPECT_EQ(fresh->frameIndex(), n) << "seek to " << n;
        }
    }

    CapturePtr capture = Capture::fromFile(path("one-broken.avi"));
    ASSERT_EQ(capture->openProblem(), OpenProblem::NoProblem);
    EXPECT_EQ(capture->frameCount(), kFrames);
    capture->play();
    std::vector<int> shown;
    for (const cv::Mat* frame = capture->currentFrame(); frame;
         capture->advance(), frame = capture->currentFrame()) {
        shown.push_back(indexOf(frame));
        EXPECT_EQ(capture->frameIndex(), shown.back());
    }
    std::vector<int> expected;
    for (int i = 0; i < kFrames; ++i) {
        if (i != kBroken)
            expected.push_back(i);
    }
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(capture->skippedFrames(), 1);
    EXPECT_EQ(capture->skippedFrameIndices(), std::vector<int>{kBroken});

    // Stepping back over it lands on the frame before; a seek to it shows the frame after.
    capture->pause();
    capture->seekFrame(kBroken + 1);
    EXPECT_EQ(indexOf(capture->currentFrame()), kBroken + 1);
    capture->stepBack();
    EXPECT_EQ(indexOf(capture->currentFrame()), kBroken - 1);
    EXPECT_EQ(capture->frameIndex(), kBroken - 1);
    capture->stepForward();
    EXPECT_EQ(indexOf(capture->currentFrame()), kBroken + 1);
    EXPECT_EQ(capture->frameIndex(), kBroken + 1);
    capture->seekFrame(kBroken);
    EXPECT_EQ(indexOf(capture->currentFrame()), kBroken + 1);
    capture->seekFrame(kFrames - 1);
    EXPECT_TRUE(capture->atLastFrame());
    EXPECT_EQ(indexOf(capture->currentFrame()), kFrames - 1);
    for (int n : {kBroken - 1, kBroken + 1, kBroken + 2, kBroken + 9}) {
        capture->seekFrame(n);
        EXPECT_EQ(indexOf(capture->currentFrame()), n);
        EXPECT_EQ(capture->frameIndex(), n);
    }
    // Passed again: still one frame.
    EXPECT_EQ(capture->skippedFrames(), 1);

    CapturePtr first = Capture::fromFile(path("first-broken.avi"));
    EXPECT_EQ(first->openProblem(), OpenProblem::NoProblem);
    EXPECT_EQ(indexOf(first->currentFrame()), 1);
    EXPECT_EQ(first->frameIndex(), 1);
    EXPECT_EQ(first->skippedFrames(), 1);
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

TEST(CameraTest, AMissingCameraGivesAClosedCapture) {
    // An index no camera has: the library reads its hundreds as the number of a capture
    // interface, and there is none numbered 9900. Opening must fail cleanly, not hang or crash.
    constexpr int kNoSuchCamera = 9999;
    CapturePtr capture = Capture::fromCamera(kNoSuchCamera);
    ASSERT_TRUE(capture);
    EXPECT_FALSE(capture->isOpened());
    EXPECT_EQ(capture->openProblem(), OpenProblem::NoVideoStream);
    EXPECT_EQ(capture->currentFrame(), nullptr);
    capture->play();
    capture->advance();
    capture->stepForward();
    EXPECT_EQ(capture->currentFrame(), nullptr);
}

}  // namespace
