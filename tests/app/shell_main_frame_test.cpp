// The main window in a real session: menus, opening sources (file, camera, dropped files),
// the "Error" box, fitting around the video, and the Scene switches.
#include <sys/stat.h>
#include <memory>

#include <wx/accel.h>
#include <wx/display.h>
#include <wx/dnd.h>
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/uiaction.h>

#include "Application.h"
#include "Icons.h"
#include "Ids.h"
#include "MainFrame.h"
#include "OpenCVGLCanvas.h"
#include "Player.h"
#include "main_frame_fixture.h"
#include "pipeline_shell_sources.h"
#include "shell_gui.h"

SHELL_GUI_TEST_ENVIRONMENT();

namespace {

using shelltest::DialogRecorder;
using shelltest::pumpFor;
using shelltest::pumpUntil;

const char* const kFileError = "Unable to open this video file. Check if video codec is available.";
const char* const kCameraError = "Unable to open camera.";
constexpr long kErrorBoxStyle = wxOK | wxCENTRE | wxICON_ERROR;

class MainFrameTest : public shelltest::MainFrameFixture {
  protected:
    static void SetUpTestSuite() {
        folder_ = new shelltest::TempFolder("shell_main_frame");
        ASSERT_TRUE(shelltest::writeAvi(video("small.avi"), cv::Size(320, 240), 25.0, 6));
        ASSERT_TRUE(shelltest::writeAvi(video("medium.avi"), cv::Size(384, 288), 25.0, 6));
        ASSERT_TRUE(shelltest::writeAvi(video("large.avi"), cv::Size(480, 360), 15.0, 6));
        ASSERT_TRUE(shelltest::writeAvi(video("huge.avi"), cv::Size(1024, 960), 25.0, 2));
        std::FILE* text = std::fopen(video("text.avi").c_str(), "w");
        ASSERT_NE(text, nullptr);
        std::fputs("this is not a video\n", text);
        std::fclose(text);
        std::FILE* empty = std::fopen(video("empty.avi").c_str(), "w");
        ASSERT_NE(empty, nullptr);
        std::fclose(empty);
        ::mkdir(video("folder.avi").c_str(), 0755);
    }
    static void TearDownTestSuite() {
        delete folder_;
        folder_ = nullptr;
    }
    static std::string video(const char* name) { return folder_->file(name); }

    SimpleFramePipeline* pipeline() const { return canvas()->getPipeline(); }

    // What the toolkit does for a click on a menu item: toggles a check item, then sends the
    // command with the new check state.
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

    // Opens a video that must open, and waits for its first picture.
    CapturePtr openGood(const char* name) {
        DialogRecorder recorder;
        EXPECT_TRUE(frame_->openVideoFile(video(name)));
        EXPECT_TRUE(recorder.shown.empty());
        EXPECT_TRUE(pumpUntil([&] { return canvas()->IsShownOnScreen(); }));
        pumpFor(50);
        return player()->getCapture();
    }

    static int messageBoxes(const DialogRecorder& recorder) {
        int count = 0;
        for (const auto& shown : recorder.shown)
            count += shown.isMessage ? 1 : 0;
        return count;
    }

    static void expectErrorBox(const DialogRecorder& recorder, const char* message) {
        ASSERT_EQ(recorder.shown.size(), 1u);
        const DialogRecorder::Shown& box = recorder.shown[0];
        EXPECT_TRUE(box.isMessage);
        EXPECT_EQ(box.caption, "Error");
        EXPECT_EQ(box.message, message);
        EXPECT_EQ(box.style & kErrorBoxStyle, kErrorBoxStyle);
        EXPECT_TRUE(box.hasParent);
    }

    static shelltest::TempFolder* folder_;
};

shelltest::TempFolder* MainFrameTest::folder_ = nullptr;

TEST_F(MainFrameTest, MenusLabelsHelpStringsAndShortcutsAreAsListed) {
    wxMenuBar* bar = frame_->GetMenuBar();
    ASSERT_EQ(bar->GetMenuCount(), 2u);
    EXPECT_EQ(bar->GetMenuLabel(0), "&File");
    EXPECT_EQ(bar->GetMenuLabel(1), "&Scene");

    struct Item {
        int menu;
        int position;
        int id;
        const char* label;
        const char* help;
        wxItemKind kind;
        int accelFlags;  // 0 with key 0: no shortcut
        int accelKey;
    };
    const Item items[] = {
        {0, 0, 1000, "Open Ca&mera", "Open a video from a webcam", wxITEM_NORMAL, wxACCEL_CTRL,
         'M'},
        {0, 1, 1001, "Open V&ideo File", "Open a video from a file", wxITEM_NORMAL, wxACCEL_CTRL,
         'I'},
        {0, 3, 5006, "&Exit", "Close program", wxITEM_NORMAL, wxACCEL_ALT, WXK_F4},
        {1, 0, 1002, "Draw &Axis", "Desligar processors", wxITEM_CHECK, 0, 0},
        {1, 1, 1003, "Occlusion &Wireframe", "Enable chessboard tracker", wxITEM_CHECK, 0, 0},
    };
    ASSERT_EQ(bar->GetMenu(0)->GetMenuItemCount(), 4u);
    EXPECT_TRUE(bar->GetMenu(0)->FindItemByPosition(2)->IsSeparator());
    ASSERT_EQ(bar->GetMenu(1)->GetMenuItemCount(), 3u);
    for (const Item& expected : items) {
        SCOPED_TRACE(expected.label);
        wxMenuItem* item = bar->GetMenu(expected.menu)->FindItemByPosition(expected.position);
        EXPECT_EQ(item->GetId(), expected.id);
        EXPECT_EQ(item->GetItemLabelText(), wxMenuItem::GetLabelText(expected.label));
        EXPECT_EQ(item->GetItemLabel().BeforeFirst('\t'), expected.label);
        EXPECT_EQ(item->GetHelp(), expected.help);
        EXPECT_EQ(item->GetKind(), expected.kind);
        std::unique_ptr<wxAcceleratorEntry> accel(item->GetAccel());
        if (expected.accelKey == 0) {
            EXPECT_EQ(accel, nullptr);
        } else {
            ASSERT_NE(accel, nullptr);
            EXPECT_EQ(accel->GetFlags(), expected.accelFlags);
            EXPECT_EQ(accel->GetKeyCode(), expected.accelKey);
        }
        if (item->IsCheckable()) {
            EXPECT_FALSE(item->IsChecked());
        }
    }
    // The steady overlay's item closes the Scene menu, checked at start, without a shortcut.
    wxMenuItem* steady = bar->GetMenu(1)->FindItemByPosition(2);
    EXPECT_EQ(steady->GetId(), 1004);
    EXPECT_EQ(steady->GetItemLabel(), "Steady Overlay");
    EXPECT_EQ(steady->GetHelp(), "Keep the focal length stable and smooth the camera pose");
    EXPECT_EQ(steady->GetKind(), wxITEM_CHECK);
    EXPECT_EQ(std::unique_ptr<wxAcceleratorEntry>(steady->GetAccel()), nullptr);
    EXPECT_TRUE(steady->IsChecked());
}

TEST_F(MainFrameTest, WindowStartsAsListed) {
    EXPECT_EQ(frame_->GetTitle(), "Computer Vision");
    EXPECT_EQ(frame_->GetName(), "frame");
    EXPECT_EQ(frame_->GetParent(), nullptr);
    EXPECT_TRUE(frame_->HasFlag(wxCAPTION));
    EXPECT_TRUE(frame_->HasFlag(wxSYSTEM_MENU));
    EXPECT_TRUE(frame_->HasFlag(wxCLOSE_BOX));
    EXPECT_FALSE(frame_->HasFlag(wxRESIZE_BORDER));
    EXPECT_FALSE(frame_->HasFlag(wxMINIMIZE_BOX));
    EXPECT_FALSE(frame_->HasFlag(wxMAXIMIZE_BOX));
    ASSERT_NE(frame_->GetStatusBar(), nullptr);
    EXPECT_EQ(frame_->GetStatusBar()->GetFieldsCount(), 1);
    EXPECT_EQ(frame_->GetStatusBar()->GetName(), "status_line");
    EXPECT_EQ(player()->GetName(), "panel");
    EXPECT_EQ(canvas()->GetName(), "GLCanvas");
    EXPECT_EQ(player()->getSlider()->GetName(), "slider");
    EXPECT_FALSE(canvas()->IsShown());
    EXPECT_FALSE(player()->getTimer().IsRunning());
    EXPECT_EQ(player()->getSlider()->GetMin(), 0);
    EXPECT_EQ(player()->getSlider()->GetMax(), 100);
}

TEST_F(MainFrameTest, SceneMenuReachesThePipelineSwitches) {
    openGood("small.avi");
    shelltest::PaintCounter paints(canvas());
    pumpFor(100);
    struct Case {
        int id;
        std::function<bool()> flag;
    };
    const Case cases[] = {
        {ID_DRAW_AXIS, [&] { return pipeline()->getDrawAxis(); }},
        {ID_OCCLUSION_WIREFRAME, [&] { return pipeline()->getOcclusionWireframe(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const int before = shelltest::settledPaintCount(paints);
        EXPECT_FALSE(c.flag());
        choose(c.id);
        EXPECT_TRUE(c.flag());
        choose(c.id);
        EXPECT_FALSE(c.flag());
        choose(c.id);
        EXPECT_TRUE(c.flag());
        pumpFor(100);
        EXPECT_EQ(paints.count(), before);  // the toggle itself asks for no repaint
    }
}

TEST_F(MainFrameTest, SteadyOverlayStartsOnAndFollowsItsCheckMark) {
    openGood("small.avi");
    pumpFor(100);
    EXPECT_TRUE(pipeline()->getSteadyOverlay());
    choose(ID_STEADY_OVERLAY);
    EXPECT_FALSE(frame_->getSceneMenu()->IsChecked(ID_STEADY_OVERLAY));
    EXPECT_FALSE(pipeline()->getSteadyOverlay());
    choose(ID_STEADY_OVERLAY);
    EXPECT_TRUE(pipeline()->getSteadyOverlay());
}

TEST_F(MainFrameTest, CheckMarksSetBeforeTheFirstPaintAreWhatIsDrawn) {
    choose(ID_DRAW_AXIS);  // before any source: the pipeline is not set up yet
    ASSERT_TRUE(frame_->getSceneMenu()->IsChecked(ID_DRAW_AXIS));
    openGood("small.avi");
    // The pipeline's set-up switched both off; the menu's marks were handed over again.
    EXPECT_TRUE(pipeline()->getDrawAxis());
    EXPECT_FALSE(pipeline()->getOcclusionWireframe());
}

TEST_F(MainFrameTest, AFileThatCannotBeOpenedGivesOneErrorBoxAndThePreviousSourcePlaysOn) {
    CapturePtr playing = openGood("small.avi");
    wxCommandEvent click(wxEVT_BUTTON, ID_PLAY_PAUSE);
    click.SetEventObject(player()->getButton(ID_PLAY_PAUSE));
    player()->getButton(ID_PLAY_PAUSE)->GetEventHandler()->ProcessEvent(click);
    ASSERT_EQ(playing->state(), Playing);
    const wxSize size = frame_->GetSize();

    const std::string bad[] = {video("missing.avi"),
                               video("text.avi"),
                               video("empty.avi"),
                               video("folder.avi"),
                               "",
                               std::string(5000, 'x') + ".avi",
                               video("sm\xc3\xa4ll \xe2\x9c\x93.avi")};
    for (const std::string& path : bad) {
        SCOPED_TRACE(path.substr(0, 80));
        DialogRecorder recorder;
        EXPECT_FALSE(frame_->openVideoFile(wxString::FromUTF8(path.c_str())));
        expectErrorBox(recorder, kFileError);
        EXPECT_EQ(player()->getCapture(), playing);
        EXPECT_EQ(canvas()->getCapture(), playing);
        EXPECT_EQ(playing->state(), Playing);
        EXPECT_EQ(frame_->GetSize(), size);
    }
    // And it does play on: the next tick advances it.
    const int position = playing->framePosition();
    player()->getTimer().Notify();
    EXPECT_EQ(playing->framePosition(), position + 1);
}

TEST_F(MainFrameTest, AFileWithAnUnusualNameOpens) {
    // Non-ASCII characters and blanks in the path reach the capture intact.
    const std::string path = video(
        "caf\xc3\xa9 v\xc3\xad"
        "deo.avi");
    ASSERT_TRUE(shelltest::writeAvi(path, cv::Size(256, 192), 25.0, 3));
    DialogRecorder recorder;
    EXPECT_TRUE(frame_->openVideoFile(wxString::FromUTF8(path.c_str())));
    EXPECT_TRUE(recorder.shown.empty());
    ASSERT_NE(player()->getCapture(), nullptr);
    EXPECT_TRUE(player()->getCapture()->isOpened());
}

TEST_F(MainFrameTest, TheFileSelectorAsksForAviFilesAndCancellingChangesNothing) {
    {
        DialogRecorder recorder;
        choose(ID_OPEN_VIDEO_FILE);
        ASSERT_EQ(recorder.shown.size(), 1u);
        const DialogRecorder::Shown& selector = recorder.shown[0];
        EXPECT_TRUE(selector.isFileSelector);
        EXPECT_EQ(selector.message, "Choose a video file");
        EXPECT_EQ(selector.wildcard, "AVI files (*.avi)|*.avi");
        EXPECT_TRUE(selector.style & wxFD_FILE_MUST_EXIST);
        EXPECT_FALSE(selector.style & wxFD_SAVE);
        EXPECT_EQ(wxFileName(selector.directory).GetFullPath(), wxFileName(".").GetFullPath());
        EXPECT_EQ(player()->getCapture(), nullptr);
        EXPECT_FALSE(canvas()->IsShown());
    }
    CapturePtr current = openGood("small.avi");
    const wxSize size = frame_->GetSize();
    for (PlayState state : {Stopped, Playing, Paused}) {
        SCOPED_TRACE(state);
        if (state == Playing)
            current->play();
        if (state == Paused)
            current->pause();
        const int position = current->framePosition();
        DialogRecorder recorder;
        choose(ID_OPEN_VIDEO_FILE);
        ASSERT_EQ(recorder.shown.size(), 1u);
        // The selector starts where the last file came from.
        EXPECT_EQ(recorder.shown[0].directory, wxString(folder_->path()));
        EXPECT_EQ(messageBoxes(recorder), 0);
        EXPECT_EQ(player()->getCapture(), current);
        EXPECT_EQ(current->state(), state);
        EXPECT_EQ(current->framePosition(), position);
        EXPECT_EQ(frame_->GetSize(), size);
    }
}

TEST_F(MainFrameTest, TheWindowIsFittedAroundEachNewVideo) {
    struct Step {
        const char* name;
        wxSize size;
    };
    // All wider than the button row, so the video alone decides the width.
    const Step steps[] = {{"medium.avi", {384, 288}},
                          {"large.avi", {480, 360}},
                          {"small.avi", {320, 240}},
                          {"medium.avi", {384, 288}}};
    const wxSize empty = frame_->GetClientSize();
    wxSize previousVideo(0, 0), previousClient = empty;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        CapturePtr capture = openGood(s.name);
        ASSERT_NE(capture, nullptr);
        EXPECT_EQ(capture->state(), Stopped);
        EXPECT_EQ(canvas()->GetSize(), s.size);
        const wxSize client = frame_->GetClientSize();
        EXPECT_GT(client.y, empty.y + s.size.y - 1);
        if (previousVideo.y != 0) {
            // Every pixel the video gains or loses, the window gains or loses.
            EXPECT_EQ(client.y - previousClient.y, s.size.y - previousVideo.y);
            EXPECT_EQ(client.x - previousClient.x, s.size.x - previousVideo.x);
        }
        previousVideo = s.size;
        previousClient = client;
    }
}

TEST_F(MainFrameTest, AWindowFittedAroundALargeVideoStaysOnTheScreen) {
    const wxRect area = wxDisplay(0u).GetClientArea();
    ASSERT_GE(area.GetHeight(), 1100) << "needs the 1600 x 1200 test screen";
    // Start-up centred the empty window; the huge video's window would reach below the screen
    // from there.
    ASSERT_GT(frame_->GetPosition().y + 960, area.GetBottom());
    openGood("huge.avi");
    EXPECT_EQ(canvas()->GetSize(), wxSize(1024, 960));
    EXPECT_TRUE(area.Contains(frame_->GetRect())) << frame_->GetRect().y;
    // A smaller video afterwards keeps the window where it is.
    const wxPoint position = frame_->GetPosition();
    openGood("small.avi");
    EXPECT_EQ(frame_->GetPosition(), position);
}

TEST_F(MainFrameTest, ANewSourceReplacesAndReleasesTheOldOne) {
    std::weak_ptr<Capture> first = openGood("small.avi");
    ASSERT_FALSE(first.expired());
    CapturePtr second = openGood("medium.avi");
    EXPECT_TRUE(first.expired());
    EXPECT_EQ(second->state(), Stopped);
    EXPECT_EQ(player()->getTimer().GetInterval(), 40);
}

TEST_F(MainFrameTest, ACameraThatCannotBeOpenedGivesItsErrorBox) {
    struct stat info {};
    if (::stat("/dev/video0", &info) == 0)
        GTEST_SKIP() << "a camera is attached here";
    DialogRecorder recorder;
    choose(ID_OPEN_CAMERA);
    expectErrorBox(recorder, kCameraError);
    EXPECT_EQ(player()->getCapture(), nullptr);
    EXPECT_FALSE(canvas()->IsShown());
}

TEST_F(MainFrameTest, ADroppedFileOpensAsIfChosen) {
    wxWindow* targets[] = {frame_, canvas()};
    for (wxWindow* window : targets) {
        SCOPED_TRACE(window->GetName());
        auto* target = dynamic_cast<wxFileDropTarget*>(window->GetDropTarget());
        ASSERT_NE(target, nullptr);

        DialogRecorder recorder;
        wxArrayString files;
        files.Add(wxString(video("text.avi")));
        EXPECT_TRUE(target->OnDropFiles(0, 0, files));
        EXPECT_TRUE(pumpUntil([&] { return !recorder.shown.empty(); }));
        expectErrorBox(recorder, kFileError);

        recorder.shown.clear();
        files.clear();
        files.Add(wxString(video("large.avi")));
        files.Add(wxString(video("small.avi")));
        const CapturePtr before = player()->getCapture();
        EXPECT_TRUE(target->OnDropFiles(0, 0, files));
        EXPECT_TRUE(pumpUntil([&] { return player()->getCapture() != before; }));
        EXPECT_TRUE(recorder.shown.empty());
        EXPECT_EQ(canvas()->GetSize(), wxSize(480, 360));  // the first file dropped
        EXPECT_FALSE(target->OnDropFiles(0, 0, wxArrayString()));
    }
}

TEST_F(MainFrameTest, ExitClosesTheWindow) {
    openGood("small.avi");
    choose(ID_EXIT);
    MainFrame* closed = frame_;
    frame_ = nullptr;
    EXPECT_TRUE(pumpUntil([&] { return wxTopLevelWindows.Find(closed) == nullptr; }));
}

TEST_F(MainFrameTest, KeyboardShortcutsWorkWhileTheViewHasTheFocus) {
    // Real key presses through the X server, with the keyboard focus in the view, where the
    // walk keys go.
    openGood("small.avi");
    canvas()->SetFocus();
    ASSERT_TRUE(pumpUntil([&] { return wxWindow::FindFocus() == canvas(); }));
    wxUIActionSimulator keys;

    const float heading = pipeline()->model().heading();
    keys.Char('a');
    EXPECT_TRUE(pumpUntil([&] { return pipeline()->model().heading() != heading; }, 3000));
    EXPECT_FLOAT_EQ(pipeline()->model().heading() - heading, 5.0f);

    {
        DialogRecorder recorder;
        keys.Char('i', wxMOD_CONTROL);
        EXPECT_TRUE(pumpUntil([&] { return !recorder.shown.empty(); }, 3000));
        ASSERT_EQ(recorder.shown.size(), 1u);
        EXPECT_TRUE(recorder.shown[0].isFileSelector);
    }
    struct stat info {};
    if (::stat("/dev/video0", &info) != 0) {
        DialogRecorder recorder;
        keys.Char('m', wxMOD_CONTROL);
        EXPECT_TRUE(pumpUntil([&] { return !recorder.shown.empty(); }, 5000));
        expectErrorBox(recorder, kCameraError);
    }
    EXPECT_FLOAT_EQ(pipeline()->model().heading() - heading, 5.0f);  // shortcuts do not turn

    keys.Char(WXK_F4, wxMOD_ALT);
    MainFrame* closed = frame_;
    EXPECT_TRUE(pumpUntil([&] { return wxTopLevelWindows.Find(closed) == nullptr; }, 3000));
    if (wxTopLevelWindows.Find(closed) == nullptr)
        frame_ = nullptr;
}

TEST(ApplicationTest, AnOptionalVideoPathOnTheCommandLine) {
    struct Case {
        std::vector<const char*> args;
        bool accepted;
        const char* path;
    };
    const Case cases[] = {
        {{"arviewer"}, true, ""},
        {{"arviewer", "scene.avi"}, true, "scene.avi"},
        {{"arviewer",
          "/some folder/v\xc3\xad"
          "deo.avi"},
         true,
         "/some folder/v\xc3\xad"
         "deo.avi"},
        {{"arviewer", "a.avi", "b.avi"}, false, ""},
    };
    wxAppConsole* const running = wxApp::GetInstance();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.size());
        wxString path;
        bool accepted = false;
        {
            Application application;
            wxCmdLineParser parser;
            std::vector<std::string> copies(c.args.begin(), c.args.end());
            std::vector<char*> argv;
            for (std::string& arg : copies)
                argv.push_back(arg.data());
            argv.push_back(nullptr);
            parser.SetCmdLine(static_cast<int>(copies.size()), argv.data());
            application.OnInitCmdLine(parser);
            wxLogNull quiet;
            accepted = parser.Parse(false) == 0 && application.OnCmdLineParsed(parser);
            path = application.startPath();
        }
        wxApp::SetInstance(running);
        EXPECT_EQ(accepted, c.accepted);
        EXPECT_EQ(path, wxString::FromUTF8(c.path));
    }
}

}  // namespace
