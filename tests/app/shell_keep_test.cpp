// Keeping what the viewer shows: File > Save Snapshot (the picture at the video's size, as a PNG
// file), File > Record (every picture shown written once, in order, to a video file that stays
// playable however the recording ends) and File > Export Poses (the pose CSV of the open video
// with a progress dialog that can cancel it), checked by the pixels and lines of the files
// written.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <wx/evtloop.h>
#include <wx/progdlg.h>
#include <wx/stattext.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "CameraList.h"
#include "Ids.h"
#include "MainFrame.h"
#include "OpenCVGLCanvas.h"
#include "Player.h"
#include "RecordingMark.h"
#include "SampleScene.h"
#include "TrackPoses.h"
#include "VideoFileWriter.h"
#include "main_frame_fixture.h"
#include "picture_probe.h"
#include "pipeline_shell_sources.h"
#include "shell_gui.h"
#include "shown_picture.h"

SHELL_GUI_TEST_ENVIRONMENT();

namespace {

namespace fs = std::filesystem;
using shelltest::DialogRecorder;
using shelltest::indexOf;
using shelltest::pumpFor;
using shelltest::pumpUntil;

// The sample scene's small variant (40 frames) in the run folder.
const char* const kBoardVideo = "sample-scene-small.avi";
const int kBoardVideoFrames = 40;
// The recording mark's colour (B, G, R).
const cv::Vec3b kMarkColour(kRecordingMarkBlue, kRecordingMarkGreen, kRecordingMarkRed);
// A recorded frame against the picture shown: Motion-JPEG changes each channel by a level or two
// on average, while one frame of the sample scene differs from the next by far more.
const double kRecordedTolerance = 3.0;  // mean absolute difference, levels

double meanDifference(const cv::Mat& a, const cv::Mat& b) {
    cv::Mat difference;
    cv::absdiff(a, b, difference);
    const cv::Scalar mean = cv::mean(difference);
    return (mean[0] + mean[1] + mean[2]) / 3.0;
}

// Every frame of a video file, turned bottom-up like the view's pictures.
std::vector<cv::Mat> framesOf(const std::string& path) {
    std::vector<cv::Mat> frames;
    cv::VideoCapture video(path, cv::CAP_ANY);
    cv::Mat frame;
    while (video.isOpened() && video.read(frame)) {
        cv::Mat bottomUp;
        cv::flip(frame, bottomUp, 0);
        frames.push_back(bottomUp);
    }
    return frames;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The files in a folder, by name.
std::vector<std::string> filesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class KeepTest : public shelltest::MainFrameFixture {
  protected:
    static void SetUpTestSuite() {
        folder_ = new shelltest::TempFolder("shell_keep");
        ASSERT_TRUE(shelltest::writeAvi(file("indexed.avi"), cv::Size(320, 240), 25.0, 20));
        ASSERT_TRUE(shelltest::writeAvi(file("other.avi"), cv::Size(256, 192), 25.0, 3));
        ASSERT_TRUE(shelltest::writeAvi(file("long.avi"), cv::Size(320, 240), 25.0, 150));
    }
    static void TearDownTestSuite() {
        delete folder_;
        folder_ = nullptr;
    }
    void SetUp() override {
        MainFrameFixture::SetUp();
        out_ = folder_->file(testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(out_);
    }

    static std::string file(const std::string& name) { return folder_->file(name); }
    std::string out(const std::string& name) const { return out_ + "/" + name; }

    void choose(int id) { chooseItem(id); }
    void click(int id) {
        wxCommandEvent event(wxEVT_BUTTON, id);
        event.SetEventObject(player()->getButton(id));
        player()->getButton(id)->GetEventHandler()->ProcessEvent(event);
    }

    // Opens a video, waits for its first picture and takes the pacing over from the timer.
    CapturePtr open(const std::string& path) {
        DialogRecorder recorder;
        shelltest::PaintCounter paints(canvas());
        EXPECT_TRUE(frame_->openVideoFile(wxString::FromUTF8(path.c_str())));
        EXPECT_TRUE(recorder.shown.empty());
        EXPECT_TRUE(pumpUntil([&] { return paints.count() > 0; })) << "no first picture";
        player()->getTimer().Stop();
        pumpFor(30);
        return player()->getCapture();
    }

    // One tick of the pacing timer; waits for the paint of the frame it grabbed, if any.
    void tickAndShow() {
        EXPECT_TRUE(pumpUntil([&] { return canvas()->showsCurrentGrab(); })) << "no paint";
        const CapturePtr capture = player()->getCapture();
        const std::uint64_t grabs = capture->grabCount();
        player()->getTimer().Notify();
        if (capture->grabCount() != grabs) {
            EXPECT_TRUE(pumpUntil([&] { return canvas()->showsCurrentGrab(); })) << "no paint";
        }
    }

    // The save-file selector answers with the path from now on, counting its requests.
    void chooseToSave(const std::string& path) {
        requests_ = 0;
        frame_->setSaveFileSelector([this, path](const SaveFileRequest&) {
            ++requests_;
            return wxString::FromUTF8(path.c_str());
        });
    }

    static void expectErrorBox(const DialogRecorder& recorder, const std::string& message) {
        ASSERT_EQ(recorder.shown.size(), 1u);
        EXPECT_TRUE(recorder.shown[0].isMessage);
        EXPECT_EQ(recorder.shown[0].caption, "Error");
        EXPECT_EQ(recorder.shown[0].message.utf8_string(), message);
    }

    static shelltest::TempFolder* folder_;
    std::string out_;
    int requests_ = 0;
};

shelltest::TempFolder* KeepTest::folder_ = nullptr;

TEST_F(KeepTest, TheItemsNeedASource) {
    wxMenu* menu = frame_->getFileMenu();
    EXPECT_FALSE(menu->IsEnabled(ID_SAVE_SNAPSHOT));
    EXPECT_FALSE(menu->IsEnabled(ID_RECORD));
    EXPECT_FALSE(menu->IsEnabled(ID_EXPORT_POSES));
    open(file("indexed.avi"));
    EXPECT_TRUE(menu->IsEnabled(ID_SAVE_SNAPSHOT));
    EXPECT_TRUE(menu->IsEnabled(ID_RECORD));
    EXPECT_TRUE(menu->IsEnabled(ID_EXPORT_POSES));
}

// The snapshot is the picture as shown, pixel for pixel, at the video's size: the same as the
// window's view at 1:1, and the same picture, scaled, in a larger window.
TEST_F(KeepTest, ASnapshotIsThePictureShownAtTheVideosSize) {
    CapturePtr capture = open(fs::absolute(kBoardVideo).string());
    choose(ID_DRAW_AXIS);
    capture->seekFrame(12);
    const cv::Mat shown = shelltest::repaintedPicture(canvas());
    ASSERT_EQ(shown.size(), cv::Size(640, 480));
    ASSERT_GT(shelltest::pixelsOfColour(shown, cv::Vec3b(0, 0, 255)), 20) << "no axes drawn";
    ASSERT_TRUE(frame_->saveSnapshot(out("shot.png")));
    cv::Mat saved = cv::imread(out("shot.png"), cv::IMREAD_UNCHANGED);
    ASSERT_EQ(saved.type(), CV_8UC3);
    cv::flip(saved, saved, 0);
    EXPECT_EQ(cv::countNonZero(cv::Mat(saved != shown).reshape(1)), 0);

    // Scaled up in the view, the snapshot keeps the video's size and shows the same picture.
    frame_->Move(0, 0);
    frame_->SetClientSize(wxSize(1000, 700));
    pumpFor(100);
    const cv::Mat large = shelltest::repaintedPicture(canvas());
    ASSERT_TRUE(frame_->saveSnapshot(out("large.png")));
    cv::Mat second = cv::imread(out("large.png"));
    ASSERT_EQ(second.size(), cv::Size(640, 480));
    cv::flip(second, second, 0);
    const PictureRect& rect = canvas()->pictureRect();
    ASSERT_GT(rect.width, 640);
    cv::Mat scaled;
    cv::resize(second, scaled, cv::Size(rect.width, rect.height), 0, 0, cv::INTER_LINEAR);
    EXPECT_LT(meanDifference(scaled, large(cv::Rect(rect.x, rect.y, rect.width, rect.height))),
              kRecordedTolerance);
    EXPECT_LT(meanDifference(second, saved), 1.0);
    EXPECT_EQ(filesIn(out_), (std::vector<std::string>{"large.png", "shot.png"}));
}

TEST_F(KeepTest, SaveSnapshotAsksForAPngFileInTheFolderUsedLast) {
    CapturePtr capture = open(file("indexed.avi"));
    click(ID_STEP_FORWARD);
    click(ID_STEP_FORWARD);
    pumpUntil([&] { return canvas()->showsCurrentGrab(); });
    {
        DialogRecorder recorder;
        choose(ID_SAVE_SNAPSHOT);
        ASSERT_EQ(recorder.shown.size(), 1u);
        const DialogRecorder::Shown& selector = recorder.shown[0];
        EXPECT_TRUE(selector.isFileSelector);
        EXPECT_EQ(selector.message, "Save a snapshot");
        EXPECT_EQ(selector.wildcard, "PNG files (*.png)|*.png");
        EXPECT_TRUE(selector.style & wxFD_SAVE);
        EXPECT_TRUE(selector.style & wxFD_OVERWRITE_PROMPT);
        // At first the video's folder; the name tells the video and the frame (counted from 1).
        EXPECT_EQ(selector.directory, wxString(folder_->path()));
        EXPECT_EQ(selector.fileName, "indexed-frame00003.png");
    }
    // A name chosen without its extension gets it; the folder is kept.
    chooseToSave(out("picked"));
    choose(ID_SAVE_SNAPSHOT);
    frame_->setSaveFileSelector(nullptr);
    ASSERT_TRUE(fs::exists(out("picked.png")));
    const cv::Mat saved = cv::imread(out("picked.png"));
    EXPECT_EQ(indexOf(&saved), 2);
    EXPECT_EQ(frame_->settings().snapshotFolder, wxString(out_));
    DialogRecorder recorder;
    choose(ID_SAVE_SNAPSHOT);
    ASSERT_EQ(recorder.shown.size(), 1u);
    EXPECT_EQ(recorder.shown[0].directory, wxString(out_));
}

// Ctrl+S, a real key press, while the video plays at its own pace: the file selector stays open
// while several more frames are shown behind it, and the file holds the picture shown at the
// key press, under the name of its frame.
TEST_F(KeepTest, ASnapshotWhilePlayingIsThePictureShownAtTheKeyPress) {
    CapturePtr capture = open(file("long.avi"));
    click(ID_PLAY_PAUSE);
    player()->getTimer().Start(timerIntervalFor(capture->fps()));
    ASSERT_TRUE(pumpUntil([&] { return capture->frameIndex() >= 5; }));
    canvas()->SetFocus();
    ASSERT_TRUE(pumpUntil([&] { return wxWindow::FindFocus() == canvas(); }));
    pumpFor(100);

    wxString proposed;
    int shownAtKey = -1, indexWhenChosen = -1;
    const std::string path = out("playing.png");
    frame_->setSaveFileSelector([&](const SaveFileRequest& request) {
        proposed = request.name;
        const cv::Mat shown = shelltest::shownPicture(canvas());
        shownAtKey = indexOf(&shown);
        // The user takes a while to choose; the video plays on (a nested loop, as a modal
        // dialog runs).
        const int atOpen = capture->frameIndex();
        wxGUIEventLoop loop;
        wxTimer giveUp;
        giveUp.Bind(wxEVT_TIMER, [&](wxTimerEvent&) { loop.Exit(); });
        wxTimer watch;
        watch.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
            if (capture->frameIndex() >= atOpen + 10)
                loop.Exit();
        });
        giveUp.StartOnce(5000);
        watch.Start(10);
        loop.Run();
        indexWhenChosen = capture->frameIndex();
        return wxString::FromUTF8(path.c_str());
    });
    wxUIActionSimulator keys;
    keys.Char('s', wxMOD_CONTROL);
    ASSERT_TRUE(pumpUntil([&] { return fs::exists(path); }, 8000)) << "no snapshot written";
    frame_->setSaveFileSelector(nullptr);

    const cv::Mat saved = cv::imread(path);
    ASSERT_EQ(saved.size(), cv::Size(320, 240));
    const int savedIndex = indexOf(&saved);
    EXPECT_EQ(savedIndex, shownAtKey);
    EXPECT_GE(indexWhenChosen, shownAtKey + 10) << "the video did not play on behind the selector";
    EXPECT_EQ(proposed, wxString::Format("long-frame%05d.png", savedIndex + 1));
    EXPECT_EQ(capture->state(), Playing);
}

TEST_F(KeepTest, ASnapshotThatCannotBeWrittenGivesAnErrorBox) {
    open(file("indexed.avi"));
    DialogRecorder recorder;
    EXPECT_FALSE(frame_->saveSnapshot(out("missing/shot.png")));
    expectErrorBox(recorder, "Unable to save the snapshot.\nshot.png: No such file or directory");
    EXPECT_FALSE(fs::exists(out("missing")));
}

// The goal: the sample scene recorded while it plays to its end. The file has exactly one frame
// per picture shown, and frame k of the file is the k-th picture shown, read back as a snapshot
// right after its paint: nearer to it than to the pictures before and after it.
TEST_F(KeepTest, ARecordingHoldsEveryPictureShownOnceAndInOrder) {
    CapturePtr capture = open(fs::absolute(kBoardVideo).string());
    choose(ID_DRAW_AXIS);
    ASSERT_TRUE(frame_->startRecording(out("scene.avi")));
    EXPECT_TRUE(frame_->getFileMenu()->IsChecked(ID_RECORD));
    // The first picture recorded is the one shown when the recording starts.
    ASSERT_TRUE(pumpUntil([&] { return canvas()->showsCurrentGrab(); }));
    pumpFor(30);
    std::vector<cv::Mat> snapshots = {canvas()->readPicture()};
    click(ID_PLAY_PAUSE);
    ASSERT_EQ(capture->state(), Playing);
    while (capture->state() == Playing) {
        const int index = capture->frameIndex();
        tickAndShow();
        if (capture->frameIndex() != index)
            snapshots.push_back(canvas()->readPicture());
        ASSERT_LE(snapshots.size(), 100u);
    }
    // Paused on the last frame, which the view shows again: that is no new picture.
    EXPECT_EQ(capture->frameIndex(), kBoardVideoFrames - 1);
    pumpUntil([&] { return canvas()->showsCurrentGrab(); });
    // The mark is in the view, not in the pictures recorded.
    EXPECT_GT(shelltest::pixelsOfColour(shelltest::shownPicture(canvas()), kMarkColour), 20);
    EXPECT_EQ(shelltest::pixelsOfColour(canvas()->readPicture(), kMarkColour), 0);
    choose(ID_RECORD);
    EXPECT_FALSE(frame_->isRecording());
    EXPECT_FALSE(frame_->getFileMenu()->IsChecked(ID_RECORD));
    EXPECT_EQ(shelltest::pixelsOfColour(shelltest::repaintedPicture(canvas()), kMarkColour), 0);

    ASSERT_EQ(snapshots.size(), static_cast<size_t>(kBoardVideoFrames));
    const std::vector<cv::Mat> recorded = framesOf(out("scene.avi"));
    ASSERT_EQ(recorded.size(), snapshots.size());
    cv::VideoCapture video(out("scene.avi"));
    EXPECT_DOUBLE_EQ(video.get(cv::CAP_PROP_FPS), 25.0);
    EXPECT_EQ(video.get(cv::CAP_PROP_FRAME_WIDTH), 640);
    EXPECT_EQ(video.get(cv::CAP_PROP_FRAME_HEIGHT), 480);
    double worst = 0.0, closestOther = 1e9;
    for (size_t k = 0; k < recorded.size(); ++k) {
        SCOPED_TRACE(k);
        const double own = meanDifference(recorded[k], snapshots[k]);
        worst = std::max(worst, own);
        EXPECT_LT(own, kRecordedTolerance);
        for (size_t other : {k - 1, k + 1}) {
            if (other >= recorded.size())
                continue;
            const double difference = meanDifference(recorded[k], snapshots[other]);
            closestOther = std::min(closestOther, difference);
            EXPECT_GT(difference, 2.0 * own) << "frame " << k << " is like picture " << other;
        }
    }
    std::printf(
        "recorded frames: at most %.2f levels from their picture, at least %.2f from a "
        "neighbour's\n",
        worst, closestOther);
}

// With the pacing timer running as it does for the user: every frame of the video is in the
// recording, once, in order (each picture tells its frame index).
TEST_F(KeepTest, ARecordingOfPlaybackAtItsOwnPaceLeavesNoFrameOut) {
    CapturePtr capture = open(file("indexed.avi"));
    ASSERT_TRUE(frame_->startRecording(out("paced.avi")));
    click(ID_PLAY_PAUSE);
    player()->getTimer().Start(timerIntervalFor(capture->fps()));
    ASSERT_TRUE(pumpUntil([&] { return capture->state() == Paused; }, 20000));
    pumpFor(100);
    ASSERT_TRUE(frame_->stopRecording());
    const std::vector<cv::Mat> recorded = framesOf(out("paced.avi"));
    ASSERT_EQ(recorded.size(), 20u);
    for (size_t k = 0; k < recorded.size(); ++k)
        EXPECT_EQ(indexOf(&recorded[k]), static_cast<int>(k));
}

// While recording, the timer grabs the next frame only once the view has shown the last one.
TEST_F(KeepTest, WhileRecordingAFrameWaitsForThePaintOfTheLastOne) {
    CapturePtr capture = open(file("indexed.avi"));
    click(ID_PLAY_PAUSE);
    for (bool recording : {false, true}) {
        SCOPED_TRACE(recording);
        if (recording) {
            ASSERT_TRUE(frame_->startRecording(out("waits.avi")));
        }
        pumpUntil([&] { return canvas()->showsCurrentGrab(); });
        const int index = capture->frameIndex();
        for (int i = 0; i < 3; ++i)
            player()->getTimer().Notify();
        EXPECT_EQ(capture->frameIndex(), index + (recording ? 1 : 3));
    }
    frame_->stopRecording();
    // The paused picture is not recorded again however often it is painted; a step is.
    ASSERT_TRUE(frame_->startRecording(out("paused.avi")));
    click(ID_PLAY_PAUSE);
    ASSERT_EQ(capture->state(), Paused);
    for (int i = 0; i < 3; ++i)
        shelltest::repaintedPicture(canvas());
    click(ID_STEP_FORWARD);
    pumpUntil([&] { return canvas()->showsCurrentGrab(); });
    click(ID_STEP_BACK);
    pumpUntil([&] { return canvas()->showsCurrentGrab(); });
    const int shown = capture->frameIndex();
    ASSERT_TRUE(frame_->stopRecording());
    const std::vector<cv::Mat> recorded = framesOf(out("paused.avi"));
    ASSERT_EQ(recorded.size(), 3u);
    EXPECT_EQ(indexOf(&recorded[0]), shown);
    EXPECT_EQ(indexOf(&recorded[1]), shown + 1);
    EXPECT_EQ(indexOf(&recorded[2]), shown);
}

// A new source and closing the window end the file; what was recorded plays.
TEST_F(KeepTest, ANewSourceOrClosingTheWindowEndsTheFile) {
    for (bool close : {false, true}) {
        SCOPED_TRACE(close ? "closing the window" : "a new source");
        const std::string path = out(close ? "closed.avi" : "replaced.avi");
        CapturePtr capture = open(file("indexed.avi"));
        ASSERT_TRUE(frame_->startRecording(path));
        click(ID_PLAY_PAUSE);
        for (int i = 0; i < 4; ++i)
            tickAndShow();
        if (close) {
            frame_->Destroy();
            frame_ = nullptr;
            pumpFor(50);
        } else {
            open(file("other.avi"));
            EXPECT_FALSE(frame_->isRecording());
            EXPECT_FALSE(frame_->getFileMenu()->IsChecked(ID_RECORD));
        }
        const std::vector<cv::Mat> recorded = framesOf(path);
        ASSERT_EQ(recorded.size(), 5u);
        for (size_t k = 0; k < recorded.size(); ++k)
            EXPECT_EQ(indexOf(&recorded[k]), static_cast<int>(k));
    }
}

TEST_F(KeepTest, RecordAsksForAVideoFileAndKeepsTheFolder) {
    open(file("indexed.avi"));
    {
        DialogRecorder recorder;
        choose(ID_RECORD);
        ASSERT_EQ(recorder.shown.size(), 1u);
        const DialogRecorder::Shown& selector = recorder.shown[0];
        EXPECT_EQ(selector.message, "Record to a video file");
        EXPECT_TRUE(selector.wildcard.StartsWith("Motion-JPEG AVI files (*.avi)|*.avi"));
        EXPECT_EQ(selector.wildcard.Contains("MP4 files (*.mp4)|*.mp4"),
                  VideoFileWriter::mp4Available());
        EXPECT_EQ(selector.fileName, "indexed-augmented.avi");
        EXPECT_EQ(selector.directory, wxString(folder_->path()));
        // Cancelled: no recording, no check mark.
        EXPECT_FALSE(frame_->isRecording());
        EXPECT_FALSE(frame_->getFileMenu()->IsChecked(ID_RECORD));
    }
    for (const char* name : {"picked", "picked.mp4"}) {
        SCOPED_TRACE(name);
        if (std::string(name) == "picked.mp4" && !VideoFileWriter::mp4Available())
            continue;
        chooseToSave(out(name));
        choose(ID_RECORD);
        ASSERT_TRUE(frame_->isRecording());
        EXPECT_TRUE(frame_->getFileMenu()->IsChecked(ID_RECORD));
        click(ID_STEP_FORWARD);
        pumpUntil([&] { return canvas()->showsCurrentGrab(); });
        choose(ID_RECORD);  // again: stops, without a selector
        EXPECT_FALSE(frame_->isRecording());
        EXPECT_EQ(requests_, 1);
    }
    EXPECT_EQ(framesOf(out("picked.avi")).size(), 2u);
    if (VideoFileWriter::mp4Available()) {
        const std::vector<cv::Mat> mp4 = framesOf(out("picked.mp4"));
        ASSERT_EQ(mp4.size(), 2u);
        EXPECT_EQ(indexOf(&mp4[1]), indexOf(&mp4[0]) + 1);
    }
    EXPECT_EQ(frame_->settings().recordingFolder, wxString(out_));
}

// A recording that cannot start, or whose writing fails on the way (the folder removed), ends
// with an "Error" box that names the file and the cause; playback goes on, and what was written
// before the failure stays in the file.
TEST_F(KeepTest, AFailedWriteStopsTheRecordingWithAnErrorBox) {
    CapturePtr capture = open(file("indexed.avi"));
    {
        DialogRecorder recorder;
        EXPECT_FALSE(frame_->startRecording(out("missing/rec.avi")));
        expectErrorBox(recorder,
                       "Unable to record to this file.\nrec.avi: the folder does not exist");
        EXPECT_FALSE(frame_->isRecording());
        EXPECT_FALSE(frame_->getFileMenu()->IsChecked(ID_RECORD));
    }
    const std::string folder = out("removed");
    fs::create_directories(folder);
    ASSERT_TRUE(frame_->startRecording(folder + "/rec.avi"));
    click(ID_PLAY_PAUSE);
    for (int i = 0; i < 3; ++i)
        tickAndShow();
    fs::remove_all(folder);
    DialogRecorder recorder;
    for (int i = 0; i < 20 && recorder.shown.empty(); ++i) {
        tickAndShow();
        pumpFor(20);
    }
    expectErrorBox(recorder,
                   "The recording stopped: a frame could not be written.\nrec.avi: the folder is "
                   "gone");
    EXPECT_FALSE(frame_->isRecording());
    EXPECT_FALSE(frame_->getFileMenu()->IsChecked(ID_RECORD));
    EXPECT_EQ(shelltest::pixelsOfColour(shelltest::repaintedPicture(canvas()), kMarkColour), 0);
    const int index = capture->frameIndex();
    tickAndShow();
    EXPECT_EQ(capture->frameIndex(), index + 1);
    EXPECT_TRUE(frame_->startRecording(out("again.avi")));
}

// A file already at the chosen name stays as it was when a write of any kind fails or never
// starts: a recording of a video slower than a Motion-JPEG file can hold (it destroyed the file
// before), a snapshot or an export onto a device; a recording that ends well replaces it. No
// hidden file is left behind.
TEST_F(KeepTest, AFailedWriteLeavesTheFileThereBefore) {
    CameraAccess cameras;
    cameras.list = [] { return std::vector<CameraInfo>{{0, "Slow Camera"}}; };
    cameras.open = [](int, cv::Size) {
        return shelltest::syntheticCapture(5, cv::Size(320, 240), 0.5);
    };
    frame_->setCameraAccess(cameras);
    ASSERT_TRUE(frame_->openCamera(0, cv::Size()));
    const std::string existing = out("existing.avi");
    std::ofstream(existing) << "the user's video\n";
    {
        DialogRecorder recorder;
        EXPECT_FALSE(frame_->startRecording(existing));
        expectErrorBox(recorder,
                       "Unable to record to this file.\nexisting.avi: the video has less than one "
                       "frame per second, which a Motion-JPEG AVI file cannot hold");
        EXPECT_EQ(readFile(existing), "the user's video\n");
    }
    open(file("indexed.avi"));
    {
        DialogRecorder recorder;
        EXPECT_FALSE(frame_->saveSnapshot("/dev/full"));
        expectErrorBox(recorder, "Unable to save the snapshot.\nfull: it is not a regular file");
    }
    {
        DialogRecorder recorder;
        EXPECT_FALSE(frame_->exportPoses("/dev/full"));
        expectErrorBox(recorder, "Unable to export the poses.\nfull: it is not a regular file");
    }
    ASSERT_TRUE(frame_->startRecording(existing));
    EXPECT_EQ(readFile(existing), "the user's video\n") << "replaced before the recording ended";
    click(ID_STEP_FORWARD);
    pumpUntil([&] { return canvas()->showsCurrentGrab(); });
    EXPECT_TRUE(frame_->stopRecording());
    EXPECT_EQ(framesOf(existing).size(), 2u);
    EXPECT_EQ(filesIn(out_), std::vector<std::string>{"existing.avi"});
}

// The poses the window exports are exactly what track_poses writes for the same video, board
// and Steady Overlay switch; the player is not moved by it.
TEST_F(KeepTest, ExportPosesWritesWhatTrackPosesWrites) {
    const std::string scene9x6 = out("scene-9x6.avi");
    {
        samplescene::Options scene;
        scene.frames = 12;
        scene.boardColumns = 9;
        scene.boardRows = 6;
        scene.outPath = scene9x6;
        std::string error;
        ASSERT_TRUE(samplescene::generate(scene, &error)) << error;
    }
    const struct {
        std::string video;
        BoardGeometry board;
        bool steady;
        std::vector<std::string> options;
        int corners;
    } cases[] = {
        {fs::absolute(kBoardVideo).string(), kDefaultBoard, true, {"--steady"}, 48},
        {fs::absolute(kBoardVideo).string(), kDefaultBoard, false, {}, 48},
        {scene9x6, BoardGeometry{9, 6, 2.5}, false, {"--board", "9x6"}, 54},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.video + (c.steady ? " steady" : ""));
        CapturePtr capture = open(c.video);
        ASSERT_TRUE(frame_->setBoard(c.board, false));
        if (frame_->getSceneMenu()->IsChecked(ID_STEADY_OVERLAY) != c.steady)
            choose(ID_STEADY_OVERLAY);
        click(ID_STEP_FORWARD);
        const int shown = capture->frameIndex();
        std::vector<int> progress;
        frame_->setExportWatcher([&](wxProgressDialog& dialog, int written) {
            progress.push_back(written);
            EXPECT_TRUE(dialog.IsShown());
            // Frames done of the total, on one line the dialog has room for; no remaining
            // time.
            const wxString message = dialog.GetMessage();
            EXPECT_EQ(message, wxString::Format("Frame %d of %d", written, dialog.GetRange()));
            bool labelled = false;
            for (wxWindow* child : dialog.GetChildren()) {
                auto* text = dynamic_cast<wxStaticText*>(child);
                if (text == nullptr)
                    continue;
                EXPECT_EQ(text->GetLabel().Find("Remaining"), wxNOT_FOUND);
                EXPECT_EQ(text->GetLabel().Find("Estimated"), wxNOT_FOUND);
                if (text->GetLabel() == message) {
                    labelled = true;
                    EXPECT_GE(text->GetSize().x, text->GetTextExtent(message).x) << message;
                    EXPECT_LT(text->GetSize().y, 2 * text->GetTextExtent(message).y) << message;
                }
            }
            EXPECT_TRUE(labelled) << message;
        });
        const std::string path = out("poses" + std::to_string(n++) + ".csv");
        ASSERT_TRUE(frame_->exportPoses(wxString(path)));
        std::vector<std::string> args = c.options;
        args.push_back(c.video);
        std::ostringstream expected, errors;
        ASSERT_EQ(runTrackPoses(args, expected, errors), 0) << errors.str();
        const std::string written = readFile(path);
        EXPECT_EQ(written, expected.str());
        EXPECT_NE(written.find(",x" + std::to_string(c.corners - 1) + ",y" +
                               std::to_string(c.corners - 1) + ",shown\n"),
                  std::string::npos);
        const int frames = capture->frameCount();
        EXPECT_EQ(static_cast<int>(std::count(written.begin(), written.end(), '\n')), frames + 1);
        ASSERT_EQ(static_cast<int>(progress.size()), frames);
        EXPECT_EQ(progress.back(), frames);
        // The window tells that it is done.
        EXPECT_EQ(frame_->GetStatusBar()->GetStatusText(MainFrameView::kHelpField),
                  wxString::Format("Exported the poses of %d frames to %s", frames,
                                   fs::path(path).filename().string()));
        EXPECT_EQ(capture->frameIndex(), shown);
        EXPECT_EQ(player()->getCapture(), capture);
    }
}

// Cancelling the progress dialog leaves nothing under the chosen name, and a file that was there
// as it was; a folder that cannot be written gives an "Error" box.
TEST_F(KeepTest, ACancelledExportLeavesNoFile) {
    open(fs::absolute(kBoardVideo).string());
    int updates = 0;
    frame_->setExportWatcher([&](wxProgressDialog& dialog, int written) {
        ++updates;
        EXPECT_EQ(dialog.GetRange(), kBoardVideoFrames);
        if (written == 5) {
            wxWindow* cancel = dialog.FindWindow(wxID_CANCEL);
            ASSERT_NE(cancel, nullptr);
            wxCommandEvent click(wxEVT_BUTTON, wxID_CANCEL);
            click.SetEventObject(cancel);
            cancel->GetEventHandler()->ProcessEvent(click);
        }
    });
    for (bool existing : {false, true}) {
        SCOPED_TRACE(existing);
        updates = 0;
        const std::string path = out("poses.csv");
        if (existing)
            std::ofstream(path) << "what was there\n";
        DialogRecorder recorder;
        EXPECT_FALSE(frame_->exportPoses(wxString(path)));
        EXPECT_TRUE(recorder.shown.empty());  // a cancel needs no box
        EXPECT_LE(updates, 6);
        if (existing) {
            EXPECT_EQ(readFile(path), "what was there\n");
            EXPECT_EQ(filesIn(out_), std::vector<std::string>{"poses.csv"});
        } else {
            EXPECT_TRUE(filesIn(out_).empty());
        }
    }
    frame_->setExportWatcher(nullptr);
    DialogRecorder recorder;
    EXPECT_FALSE(frame_->exportPoses(wxString(out("missing/poses.csv"))));
    expectErrorBox(recorder, "Unable to export the poses.\nposes.csv: No such file or directory");
}

TEST_F(KeepTest, ExportPosesAsksForACsvFile) {
    open(file("indexed.avi"));
    DialogRecorder recorder;
    choose(ID_EXPORT_POSES);
    ASSERT_EQ(recorder.shown.size(), 1u);
    EXPECT_EQ(recorder.shown[0].message, "Export the camera poses");
    EXPECT_EQ(recorder.shown[0].wildcard, "CSV files (*.csv)|*.csv");
    EXPECT_EQ(recorder.shown[0].fileName, "indexed-poses.csv");
    EXPECT_TRUE(recorder.shown[0].style & wxFD_OVERWRITE_PROMPT);
}

}  // namespace
