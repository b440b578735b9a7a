// The main window in a real session: menus, opening sources (file, camera, dropped files),
// the "Error" box, the window's size and full screen, the Scene switches, the transport
// controls and the walk keys, checked by what the view shows, the slider and the status line.
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>

#include <wx/accel.h>
#include <wx/display.h>
#include <wx/dnd.h>
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/uiaction.h>

#include <opencv2/imgproc.hpp>

#include "Application.h"
#include "Icons.h"
#include "Ids.h"
#include "MainFrame.h"
#include "OpenCVGLCanvas.h"
#include "Player.h"
#include "StatusLine.h"
#include "icon_probe.h"
#include "main_frame_fixture.h"
#include "picture_probe.h"
#include "pipeline_shell_sources.h"
#include "shell_gui.h"
#include "shown_picture.h"

SHELL_GUI_TEST_ENVIRONMENT();

namespace {

using shelltest::DialogRecorder;
using shelltest::indexOf;
using shelltest::pumpFor;
using shelltest::pumpUntil;
using shelltest::shownPicture;

// First line of the box shown when a video file fails to open; fileError joins it to a second line
// that names the file and the cause.
const char* const kFileError = "Unable to open this video file. Check if video codec is available.";
// The sample scene's small variant: 40 frames of 25 per second, the whole board in view in the
// first 23 frames, then out of it for 7.
const char* const kBoardVideo = "sample-scene-small.avi";
// Frames in kBoardVideo; the status test compares the capture's frame count against it.
const int kBoardVideoFrames = 40;
// Tests seek two past this index, to 25, which the status line shows as Frame 26 of 40 at 1.00 s
// (25 frames / 25 per second).
const int kFirstFrameWithoutBoard = 23;
// Pure red, as the x axis is drawn, and the dark cyan of the box's outline (B, G, R).
const cv::Vec3b kAxisRed(0, 0, 255);
// Colours are matched pixel for pixel, so if either drawing colour changes, the colour counts in
// the scene tests fall to zero.
const cv::Vec3b kOutlineCyan(128, 128, 0);
// The camera box has its own two lines and no file line.
const char* const kCameraError = "Unable to open camera.\nNo camera is present.";
// expectErrorBox masks the recorded style with these bits, so a box may carry further style bits
// and still pass.
constexpr long kErrorBoxStyle = wxOK | wxCENTRE | wxICON_ERROR;

// Fixture for tests that drive one MainFrame. The base supplies frame_, player(), canvas() and
// chooseItem. The helpers here open videos, press buttons, move the slider and read the view and
// the status bar.
class MainFrameTest : public shelltest::MainFrameFixture {
  protected:
    // Writes the suite's videos once into a folder that every test shares. The last writeAvi
    // argument is the frame count, which the status test sees as 20 for indexed.avi. The text
    // file, the empty file and the directory are the unopenable sources the error-box test expects
    // to report "no video stream" and "not a file".
    static void SetUpTestSuite() {
        folder_ = new shelltest::TempFolder("shell_main_frame");
        // small, medium and large are all wider than the button row, so a fitted window takes its
        // width from the video. huge and giant are for the screen-fitting test.
        ASSERT_TRUE(shelltest::writeAvi(video("small.avi"), cv::Size(320, 240), 25.0, 6));
        ASSERT_TRUE(shelltest::writeAvi(video("medium.avi"), cv::Size(384, 288), 25.0, 6));
        ASSERT_TRUE(shelltest::writeAvi(video("large.avi"), cv::Size(480, 360), 15.0, 6));
        ASSERT_TRUE(shelltest::writeAvi(video("huge.avi"), cv::Size(1024, 960), 25.0, 2));
        ASSERT_TRUE(shelltest::writeAvi(video("giant.avi"), cv::Size(2400, 1800), 25.0, 1));
        ASSERT_TRUE(shelltest::writeAvi(video("indexed.avi"), cv::Size(320, 240), 25.0, 20));
        // A text file with a video extension, which has no video stream to read.
        std::FILE* text = std::fopen(video("text.avi").c_str(), "w");
        ASSERT_NE(text, nullptr);
        std::fputs("this is not a video\n", text);
        std::fclose(text);
        // Zero bytes, also reported as having no video stream.
        std::FILE* empty = std::fopen(video("empty.avi").c_str(), "w");
        ASSERT_NE(empty, nullptr);
        std::fclose(empty);
        ::mkdir(video("folder.avi").c_str(), 0755);
    }
    // Frees the folder object made once for the suite and clears the pointer, so nothing later
    // reaches a deleted object.
    static void TearDownTestSuite() {
        delete folder_;
        folder_ = nullptr;
    }
    // Full path of a file in the suite folder; only valid between SetUpTestSuite and
    // TearDownTestSuite.
    static std::string video(const char* name) { return folder_->file(name); }

    // The view's frame pipeline; it holds the Scene switches and the model that the walk keys
    // move.
    SimpleFramePipeline* pipeline() const { return canvas()->getPipeline(); }

    // Short name the tests use for chooseItem, which picks a menu command by its id.
    void choose(int id) { chooseItem(id); }

    // Opens a video that must open (a name in the test folder, or a path), waits for its
    // first picture and takes the pacing over from the timer, so that ticks come only from the
    // test.
    CapturePtr openGood(const std::string& name) {
        // A name without a slash is taken as a file in the suite folder. Anything with a slash,
        // absolute or relative, is used as it is.
        const std::string path = name.find('/') == std::string::npos ? video(name.c_str()) : name;
        DialogRecorder recorder;
        // Counts the view's paints from this point on, so the wait below sees the new source's
        // first picture and not a paint from before the open.
        shelltest::PaintCounter paints(canvas());
        EXPECT_TRUE(frame_->openVideoFile(wxString::FromUTF8(path.c_str())));
        EXPECT_TRUE(recorder.shown.empty());
        EXPECT_TRUE(pumpUntil([&] { return paints.count() > 0; })) << "no first picture";
        // With the timer stopped, every advance comes from tick() or a direct Notify, which keeps
        // frame positions in the tests exact. The short pump lets events that are already queued
        // be handled first.
        player()->getTimer().Stop();
        pumpFor(50);
        return player()->getCapture();
    }
    // The sample scene, from the run folder.
    CapturePtr openBoardVideo() {
        // The path is resolved against the working directory, so the sample scene must sit in the
        // folder the tests run from. The slash in the absolute path makes openGood use it
        // unchanged.
        return openGood(std::filesystem::absolute(kBoardVideo).string());
    }

    void click(int id) {
        // The test fails here if the player has no button with this id.
        wxBitmapButton* button = player()->getButton(id);
        ASSERT_NE(button, nullptr);
        // The button's click event goes straight to its handler, so no pointer moves and no window
        // focus is needed.
        wxCommandEvent event(wxEVT_BUTTON, id);
        event.SetEventObject(button);
        button->GetEventHandler()->ProcessEvent(event);
    }

    // The user moves the slider to the value.
    void slide(int value) {
        wxSlider* slider = player()->getSlider();
        // The thumb is moved first, then the thumb-track event a drag would send is delivered with
        // the same value.
        slider->SetValue(value);
        wxScrollEvent event(wxEVT_SCROLL_THUMBTRACK, ID_SLIDER, value, wxHORIZONTAL);
        event.SetEventObject(slider);
        slider->GetEventHandler()->ProcessEvent(event);
    }

    // Runs one timer step directly. This works with the timer stopped, which openGood ensures, so
    // no other steps come in between calls.
    void tick() { player()->getTimer().Notify(); }

    // The frame index a picture of the view shows, read at its middle.
    static int indexOfPicture(const cv::Mat& picture) { return indexOf(&picture); }
    // The frame index the view shows now.
    int shownIndex() const { return indexOfPicture(shownPicture(canvas())); }

    // The status bar's playback field, once idle time has brought it up to date.
    wxString status() {
        // Idle events bring the status bar up to date, so the field is read only after a short
        // pump.
        pumpFor(30);
        // The bar has two fields; only the playback field is read here.
        return frame_->GetStatusBar()->GetStatusText(MainFrameView::kPlaybackField);
    }

    // Counts message boxes only and leaves file selectors out. With just one selector recorded,
    // the result is 0.
    static int messageBoxes(const DialogRecorder& recorder) {
        int count = 0;
        for (const auto& shown : recorder.shown)
            count += shown.isMessage ? 1 : 0;
        return count;
    }

    // The file error box names the file and the cause on its second line.
    static std::string fileError(const std::string& line) {
        // For example, "text.avi: no video stream" gives kFileError, a newline, then that line.
        return std::string(kFileError) + "\n" + line;
    }

    static void expectErrorBox(const DialogRecorder& recorder, const std::string& message) {
        // Exactly one dialog is allowed. The assertion ends the helper before shown[0] is read
        // when nothing was shown. The caption, the full message, the style bits and the presence
        // of a parent are then each checked.
        ASSERT_EQ(recorder.shown.size(), 1u);
        const DialogRecorder::Shown& box = recorder.shown[0];
        EXPECT_TRUE(box.isMessage);
        EXPECT_EQ(box.caption, "Error");
        EXPECT_EQ(box.message, wxString::FromUTF8(message.c_str()));
        EXPECT_EQ(box.style & kErrorBoxStyle, kErrorBoxStyle);
        EXPECT_TRUE(box.hasParent);
    }

    // Created in SetUpTestSuite and shared by every test. Tests read its files or add files under
    // new names.
    static shelltest::TempFolder* folder_;
};

// Null until the suite set-up runs.
shelltest::TempFolder* MainFrameTest::folder_ = nullptr;

// Checks each menu item's id, label, help text, kind, check state and shortcut against a table,
// plus the menu sizes and the separator positions the table skips.
TEST_F(MainFrameTest, MenusLabelsHelpStringsAndShortcutsAreAsListed) {
    wxMenuBar* bar = frame_->GetMenuBar();
    ASSERT_EQ(bar->GetMenuCount(), 5u);
    EXPECT_EQ(bar->GetMenuLabel(0), "&File");
    EXPECT_EQ(bar->GetMenuLabel(1), "&Playback");
    EXPECT_EQ(bar->GetMenuLabel(2), "&Scene");
    EXPECT_EQ(bar->GetMenuLabel(3), "&View");
    EXPECT_EQ(bar->GetMenuLabel(4), "&Help");

    // One row per menu item. Positions count separators too, which is why the File rows jump from
    // 4 to 6 and from 8 to 10.
    struct Item {
        int menu;
        int position;
        int id;
        const char* label;
        const char* help;
        wxItemKind kind;
        bool checked;
        int accelFlags;
        int accelKey;  // 0: no shortcut
    };
    const Item items[] = {
        {0, 0, 1000, "Open Ca&mera", "Open a video from a webcam", wxITEM_NORMAL, false,
         wxACCEL_CTRL, 'M'},
        {0, 1, 1001, "Open V&ideo File", "Open a video from a file", wxITEM_NORMAL, false,
         wxACCEL_CTRL, 'I'},
        {0, 2, wxID_ANY, "Open Rece&nt", "Open one of the last videos", wxITEM_NORMAL, false, 0, 0},
        {0, 3, 1022, "Open &Model...", "Open a 3D model file and stand it on the board",
         wxITEM_NORMAL, false, wxACCEL_CTRL, 'O'},
        {0, 4, 1023, "&Close Model", "Remove the 3D model from the board", wxITEM_NORMAL, false, 0,
         0},
        {0, 6, 1007, "Save &Snapshot", "Save the picture shown, at the video's size, as a PNG file",
         wxITEM_NORMAL, false, wxACCEL_CTRL, 'S'},
        {0, 7, 1008, "&Record", "Record the picture shown to a video file; again to stop",
         wxITEM_CHECK, false, wxACCEL_CTRL, 'R'},
        {0, 8, 1009, "E&xport Poses...",
         "Write the camera pose of every frame of the video to a CSV file", wxITEM_NORMAL, false, 0,
         0},
        {0, 10, 5006, "&Exit", "Close program", wxITEM_NORMAL, false, wxACCEL_ALT, WXK_F4},
        {1, 0, 1012, "&Play/Pause", "Play the video, or pause it", wxITEM_NORMAL, false,
         wxACCEL_NORMAL, WXK_SPACE},
        {1, 1, 1013, "S&top", "Stop and show the first frame", wxITEM_NORMAL, false, 0, 0},
        // The arrows are named in the label (GTK takes them as no menu shortcut).
        {1, 3, 1014, "Step &Back (Left)", "Show the frame before", wxITEM_NORMAL, false, 0, 0},
        {1, 4, 1015, "Step &Forward (Right)", "Show the next frame", wxITEM_NORMAL, false, 0, 0},
        {1, 5, 1018, "5 Seconds B&ack", "Go back 5 seconds", wxITEM_NORMAL, false, wxACCEL_NORMAL,
         WXK_PAGEUP},
        {1, 6, 1019, "5 Seconds F&orward", "Go forward 5 seconds", wxITEM_NORMAL, false,
         wxACCEL_NORMAL, WXK_PAGEDOWN},
        {1, 7, 1016, "Go to &Start", "Show the first frame", wxITEM_NORMAL, false, wxACCEL_NORMAL,
         WXK_HOME},
        {1, 8, 1017, "Go to &End", "Show the last frame", wxITEM_NORMAL, false, wxACCEL_NORMAL,
         WXK_END},
        {4, 0, 1020, "&Keyboard Shortcuts", "List the keys and what they do", wxITEM_NORMAL, false,
         wxACCEL_NORMAL, WXK_F1},
        {4, 1, wxID_ABOUT, "&About", "The program's version and the libraries it uses",
         wxITEM_NORMAL, false, 0, 0},
        {2, 0, 1002, "Draw &Axis", "Draw the board's x, y and z axes", wxITEM_CHECK, false, 0, 0},
        {2, 1, 1003, "Occlusion &Wireframe", "Outline the box that hides what stands behind it",
         wxITEM_CHECK, false, 0, 0},
        {2, 2, 1004, "Steady Overlay", "Keep the focal length stable and smooth the camera pose",
         wxITEM_CHECK, true, 0, 0},
        {2, 3, 1005, "Hide When Board Is Lost",
         "Hide the teapot, the character and the axes while the board is out of view", wxITEM_CHECK,
         true, 0, 0},
        {2, 5, 1010, "&Board...", "Set the printed board's inner corners and square size",
         wxITEM_NORMAL, false, 0, 0},
        {2, 6, 1011, "Camera &Lens...",
         "Show the lens learnt from the video; save it, or load a camera file", wxITEM_NORMAL,
         false, 0, 0},
        {2, 7, 1024, "&Model...",
         "Size, turn and place the 3D model; show or hide the teapot and the character",
         wxITEM_NORMAL, false, 0, 0},
        {3, 0, 1006, "&Full Screen", "Show the video on the whole screen (F11 or Esc to leave)",
         wxITEM_CHECK, false, wxACCEL_NORMAL, WXK_F11},
    };
    // The File menu's 11 entries are the 9 table rows plus the separators at positions 5 and 9.
    ASSERT_EQ(bar->GetMenu(0)->GetMenuItemCount(), 11u);
    EXPECT_TRUE(bar->GetMenu(0)->FindItemByPosition(5)->IsSeparator());
    EXPECT_TRUE(bar->GetMenu(0)->FindItemByPosition(9)->IsSeparator());
    // The Recent entry has no fixed id; it is matched by being the frame's recent menu as a
    // submenu.
    EXPECT_EQ(bar->GetMenu(0)->FindItemByPosition(2)->GetSubMenu(), frame_->getRecentMenu());
    ASSERT_EQ(bar->GetMenu(1)->GetMenuItemCount(), 9u);
    EXPECT_TRUE(bar->GetMenu(1)->FindItemByPosition(2)->IsSeparator());
    ASSERT_EQ(bar->GetMenu(2)->GetMenuItemCount(), 8u);
    EXPECT_TRUE(bar->GetMenu(2)->FindItemByPosition(4)->IsSeparator());
    ASSERT_EQ(bar->GetMenu(3)->GetMenuItemCount(), 1u);
    ASSERT_EQ(bar->GetMenu(4)->GetMenuItemCount(), 2u);
    for (const Item& expected : items) {
        SCOPED_TRACE(expected.label);
        wxMenuItem* item = bar->GetMenu(expected.menu)->FindItemByPosition(expected.position);
        // wxID_ANY marks the one row whose id is not checked.
        if (expected.id != wxID_ANY) {
            EXPECT_EQ(item->GetId(), expected.id);
        }
        // GetItemLabelText strips the mnemonic ampersands, while the raw label keeps them. The
        // shortcut follows a tab, so BeforeFirst cuts it off before the comparison.
        EXPECT_EQ(item->GetItemLabelText(), wxMenuItem::GetLabelText(expected.label));
        EXPECT_EQ(item->GetItemLabel().BeforeFirst('\t'), expected.label);
        EXPECT_EQ(item->GetHelp(), expected.help);
        EXPECT_EQ(item->GetKind(), expected.kind);
        // GetAccel returns a new entry that the caller owns, or null when the label has no
        // shortcut; unique_ptr frees it.
        std::unique_ptr<wxAcceleratorEntry> accel(item->GetAccel());
        if (expected.accelKey == 0) {
            EXPECT_EQ(accel, nullptr);
        } else {
            ASSERT_NE(accel, nullptr);
            EXPECT_EQ(accel->GetFlags(), expected.accelFlags);
            EXPECT_EQ(accel->GetKeyCode(), expected.accelKey);
        }
        // The check state is compared only for check items; normal items carry false in the table.
        if (item->IsCheckable()) {
            EXPECT_EQ(item->IsChecked(), expected.checked);
        }
    }
}

TEST_F(MainFrameTest, TheWindowOpensCentredResizableAndHintsHowToOpenASource) {
    EXPECT_EQ(frame_->GetTitle(), "Computer Vision");
    EXPECT_EQ(frame_->GetName(), "frame");
    EXPECT_EQ(frame_->GetParent(), nullptr);
    // Each flag is tested on its own, so a failure names the missing one.
    for (long flag :
         {wxCAPTION, wxSYSTEM_MENU, wxCLOSE_BOX, wxRESIZE_BORDER, wxMINIMIZE_BOX, wxMAXIMIZE_BOX}) {
        EXPECT_TRUE(frame_->HasFlag(flag)) << flag;
    }
    ASSERT_NE(frame_->GetStatusBar(), nullptr);
    // Two fields, and the playback field stays empty while no source is open.
    EXPECT_EQ(frame_->GetStatusBar()->GetFieldsCount(), 2);
    EXPECT_EQ(frame_->GetStatusBar()->GetName(), "status_line");
    EXPECT_EQ(status(), "");
    EXPECT_EQ(player()->GetName(), "panel");
    EXPECT_EQ(canvas()->GetName(), "GLCanvas");
    EXPECT_EQ(player()->getSlider()->GetName(), "slider");
    // With no source, nothing drives playback yet.
    EXPECT_FALSE(player()->getTimer().IsRunning());
    EXPECT_EQ(player()->getSlider()->GetMin(), 0);
    EXPECT_EQ(player()->getSlider()->GetMax(), 100);

    // A view of the size a video would have, centred on the screen.
    EXPECT_TRUE(canvas()->IsShownOnScreen());
    // Without a source the view takes kNoSourceSize; the picture check below expects it to be 640
    // x 480.
    EXPECT_EQ(canvas()->GetSize(), OpenCVGLCanvas::kNoSourceSize);
    const wxRect area = wxDisplay(0u).GetClientArea();
    const wxRect window = frame_->GetRect();
    // The centres of the window and the work area may differ by one pixel, from halving an odd
    // width or height.
    EXPECT_LE(std::abs(window.x + window.width / 2 - (area.x + area.width / 2)), 1);
    EXPECT_LE(std::abs(window.y + window.height / 2 - (area.y + area.height / 2)), 1);

    // The hint, light on black, on the view's middle line and nowhere else.
    const cv::Mat picture = shelltest::repaintedPicture(canvas());
    ASSERT_EQ(picture.size(), cv::Size(640, 480));
    cv::Mat light;
    // Pixels with every channel from 120 to 255 count as light; their bounding box is the hint's
    // text.
    cv::inRange(picture, cv::Scalar::all(120), cv::Scalar::all(255), light);
    const cv::Rect lit = cv::boundingRect(light);
    EXPECT_GT(cv::countNonZero(light), 100);
    // More than 250 wide and under 30 high is one line of text. Its centre must lie within 20
    // pixels of the picture's middle, (320, 240).
    EXPECT_GT(lit.width, 250) << "a line of text across the middle";
    EXPECT_LT(lit.height, 30);
    EXPECT_NEAR(lit.y + lit.height / 2.0, 240, 20);
    EXPECT_NEAR(lit.x + lit.width / 2.0, 320, 20);
    EXPECT_EQ(OpenCVGLCanvas::noSourceHint(), "Open a video file (Ctrl+I) or a camera (Ctrl+M)");

    // The user may make it smaller, down to the controls and a small view.
    EXPECT_LT(frame_->GetMinSize().y, frame_->GetSize().y - 300);
}

TEST_F(MainFrameTest, SceneMenuReachesThePipelineSwitches) {
    openGood("small.avi");
    // Counts paints from here; the pump lets the paints from opening finish first.
    shelltest::PaintCounter paints(canvas());
    pumpFor(100);
    struct Case {
        int id;
        bool atStart;
        // Reads the pipeline's current value for this switch.
        std::function<bool()> flag;
    };
    const Case cases[] = {
        {ID_DRAW_AXIS, false, [&] { return pipeline()->getDrawAxis(); }},
        {ID_OCCLUSION_WIREFRAME, false, [&] { return pipeline()->getOcclusionWireframe(); }},
        {ID_STEADY_OVERLAY, true, [&] { return pipeline()->getSteadyOverlay(); }},
        {ID_HIDE_WHEN_BOARD_LOST, true, [&] { return pipeline()->getHideWhenBoardLost(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        // settledPaintCount waits until paints stop and returns the count, so a repaint caused by
        // a toggle would show as a larger count afterwards.
        const int before = shelltest::settledPaintCount(paints);
        EXPECT_EQ(c.flag(), c.atStart);
        EXPECT_EQ(frame_->getSceneMenu()->IsChecked(c.id), c.atStart);
        // Three choices that end opposite to the starting value. After each one, the pipeline flag
        // and the check mark must agree.
        for (bool expected : {!c.atStart, c.atStart, !c.atStart}) {
            choose(c.id);
            EXPECT_EQ(c.flag(), expected);
            EXPECT_EQ(frame_->getSceneMenu()->IsChecked(c.id), expected);
        }
        pumpFor(100);
        EXPECT_EQ(paints.count(), before);  // the toggle itself asks for no repaint
    }
}

TEST_F(MainFrameTest, TheSceneSwitchesAreWhatIsDrawn) {
    CapturePtr capture = openBoardVideo();
    // Repaints the view and counts pixels of exactly this colour. The repaint is needed because a
    // toggle asks for none by itself.
    const auto colourCount = [&](cv::Vec3b colour) {
        return shelltest::pixelsOfColour(shelltest::repaintedPicture(canvas()), colour);
    };
    // The axes and the box's outline, each in its own colour, on the first frame.
    const struct {
        int id;
        cv::Vec3b colour;
    } lines[] = {{ID_DRAW_AXIS, kAxisRed}, {ID_OCCLUSION_WIREFRAME, kOutlineCyan}};
    for (const auto& line : lines) {
        SCOPED_TRACE(line.id);
        EXPECT_EQ(colourCount(line.colour), 0);
        choose(line.id);
        // More than 20 pixels is taken as a drawn line. With none before and none after the second
        // choice, the colour can only come from the switch.
        EXPECT_GT(colourCount(line.colour), 20);
        choose(line.id);
        EXPECT_EQ(colourCount(line.colour), 0);
    }
    // A frame without the board, reached by a jump: hidden at once with the switch on, the
    // content at the last pose with it off.
    capture->seekFrame(kFirstFrameWithoutBoard + 2);
    // The raw frame to compare with; onlyTextOverFrame holds when the view adds nothing but text
    // to it.
    const cv::Mat frame = capture->currentFrame()->clone();
    // The switch is on at start, as the menu table has it, so the first picture is the raw frame
    // with only text over it.
    ASSERT_TRUE(frame_->getSceneMenu()->IsChecked(ID_HIDE_WHEN_BOARD_LOST));
    EXPECT_TRUE(shelltest::onlyTextOverFrame(shelltest::repaintedPicture(canvas()), frame));
    choose(ID_HIDE_WHEN_BOARD_LOST);
    EXPECT_FALSE(shelltest::onlyTextOverFrame(shelltest::repaintedPicture(canvas()), frame));
    choose(ID_HIDE_WHEN_BOARD_LOST);
    EXPECT_TRUE(shelltest::onlyTextOverFrame(shelltest::repaintedPicture(canvas()), frame));
}

TEST_F(MainFrameTest, CheckMarksSetBeforeTheFirstPaintAreWhatIsDrawn) {
    // A window not shown yet: its view has not been painted, so the pipeline's one-time set-up
    // (which loads the character) has not run. The mark set now must be in the first picture.
    frame_->Destroy();
    frame_ = new MainFrame();
    choose(ID_DRAW_AXIS);
    ASSERT_TRUE(frame_->getSceneMenu()->IsChecked(ID_DRAW_AXIS));
    // Confirms the one-time set-up has not run yet, so the mark is set before it.
    ASSERT_FALSE(pipeline()->model().isLoaded());
    frame_->Show();
    openBoardVideo();
    // The first paint of the shown window ran the set-up, which loaded the model.
    ASSERT_TRUE(pipeline()->model().isLoaded());
    // Counted in the picture already shown, with no forced repaint, so the red must come from the
    // first paint.
    const int withAxes = shelltest::pixelsOfColour(shownPicture(canvas()), kAxisRed);
    EXPECT_GT(withAxes, 20) << "no red x axis on the board";
    // The same picture without them: the red was the axis.
    choose(ID_DRAW_AXIS);
    EXPECT_EQ(shelltest::pixelsOfColour(shelltest::repaintedPicture(canvas()), kAxisRed), 0);
}

TEST_F(MainFrameTest, AFileThatCannotBeOpenedGivesOneErrorBoxAndThePreviousSourcePlaysOn) {
    CapturePtr playing = openGood("small.avi");
    // Starts playback the way the button does, before any bad file is tried.
    wxCommandEvent click(wxEVT_BUTTON, ID_PLAY_PAUSE);
    click.SetEventObject(player()->getButton(ID_PLAY_PAUSE));
    player()->getButton(ID_PLAY_PAUSE)->GetEventHandler()->ProcessEvent(click);
    ASSERT_EQ(playing->state(), Playing);
    // The window size that a failed open must leave unchanged.
    const wxSize size = frame_->GetSize();

    // A name of 5004 characters. The box shortens it to the first 39 x, a joining sequence, and
    // the last 35 x before ".avi".
    const std::string longName = std::string(5000, 'x') + ".avi";
    const struct {
        std::string path;
        std::string line;  // the box's second line: the file's name and the cause
    } bad[] = {
        {video("missing.avi"), "missing.avi: not found"},
        {video("text.avi"), "text.avi: no video stream"},
        {video("empty.avi"), "empty.avi: no video stream"},
        {video("folder.avi"), "folder.avi: not a file"},
        {"", "not found"},
        {longName,
         std::string(39, 'x') + "\xe2\x80\xa6" + std::string(35, 'x') + ".avi: not found"},
        {video("sm\xc3\xa4ll \xe2\x9c\x93.avi"), "sm\xc3\xa4ll \xe2\x9c\x93.avi: not found"},
    };
    // Each bad path gives exactly one error box with its own second line; an empty path gives just
    // "not found". The same capture stays in the player and the view, still playing, and the
    // window keeps its size.
    for (const auto& b : bad) {
        SCOPED_TRACE(b.line);
        DialogRecorder recorder;
        EXPECT_FALSE(frame_->openVideoFile(wxString::FromUTF8(b.path.c_str())));
        expectErrorBox(recorder, fileError(b.line));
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

TEST_F(MainFrameTest, AnMp4FileOpensAndShowsItsFrames) {
    const std::string path = video("clip.mp4");
    {
        // Written in its own block, so the writer is destroyed and the file finished before it is
        // opened.
        cv::VideoWriter writer(path, cv::VideoWriter::fourcc('m', 'p', '4', 'v'), 25.0,
                               cv::Size(320, 240));
        ASSERT_TRUE(writer.isOpened());
        // Each frame carries its index i, which indexOf reads back.
        for (int i = 0; i < 5; ++i)
            writer.write(shelltest::makePicture(cv::Size(320, 240), i));
    }
    CapturePtr capture = openGood(path);
    ASSERT_NE(capture, nullptr);
    // Five frames, so Go to End must reach index 4.
    EXPECT_EQ(capture->frameCount(), 5);
    click(ID_GO_TO_END);
    // Waits for the capture to reach index 4, then repaints to check that the view shows the same
    // frame.
    EXPECT_TRUE(pumpUntil([&] { return indexOf(capture->currentFrame()) == 4; }));
    EXPECT_EQ(indexOfPicture(shelltest::repaintedPicture(canvas())), 4);
}

// The file name's literal is split after the last escape because the next characters are hex
// digits and would otherwise extend that \x escape.
TEST_F(MainFrameTest, AFileWithAnUnusualNameOpens) {
    // Non-ASCII characters and blanks in the path reach the capture intact.
    const std::string path = video(
        "caf\xc3\xa9 v\xc3\xad"
        "deo.avi");
    ASSERT_TRUE(shelltest::writeAvi(path, cv::Size(256, 192), 25.0, 3));
    DialogRecorder recorder;
    // A successful open raises no dialog and leaves an open capture in the player.
    EXPECT_TRUE(frame_->openVideoFile(wxString::FromUTF8(path.c_str())));
    EXPECT_TRUE(recorder.shown.empty());
    ASSERT_NE(player()->getCapture(), nullptr);
    EXPECT_TRUE(player()->getCapture()->isOpened());
}

TEST_F(MainFrameTest, TheFileSelectorOffersVideoFilesAndCancellingChangesNothing) {
    {
        DialogRecorder recorder;
        // With no source open, the command shows one dialog, the selector, and no source appears
        // afterwards.
        choose(ID_OPEN_VIDEO_FILE);
        ASSERT_EQ(recorder.shown.size(), 1u);
        const DialogRecorder::Shown& selector = recorder.shown[0];
        EXPECT_TRUE(selector.isFileSelector);
        EXPECT_EQ(selector.message, "Choose a video file");
        // Video files first, then AVI files, still images, then everything.
        EXPECT_EQ(selector.wildcard,
                  "Video files (*.avi;*.mp4;*.mkv;*.mov;*.webm;*.mpg;*.m4v)|"
                  "*.avi;*.mp4;*.mkv;*.mov;*.webm;*.mpg;*.m4v|"
                  "AVI files (*.avi)|*.avi|"
                  "Still images (*.png;*.jpg;*.jpeg;*.bmp;*.tif;*.tiff)|"
                  "*.png;*.jpg;*.jpeg;*.bmp;*.tif;*.tiff|"
                  "All files (*)|*");
        // A selector for opening, not saving, and only for files that exist.
        EXPECT_TRUE(selector.style & wxFD_FILE_MUST_EXIST);
        EXPECT_FALSE(selector.style & wxFD_SAVE);
        // Compared as full paths, so "." and the working directory's absolute form match. With no
        // file opened yet, the selector starts there.
        EXPECT_EQ(wxFileName(selector.directory).GetFullPath(), wxFileName(".").GetFullPath());
        EXPECT_EQ(player()->getCapture(), nullptr);
        EXPECT_EQ(canvas()->getCapture(), nullptr);
    }
    CapturePtr current = openGood("small.avi");
    const wxSize size = frame_->GetSize();
    // Puts the same capture into each state in turn; Stopped is the state a new source opens in.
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
        // Only the selector is shown: no message box.
        EXPECT_EQ(messageBoxes(recorder), 0);
        EXPECT_EQ(player()->getCapture(), current);
        EXPECT_EQ(current->state(), state);
        // Neither the position nor the state changes, and the window keeps its size.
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
    // What the window has beyond the view (menu, controls, status bar) stays the same.
    const wxSize around = frame_->GetClientSize() - canvas()->GetSize();
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        CapturePtr capture = openGood(s.name);
        ASSERT_NE(capture, nullptr);
        EXPECT_EQ(capture->state(), Stopped);
        EXPECT_EQ(canvas()->GetSize(), s.size);
        // The client area is the video's size plus the same surround each time, for example 384 x
        // 288 plus it for medium.avi.
        EXPECT_EQ(frame_->GetClientSize(), s.size + around);
        // Shown pixel for pixel: the picture fills the view.
        const PictureRect& rect = canvas()->pictureRect();
        // The picture rectangle starts at 0, 0 and has the video's own size, so there is no
        // scaling and no bars.
        EXPECT_EQ(wxRect(rect.x, rect.y, rect.width, rect.height), wxRect(s.size));
    }
}

TEST_F(MainFrameTest, AWindowFittedAroundALargeVideoStaysOnTheScreen) {
    const wxRect area = wxDisplay(0u).GetClientArea();
    // Needs a work area at least 1100 pixels high, so that the 960-pixel view fits together with
    // the rest of the window.
    ASSERT_GE(area.GetHeight(), 1100) << "needs the 1600 x 1200 test screen";
    // Start-up centred the window; the huge video's window would reach below the screen from
    // there.
    ASSERT_GT(frame_->GetPosition().y + 960, area.GetBottom());
    openGood("huge.avi");
    EXPECT_EQ(canvas()->GetSize(), wxSize(1024, 960));
    EXPECT_TRUE(area.Contains(frame_->GetRect())) << frame_->GetRect().y;
    // A smaller video afterwards keeps the window where it is.
    const wxPoint position = frame_->GetPosition();
    openGood("small.avi");
    // The small window fits where it is, so it is not moved.
    EXPECT_EQ(frame_->GetPosition(), position);
    // A video larger than the screen is shown smaller, with its aspect ratio, on the screen.
    openGood("giant.avi");
    const wxSize view = canvas()->GetSize();
    EXPECT_TRUE(area.Contains(frame_->GetRect()));
    // A 2400 x 1800 video cannot fit. The view shrinks below 1200 high, and its width over its
    // height stays within 0.01 of 4:3 (1.333).
    EXPECT_LT(view.y, 1200);
    EXPECT_NEAR(static_cast<double>(view.x) / view.y, 2400.0 / 1800.0, 0.01);
    const PictureRect& rect = canvas()->pictureRect();
    // The picture fills the scaled view exactly, with no bars.
    EXPECT_EQ(wxSize(rect.width, rect.height), view);
}

TEST_F(MainFrameTest, TheVideoScalesWithTheWindowAndFullScreen) {
    openGood("indexed.avi");
    // The last frame, index 19, is what the checks below look for in the middle of the view.
    click(ID_GO_TO_END);
    // Wider than the video's shape: bars left and right; taller: bars above and below.
    const wxSize sizes[] = {{900, 500}, {400, 700}};
    for (const wxSize& client : sizes) {
        SCOPED_TRACE(client.x);
        frame_->SetClientSize(client);
        pumpFor(100);
        const cv::Mat picture = shelltest::repaintedPicture(canvas());
        const wxSize view = canvas()->GetClientSize();
        const PictureRect& rect = canvas()->pictureRect();
        // As large as fits, 4:3, centred.
        EXPECT_TRUE(rect.width == view.x || rect.height == view.y);
        // 4:3 within a few pixels; for example, a picture 450 high is 600 wide, and 600 × 3 = 450
        // × 4 = 1800.
        EXPECT_NEAR(rect.width * 3.0, rect.height * 4.0, 4.0);
        // Centred: twice the left bar plus the width gives the view's width, within one pixel of
        // rounding.
        EXPECT_NEAR(rect.x * 2 + rect.width, view.x, 1);
        EXPECT_NEAR(rect.y * 2 + rect.height, view.y, 1);
        // Black bars, and the last frame in the middle.
        EXPECT_EQ(picture.at<cv::Vec3b>(0, 0), cv::Vec3b(0, 0, 0));
        EXPECT_EQ(picture.at<cv::Vec3b>(picture.rows - 1, picture.cols - 1), cv::Vec3b(0, 0, 0));
        EXPECT_EQ(indexOfPicture(picture), 19);
    }

    // F11, a real key press, and again F11 or Esc to leave.
    canvas()->SetFocus();
    ASSERT_TRUE(pumpUntil([&] { return wxWindow::FindFocus() == canvas(); }));
    wxUIActionSimulator keys;
    // The first round leaves full screen with F11, the second with Esc. The View menu's check
    // follows the state each time.
    for (int leave : {int(WXK_F11), int(WXK_ESCAPE)}) {
        SCOPED_TRACE(leave);
        keys.Char(WXK_F11);
        EXPECT_TRUE(pumpUntil([&] { return frame_->IsFullScreen(); }, 3000));
        EXPECT_TRUE(frame_->getViewMenu()->IsChecked(ID_FULL_SCREEN));
        keys.Char(leave);
        EXPECT_TRUE(pumpUntil([&] { return !frame_->IsFullScreen(); }, 3000));
        EXPECT_FALSE(frame_->getViewMenu()->IsChecked(ID_FULL_SCREEN));
    }
    // Esc does nothing else.
    keys.Char(WXK_ESCAPE);
    pumpFor(100);
    EXPECT_FALSE(frame_->IsFullScreen());
    // And the menu item.
    choose(ID_FULL_SCREEN);
    EXPECT_TRUE(frame_->IsFullScreen());
    choose(ID_FULL_SCREEN);
    EXPECT_FALSE(frame_->IsFullScreen());
}

TEST_F(MainFrameTest, ANewSourceReplacesAndReleasesTheOldOne) {
    std::weak_ptr<Capture> first = openGood("small.avi");
    ASSERT_FALSE(first.expired());
    CapturePtr second = openGood("medium.avi");
    // The test holds only a weak pointer, so expiry shows that no holder of the first capture is
    // left once the second opens.
    EXPECT_TRUE(first.expired());
    EXPECT_EQ(second->state(), Stopped);
    // 40 ms per tick is 1000 ms divided by medium.avi's 25 frames per second.
    EXPECT_EQ(player()->getTimer().GetInterval(), 40);
}

TEST_F(MainFrameTest, ACameraThatCannotBeOpenedGivesItsErrorBox) {
    struct stat info {};
    // A /dev/video0 device means a camera may open, so the error case cannot be checked and is
    // skipped.
    if (::stat("/dev/video0", &info) == 0)
        GTEST_SKIP() << "a camera is attached here";
    DialogRecorder recorder;
    choose(ID_OPEN_CAMERA);
    expectErrorBox(recorder, kCameraError);
    EXPECT_EQ(player()->getCapture(), nullptr);
    EXPECT_EQ(canvas()->getCapture(), nullptr);  // the view still shows its hint
}

TEST_F(MainFrameTest, ADroppedFileOpensAsIfChosen) {
    // Both the frame and the view accept dropped files.
    wxWindow* targets[] = {frame_, canvas()};
    for (wxWindow* window : targets) {
        SCOPED_TRACE(window->GetName());
        // The target must be a file drop target; OnDropFiles is called directly, as the
        // drag-and-drop code would call it.
        auto* target = dynamic_cast<wxFileDropTarget*>(window->GetDropTarget());
        ASSERT_NE(target, nullptr);

        DialogRecorder recorder;
        wxArrayString files;
        files.Add(wxString(video("text.avi")));
        // The drop returns true at once and the error box comes later, so the test pumps until the
        // recorder has it.
        EXPECT_TRUE(target->OnDropFiles(0, 0, files));
        EXPECT_TRUE(pumpUntil([&] { return !recorder.shown.empty(); }));
        expectErrorBox(recorder, fileError("text.avi: no video stream"));

        recorder.shown.clear();
        files.clear();
        // Two files are dropped but only the first, large.avi, opens, as the 480 x 360 view shows.
        files.Add(wxString(video("large.avi")));
        files.Add(wxString(video("small.avi")));
        const CapturePtr before = player()->getCapture();
        EXPECT_TRUE(target->OnDropFiles(0, 0, files));
        EXPECT_TRUE(pumpUntil([&] { return player()->getCapture() != before; }));
        EXPECT_TRUE(recorder.shown.empty());
        EXPECT_EQ(canvas()->GetSize(), wxSize(480, 360));  // the first file dropped
        // An empty list of files is refused.
        EXPECT_FALSE(target->OnDropFiles(0, 0, wxArrayString()));
    }
}

TEST_F(MainFrameTest, ExitClosesTheWindow) {
    openGood("small.avi");
    choose(ID_EXIT);
    // closed keeps the address only to look it up among the top-level windows. frame_ is cleared
    // because the window is gone once the pump has run.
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

    // The heading before the key; 'a' turns the character by 5.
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
    // Checked only without a camera, since with one Ctrl+M could open it and show no box.
    if (::stat("/dev/video0", &info) != 0) {
        DialogRecorder recorder;
        keys.Char('m', wxMOD_CONTROL);
        EXPECT_TRUE(pumpUntil([&] { return !recorder.shown.empty(); }, 5000));
        expectErrorBox(recorder, kCameraError);
    }
    EXPECT_FLOAT_EQ(pipeline()->model().heading() - heading, 5.0f);  // shortcuts do not turn

    // Alt+F4 closes the window. frame_ is cleared only if the window is gone; otherwise it still
    // points at the open window.
    keys.Char(WXK_F4, wxMOD_ALT);
    MainFrame* closed = frame_;
    EXPECT_TRUE(pumpUntil([&] { return wxTopLevelWindows.Find(closed) == nullptr; }, 3000));
    if (wxTopLevelWindows.Find(closed) == nullptr)
        frame_ = nullptr;
}

TEST_F(MainFrameTest, EveryTransportActionShowsExactlyItsFrame) {
    // 20 frames; frame k shows k in its picture. The slider runs from frame 0 (0 %) to frame 19
    // (100 %): frame k is at round(100 k / 19) %.
    enum class Do { StepForward, StepBack, GoToStart, GoToEnd, Stop, PlayPause, Tick, Slide };
    struct Row {
        Do action;
        int slide;  // for Slide: the value the user moves the slider to
        int frame;  // shown afterwards
        int slider;
        PlayState state;
    };
    // For example, the first row steps from frame 0 to 1, and the slider shows round(100 / 19) =
    // round(5.26) = 5. Frame 2 gives round(10.53) = 11, and frame 18 gives round(94.7) = 95.
    const Row rows[] = {
        {Do::StepForward, 0, 1, 5, Stopped},
        {Do::StepForward, 0, 2, 11, Stopped},
        {Do::StepBack, 0, 1, 5, Stopped},
        {Do::GoToEnd, 0, 19, 100, Stopped},
        {Do::StepForward, 0, 19, 100, Stopped},  // nothing follows the last frame
        {Do::StepBack, 0, 18, 95, Stopped},
        {Do::GoToStart, 0, 0, 0, Stopped},
        {Do::StepBack, 0, 0, 0, Stopped},  // nothing comes before the first
        {Do::Slide, 50, 10, 50, Stopped},  // the thumb stays where the user left it
        {Do::Slide, 100, 19, 100, Stopped},
        {Do::PlayPause, 0, 0, 0, Playing},  // play on the last frame starts from the first
        {Do::Tick, 0, 1, 5, Playing},
        {Do::StepForward, 0, 2, 11, Playing},
        {Do::StepBack, 0, 1, 5, Playing},
        {Do::Tick, 0, 2, 11, Playing},
        {Do::Slide, 30, 6, 30, Playing},
        {Do::Tick, 0, 7, 37, Playing},
        {Do::PlayPause, 0, 7, 37, Paused},
        {Do::Tick, 0, 7, 37, Paused},  // ticks do nothing while paused
        {Do::StepForward, 0, 8, 42, Paused},
        {Do::GoToStart, 0, 0, 0, Paused},
        {Do::GoToEnd, 0, 19, 100, Paused},
        {Do::Stop, 0, 0, 0, Stopped},  // stop shows the first frame
        {Do::Tick, 0, 0, 0, Stopped},
        {Do::Slide, 90, 17, 90, Stopped},
        {Do::PlayPause, 0, 17, 90, Playing},  // plays on from there
        {Do::Tick, 0, 18, 95, Playing},
        {Do::Tick, 0, 19, 100, Playing},
        {Do::Tick, 0, 19, 100, Paused},  // out of frames: paused on the last one
        {Do::Tick, 0, 19, 100, Paused},
        {Do::PlayPause, 0, 0, 0, Playing},  // and play starts again from the start
        {Do::Tick, 0, 1, 5, Playing},
        {Do::Stop, 0, 0, 0, Stopped},
    };
    // The slider is set to 60 first, so reading 0 after the open shows that the new source reset
    // it.
    player()->getSlider()->SetValue(60);  // a new source puts the slider to its first frame
    CapturePtr capture = openGood("indexed.avi");
    ASSERT_NE(capture, nullptr);
    EXPECT_EQ(shownIndex(), 0);
    EXPECT_EQ(player()->getSlider()->GetValue(), 0);
    // Index shown after the previous row; 0 right after opening.
    int shown = 0;
    int step = 0;
    // Slide rows leave the thumb where the user put it and show the nearest frame. For example, 50
    // gives round(50 × 19 / 100) = round(9.5) = 10, 30 gives round(5.7) = 6, and 90 gives
    // round(17.1) = 17. A tick after frame 6 shows frame 7, at round(36.8) = 37.
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "row " << step++ << ", frame " << row.frame);
        shelltest::PaintCounter paints(canvas());
        switch (row.action) {
            case Do::StepForward:
                click(ID_STEP_FORWARD);
                break;
            case Do::StepBack:
                click(ID_STEP_BACK);
                break;
            case Do::GoToStart:
                click(ID_GO_TO_START);
                break;
            case Do::GoToEnd:
                click(ID_GO_TO_END);
                break;
            case Do::Stop:
                click(ID_STOP);
                break;
            case Do::PlayPause:
                click(ID_PLAY_PAUSE);
                break;
            case Do::Tick:
                tick();
                break;
            case Do::Slide:
                slide(row.slide);
                break;
        }
        // A new frame is shown at once, in every state.
        if (row.frame != shown) {
            EXPECT_TRUE(pumpUntil([&] { return paints.count() > 0; })) << "no repaint";
        } else {
            pumpFor(30);
        }
        EXPECT_EQ(shownIndex(), row.frame);
        EXPECT_EQ(capture->frameIndex(), row.frame);
        EXPECT_EQ(player()->getSlider()->GetValue(), row.slider);
        EXPECT_EQ(capture->state(), row.state);
        // The play/pause button shows Pause only while playing and Play otherwise.
        EXPECT_TRUE(shelltest::buttonShows(player()->getButton(ID_PLAY_PAUSE),
                                           row.state == Playing ? Icon::Pause : Icon::Play));
        shown = row.frame;
    }
}

TEST_F(MainFrameTest, TheWalkKeysReachTheCharacterFromEveryControl) {
    openGood("small.avi");
    wxUIActionSimulator keys;
    // The view, the slider, and every button whose id lies from ID_PLAY_PAUSE to ID_GO_TO_END; the
    // loop relies on those ids being consecutive.
    std::vector<wxWindow*> controls = {canvas(), player()->getSlider()};
    for (int id = ID_PLAY_PAUSE; id <= ID_GO_TO_END; ++id)
        controls.push_back(player()->getButton(id));
    Model& model = pipeline()->model();
    for (wxWindow* control : controls) {
        SCOPED_TRACE(control->GetId());
        control->SetFocus();
        ASSERT_TRUE(pumpUntil([&] { return wxWindow::FindFocus() == control; }, 2000));
        pumpFor(100);  // the X server's own input focus follows a moment later
        const float heading = model.heading();
        const float distance = model.distance();
        keys.Char('a');
        EXPECT_TRUE(pumpUntil([&] { return model.heading() != heading; }, 3000));
        keys.Char('w');
        EXPECT_TRUE(pumpUntil([&] { return model.distance() != distance; }, 3000));
        // One press each changes the heading by 5 and the distance by 5.
        EXPECT_FLOAT_EQ(model.heading() - heading, 5.0f);
        EXPECT_FLOAT_EQ(model.distance() - distance, 5.0f);
        // Upper case is no walk key, and the focus stays where it was.
        keys.Char('d', wxMOD_SHIFT);
        pumpFor(100);
        EXPECT_FLOAT_EQ(model.heading() - heading, 5.0f);
        EXPECT_EQ(wxWindow::FindFocus(), control);
    }
}

TEST_F(MainFrameTest, AKeyPressShowsAtOnceWhilePaused) {
    openBoardVideo();
    // Stopped, so no timer tick repaints the view; any paint must come from the key.
    ASSERT_EQ(player()->getCapture()->state(), Stopped);
    canvas()->SetFocus();
    ASSERT_TRUE(pumpUntil([&] { return wxWindow::FindFocus() == canvas(); }));
    wxUIActionSimulator keys;
    for (char key : {'a', 'w', 'd', 's'}) {
        SCOPED_TRACE(key);
        shelltest::PaintCounter paints(canvas());
        // The count once the paints from opening have settled, so the key's own paint shows as a
        // larger count.
        const int before = shelltest::settledPaintCount(paints);
        keys.Char(key);
        EXPECT_TRUE(pumpUntil([&] { return paints.count() > before; }, 3000)) << "no repaint";
    }
}

TEST_F(MainFrameTest, TheStatusLineTellsFrameTimeAndTracking) {
    EXPECT_EQ(status(), "");
    // No board in the synthetic video; a window wide enough for the whole line.
    openGood("indexed.avi");
    frame_->SetClientSize(wxSize(800, 600));
    pumpFor(100);
    // indexed.avi has 20 frames at 25 per second, so it lasts 20 / 25 = 0.80 s and frame 1 is at
    // 0.
    EXPECT_EQ(status(), "Frame 1 / 20  |  0:00.00 / 0:00.80  |  Board lost");
    click(ID_GO_TO_END);
    // Go to End shows frame 20, at 19 / 25 = 0.76 s.
    EXPECT_EQ(status(), "Frame 20 / 20  |  0:00.76 / 0:00.80  |  Board lost");

    // The sample scene: the board in view at first, with the steady overlay still collecting
    // views; found as such without it; lost once it leaves the view.
    openBoardVideo();
    // 40 frames / 25 per second = 1.60 s. With the steady overlay on and still collecting views,
    // the line reads Camera settling.
    EXPECT_EQ(status(), "Frame 1 / 40  |  0:00.00 / 0:01.60  |  Camera settling");
    choose(ID_STEADY_OVERLAY);
    // The repaint runs the pipeline on the shown frame, which updates the tracking state in the
    // line.
    shelltest::repaintedPicture(canvas());
    EXPECT_EQ(status(), "Frame 1 / 40  |  0:00.00 / 0:01.60  |  Board found");
    player()->getCapture()->seekFrame(kFirstFrameWithoutBoard + 2);
    shelltest::repaintedPicture(canvas());
    // Index 25 shows as Frame 26, at 25 / 25 = 1.00 s.
    EXPECT_EQ(status(), "Frame 26 / 40  |  0:01.00 / 0:01.60  |  Board lost");
    EXPECT_EQ(player()->getCapture()->frameCount(), kBoardVideoFrames);
}

TEST(StatusLineTest, PlaybackTimesAreMinutesSecondsAndHundredths) {
    const struct {
        double seconds;
        const char* text;
    } cases[] = {{0, "0:00.00"},       {0.04, "0:00.04"},       {12, "0:12.00"},
                 {59.996, "1:00.00"},  {61.5, "1:01.50"},       {3599.99, "59:59.99"},
                 {3600, "1:00:00.00"}, {7325.25, "2:02:05.25"}, {-3, "0:00.00"}};
    // Rounding to hundredths can carry, so 59.996 becomes 60.00 and prints as 1:00.00. From 3600
    // on an hour field appears (7325.25 = 2 h 2 min 5.25 s), and negative times show as zero.
    for (const auto& c : cases) {
        EXPECT_EQ(formatPlaybackTime(c.seconds), c.text) << c.seconds;
    }
    // A source without a frame count (a camera) shows no frame or time.
    CapturePtr camera = Capture::fromHandle(std::make_shared<shelltest::SyntheticVideo>(
        std::vector<cv::Mat>{}, 30.0, cv::Size(64, 48)));
    // A source with no frames has no frame count, so the line starts with Camera. With NoFrame the
    // tracking part is left off, and with no capture the line is empty.
    EXPECT_EQ(statusLine(camera.get(), TrackingState::Lost), "Camera  |  Board lost");
    EXPECT_EQ(statusLine(camera.get(), TrackingState::NoFrame), "Camera");
    EXPECT_EQ(statusLine(nullptr, TrackingState::Found), "");
}

// What the command line gives: an optional video, or a camera with a size, and a board for
// this run over the kept one (here 7 x 5, square 2).
TEST(ApplicationTest, TheCommandLineTakesAVideoOrACameraAndABoard) {
    // The board each case falls back to when its line sets neither part. --board alone keeps the
    // square of 2, and --square alone keeps 7 x 5.
    const BoardGeometry kept{7, 5, 2.0};
    struct Case {
        std::vector<const char*> args;
        bool accepted;
        const char* path;
        int camera;
        cv::Size size;
        BoardGeometry board;
        const char* problem;  // part of the message of a refused line
    };
    // Limits exercised: 3 to 16 columns, at least 3 rows, an upper-case X accepted, sides from 1
    // to 16384, squares from 0.001 to 1000, and cameras from 0 to 999. 4294967936 is 2^32 + 640
    // and must be refused rather than taken as 640. The path literal is split after the escape so
    // the next hex-digit letters stay out of it.
    const Case cases[] = {
        {{"arviewer"}, true, "", -1, {}, kept, ""},
        {{"arviewer", "scene.avi"}, true, "scene.avi", -1, {}, kept, ""},
        {{"arviewer",
          "/some folder/v\xc3\xad"
          "deo.avi"},
         true,
         "/some folder/v\xc3\xad"
         "deo.avi",
         -1,
         {},
         kept,
         ""},
        {{"arviewer", "a.avi", "b.avi"}, false, "", -1, {}, kept, ""},
        {{"arviewer", "--board", "9x6", "--square", "2.5", "scene.avi"},
         true,
         "scene.avi",
         -1,
         {},
         {9, 6, 2.5},
         ""},
        {{"arviewer", "--board=16X3"}, true, "", -1, {}, {16, 3, 2.0}, ""},
        {{"arviewer", "--square", "0.025"}, true, "", -1, {}, {7, 5, 0.025}, ""},
        {{"arviewer", "--board", "17x6"}, false, "", -1, {}, kept, "3 to 16 inner corners per row"},
        {{"arviewer", "--board", "9x2"}, false, "", -1, {}, kept, "3 to 16 rows"},
        {{"arviewer", "--board", "9"}, false, "", -1, {}, kept, "--board takes COLUMNSxROWS"},
        {{"arviewer", "--square", "0"}, false, "", -1, {}, kept, "--square takes a number"},
        {{"arviewer", "--square", "2.5cm"}, false, "", -1, {}, kept, "--square takes a number"},
        {{"arviewer", "--camera", "1"}, true, "", 1, {}, kept, ""},
        {{"arviewer", "--camera", "2", "--size", "1280x720", "--board", "9x6"},
         true,
         "",
         2,
         {1280, 720},
         {9, 6, 2.0},
         ""},
        {{"arviewer", "--size", "640x480"}, false, "", -1, {}, kept, "--size goes with --camera"},
        {{"arviewer", "--camera", "1", "--size", "640"}, false, "", -1, {}, kept, "--size takes"},
        {{"arviewer", "--camera", "1", "--size", "0x480"}, false, "", -1, {}, kept, "--size takes"},
        {{"arviewer", "--camera", "1", "--size", "10000x720"}, true, "", 1, {10000, 720}, kept, ""},
        {{"arviewer", "--camera", "1", "--size", "16384x16384"},
         true,
         "",
         1,
         {16384, 16384},
         kept,
         ""},
        {{"arviewer", "--camera", "1", "--size", "16385x720"},
         false,
         "",
         -1,
         {},
         kept,
         "--size takes WIDTHxHEIGHT, each side from 1 to 16384"},
        {{"arviewer", "--camera", "1", "--size", "4294967936x480"},
         false,
         "",
         -1,
         {},
         kept,
         "--size takes WIDTHxHEIGHT, each side from 1 to 16384"},
        {{"arviewer", "--square", "1e8"},
         false,
         "",
         -1,
         {},
         kept,
         "--square takes a number from 0.001 to 1000"},
        {{"arviewer", "--square", "1000"}, true, "", -1, {}, {7, 5, 1000.0}, ""},
        {{"arviewer", "--camera", "1", "scene.avi"}, false, "", -1, {}, kept, "not both"},
        {{"arviewer", "--camera", "1000"}, false, "", -1, {}, kept, "0 to 999"},
    };
    // The running application, put back as wxApp's instance after each temporary Application is
    // gone.
    wxAppConsole* const running = wxApp::GetInstance();
    for (const Case& c : cases) {
        std::string line;
        for (const char* arg : c.args)
            line += std::string(arg) + " ";
        SCOPED_TRACE(line);
        wxString path, problem;
        bool accepted = false;
        int camera = -1;
        cv::Size size;
        BoardGeometry board;
        {
            // A fresh Application and parser for each case, in a block, so both are destroyed
            // before the instance is restored.
            Application application;
            wxCmdLineParser parser;
            // The copies give writable buffers, since argv takes char*. The array ends with a null
            // pointer, as a C argv does.
            std::vector<std::string> copies(c.args.begin(), c.args.end());
            std::vector<char*> argv;
            for (std::string& arg : copies)
                argv.push_back(arg.data());
            argv.push_back(nullptr);
            parser.SetCmdLine(static_cast<int>(copies.size()), argv.data());
            application.OnInitCmdLine(parser);
            // Silences the parser's error messages for refused lines while this scope lasts.
            wxLogNull quiet;
            // Parse(false) shows no usage text. A line is accepted only when both the parser and
            // OnCmdLineParsed accept it.
            accepted = parser.Parse(false) == 0 && application.OnCmdLineParsed(parser);
            path = application.startPath();
            camera = application.startCamera();
            size = application.startCameraSize();
            board = application.startBoard(kept);
            problem = application.commandLineProblem();
        }
        wxApp::SetInstance(running);
        EXPECT_EQ(accepted, c.accepted);
        // An empty expected problem is contained in any text, so for accepted cases this check
        // passes whatever the problem text is.
        EXPECT_TRUE(problem.Contains(c.problem)) << problem;
        // Refused lines stop here; their outputs are not compared.
        if (!c.accepted)
            continue;
        EXPECT_EQ(path, wxString::FromUTF8(c.path));
        EXPECT_EQ(camera, c.camera);
        EXPECT_EQ(size, c.size);
        EXPECT_EQ(board, c.board);
    }
}

}  // namespace
