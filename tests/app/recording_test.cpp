// The recorder and its video file writer without a window: pictures written once and in order
// however slow the writer, a failed write that ends the recording and leaves what was written
// playable, and a file that cannot be written refused at the start.
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "VideoFileWriter.h"
#include "VideoRecorder.h"
#include "pipeline_shell_sources.h"
#include "shell_gui.h"

namespace {

namespace fs = std::filesystem;
using shelltest::indexOf;

const cv::Size kSize(160, 120);

// A bottom-up picture that tells its index.
cv::Mat picture(int index) {
    cv::Mat topDown = shelltest::makePicture(kSize, index), bottomUp;
    cv::flip(topDown, bottomUp, 0);
    return bottomUp;
}

// Keeps the indices of the pictures written (-1 for a picture that is not the top-down picture
// pushed), slowly, and fails from a given picture on.
class SlowWriter : public FrameWriter {
  public:
    SlowWriter(std::vector<int>* written, int failAt, int delayMs)
        : written_(written), failAt_(failAt), delayMs_(delayMs) {}
    bool write(const cv::Mat& topDown) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs_));
        if (static_cast<int>(written_->size()) == failAt_)
            return false;
        const int index = indexOf(&topDown);
        const bool same =
            cv::norm(topDown, shelltest::makePicture(kSize, index), cv::NORM_INF) == 0;
        written_->push_back(same ? index : -1);
        return true;
    }
    void close() override { ++closes; }
    std::string problem() const override { return "the disk is full"; }
    std::atomic<int> closes{0};

  private:
    std::vector<int>* written_;
    int failAt_;
    int delayMs_;
};

// Writes nothing until it is let go.
class GatedWriter : public FrameWriter {
  public:
    bool write(const cv::Mat&) override {
        ++entered;
        std::unique_lock<std::mutex> lock(mutex_);
        open_.wait(lock, [&] { return letGo_; });
        ++written;
        return true;
    }
    void close() override {}
    std::string problem() const override { return std::string(); }
    void letGo() {
        std::lock_guard<std::mutex> lock(mutex_);
        letGo_ = true;
        open_.notify_all();
    }
    std::atomic<int> entered{0};
    std::atomic<int> written{0};

  private:
    std::mutex mutex_;
    std::condition_variable open_;
    bool letGo_ = false;
};

TEST(VideoRecorderTest, TheQueueHoldsAsManyPicturesAsAllowed) {
    std::vector<int> written;
    const struct {
        cv::Size size;
        std::size_t asked;
        std::size_t capacity;
    } cases[] = {
        {kSize, 4, 4},
        {kSize, 0, VideoRecorder::kQueueBytes / (160 * 120 * 3)},
        {cv::Size(1920, 1080), 0, VideoRecorder::kQueueBytes / (1920 * 1080 * 3)},
        {cv::Size(8000, 8000), 0, VideoRecorder::kMinQueueFrames},
    };
    for (const auto& c : cases) {
        VideoRecorder recorder(std::make_unique<SlowWriter>(&written, -1, 0), c.size, c.asked);
        EXPECT_EQ(recorder.capacity(), c.capacity) << c.size << " " << c.asked;
    }
}

// The writer is held: the pictures that fit (one being written, the queue full) are taken at
// once, the next push waits until the writer goes on, and then every picture arrives.
TEST(VideoRecorderTest, APushWaitsWhileTheQueueIsFull) {
    auto writer = std::make_unique<GatedWriter>();
    GatedWriter* gate = writer.get();
    constexpr std::size_t kCapacity = 3;
    VideoRecorder recorder(std::move(writer), kSize, kCapacity);
    // Lets the writer go before the recorder finishes, also when a check below gives up.
    const std::unique_ptr<GatedWriter, void (*)(GatedWriter*)> release(
        gate, [](GatedWriter* g) { g->letGo(); });
    ASSERT_TRUE(recorder.push(picture(0)));
    // The writing thread takes the first picture out of the queue and waits in the writer.
    for (int wait = 0; wait < 5000 && gate->entered == 0; ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(gate->entered, 1);
    for (std::size_t i = 1; i <= kCapacity; ++i)
        ASSERT_TRUE(recorder.push(picture(static_cast<int>(i))));
    std::atomic<bool> pushed{false};
    std::thread extra([&] {
        EXPECT_TRUE(recorder.push(picture(9)));
        pushed = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(pushed) << "a push into a full queue returned at once";
    EXPECT_EQ(recorder.framesPushed(), static_cast<int>(kCapacity) + 1);
    gate->letGo();
    extra.join();
    EXPECT_TRUE(pushed);
    EXPECT_TRUE(recorder.finish());
    EXPECT_EQ(gate->written, static_cast<int>(kCapacity) + 2);
    EXPECT_EQ(recorder.framesWritten(), static_cast<int>(kCapacity) + 2);
}

TEST(VideoRecorderTest, ASlowWriterGetsEveryPictureOnceAndInOrder) {
    std::vector<int> written;
    auto writer = std::make_unique<SlowWriter>(&written, -1, 2);
    SlowWriter* slow = writer.get();
    VideoRecorder recorder(std::move(writer), kSize, 4);
    const int count = 100;
    for (int i = 0; i < count; ++i)
        ASSERT_TRUE(recorder.push(picture(i % 32)));
    EXPECT_TRUE(recorder.finish());
    EXPECT_TRUE(recorder.finish());  // again: the same answer
    ASSERT_EQ(static_cast<int>(written.size()), count);
    for (int i = 0; i < count; ++i)
        EXPECT_EQ(written[i], i % 32) << i;
    EXPECT_EQ(recorder.framesWritten(), count);
    EXPECT_EQ(slow->closes, 1);
    EXPECT_FALSE(recorder.push(picture(0)));  // finished
    EXPECT_EQ(recorder.framesPushed(), count);
    // Pictures of another size or kind are refused.
    VideoRecorder other(std::make_unique<SlowWriter>(&written, -1, 0), kSize);
    EXPECT_FALSE(other.push(cv::Mat(kSize.height, kSize.width + 1, CV_8UC3)));
    EXPECT_FALSE(other.push(cv::Mat(kSize, CV_8UC1)));
    EXPECT_EQ(other.framesPushed(), 0);
}

// The sixth write fails while the queue of four is full: the pushes waiting for room are let
// go and refused, the notice comes once, the file is closed once, and the five pictures
// written stay.
TEST(VideoRecorderTest, AFailedWriteEndsTheRecordingOnceAndClosesTheFile) {
    std::vector<int> written;
    auto writer = std::make_unique<SlowWriter>(&written, 5, 1);
    SlowWriter* slow = writer.get();
    constexpr int kCapacity = 4;
    VideoRecorder recorder(std::move(writer), kSize, kCapacity);
    std::atomic<int> notices{0};
    recorder.setFailureNotice([&] { ++notices; });
    int accepted = 0;
    for (int i = 0; i < 200; ++i)
        accepted += recorder.push(picture(i % 32)) ? 1 : 0;
    EXPECT_FALSE(recorder.finish());
    EXPECT_TRUE(recorder.failed());
    EXPECT_EQ(recorder.problem(), "the disk is full");
    EXPECT_EQ(notices, 1);
    EXPECT_EQ(slow->closes, 1);
    EXPECT_EQ(written, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(recorder.framesWritten(), 5);
    // At most the six pictures that reached the writer and a full queue were taken.
    EXPECT_GE(accepted, 6);
    EXPECT_LE(accepted, 6 + kCapacity);
    EXPECT_EQ(recorder.framesPushed(), accepted);
    EXPECT_FALSE(recorder.push(picture(0)));
}

class VideoFileWriterTest : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_ = std::make_unique<shelltest::TempFolder>(
            std::string("video_file_writer_") +
            testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    std::unique_ptr<shelltest::TempFolder> folder_;
};

// The disk fills up after the fifth picture: the sixth write fails, the file is closed while
// there is still room for its index, and the five pictures play.
TEST_F(VideoFileWriterTest, AFullDiskEndsTheFileWhileItCanStillBeClosed) {
    const std::string path = folder_->file("full.avi");
    int asked = 0;
    const std::uint64_t frameBytes = kSize.area() * 3;
    VideoFileWriter writer(path, 25.0, kSize, [&](const std::string& folder) -> std::uint64_t {
        EXPECT_EQ(folder, folder_->path());
        // Asked once at the start and once before each picture.
        return asked++ <= 5 ? 1000 * frameBytes : 3 * frameBytes;
    });
    ASSERT_TRUE(writer.isOpen()) << writer.problem();
    cv::Mat topDown;
    for (int i = 0; i < 8; ++i) {
        cv::flip(picture(i), topDown, 0);
        EXPECT_EQ(writer.write(topDown), i < 5) << i;
    }
    EXPECT_EQ(writer.problem(), "the disk is full");
    EXPECT_EQ(writer.framesWritten(), 5);
    writer.close();
    cv::VideoCapture video(path);
    ASSERT_TRUE(video.isOpened());
    cv::Mat frame;
    int frames = 0;
    while (video.read(frame)) {
        EXPECT_EQ(indexOf(&frame), frames);
        ++frames;
    }
    EXPECT_EQ(frames, 5);
}

TEST_F(VideoFileWriterTest, AFileThatCannotBeWrittenIsRefusedWithItsCause) {
    const std::string readOnly = folder_->file("read-only");
    fs::create_directories(readOnly);
    ::chmod(readOnly.c_str(), 0555);
    const bool root = ::geteuid() == 0;  // root writes anywhere
    const struct {
        std::string path;
        double fps;
        const char* problem;
    } cases[] = {
        {folder_->file("missing/a.avi"), 25.0, "the folder does not exist"},
        {folder_->file("a.avi/b.avi"), 25.0, "the folder does not exist"},
        {readOnly + "/a.avi", 25.0, root ? "" : "the folder cannot be written to"},
        {folder_->file("b.avi"), 0.0, "the video has no picture size or frame rate"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        if (std::string(c.problem).empty())
            continue;
        VideoFileWriter writer(c.path, c.fps, kSize);
        EXPECT_FALSE(writer.isOpen());
        EXPECT_EQ(writer.problem(), c.problem);
        EXPECT_FALSE(writer.write(picture(0)));
    }
    VideoFileWriter full(folder_->file("c.avi"), 25.0, kSize,
                         [](const std::string&) { return std::uint64_t{0}; });
    EXPECT_FALSE(full.isOpen());
    EXPECT_EQ(full.problem(), "the disk is full");
    EXPECT_FALSE(fs::exists(folder_->file("c.avi")));
    ::chmod(readOnly.c_str(), 0755);
}

// The file the writer made removed or replaced under it: the next write fails with the cause.
TEST_F(VideoFileWriterTest, AFileRemovedOrReplacedEndsTheWriting) {
    for (bool replace : {false, true}) {
        SCOPED_TRACE(replace);
        const std::string target = folder_->file(replace ? "replaced.avi" : "removed.avi");
        VideoFileWriter writer(target, 25.0, kSize);
        ASSERT_TRUE(writer.isOpen());
        const std::string path = writer.writingPath();
        cv::Mat topDown;
        cv::flip(picture(0), topDown, 0);
        EXPECT_TRUE(writer.write(topDown));
        fs::remove(path);
        if (replace)
            std::ofstream(path) << "another file";
        EXPECT_FALSE(writer.write(topDown));
        EXPECT_EQ(writer.problem(), replace ? "the file was replaced" : "the file was removed");
        writer.close();
    }
}

// A file already at the chosen name stays as it was until a recording ends complete: while it
// runs, when it cannot start (a frame rate a Motion-JPEG file cannot hold, a full disk), and when
// it fails on the way. A complete one replaces it; no hidden file is left behind.
TEST_F(VideoFileWriterTest, AnExistingFileIsReplacedOnlyByACompleteRecording) {
    const std::string before = "the user's own file";
    const auto existing = [&](const std::string& name) {
        const std::string path = folder_->file(name);
        std::ofstream(path) << before;
        return path;
    };
    const auto contents = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    cv::Mat topDown;
    cv::flip(picture(0), topDown, 0);
    {
        const std::string path = existing("slow.avi");
        VideoFileWriter slow(path, 0.5, kSize);
        EXPECT_FALSE(slow.isOpen());
        EXPECT_EQ(slow.problem(),
                  "the video has less than one frame per second, which a Motion-JPEG AVI file "
                  "cannot hold");
        EXPECT_TRUE(contents(path) == before) << "the file before was changed";
    }
    {
        const std::string path = existing("full.avi");
        int asked = 0;
        VideoFileWriter failing(path, 25.0, kSize, [&](const std::string&) -> std::uint64_t {
            // Asked at the start and before each picture: room for the first only.
            return asked++ < 2 ? std::uint64_t{1} << 40 : 0;
        });
        ASSERT_TRUE(failing.isOpen());
        EXPECT_TRUE(failing.write(topDown));
        EXPECT_FALSE(failing.write(topDown));
        failing.close();
        EXPECT_FALSE(failing.complete());
        EXPECT_EQ(failing.problem(), "the disk is full");
        EXPECT_TRUE(contents(path) == before) << "the file before was changed";
    }
    {
        const std::string path = existing("done.avi");
        VideoFileWriter writer(path, 25.0, kSize);
        ASSERT_TRUE(writer.isOpen());
        for (int i = 0; i < 3; ++i) {
            cv::flip(picture(i), topDown, 0);
            EXPECT_TRUE(writer.write(topDown));
        }
        EXPECT_TRUE(contents(path) == before) << "the file before was changed";
        writer.close();
        EXPECT_TRUE(writer.complete());
        cv::VideoCapture video(path);
        cv::Mat frame;
        int frames = 0;
        while (video.read(frame))
            EXPECT_EQ(indexOf(&frame), frames++);
        EXPECT_EQ(frames, 3);
    }
    for (const auto& entry : fs::directory_iterator(folder_->path()))
        EXPECT_EQ(entry.path().filename().string().find(".partial"), std::string::npos)
            << entry.path();
}

}  // namespace
