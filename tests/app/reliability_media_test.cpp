// Bad media through the main window's open path: each one gives the "Error" box, naming the
// file and the cause, or plays what can be decoded and pauses on the last picture that did;
// nothing crashes or hangs, and the source that was playing before is left working (it keeps
// its place in the panel and the canvas, ticks advance it, frames decode to the right pictures
// and the canvas repaints).
#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include <wx/filename.h>

#include "Ids.h"
#include "MainFrame.h"
#include "OpenCVGLCanvas.h"
#include "Player.h"
#include "StatusLine.h"
#include "main_frame_fixture.h"
#include "pipeline_shell_sources.h"
#include "shell_gui.h"
#include "size_change_video.h"

SHELL_GUI_TEST_ENVIRONMENT();

namespace {

using shelltest::DialogRecorder;
using shelltest::indexOf;
using shelltest::pumpFor;
using shelltest::pumpUntil;

const char* const kFileError = "Unable to open this video file. Check if video codec is available.";
const char* const kCameraError = "Unable to open camera.\nNo camera is present.";

const cv::Size kPreviousSize(192, 144);
const int kPreviousFrames = 120;
const cv::Size kBadSize(160, 120);
const int kBadFrames = 30;
const int kGoodFramesBeforeGarbage = 5;

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeAll(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

std::uint32_t le32(const std::string& b, std::size_t at) {
    std::uint32_t v;
    std::memcpy(&v, b.data() + at, sizeof v);
    return v;
}

// The AVI with the payload of every video chunk after the first `keep` replaced by seeded
// random bytes; the container (chunk headers, index) stays intact.
std::string garbageFrames(std::string avi, int keep) {
    const std::size_t movi = avi.find("movi");
    const std::size_t end = movi + le32(avi, movi - 4);
    std::mt19937 random(12345);
    int frame = 0;
    for (std::size_t at = movi + 4; at + 8 <= end && at + 8 <= avi.size();) {
        const std::uint32_t length = le32(avi, at + 4);
        if (avi.compare(at, 4, "00dc") == 0 && frame++ >= keep) {
            for (std::uint32_t k = 0; k < length && at + 8 + k < avi.size(); ++k)
                avi[at + 8 + k] = static_cast<char>(random());
        }
        at += 8 + length + (length & 1);
    }
    return avi;
}

// Everything after the first `keep` video chunks replaced by random bytes, headers and index
// included.
std::string garbageTail(std::string avi, int keep) {
    std::size_t at = avi.find("movi");
    for (int k = 0; k <= keep && at != std::string::npos; ++k)
        at = avi.find("00dc", at + 4);
    std::mt19937 random(54321);
    for (; at < avi.size(); ++at)
        avi[at] = static_cast<char>(random());
    return avi;
}

enum class Outcome {
    ErrorBox,  // one "Error" box, nothing changes
    Plays,     // opens; the first `goodFrames` frames show the right pictures
};

struct BadMedium {
    const char* name;
    std::string path;
    Outcome outcome;
    int goodFrames;     // for Plays: frames that decode before the damage
    const char* cause;  // for ErrorBox: the cause the box names
};

class ReliabilityMediaTest : public shelltest::MainFrameFixture {
  protected:
    static void SetUpTestSuite() {
        folder_ = new shelltest::TempFolder("reliability_media");
        ASSERT_TRUE(
            shelltest::writeAvi(file("previous.avi"), kPreviousSize, 25.0, kPreviousFrames));
        ASSERT_TRUE(shelltest::writeAvi(file("good.avi"), kBadSize, 25.0, kBadFrames));
        const std::string good = readAll(file("good.avi"));
        ASSERT_GT(good.size(), 4000u);
        writeAll(file("zero-bytes.avi"), "");
        writeAll(file("text.avi"), "This is a text file, not a video.\nSecond line.\n");
        writeAll(file("truncated-in-header.avi"), good.substr(0, 200));
        writeAll(file("truncated-half-way.avi"), good.substr(0, good.size() / 2));
        writeAll(file("garbage-frames.avi"), garbageFrames(good, kGoodFramesBeforeGarbage));
        writeAll(file("garbage-tail.avi"), garbageTail(good, kGoodFramesBeforeGarbage));
        writeAll(file("garbage-from-the-start.avi"), garbageFrames(good, 0));
        ::mkdir(file("directory.avi").c_str(), 0755);
        ::mkdir(file("d\xc3\xa9j\xc3\xa0 vu \xe2\x9c\x93").c_str(), 0755);
        writeAll(file("d\xc3\xa9j\xc3\xa0 vu \xe2\x9c\x93/\xe6\x98\xa0\xe5\x83\x8f.avi"), good);
    }
    static void TearDownTestSuite() {
        delete folder_;
        folder_ = nullptr;
    }
    static std::string file(const std::string& name) { return folder_->file(name); }

    void clickPlayPause() {
        wxBitmapButton* button = player()->getButton(ID_PLAY_PAUSE);
        wxCommandEvent click(wxEVT_BUTTON, ID_PLAY_PAUSE);
        click.SetEventObject(button);
        button->GetEventHandler()->ProcessEvent(click);
    }

    // The pacing timer is stopped after every open, and ticks are given by hand, one at a time:
    // a tick that the real timer gave while the test waits would shift every position.
    void holdTimer() { player()->getTimer().Stop(); }

    // One tick of the pacing timer, and the repaint it asks for.
    void tick(const shelltest::PaintCounter& paints) {
        const int before = paints.count();
        player()->getTimer().Notify();
        EXPECT_TRUE(pumpUntil([&] { return paints.count() > before; }, 3000)) << "no repaint";
    }

    // Opens the file with the pacing timer held; null when it did not open and show.
    CapturePtr openHeld(const std::string& path) {
        if (!frame_->openVideoFile(path))
            return nullptr;
        holdTimer();
        // Wide enough for the status field's whole text (a narrow one shortens it).
        frame_->SetClientSize(wxSize(1000, 700));
        if (!pumpUntil([&] { return canvas()->IsShownOnScreen(); }))
            return nullptr;
        return player()->getCapture();
    }

    // The playback field of the status bar, once pending events are handled.
    wxString playbackStatus() {
        pumpFor(20);
        return frame_->GetStatusBar()->GetStatusText(MainFrameView::kPlaybackField);
    }

    // Exports the poses of the open video to `poses`, expects the one box the export shows to
    // say `message`, and returns the frame indices of the lines written.
    std::vector<int> exportedFrames(const std::string& poses, const DialogRecorder& recorder,
                                    const std::string& message) {
        EXPECT_TRUE(frame_->exportPoses(poses));
        EXPECT_EQ(recorder.shown.size(), 1u);
        if (recorder.shown.size() == 1) {
            EXPECT_EQ(recorder.shown[0].caption, "Export Poses");
            EXPECT_EQ(recorder.shown[0].message, message);
        }
        std::ifstream in(poses);
        std::vector<int> lines;
        std::string line;
        std::getline(in, line);  // the header
        while (std::getline(in, line))
            lines.push_back(std::stoi(line.substr(0, line.find(','))));
        return lines;
    }

    // Opens the previous source and sets it playing.
    CapturePtr startPrevious() {
        DialogRecorder recorder;
        EXPECT_TRUE(frame_->openVideoFile(file("previous.avi")));
        EXPECT_TRUE(recorder.shown.empty());
        EXPECT_TRUE(pumpUntil([&] { return canvas()->IsShownOnScreen(); }));
        clickPlayPause();
        CapturePtr previous = player()->getCapture();
        EXPECT_EQ(previous->state(), Playing);
        return previous;
    }

    // The previous source is still the one shown, still playing and paced by the timer, and it
    // still works: a tick moves it on by one frame, the frame shows the picture of its index,
    // and the canvas repaints.
    void expectStillWorking(const CapturePtr& previous, const wxSize& windowSize) {
        EXPECT_TRUE(player()->getTimer().IsRunning());
        holdTimer();
        EXPECT_EQ(player()->getCapture(), previous);
        EXPECT_EQ(canvas()->getCapture(), previous);
        EXPECT_EQ(previous->state(), Playing);
        EXPECT_EQ(canvas()->pictureSize(), wxSize(kPreviousSize.width, kPreviousSize.height));
        EXPECT_EQ(frame_->GetSize(), windowSize);
        shelltest::PaintCounter paints(canvas());
        const int position = previous->framePosition();
        tick(paints);
        EXPECT_EQ(previous->framePosition(), position + 1);
        EXPECT_EQ(indexOf(previous->currentFrame()), position);
    }

    static shelltest::TempFolder* folder_;
};

shelltest::TempFolder* ReliabilityMediaTest::folder_ = nullptr;

std::vector<BadMedium> badMedia() {
    return {
        {"zero-byte file", "zero-bytes.avi", Outcome::ErrorBox, 0, "no video stream"},
        {"text file named .avi", "text.avi", Outcome::ErrorBox, 0, "no video stream"},
        {"directory named .avi", "directory.avi", Outcome::ErrorBox, 0, "not a file"},
        {"missing file with a non-ASCII name", "\xc3\xa9t\xc3\xa9 \xe2\x9c\x93.avi",
         Outcome::ErrorBox, 0, "not found"},
        {"AVI cut inside its header", "truncated-in-header.avi", Outcome::ErrorBox, 0,
         "no video stream"},
        {"AVI whose first frame does not decode", "garbage-from-the-start.avi", Outcome::ErrorBox,
         0, "first frame does not decode"},
        {"AVI cut half-way", "truncated-half-way.avi", Outcome::Plays, kBadFrames / 3, ""},
        {"AVI with garbage frames after the first ones", "garbage-frames.avi", Outcome::Plays,
         kGoodFramesBeforeGarbage, ""},
        {"AVI with garbage bytes after the first frames", "garbage-tail.avi", Outcome::Plays,
         kGoodFramesBeforeGarbage, ""},
        {"good AVI in a non-ASCII path",
         "d\xc3\xa9j\xc3\xa0 vu \xe2\x9c\x93/\xe6\x98\xa0\xe5\x83\x8f.avi", Outcome::Plays,
         kBadFrames, ""},
    };
}

TEST_F(ReliabilityMediaTest, BadMediaGiveTheErrorBoxOrPlayWhatDecodes) {
    for (const BadMedium& medium : badMedia()) {
        SCOPED_TRACE(medium.name);
        CapturePtr previous = startPrevious();
        const wxSize windowSize = frame_->GetSize();
        shelltest::PaintCounter paints(canvas());

        DialogRecorder recorder;
        const bool opened = frame_->openVideoFile(wxString::FromUTF8(file(medium.path).c_str()));
        if (medium.outcome == Outcome::ErrorBox) {
            EXPECT_FALSE(opened);
            ASSERT_EQ(recorder.shown.size(), 1u);
            EXPECT_TRUE(recorder.shown[0].isMessage);
            EXPECT_EQ(recorder.shown[0].caption, "Error");
            const wxString name = wxFileName(wxString::FromUTF8(medium.path.c_str())).GetFullName();
            EXPECT_EQ(recorder.shown[0].message,
                      wxString(kFileError) + "\n" + name + ": " + medium.cause);
            expectStillWorking(previous, windowSize);
            continue;
        }

        ASSERT_TRUE(opened);
        holdTimer();
        EXPECT_TRUE(recorder.shown.empty());
        CapturePtr capture = player()->getCapture();
        ASSERT_NE(capture, previous);
        EXPECT_EQ(canvas()->getCapture(), capture);
        EXPECT_EQ(capture->state(), Stopped);
        EXPECT_EQ(indexOf(capture->currentFrame()), 0);
        ASSERT_TRUE(pumpUntil([&] { return canvas()->IsShownOnScreen(); }));

        // Play to the end, one tick at a time: the decodable frames show in order, every tick
        // returns and repaints, and where the frames run out (the damage or the end) playing
        // pauses on the last picture that decoded.
        clickPlayPause();
        ASSERT_EQ(capture->state(), Playing);
        std::vector<int> shown;
        for (int k = 1; k < kBadFrames + 10 && capture->isPlaying(); ++k) {
            tick(paints);
            shown.push_back(indexOf(capture->currentFrame()));
        }
        ASSERT_GE(static_cast<int>(shown.size()), medium.goodFrames - 1);
        for (int k = 1; k < medium.goodFrames; ++k)
            EXPECT_EQ(shown[k - 1], k) << "tick " << k;
        EXPECT_EQ(capture->state(), Paused) << "still playing past the end";
        ASSERT_NE(capture->currentFrame(), nullptr) << "the last picture is gone";
        EXPECT_GE(capture->frameIndex(), medium.goodFrames - 1);
        EXPECT_LT(capture->frameIndex(), kBadFrames);

        // The slider and the transport buttons still work on what is left of the file.
        capture->seekPercent(50);
        capture->advance();
        capture->seekPercent(0);
        capture->advance();
        capture->stop();
        EXPECT_EQ(capture->state(), Stopped);
        EXPECT_EQ(indexOf(capture->currentFrame()), 0) << "stop does not come back to the start";

        // And the next source opens as usual.
        previous.reset();
        CapturePtr next = startPrevious();
        EXPECT_NE(next, capture);
        expectStillWorking(next, frame_->GetSize());
    }
}

// The AVI with the JPEG frame header marker of one frame damaged: the library's decoders refuse
// that frame, the others decode.
std::string oneBrokenFrame(const std::string& avi, int broken) {
    std::string bytes = avi;
    std::size_t chunk = avi.find("00dc", avi.find("movi"));
    for (int k = 0; k < broken && chunk != std::string::npos; ++k)
        chunk = avi.find("00dc", chunk + 8);
    const std::size_t header = avi.find("\xff\xc0", chunk + 8);
    if (header != std::string::npos)
        bytes[header + 1] = 0x01;
    return bytes;
}

// One frame that does not decode ends neither playback nor the export: every other frame is
// shown, in order, up to the real end; the status field says a frame was skipped, and the
// export leaves it out and says which.
TEST_F(ReliabilityMediaTest, AFrameThatDoesNotDecodeIsSkippedAndCounted) {
    constexpr int kFrames = 30, kBroken = 10;  // indexOf tells up to 31
    const std::string path = file("one-broken.avi");
    ASSERT_TRUE(shelltest::writeAvi(file("thirty.avi"), kBadSize, 25.0, kFrames));
    writeAll(path, oneBrokenFrame(readAll(file("thirty.avi")), kBroken));
    DialogRecorder recorder;
    const CapturePtr capture = openHeld(path);
    ASSERT_TRUE(capture);
    shelltest::PaintCounter paints(canvas());
    EXPECT_EQ(playbackStatus().Find("skipped"), wxNOT_FOUND) << playbackStatus();
    clickPlayPause();
    std::vector<int> shown{indexOf(capture->currentFrame())};
    for (int k = 1; k < kFrames + 10 && capture->isPlaying(); ++k) {
        tick(paints);
        if (capture->isPlaying())
            shown.push_back(indexOf(capture->currentFrame()));
        if (shown.back() == kBroken + 1) {
            EXPECT_TRUE(playbackStatus().StartsWith("Frame 12 / 30")) << playbackStatus();
        }
    }
    std::vector<int> expected;
    for (int i = 0; i < kFrames; ++i) {
        if (i != kBroken)
            expected.push_back(i);
    }
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(capture->state(), Paused);
    EXPECT_EQ(indexOf(capture->currentFrame()), kFrames - 1);
    const wxString atEnd = playbackStatus();
    EXPECT_TRUE(atEnd.StartsWith("Frame 30 / 30")) << atEnd;
    EXPECT_NE(atEnd.Find("1 frame skipped"), wxNOT_FOUND) << atEnd;
    EXPECT_TRUE(recorder.shown.empty());

    EXPECT_EQ(exportedFrames(file("one-broken-poses.csv"), recorder,
                             "The poses are exported; 1 frame skipped: 10 does not decode."),
              expected);
}

// A video whose picture size changes part-way plays its frames of the first size, each its own
// whole picture, and pauses on the last of them; the status field says why it ends there, and
// the export writes those frames and says the same.
TEST_F(ReliabilityMediaTest, AVideoWhosePictureSizeChangesEndsAtTheChangeInWords) {
    constexpr int kFirstFrames = 24;
    const cv::Size first(320, 240), second(160, 120);
    const std::string path = file("size-change.ts");
    ASSERT_TRUE(sizechange::writeJoinedTs(path, "FMP4", first, kFirstFrames, second, 12));
    DialogRecorder recorder;
    const CapturePtr capture = openHeld(path);
    ASSERT_TRUE(capture);
    shelltest::PaintCounter paints(canvas());
    const auto shownIndex = [&](const cv::Mat* frame) {
        return frame && frame->size() == first ? sizechange::firstPartIndex(*frame, second) : -1;
    };
    // The bar may shorten its text to its width (the frame index stays); the whole line is read
    // as the bar's widest form gives it.
    const auto wholeStatus = [&] {
        return statusLine(capture.get(), canvas()->getPipeline()->trackingState());
    };
    EXPECT_NE(playbackStatus().Find("1 / 24"), wxNOT_FOUND) << playbackStatus();
    EXPECT_TRUE(wholeStatus().StartsWith("Frame 1 / 24")) << wholeStatus();
    clickPlayPause();
    std::vector<int> shown{shownIndex(capture->currentFrame())};
    for (int k = 1; k < kFirstFrames + 12 && capture->isPlaying(); ++k) {
        tick(paints);
        if (capture->isPlaying())
            shown.push_back(shownIndex(capture->currentFrame()));
    }
    std::vector<int> expected(kFirstFrames);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(capture->state(), Paused);
    EXPECT_EQ(shownIndex(capture->currentFrame()), kFirstFrames - 1);
    EXPECT_NE(playbackStatus().Find("24 / 24"), wxNOT_FOUND) << playbackStatus();
    const wxString atEnd = wholeStatus();
    EXPECT_TRUE(atEnd.StartsWith("Frame 24 / 24")) << atEnd;
    EXPECT_NE(atEnd.Find("Ends where the picture size changes to 160x120"), wxNOT_FOUND) << atEnd;
    EXPECT_TRUE(recorder.shown.empty());

    EXPECT_EQ(exportedFrames(file("size-change-poses.csv"), recorder,
                             "The poses are exported; the picture size changes from 320x240 to "
                             "160x120 at frame 24; the frames from there on are not read."),
              expected);
}

TEST_F(ReliabilityMediaTest, AMissingCameraGivesTheErrorBoxAndThePreviousSourcePlaysOn) {
    struct stat info {};
    if (::stat("/dev/video0", &info) == 0)
        GTEST_SKIP() << "a camera is attached here";
    CapturePtr previous = startPrevious();
    const wxSize windowSize = frame_->GetSize();
    DialogRecorder recorder;
    wxCommandEvent command(wxEVT_MENU, ID_OPEN_CAMERA);
    command.SetEventObject(frame_);
    frame_->GetEventHandler()->ProcessEvent(command);
    ASSERT_EQ(recorder.shown.size(), 1u);
    EXPECT_EQ(recorder.shown[0].caption, "Error");
    EXPECT_EQ(recorder.shown[0].message, kCameraError);
    expectStillWorking(previous, windowSize);
}

}  // namespace
