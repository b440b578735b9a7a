// What a user of a desktop video player expects of the main window, through the real window:
// still images as sources, the player keys and the mouse on the view, the Help menu, the
// recent files, and the status bar, checked by the pixels shown, the frame index shown, the
// slider and the files written.
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

#include <wx/uiaction.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "Ids.h"
#include "MainFrame.h"
#include "OpenCVGLCanvas.h"
#include "Player.h"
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
using shelltest::shownPicture;

// The sample scene's small variant (40 frames, the board in view in the first 23).
const char* const kBoardVideo = "sample-scene-small.avi";
// Pure red, as the x axis is drawn (B, G, R).
const cv::Vec3b kAxisRed(0, 0, 255);

class ViewerTest : public shelltest::MainFrameFixture {
  protected:
    static void SetUpTestSuite() {
        folder_ = new shelltest::TempFolder("shell_viewer");
        // A frame of the sample scene with the whole board, as a photograph of it would be.
        cv::VideoCapture video(fs::absolute(kBoardVideo).string());
        cv::Mat frame;
        for (int i = 0; i <= 5; ++i)
            ASSERT_TRUE(video.read(frame));
        ASSERT_TRUE(cv::imwrite(file("board.png"), frame));
        ASSERT_TRUE(cv::imwrite(file("board.jpg"), frame));
        fs::copy_file(file("board.png"), file("board-renamed.mp4"));
        ASSERT_TRUE(shelltest::writeAvi(file("indexed.avi"), cv::Size(320, 240), 25.0, 200));
    }
    static void TearDownTestSuite() {
        delete folder_;
        folder_ = nullptr;
    }
    static std::string file(const std::string& name) { return folder_->file(name); }

    SimpleFramePipeline* pipeline() const { return canvas()->getPipeline(); }

    void choose(int id) {
        wxMenuItem* item = frame_->GetMenuBar()->FindItem(id);
        ASSERT_NE(item, nullptr);
        if (item->IsCheckable())
            item->Check(!item->IsChecked());
        wxCommandEvent event(wxEVT_MENU, id);
        event.SetEventObject(frame_);
        event.SetInt(item->IsCheckable() && item->IsChecked() ? 1 : 0);
        frame_->GetEventHandler()->ProcessEvent(event);
    }
    void click(int id) {
        wxCommandEvent event(wxEVT_BUTTON, id);
        event.SetEventObject(player()->getButton(id));
        player()->getButton(id)->GetEventHandler()->ProcessEvent(event);
    }

    // Opens a file that must open and waits for its first picture; the timer keeps running.
    CapturePtr open(const std::string& path) {
        DialogRecorder recorder;
        shelltest::PaintCounter paints(canvas());
        EXPECT_TRUE(frame_->openVideoFile(wxString::FromUTF8(path.c_str())));
        EXPECT_TRUE(recorder.shown.empty());
        EXPECT_TRUE(pumpUntil([&] { return paints.count() > 0; })) << "no first picture";
        pumpFor(50);
        return player()->getCapture();
    }

    wxString status() {
        pumpFor(30);
        return frame_->GetStatusBar()->GetStatusText(MainFrameView::kPlaybackField);
    }

    // Gives the view the keyboard focus, and waits until the X server's focus has followed.
    void focusView() {
        canvas()->SetFocus();
        ASSERT_TRUE(pumpUntil([&] { return wxWindow::FindFocus() == canvas(); }));
        pumpFor(100);
    }

    static shelltest::TempFolder* folder_;
};

shelltest::TempFolder* ViewerTest::folder_ = nullptr;

// The picture of a still image the view shows: the image with the content on the board.
// Measured on the part of the view the picture fills: the share of pixels that are the image's
// own, and the axes' red pixels.
struct StillShown {
    double sameAsImage = 0.0;
    int red = 0;
};

StillShown stillShown(const cv::Mat& shown, const cv::Mat& imageBottomUp) {
    StillShown result;
    if (shown.size() != imageBottomUp.size())
        return result;
    cv::Mat difference;
    cv::absdiff(shown, imageBottomUp, difference);
    cv::Mat grey;
    cv::cvtColor(difference, grey, cv::COLOR_BGR2GRAY);
    result.sameAsImage = cv::countNonZero(grey < 12) / static_cast<double>(grey.total());
    result.red = shelltest::pixelsOfColour(shown, kAxisRed);
    return result;
}

// A still image, also one whose name says video, opens as a source of one frame: shown with the
// board found and the content on it, and it stays so through play, pause, stop and the walk
// keys; never a black picture.
TEST_F(ViewerTest, AStillImageIsASourceOfOneFrameThatStaysShown) {
    choose(ID_DRAW_AXIS);
    for (const char* name : {"board.png", "board-renamed.mp4", "board.jpg"}) {
        SCOPED_TRACE(name);
        cv::Mat image = cv::imread(file(name));
        ASSERT_FALSE(image.empty());
        cv::flip(image, image, 0);
        CapturePtr capture = open(file(name));
        ASSERT_NE(capture, nullptr);
        EXPECT_EQ(capture->frameCount(), 1);
        EXPECT_EQ(capture->state(), Stopped);
        const cv::Mat first = shownPicture(canvas());
        ASSERT_EQ(first.size(), image.size());
        const StillShown atStart = stillShown(first, image);
        EXPECT_GT(atStart.sameAsImage, 0.6);
        EXPECT_GT(atStart.red, 20) << "no axes on the board";
        EXPECT_TRUE(status().StartsWith("Frame 1 / 1  |  ")) << status();
        EXPECT_NE(pipeline()->trackingState(), TrackingState::Lost);

        // Play, with the timer at its own pace: the picture stays, also paused at once on its
        // only frame; stop shows it too; so do the walk keys.
        for (int id : {ID_PLAY_PAUSE, ID_PLAY_PAUSE, ID_STOP}) {
            SCOPED_TRACE(id);
            click(id);
            pumpFor(400);
            const StillShown shown = stillShown(shelltest::repaintedPicture(canvas()), image);
            EXPECT_GT(shown.sameAsImage, 0.6);
            EXPECT_GT(shown.red, 20);
            EXPECT_EQ(capture->frameIndex(), 0);
            EXPECT_NE(capture->currentFrame(), nullptr);
        }
        focusView();
        const float heading = pipeline()->model().heading();
        wxUIActionSimulator keys;
        keys.Char('a');
        EXPECT_TRUE(pumpUntil([&] { return pipeline()->model().heading() != heading; }, 3000));
        const StillShown walked = stillShown(shelltest::repaintedPicture(canvas()), image);
        EXPECT_GT(walked.sameAsImage, 0.6);
        EXPECT_GT(walked.red, 20);
    }
}

// Without a source the transport controls are disabled and the status bar keeps the height of a
// line of text; in a narrow window the status text takes a shorter form that fits its field.
TEST_F(ViewerTest, TheControlsWaitForASourceAndTheStatusBarKeepsItsShape) {
    wxStatusBar* bar = frame_->GetStatusBar();
    const int lineHeight = bar->GetTextExtent("Frame 1 / 200").y;
    const int emptyHeight = bar->GetSize().y;
    EXPECT_GE(emptyHeight, lineHeight);
    EXPECT_FALSE(player()->getSlider()->IsEnabled());
    for (int id = ID_PLAY_PAUSE; id <= ID_GO_TO_END; ++id)
        EXPECT_FALSE(player()->getButton(id)->IsEnabled()) << id;

    open(file("indexed.avi"));
    EXPECT_EQ(bar->GetSize().y, emptyHeight);
    for (int id = ID_PLAY_PAUSE; id <= ID_GO_TO_END; ++id)
        EXPECT_TRUE(player()->getButton(id)->IsEnabled()) << id;

    // Wide, then narrower down to the smallest the window goes: always a whole form of the
    // line, one that fits its field.
    const wxString forms[] = {"Frame 1 / 200  |  0:00.00 / 0:08.00  |  Board lost",
                              "Frame 1 / 200  |  Board lost", "1 / 200  |  Board lost",
                              "Board lost"};
    const int smallest = frame_->GetMinSize().x;
    for (int width : {1000, (1000 + smallest) / 2, smallest}) {
        SCOPED_TRACE(width);
        frame_->SetSize(wxSize(width, 400));
        ASSERT_TRUE(pumpUntil([&] { return frame_->GetSize().x == width; }));
        pumpFor(100);
        wxRect field;
        ASSERT_TRUE(bar->GetFieldRect(MainFrameView::kPlaybackField, field));
        EXPECT_LE(field.GetRight(), bar->GetClientSize().x);
        const wxString text = status();
        EXPECT_NE(std::find(std::begin(forms), std::end(forms), text), std::end(forms)) << text;
        EXPECT_LE(bar->GetTextExtent(text).x, field.width) << text;
        if (width == 1000) {
            EXPECT_EQ(text, forms[0]);
        }
        EXPECT_EQ(bar->GetSize().y, emptyHeight);
    }
    EXPECT_LT(smallest, bar->GetTextExtent(forms[0]).x) << "the smallest window is no test";
}

// The viewer's own program run with the arguments (and its standard error thrown away), ended
// after the given seconds if it has not ended by then: what it wrote on standard output and its
// exit status (124 when it was ended).
struct ProgramRun {
    std::string out;
    int status = -1;
};

ProgramRun runViewer(const std::string& arguments, int seconds, const std::string& prefix = "") {
    const std::string command = prefix + "timeout " + std::to_string(seconds) +
                                " " ARV_VIEWER_PROGRAM " " + arguments + " 2>/dev/null";
    ProgramRun run;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        return run;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        run.out.append(buffer, n);
    const int status = ::pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// --help prints the usage with every option and ends with status 0, also without a display.
TEST(CommandLineTest, HelpPrintsTheUsageAndEndsWell) {
    for (const char* prefix : {"", "env -u DISPLAY "}) {
        for (const char* help : {"--help", "-h", "--board 9x6 --help"}) {
            SCOPED_TRACE(std::string(prefix) + help);
            const ProgramRun run = runViewer(help, 30, prefix);
            EXPECT_EQ(run.status, 0);
            EXPECT_NE(run.out.find("Usage"), std::string::npos) << run.out;
            for (const char* option : {"--board", "--square", "--camera", "--size",
                                       "--camera-model", "--verbose", "--help"})
                EXPECT_NE(run.out.find(option), std::string::npos) << option;
        }
    }
}

// A run that opens the sample scene writes nothing on standard output; --verbose asks for the
// character's loading lines, which the same time is enough for.
TEST(CommandLineTest, StandardOutputStaysQuietUnlessAsked) {
    const std::string video = fs::absolute(kBoardVideo).string();
    const ProgramRun quiet = runViewer("'" + video + "'", 8);
    EXPECT_EQ(quiet.status, 124) << "the viewer ended before it was stopped";
    EXPECT_EQ(quiet.out, "");
    const ProgramRun verbose = runViewer("--verbose '" + video + "'", 8);
    EXPECT_EQ(verbose.status, 124);
    EXPECT_NE(verbose.out.find("Loading skeleton 'skeleton.csf'..."), std::string::npos)
        << verbose.out;
}

}  // namespace
