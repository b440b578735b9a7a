// What a user of a desktop video player expects of the main window, through the real window:
// still images as sources, the player keys and the mouse on the view, the Help menu, the
// recent files, and the status bar, checked by the pixels shown, the frame index shown, the
// slider and the files written.
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <dlfcn.h>

#include <wx/generic/aboutdlgg.h>
#include <wx/settings.h>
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
        ASSERT_TRUE(shelltest::writeAvi(file("keys.avi"), cv::Size(320, 240), 4.0, 30));
    }
    static void TearDownTestSuite() {
        delete folder_;
        folder_ = nullptr;
    }
    static std::string file(const std::string& name) { return folder_->file(name); }

    SimpleFramePipeline* pipeline() const { return canvas()->getPipeline(); }

    void choose(int id) { chooseItem(id); }
    void click(int id) { clickButton(id); }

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

// The frame index the view shows now (frame k of the test videos shows k).
int shownIndex(const OpenCVGLCanvas* canvas) {
    const cv::Mat picture = shownPicture(canvas);
    return indexOf(&picture);
}

// The player keys, real key presses with the keyboard focus on the view, on the slider and on
// a transport button (which Space must not press): each row's key, then the frame shown, the
// slider and the state. 30 frames at 4 per second: 5 seconds are 20 frames; the slider runs
// from 0 (frame 0) to 100 (frame 29).
TEST_F(ViewerTest, ThePlayerKeysWorkWhateverHasTheFocus) {
    struct Row {
        int key;
        int frame;
        PlayState state;
    };
    const Row rows[] = {
        {WXK_RIGHT, 1, Stopped},    {WXK_RIGHT, 2, Stopped},     {WXK_LEFT, 1, Stopped},
        {WXK_END, 29, Stopped},     {WXK_RIGHT, 29, Stopped},    {WXK_HOME, 0, Stopped},
        {WXK_LEFT, 0, Stopped},     {WXK_PAGEDOWN, 20, Stopped}, {WXK_PAGEDOWN, 29, Stopped},
        {WXK_PAGEUP, 9, Stopped},   {WXK_PAGEUP, 0, Stopped},    {WXK_SPACE, 0, Playing},
        {WXK_RIGHT, 1, Playing},    {WXK_SPACE, 1, Paused},      {WXK_RIGHT, 2, Paused},
        {WXK_PAGEDOWN, 22, Paused}, {WXK_SPACE, 22, Playing},    {WXK_SPACE, 22, Paused},
    };
    CapturePtr capture = open(file("keys.avi"));
    player()->getTimer().Stop();  // ticks come only from the test: no frame moves by itself
    std::vector<wxWindow*> controls = {canvas(), player()->getSlider(),
                                       player()->getButton(ID_STEP_FORWARD),
                                       player()->getButton(ID_PLAY_PAUSE)};
    wxUIActionSimulator keys;
    for (wxWindow* control : controls) {
        SCOPED_TRACE(control->GetName() + wxString::Format(" %d", control->GetId()));
        player()->stop();
        control->SetFocus();
        ASSERT_TRUE(pumpUntil([&] { return wxWindow::FindFocus() == control; }, 2000));
        pumpFor(100);  // the X server's own input focus follows a moment later
        int step = 0;
        for (const Row& row : rows) {
            SCOPED_TRACE(testing::Message() << "row " << step++);
            shelltest::PaintCounter paints(canvas());
            const int before = capture->frameIndex();
            keys.Char(row.key);
            if (row.frame != before) {
                EXPECT_TRUE(pumpUntil([&] { return paints.count() > 0; }, 3000)) << "no repaint";
            }
            pumpFor(60);
            EXPECT_EQ(capture->frameIndex(), row.frame);
            EXPECT_EQ(shownIndex(canvas()), row.frame);
            EXPECT_EQ(player()->getSlider()->GetValue(),
                      static_cast<int>(std::lround(100.0 * row.frame / 29)));
            EXPECT_EQ(capture->state(), row.state);
        }
        EXPECT_EQ(wxWindow::FindFocus(), control) << "the focus stays where it was";
    }
}

// The keys do nothing without a source (and nothing breaks).
TEST_F(ViewerTest, ThePlayerKeysWaitForASource) {
    focusView();
    wxUIActionSimulator keys;
    for (int key : {WXK_SPACE, WXK_RIGHT, WXK_LEFT, WXK_END, WXK_HOME, WXK_PAGEDOWN, WXK_PAGEUP})
        keys.Char(key);
    pumpFor(100);
    EXPECT_EQ(player()->getCapture(), nullptr);
    EXPECT_FALSE(frame_->IsFullScreen());
}

// XTest's fake button events, looked up at run time (the library is there with the X server;
// its header need not be): buttons 4 and 5 are the wheel turned away and towards the user.
using FakeButton = int (*)(Display*, unsigned int, int, unsigned long);

FakeButton fakeButton() {
    static void* library = ::dlopen("libXtst.so.6", RTLD_NOW);
    return library ? reinterpret_cast<FakeButton>(::dlsym(library, "XTestFakeButtonEvent"))
                   : nullptr;
}

void turnWheel(int button) {
    Display* display = wxGetX11Display();
    FakeButton press = fakeButton();
    press(display, static_cast<unsigned int>(button), True, 0);
    press(display, static_cast<unsigned int>(button), False, 0);
    XFlush(display);
}

// The wheel over the view and over the slider steps one frame a notch (the slider is not moved
// by a page); a click on the picture plays and pauses; a double click switches full screen.
TEST_F(ViewerTest, TheMouseStepsPlaysAndSwitchesFullScreen) {
    if (fakeButton() == nullptr)
        GTEST_SKIP() << "no XTest library to turn the wheel with";
    CapturePtr capture = open(file("indexed.avi"));
    player()->getTimer().Stop();
    click(ID_GO_TO_START);
    wxUIActionSimulator mouse;
    for (wxWindow* target :
         {static_cast<wxWindow*>(canvas()), static_cast<wxWindow*>(player()->getSlider())}) {
        SCOPED_TRACE(target->GetName());
        const wxRect area = target->GetScreenRect();
        mouse.MouseMove(area.GetLeft() + area.width / 2, area.GetTop() + area.height / 2);
        pumpFor(100);
        const int start = capture->frameIndex();
        const struct {
            int button;
            int frame;
        } turns[] = {{5, start + 1}, {5, start + 2}, {5, start + 3}, {4, start + 2}};
        for (const auto& turn : turns) {
            turnWheel(turn.button);
            EXPECT_TRUE(pumpUntil([&] { return capture->frameIndex() == turn.frame; }, 3000))
                << "at " << capture->frameIndex() << ", not " << turn.frame;
            pumpFor(60);
            EXPECT_EQ(capture->frameIndex(), turn.frame);
            EXPECT_EQ(shownIndex(canvas()), turn.frame);
            EXPECT_EQ(capture->state(), Stopped);
        }
    }

    const wxRect view = canvas()->GetScreenRect();
    mouse.MouseMove(view.GetLeft() + view.width / 2, view.GetTop() + view.height / 2);
    pumpFor(100);
    // Clicks further apart than a double click.
    const int apart = std::max(wxSystemSettings::GetMetric(wxSYS_DCLICK_MSEC), 500) + 200;
    mouse.MouseClick();
    EXPECT_TRUE(pumpUntil([&] { return capture->state() == Playing; }, 3000));
    pumpFor(apart);
    EXPECT_EQ(capture->state(), Playing);
    EXPECT_FALSE(frame_->IsFullScreen());
    mouse.MouseClick();
    EXPECT_TRUE(pumpUntil([&] { return capture->state() == Paused; }, 3000));

    pumpFor(apart);
    mouse.MouseDblClick();
    EXPECT_TRUE(pumpUntil([&] { return frame_->IsFullScreen(); }, 3000));
    EXPECT_TRUE(frame_->getViewMenu()->IsChecked(ID_FULL_SCREEN));
    pumpFor(300);
    EXPECT_EQ(capture->state(), Paused) << "the two clicks of a double click cancel out";
    const wxRect full = canvas()->GetScreenRect();
    mouse.MouseMove(full.GetLeft() + full.width / 2, full.GetTop() + full.height / 2);
    pumpFor(apart);
    mouse.MouseDblClick();
    EXPECT_TRUE(pumpUntil([&] { return !frame_->IsFullScreen(); }, 3000));
    pumpFor(apart);
    EXPECT_EQ(capture->state(), Paused);
}

// In full screen the menu bar is hidden: a right click on the picture gives the most used
// commands, full screen's end among them, and F11 and Esc leave it.
TEST_F(ViewerTest, InFullScreenTheCommandsStayWithinReach) {
    CapturePtr capture = open(file("indexed.avi"));
    player()->getTimer().Stop();
    std::vector<wxString> labels;
    int chosen = wxID_NONE;
    frame_->setPopupWatcher([&](wxMenu& menu) {
        labels.clear();
        for (wxMenuItem* item : menu.GetMenuItems())
            if (!item->IsSeparator())
                labels.push_back(item->GetItemLabel().BeforeFirst('\t'));
        if (chosen != wxID_NONE) {
            wxCommandEvent command(wxEVT_MENU, chosen);
            command.SetEventObject(&menu);
            canvas()->GetEventHandler()->ProcessEvent(command);
        }
    });
    wxUIActionSimulator keys;
    focusView();
    keys.Char(WXK_F11);
    ASSERT_TRUE(pumpUntil([&] { return frame_->IsFullScreen(); }, 3000));
    pumpFor(300);
    wxUIActionSimulator mouse;
    const wxRect view = canvas()->GetScreenRect();
    mouse.MouseMove(view.GetLeft() + view.width / 2, view.GetTop() + view.height / 2);
    pumpFor(100);

    // Step forward through the menu, then leave full screen through it.
    for (int id : {int(ID_PLAYBACK_STEP_FORWARD), int(ID_TOGGLE_FULL_SCREEN)}) {
        SCOPED_TRACE(id);
        chosen = id;
        labels.clear();
        mouse.MouseClick(wxMOUSE_BTN_RIGHT);
        EXPECT_TRUE(pumpUntil([&] { return !labels.empty(); }, 3000));
        // Further apart than a double click.
        pumpFor(std::max(wxSystemSettings::GetMetric(wxSYS_DCLICK_MSEC), 500) + 200);
    }
    EXPECT_EQ(capture->frameIndex(), 1);
    EXPECT_FALSE(frame_->IsFullScreen());
    for (const char* expected :
         {"&Play/Pause", "Step &Forward (Right)", "Open V&ideo File", "Leave &Full Screen"}) {
        EXPECT_NE(std::find(labels.begin(), labels.end(), wxString(expected)), labels.end())
            << expected << " in " << wxJoin(wxArrayString(labels.size(), labels.data()), '|');
    }
    EXPECT_EQ(capture->state(), Stopped) << "a right click does not play";

    // Esc and F11 leave full screen.
    for (int leave : {int(WXK_ESCAPE), int(WXK_F11)}) {
        keys.Char(WXK_F11);
        ASSERT_TRUE(pumpUntil([&] { return frame_->IsFullScreen(); }, 3000));
        keys.Char(leave);
        EXPECT_TRUE(pumpUntil([&] { return !frame_->IsFullScreen(); }, 3000)) << leave;
    }
}

// Help > Keyboard Shortcuts lists the keys; Help > About names the program, its version and
// the libraries with their versions and licences.
TEST_F(ViewerTest, TheHelpMenuListsTheKeysAndTheLibraries) {
    {
        DialogRecorder recorder;
        choose(ID_KEYBOARD_SHORTCUTS);
        ASSERT_EQ(recorder.shown.size(), 1u);
        EXPECT_TRUE(recorder.shown[0].isMessage);
        EXPECT_EQ(recorder.shown[0].caption, "Keyboard Shortcuts");
        const wxString text = recorder.shown[0].message;
        for (const char* line : {"Space\tPlay or pause", "Left, Right\tOne frame back, forward",
                                 "Page Up, Page Down\t5 seconds back, forward",
                                 "Home, End\tThe first frame, the last frame",
                                 "F11, Esc\tFull screen on or off, leave full screen",
                                 "w, s\tWalk the character forward, back"})
            EXPECT_NE(text.Find(line), wxNOT_FOUND) << line;
    }
    open(file("indexed.avi"));  // the view has drawn: the GL version is known
    const wxAboutDialogInfo info = frame_->aboutInfo();
    EXPECT_EQ(info.GetName(), "arviewer");
    EXPECT_FALSE(info.GetVersion().empty());
    const wxString about = info.GetDescription();
    for (const wxString& library :
         {wxString::Format("wxWidgets %d.%d.%d (wxWindows Library Licence)", wxMAJOR_VERSION,
                           wxMINOR_VERSION, wxRELEASE_NUMBER),
          wxString("OpenCV " CV_VERSION " (Apache License 2.0)"), wxString("Cal3D 0.11 (GNU LGPL"),
          wxString("freeglut 3."), wxString("OpenGL ")})
        EXPECT_NE(about.Find(library), wxNOT_FOUND) << library << " in\n" << about;
    DialogRecorder recorder;
    choose(ID_ABOUT);
    ASSERT_EQ(recorder.shown.size(), 1u);
    EXPECT_TRUE(recorder.shown[0].hasParent);
}

// File > Open Recent: the videos opened, the most recent first, kept for the next run (a second
// window reads them back); choosing one opens it; one that is gone gives the error box and
// leaves the list. The Open Video File selector starts where the last video came from, also in
// the next run.
TEST_F(ViewerTest, RecentVideosAndTheirFolderAreKeptBetweenRuns) {
    EXPECT_FALSE(frame_->getFileMenu()->FindItemByPosition(2)->IsEnabled()) << "nothing yet";
    const std::string gone = file("gone.png");
    fs::copy_file(file("board.png"), gone, fs::copy_options::overwrite_existing);
    open(gone);
    open(file("board.jpg"));
    open(file("indexed.avi"));
    open(file("board.jpg"));  // again: moves to the top, listed once
    const auto labels = [](MainFrame* frame) {
        std::vector<wxString> names;
        for (wxMenuItem* item : frame->getRecentMenu()->GetMenuItems())
            names.push_back(item->GetItemLabelText());
        return names;
    };
    const std::vector<wxString> expected = {"1 board.jpg", "2 indexed.avi", "3 gone.png"};
    EXPECT_EQ(labels(frame_), expected);
    EXPECT_TRUE(frame_->getFileMenu()->FindItemByPosition(2)->IsEnabled());

    frame_->Destroy();
    pumpFor(30);
    frame_ = new MainFrame();
    frame_->Show();
    pumpFor(50);
    EXPECT_EQ(labels(frame_), expected);
    {
        DialogRecorder recorder;
        choose(ID_OPEN_VIDEO_FILE);
        ASSERT_EQ(recorder.shown.size(), 1u);
        EXPECT_EQ(recorder.shown[0].directory, wxString(folder_->path()));
    }
    choose(ID_RECENT_FIRST + 1);
    ASSERT_NE(player()->getCapture(), nullptr);
    EXPECT_EQ(player()->getCapture()->frameCount(), 200);
    EXPECT_EQ(labels(frame_),
              (std::vector<wxString>{"1 indexed.avi", "2 board.jpg", "3 gone.png"}));

    fs::remove(gone);
    DialogRecorder recorder;
    choose(ID_RECENT_FIRST + 2);
    ASSERT_EQ(recorder.shown.size(), 1u);
    EXPECT_EQ(recorder.shown[0].caption, "Error");
    EXPECT_EQ(labels(frame_), (std::vector<wxString>{"1 indexed.avi", "2 board.jpg"}));
    EXPECT_EQ(player()->getCapture()->frameCount(), 200) << "the video open plays on";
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
