// What the viewer keeps between runs and the choices it keeps: the board (Scene > Board...),
// which decides what the view finds and draws, and the camera with its picture size (File >
// Open Camera), checked through a second main window that reads the settings back. The
// cameras are given to the window (no camera is needed); the list of cameras is read from a
// device-class folder laid out as the system lays it out.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <wx/log.h>

#include <opencv2/imgproc.hpp>

#include "Application.h"
#include "BoardDialog.h"
#include "CameraDialog.h"
#include "CameraList.h"
#include "Ids.h"
#include "MainFrame.h"
#include "OpenCVGLCanvas.h"
#include "Player.h"
#include "SampleScene.h"
#include "Settings.h"
#include "command_line.h"
#include "main_frame_fixture.h"
#include "picture_probe.h"
#include "pipeline_shell_sources.h"
#include "shell_gui.h"
#include "shown_picture.h"

SHELL_GUI_TEST_ENVIRONMENT();

namespace {

namespace fs = std::filesystem;
using shelltest::DialogRecorder;
using shelltest::pumpFor;
using shelltest::pumpUntil;

// The sample scene (8 x 6 board) in the run folder; the same camera path with a 9 x 6 board is
// written by the test. The board is in view in the first 23 frames of both.
const char* const kBoardVideo = "sample-scene-small.avi";
const int kFramesWithBoard = 23;
const BoardGeometry k9x6{9, 6, 2.5};

class SettingsTest : public shelltest::MainFrameFixture {
  protected:
    static void SetUpTestSuite() {
        folder_ = new shelltest::TempFolder("shell_settings");
        samplescene::Options scene;
        scene.frames = 40;
        scene.boardColumns = 9;
        scene.boardRows = 6;
        scene.outPath = folder_->file("scene-9x6.avi");
        std::string error;
        ASSERT_TRUE(samplescene::generate(scene, &error)) << error;
    }
    static void TearDownTestSuite() {
        delete folder_;
        folder_ = nullptr;
    }

    SimpleFramePipeline* pipeline() const { return canvas()->getPipeline(); }

    void choose(int id) {
        wxCommandEvent event(wxEVT_MENU, id);
        event.SetEventObject(frame_);
        frame_->GetEventHandler()->ProcessEvent(event);
    }

    // Opens a video, waits for its first picture and stops the pacing timer.
    CapturePtr open(const std::string& path) {
        DialogRecorder recorder;
        shelltest::PaintCounter paints(canvas());
        EXPECT_TRUE(frame_->openVideoFile(wxString::FromUTF8(path.c_str())));
        EXPECT_TRUE(recorder.shown.empty());
        EXPECT_TRUE(pumpUntil([&] { return paints.count() > 0; })) << "no first picture";
        player()->getTimer().Stop();
        return player()->getCapture();
    }

    // Chooses Scene > Board... and answers the dialog with the board (OK), or cancels it when
    // `board` is null; returns what the dialog showed when it opened.
    BoardGeometry chooseBoard(const BoardGeometry* board) {
        DialogRecorder recorder;
        BoardGeometry shown;
        recorder.answer = [&](wxDialog* dialog) -> int {
            auto* boardDialog = dynamic_cast<BoardDialog*>(dialog);
            if (boardDialog == nullptr)
                return wxID_CANCEL;
            shown = boardDialog->board();
            if (board == nullptr)
                return wxID_CANCEL;
            boardDialog->columnsControl()->SetValue(board->columns);
            boardDialog->rowsControl()->SetValue(board->rows);
            boardDialog->squareControl()->SetValue(board->square);
            return wxID_OK;
        };
        choose(ID_BOARD);
        EXPECT_EQ(recorder.shown.size(), 1u);
        return shown;
    }

    // A new main window in place of the test's, as at the next start of the viewer.
    void restart() {
        frame_->Destroy();
        pumpFor(30);
        frame_ = new MainFrame();
        frame_->Show();
        pumpFor(50);
    }

    static shelltest::TempFolder* folder_;
};

shelltest::TempFolder* SettingsTest::folder_ = nullptr;

TEST_F(SettingsTest, TheSettingsFileIsInTheConfigurationFolder) {
    const char* home = std::getenv("XDG_CONFIG_HOME");
    ASSERT_NE(home, nullptr);
    EXPECT_EQ(settingsFilePath(), wxString(home) + "/arviewer/arviewer.conf");
    // Without XDG_CONFIG_HOME (or with a relative one) the file is under ~/.config.
    const std::string saved = home;
    for (const char* value : {static_cast<const char*>(nullptr), "relative/folder"}) {
        if (value == nullptr)
            ::unsetenv("XDG_CONFIG_HOME");
        else
            ::setenv("XDG_CONFIG_HOME", value, 1);
        EXPECT_EQ(settingsFilePath(), wxGetHomeDir() + "/.config/arviewer/arviewer.conf");
    }
    ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    EXPECT_FALSE(fs::exists(settingsFilePath().ToStdString())) << "written before any change";
}

TEST_F(SettingsTest, TheBoardIsKeptBetweenRuns) {
    EXPECT_EQ(frame_->board(), kDefaultBoard);
    EXPECT_EQ(pipeline()->board(), kDefaultBoard);
    // The dialog opens on the board in force; cancelling it changes nothing.
    EXPECT_EQ(chooseBoard(nullptr), kDefaultBoard);
    EXPECT_EQ(frame_->board(), kDefaultBoard);

    const BoardGeometry chosen{9, 7, 3.125};
    EXPECT_EQ(chooseBoard(&chosen), kDefaultBoard);
    EXPECT_EQ(frame_->board(), chosen);
    EXPECT_EQ(pipeline()->board(), chosen);
    EXPECT_TRUE(fs::exists(settingsFilePath().ToStdString()));

    restart();
    EXPECT_EQ(frame_->board(), chosen);
    EXPECT_EQ(pipeline()->board(), chosen);
    EXPECT_EQ(chooseBoard(nullptr), chosen);

    // A board given for one run only (the command line's) is not kept.
    EXPECT_TRUE(frame_->setBoard(k9x6, false));
    EXPECT_EQ(pipeline()->board(), k9x6);
    restart();
    EXPECT_EQ(frame_->board(), chosen);
}

TEST_F(SettingsTest, TheBoardDialogKeepsItsValuesWithinTheLimits) {
    BoardDialog dialog(frame_, kDefaultBoard);
    const struct {
        int columns, rows;
        double square;
        BoardGeometry shown;
    } cases[] = {
        {16, 3, 0.025, {16, 3, 0.025}},
        {2, 17, 2.5, {3, 16, 2.5}},
        {40, 1, 0.0, {16, 3, BoardDialog::kMinSquare}},
        {5, 5, -1.0, {5, 5, BoardDialog::kMinSquare}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.columns);
        dialog.columnsControl()->SetValue(c.columns);
        dialog.rowsControl()->SetValue(c.rows);
        dialog.squareControl()->SetValue(c.square);
        const BoardGeometry board = dialog.board();
        EXPECT_EQ(board.columns, c.shown.columns);
        EXPECT_EQ(board.rows, c.shown.rows);
        EXPECT_NEAR(board.square, c.shown.square, 1e-9);
        EXPECT_TRUE(validBoard(board));
    }
    // A board out of range never reaches the pipeline.
    EXPECT_FALSE(frame_->setBoard(BoardGeometry{17, 6, 2.5}, true));
    EXPECT_FALSE(frame_->setBoard(BoardGeometry{9, 6, 0.0}, true));
    EXPECT_EQ(pipeline()->board(), kDefaultBoard);
    EXPECT_FALSE(fs::exists(settingsFilePath().ToStdString()));
}

TEST_F(SettingsTest, SettingsThatCannotBeUsedReadAsTheDefaults) {
    {
        std::ofstream out(settingsFilePath().ToStdString());
        out << "[Board]\nColumns=40\nRows=6\nSquare=2.5\n[Camera]\nIndex=-3\nWidth=640\n"
               "Height=-480\n";
    }
    restart();
    EXPECT_EQ(frame_->board(), kDefaultBoard);
    EXPECT_EQ(frame_->settings().cameraIndex, 0);
    EXPECT_TRUE(frame_->settings().cameraSize.empty());
    {
        std::ofstream out(settingsFilePath().ToStdString());
        out << "[Board]\nColumns=9\nRows=6\nSquare=nonsense\n";
    }
    restart();
    EXPECT_EQ(frame_->board(), k9x6);  // the square falls back alone
    {
        // Sides that would wrap round to 9 and 6 when narrowed; a square out of range.
        std::ofstream out(settingsFilePath().ToStdString());
        out << "[Board]\nColumns=4294967305\nRows=4294967302\nSquare=1e8\n";
    }
    restart();
    EXPECT_EQ(frame_->board(), kDefaultBoard);
    {
        std::ofstream out(settingsFilePath().ToStdString());
        out << "[Board]\nColumns=9\nRows=6\nSquare=1e8\n";
    }
    restart();
    EXPECT_EQ(frame_->board(), k9x6);  // the square falls back alone
}

// A settings file far larger than the viewer's own is not read (reading it would hold the start
// for minutes): the defaults, and the file is left as it was.
TEST_F(SettingsTest, AnOversizedSettingsFileReadsAsTheDefaults) {
    std::string text = "[Board]\nColumns=9\nRows=6\nSquare=2.5\n[Padding]\n";
    for (int k = 0; text.size() <= (1u << 20); ++k)
        text += "Key" + std::to_string(k) + "=" + std::string(40, 'x') + "\n";
    {
        std::ofstream out(settingsFilePath().ToStdString());
        out << text;
    }
    restart();
    EXPECT_EQ(frame_->board(), kDefaultBoard);
    EXPECT_FALSE(frame_->setBoard(BoardGeometry{17, 6, 2.5}, true));
    ASSERT_TRUE(frame_->setBoard(k9x6, true));
    std::ifstream in(settingsFilePath().ToStdString());
    EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()) ==
                text)
        << "the file was written over";
    fs::remove(settingsFilePath().ToStdString());
}

// The folders the snapshot, the recording and the pose export went to are where their file
// selectors start after a restart; a kept folder that is gone falls back to the video's.
TEST_F(SettingsTest, TheFoldersUsedLastAreKeptBetweenRuns) {
    shelltest::TempFolder files("settings_folders");
    const std::string video = files.file("clip.avi");
    ASSERT_TRUE(shelltest::writeAvi(video, cv::Size(160, 120), 25.0, 3));
    const struct {
        int id;
        const char* folder;
        const char* name;
    } items[] = {
        {ID_SAVE_SNAPSHOT, "snapshots", "shot.png"},
        {ID_RECORD, "recordings", "rec.avi"},
        {ID_EXPORT_POSES, "poses", "poses.csv"},
    };
    open(video);
    for (const auto& item : items) {
        fs::create_directories(files.file(item.folder));
        const std::string path = files.file(item.folder) + "/" + item.name;
        frame_->setSaveFileSelector([path](const SaveFileRequest&) { return wxString(path); });
        choose(item.id);
        if (item.id == ID_RECORD)
            choose(ID_RECORD);  // again: stops
        EXPECT_TRUE(fs::exists(path)) << item.name;
    }
    EXPECT_FALSE(frame_->isRecording());
    // The folders asked for by each selector, after a restart.
    const auto startFolders = [&] {
        std::vector<wxString> folders;
        frame_->setSaveFileSelector([&folders](const SaveFileRequest& request) {
            folders.push_back(request.folder);
            return wxString();
        });
        for (const auto& item : items)
            choose(item.id);
        return folders;
    };
    restart();
    open(video);
    EXPECT_EQ(startFolders(),
              (std::vector<wxString>{files.file("snapshots"), files.file("recordings"),
                                     files.file("poses")}));
    fs::remove_all(files.file("recordings"));
    restart();
    open(video);
    EXPECT_EQ(startFolders(),
              (std::vector<wxString>{files.file("snapshots"), files.path(), files.file("poses")}));
}

// The board setting decides what is found, and so what is drawn: the content over the board
// only when the board set is the one in the video. With Hide When Board Is Lost on (as at
// start), a frame whose board is not found shows the video and the text lines only.
TEST_F(SettingsTest, TheBoardSettingDecidesWhatTheViewShows) {
    const struct {
        std::string video;
        BoardGeometry board;
        bool content;
    } cases[] = {
        {folder_->file("scene-9x6.avi"), k9x6, true},
        {folder_->file("scene-9x6.avi"), kDefaultBoard, false},
        {fs::absolute(kBoardVideo).string(), kDefaultBoard, true},
        {fs::absolute(kBoardVideo).string(), k9x6, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.video + " with " + describeBoard(c.board));
        ASSERT_TRUE(frame_->setBoard(c.board, true));
        CapturePtr capture = open(c.video);
        for (int frame : {0, kFramesWithBoard / 2, kFramesWithBoard - 1}) {
            SCOPED_TRACE(frame);
            capture->seekFrame(frame);
            const cv::Mat shown = shelltest::repaintedPicture(canvas());
            EXPECT_EQ(shelltest::onlyTextOverFrame(shown, *capture->currentFrame()), !c.content);
            EXPECT_EQ(pipeline()->lastCorners().found != 0, c.content);
        }
    }
}

// The command line's board reaches the pipeline of the window the viewer starts with, for
// this run only (the kept board comes back at the next start), and its video or camera opens
// once the event loop runs: the 9 x 6 scene is found with --board 9x6.
TEST_F(SettingsTest, TheCommandLineBoardAndSourceReachTheWindow) {
    const std::string video = folder_->file("scene-9x6.avi");
    const struct {
        std::vector<std::string> args;
        BoardGeometry board;
        int camera;  // -1: the video
        cv::Size size;
    } cases[] = {
        {{"arviewer", "--board", "9x6", video}, k9x6, -1, {}},
        {{"arviewer", "--camera", "2", "--size", "1280x720", "--square", "3"},
         {8, 6, 3.0},
         2,
         {1280, 720}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[1] + " " + c.args[2]);
        frame_->Destroy();
        frame_ = nullptr;
        pumpFor(30);
        wxAppConsole* const running = wxApp::GetInstance();
        {
            Application application;  // makes itself the application instance
            wxApp::SetInstance(running);
            wxLogNull quiet;
            const bool accepted = shelltest::parseCommandLine(application, c.args);
            EXPECT_TRUE(accepted) << application.commandLineProblem();
            if (accepted)
                frame_ = application.createMainFrame();
        }
        wxApp::SetInstance(running);
        ASSERT_NE(frame_, nullptr);
        EXPECT_TRUE(frame_->IsShown());
        std::vector<std::pair<int, cv::Size>> opened;
        CameraAccess cameras;
        cameras.list = [] { return std::vector<CameraInfo>{{2, "USB Camera"}}; };
        cameras.open = [&opened](int index, cv::Size size) {
            opened.emplace_back(index, size);
            return shelltest::syntheticCapture(3, size.empty() ? cv::Size(320, 240) : size, 0.0);
        };
        frame_->setCameraAccess(cameras);
        EXPECT_EQ(frame_->board(), c.board);
        EXPECT_EQ(pipeline()->board(), c.board);

        ASSERT_TRUE(pumpUntil([&] { return player()->getCapture() != nullptr; }))
            << "the source was not opened";
        player()->getTimer().Stop();
        if (c.camera >= 0) {
            ASSERT_EQ(opened.size(), 1u);
            EXPECT_EQ(opened[0].first, c.camera);
            EXPECT_EQ(opened[0].second, c.size);
            EXPECT_EQ(canvas()->pictureSize(), wxSize(c.size.width, c.size.height));
        } else {
            EXPECT_TRUE(opened.empty());
            const CapturePtr capture = player()->getCapture();
            const cv::Mat shown = shelltest::repaintedPicture(canvas());
            EXPECT_NE(pipeline()->lastCorners().found, 0);
            EXPECT_FALSE(shelltest::onlyTextOverFrame(shown, *capture->currentFrame()));
        }
        // The video opened is kept (Open Recent), the board of this run is not.
        if (fs::exists(settingsFilePath().ToStdString())) {
            const std::unique_ptr<wxFileConfig> kept = openSettingsFile();
            EXPECT_EQ(readSettings(*kept).board, kDefaultBoard) << "the board was kept";
        }
        restart();
        EXPECT_EQ(frame_->board(), kDefaultBoard);
        EXPECT_EQ(pipeline()->board(), kDefaultBoard);
    }
}

// A board chosen while a picture is paused takes effect on that picture at once.
TEST_F(SettingsTest, ANewBoardShowsAtOnceOnAPausedPicture) {
    CapturePtr capture = open(folder_->file("scene-9x6.avi"));
    const cv::Mat frame = capture->currentFrame()->clone();
    EXPECT_TRUE(shelltest::onlyTextOverFrame(shelltest::shownPicture(canvas()), frame));
    shelltest::PaintCounter paints(canvas());
    chooseBoard(&k9x6);
    EXPECT_TRUE(pumpUntil([&] { return paints.count() > 0; })) << "no repaint";
    EXPECT_FALSE(shelltest::onlyTextOverFrame(shelltest::shownPicture(canvas()), frame));
    EXPECT_EQ(capture->frameIndex(), 0);
}

// The cameras as the system lists them: a folder per device with its name; a device that is
// not a camera (here: no device node that answers) stays listed, names are trimmed, and other
// entries are ignored.
TEST(CameraListTest, CamerasAreListedByIndexWithTheirNames) {
    shelltest::TempFolder sys("camera_list_sys");
    shelltest::TempFolder dev("camera_list_dev");
    const auto device = [&](const std::string& entry, const char* name) {
        fs::create_directories(sys.file(entry));
        if (name != nullptr)
            std::ofstream(sys.file(entry) + "/name") << name;
    };
    device("video10", "USB Camera: HD Webcam\n");
    device("video2", "Integrated Camera ");
    device("video0", nullptr);
    device("vbi0", "not a video device");
    device("videoX", "not a video device");
    const std::vector<CameraInfo> cameras = listCameras(sys.path(), dev.path());
    ASSERT_EQ(cameras.size(), 3u);
    EXPECT_EQ(cameras[0].index, 0);
    EXPECT_EQ(cameras[0].name, "");
    EXPECT_EQ(cameras[1].index, 2);
    EXPECT_EQ(cameras[1].name, "Integrated Camera");
    EXPECT_EQ(cameras[2].index, 10);
    EXPECT_EQ(cameras[2].name, "USB Camera: HD Webcam");
    EXPECT_EQ(CameraDialog::cameraLabel(cameras[0]), "Camera 0");
    EXPECT_EQ(CameraDialog::cameraLabel(cameras[1]), "2: Integrated Camera");
    EXPECT_TRUE(listCameras(sys.file("missing"), dev.path()).empty());
}

// The camera dialog with cameras given to the window: it lists them with the sizes, opens the
// chosen one at the chosen size, shows it, and opens on that choice again, also after a
// restart. Without a camera the "Error" box comes at once.
TEST_F(SettingsTest, TheCameraChoiceIsOpenedAndKept) {
    const std::vector<CameraInfo> present = {{0, "Integrated Camera"}, {2, "USB Camera"}};
    struct Opened {
        int index;
        cv::Size size;
    };
    std::vector<Opened> opened;
    const auto give = [&](MainFrame* frame, std::vector<CameraInfo> cameras) {
        CameraAccess access;
        access.list = [cameras] { return cameras; };
        access.open = [&opened](int index, cv::Size size) {
            opened.push_back({index, size});
            const cv::Size picture = size.empty() ? cv::Size(320, 240) : size;
            return shelltest::syntheticCapture(3, picture, 0.0);
        };
        frame->setCameraAccess(access);
    };
    // What the dialog showed, and the answer.
    struct Shown {
        std::vector<wxString> cameras, sizes;
        int camera = -1, size = -1;
    };
    const auto openWith = [&](int cameraChoice, int sizeChoice, int answer) {
        Shown shown;
        DialogRecorder recorder;
        recorder.answer = [&](wxDialog* dialog) -> int {
            auto* cameraDialog = dynamic_cast<CameraDialog*>(dialog);
            if (cameraDialog == nullptr)
                return wxID_OK;
            for (const wxString& label : cameraDialog->cameraChoice()->GetStrings())
                shown.cameras.push_back(label);
            for (const wxString& label : cameraDialog->sizeChoice()->GetStrings())
                shown.sizes.push_back(label);
            shown.camera = cameraDialog->cameraChoice()->GetSelection();
            shown.size = cameraDialog->sizeChoice()->GetSelection();
            if (cameraChoice >= 0)
                cameraDialog->cameraChoice()->SetSelection(cameraChoice);
            if (sizeChoice >= 0)
                cameraDialog->sizeChoice()->SetSelection(sizeChoice);
            return answer;
        };
        choose(ID_OPEN_CAMERA);
        EXPECT_EQ(recorder.shown.size(), 1u);
        return shown;
    };

    give(frame_, present);
    // At first: the first camera, the driver's default size. Cancel opens nothing.
    Shown shown = openWith(1, 2, wxID_CANCEL);
    EXPECT_EQ(shown.cameras, (std::vector<wxString>{"0: Integrated Camera", "2: USB Camera"}));
    EXPECT_EQ(shown.sizes, (std::vector<wxString>{"Driver's default", "640 x 480", "1280 x 720",
                                                  "1920 x 1080"}));
    EXPECT_EQ(shown.camera, 0);
    EXPECT_EQ(shown.size, 0);
    EXPECT_TRUE(opened.empty());
    EXPECT_EQ(player()->getCapture(), nullptr);

    // The USB camera at 1280 x 720: opened so, and shown at that size.
    openWith(1, 2, wxID_OK);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].index, 2);
    EXPECT_EQ(opened[0].size, cv::Size(1280, 720));
    ASSERT_NE(player()->getCapture(), nullptr);
    EXPECT_EQ(canvas()->pictureSize(), wxSize(1280, 720));
    EXPECT_TRUE(pumpUntil([&] { return !canvas()->readPicture().empty(); }));
    const cv::Mat picture = canvas()->readPicture();
    EXPECT_EQ(picture.size(), cv::Size(1280, 720));
    EXPECT_EQ(shelltest::indexOf(&picture), 0);
    // A camera has no file: nothing to export; the rest works as with a file.
    EXPECT_FALSE(frame_->getFileMenu()->IsEnabled(ID_EXPORT_POSES));
    EXPECT_TRUE(frame_->getFileMenu()->IsEnabled(ID_SAVE_SNAPSHOT));
    EXPECT_TRUE(frame_->getFileMenu()->IsEnabled(ID_RECORD));

    // The dialog opens on that choice, also after a restart.
    shown = openWith(-1, -1, wxID_CANCEL);
    EXPECT_EQ(shown.camera, 1);
    EXPECT_EQ(shown.size, 2);
    restart();
    give(frame_, present);
    shown = openWith(-1, 0, wxID_OK);
    EXPECT_EQ(shown.camera, 1);
    EXPECT_EQ(shown.size, 2);
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[1].index, 2);
    EXPECT_TRUE(opened[1].size.empty());  // the driver's default, chosen now
    EXPECT_EQ(frame_->settings().cameraIndex, 2);
    EXPECT_TRUE(frame_->settings().cameraSize.empty());

    // The kept camera is gone: the dialog offers the first one present.
    give(frame_, {{4, ""}});
    shown = openWith(-1, -1, wxID_CANCEL);
    EXPECT_EQ(shown.cameras, (std::vector<wxString>{"Camera 4"}));
    EXPECT_EQ(shown.camera, 0);

    // No camera: the camera's "Error" box, no dialog, nothing opened.
    give(frame_, {});
    DialogRecorder recorder;
    choose(ID_OPEN_CAMERA);
    ASSERT_EQ(recorder.shown.size(), 1u);
    EXPECT_TRUE(recorder.shown[0].isMessage);
    EXPECT_EQ(recorder.shown[0].caption, "Error");
    EXPECT_EQ(recorder.shown[0].message, "Unable to open camera.\nNo camera is present.");
    EXPECT_EQ(opened.size(), 2u);
}

// A camera listed that gives no picture: the box names it (index, and name when it has one)
// and the cause the system gives for its device node.
TEST_F(SettingsTest, ACameraThatGivesNoPictureIsNamedWithTheCause) {
    const int index = 97;  // no device node of that number exists here
    ASSERT_NE(::access(("/dev/video" + std::to_string(index)).c_str(), F_OK), 0);
    for (const char* name : {"Test Camera", ""}) {
        SCOPED_TRACE(name);
        CameraAccess access;
        access.list = [index, name] { return std::vector<CameraInfo>{{index, name}}; };
        access.open = [](int i, cv::Size size) { return Capture::fromCamera(i, size); };
        frame_->setCameraAccess(access);
        DialogRecorder recorder;
        EXPECT_FALSE(frame_->openCamera(index, cv::Size()));
        ASSERT_EQ(recorder.shown.size(), 1u);
        EXPECT_EQ(recorder.shown[0].caption, "Error");
        const std::string camera =
            std::string("Camera 97") + (name[0] != '\0' ? std::string(" (") + name + ")" : "");
        EXPECT_EQ(recorder.shown[0].message.utf8_string(),
                  "Unable to open camera.\n" + camera + ": No such file or directory");
        EXPECT_EQ(player()->getCapture(), nullptr);
    }
    EXPECT_EQ(cameraProblem(index), "No such file or directory");
}

}  // namespace
