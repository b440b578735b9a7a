// Scene > Camera Lens... and --camera-model: a camera file loaded into the window is used from
// the picture shown next (the picture drawn as the lens's ideal camera takes it, the board
// found and the content drawn), shown in the dialog with its numbers, saved back in the same
// form, dropped again by Learn Again, and left unused with Steady Overlay off. The video is
// the sample scene through an action camera's lens, whose truth the camera file holds.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <wx/log.h>
#include <wx/stattext.h>

#include <opencv2/core.hpp>

#include "Application.h"
#include "Ids.h"
#include "LensDialog.h"
#include "LensModelFile.h"
#include "MainFrame.h"
#include "OpenCVGLCanvas.h"
#include "Player.h"
#include "SampleScene.h"
#include "Undistortion.h"
#include "command_line.h"
#include "main_frame_fixture.h"
#include "pipeline_shell_sources.h"
#include "shell_gui.h"
#include "shown_picture.h"

SHELL_GUI_TEST_ENVIRONMENT();

namespace {

using shelltest::DialogRecorder;
using shelltest::pumpFor;
using shelltest::pumpUntil;

constexpr int kWidth = 640, kHeight = 480;

// Share of the pixels of a (bottom-up) picture within a few levels of the frame's.
double agreement(const cv::Mat& shown, const cv::Mat& frame) {
    if (shown.size() != frame.size())
        return 0.0;
    cv::Mat difference, close;
    cv::absdiff(shown, frame, difference);
    cv::inRange(difference, cv::Scalar::all(0), cv::Scalar::all(12), close);
    return cv::countNonZero(close) / static_cast<double>(close.total());
}

class LensTest : public shelltest::MainFrameFixture {
  protected:
    static void SetUpTestSuite() {
        folder_ = new shelltest::TempFolder("shell_lens");
        samplescene::Options scene;
        scene.frames = 12;
        scene.lens = samplescene::wideLens();
        scene.outPath = folder_->file("wide-lens.avi");
        std::string error;
        ASSERT_TRUE(samplescene::generate(scene, &error)) << error;
        // The truth's lens, as the viewer counts rows (upward).
        truth_.fx = truth_.fy = samplescene::focalLength(scene.variant, kWidth, kHeight);
        truth_.cx = kWidth / 2 + scene.lens.principalDx;
        truth_.cy = kHeight / 2 - scene.lens.principalDy;
        truth_.k1 = scene.lens.k1;
        truth_.k2 = scene.lens.k2;
        ASSERT_TRUE(writeLensModel(folder_->file("truth.yml"), truth_, cv::Size(kWidth, kHeight),
                                   0.0, 0, &error))
            << error;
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

    CapturePtr open(const std::string& path) {
        shelltest::PaintCounter paints(canvas());
        EXPECT_TRUE(frame_->openVideoFile(wxString::FromUTF8(path.c_str())));
        EXPECT_TRUE(pumpUntil([&] { return paints.count() > 0; })) << "no first picture";
        player()->getTimer().Stop();
        return player()->getCapture();
    }

    // Chooses Scene > Camera Lens..., which opens the dialog (or brings it up), and presses the
    // button `id` (wxID_CANCEL: Close); returns the text shown before the press.
    wxString chooseInLensDialog(int id) {
        choose(ID_CAMERA_LENS);
        LensDialog* dialog = frame_->lensDialog();
        EXPECT_NE(dialog, nullptr);
        if (dialog == nullptr)
            return wxString();
        EXPECT_TRUE(dialog->IsShown());
        // Shown on the screen before a button is pressed (a dialog hidden before the X server
        // has mapped it would count as shown again once it does).
        pumpFor(150);
        wxString text;
        if (auto* summary = dynamic_cast<wxStaticText*>(dialog->FindWindow("lens_summary")))
            text = summary->GetLabel();
        wxWindow* button = dialog->FindWindow(id);
        EXPECT_NE(button, nullptr);
        if (button != nullptr) {
            wxCommandEvent press(wxEVT_BUTTON, id);
            press.SetEventObject(button);
            button->GetEventHandler()->ProcessEvent(press);
        }
        pumpFor(30);
        // Only Close hides it.
        EXPECT_EQ(dialog->IsShown(), id != wxID_CANCEL);
        return text;
    }

    static shelltest::TempFolder* folder_;
    static LensModel truth_;
};

shelltest::TempFolder* LensTest::folder_ = nullptr;
LensModel LensTest::truth_;

// The views are counted in words: one view, two views, and none as "0 views".
TEST_F(LensTest, TheDialogCountsTheViewsInWords) {
    EXPECT_NE(chooseInLensDialog(wxID_CANCEL).find("Learning: 0 views of the board so far."),
              wxString::npos);
    CapturePtr capture = open(folder_->file("wide-lens.avi"));
    ASSERT_TRUE(capture);
    ASSERT_TRUE(pumpUntil([&] { return pipeline()->lensEstimator().views() >= 1; }));
    ASSERT_EQ(pipeline()->lensEstimator().views(), 1);
    const wxString one = chooseInLensDialog(wxID_CANCEL);
    EXPECT_NE(one.find("Learning: 1 view of the board so far"), wxString::npos) << one;
    // A view unlike the first, some frames on.
    for (int k = 0; k < 40 && pipeline()->lensEstimator().views() < 2; ++k) {
        clickButton(ID_STEP_FORWARD);
        shelltest::repaintedPicture(canvas());
    }
    const int views = pipeline()->lensEstimator().views();
    ASSERT_GE(views, 2);
    const wxString more = chooseInLensDialog(wxID_CANCEL);
    EXPECT_NE(more.find(wxString::Format("Learning: %d views of the board so far", views)),
              wxString::npos)
        << more;
}

// The dialog stays open while the video plays and follows the lens as it is learnt; Learn
// Again leaves it open; the folder a camera file came from is kept for the next selector.
TEST_F(LensTest, TheLensDialogStaysOpenAndFollowsTheLearning) {
    CapturePtr capture = open(folder_->file("wide-lens.avi"));
    ASSERT_TRUE(capture);
    choose(ID_CAMERA_LENS);
    LensDialog* dialog = frame_->lensDialog();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(dialog->IsShown());
    EXPECT_FALSE(dialog->IsModal());
    const wxString before = dialog->summary();
    const int viewsBefore = pipeline()->lensEstimator().views();
    player()->getTimer().Start(timerIntervalFor(capture->fps()));
    player()->playPause();
    // The video plays to its end (12 frames), where it pauses.
    ASSERT_TRUE(pumpUntil([&] { return capture->state() == Paused; }, 20000));
    ASSERT_TRUE(pumpUntil([&] { return dialog->summary() != before; }, 5000))
        << "the text stayed " << before << " with " << pipeline()->lensEstimator().views()
        << " views";
    EXPECT_GT(pipeline()->lensEstimator().views(), viewsBefore);
    EXPECT_NE(
        dialog->summary().find(wxString::Format("%d views", pipeline()->lensEstimator().views())),
        wxString::npos)
        << dialog->summary();
    EXPECT_TRUE(dialog->IsShown());

    wxWindow* again = dialog->FindWindow(ID_LENS_LEARN_AGAIN);
    ASSERT_NE(again, nullptr);
    wxCommandEvent press(wxEVT_BUTTON, ID_LENS_LEARN_AGAIN);
    press.SetEventObject(again);
    again->GetEventHandler()->ProcessEvent(press);
    EXPECT_TRUE(dialog->IsShown());
    player()->getTimer().Stop();

    frame_->setOpenFileSelector([](const wxString&) { return folder_->file("truth.yml"); });
    chooseInLensDialog(ID_LENS_LOAD);
    EXPECT_EQ(frame_->settings().cameraFileFolder, wxString(folder_->path()));
    EXPECT_NE(dialog->summary().find("Loaded from truth.yml"), wxString::npos) << dialog->summary();
    chooseInLensDialog(wxID_CANCEL);
    EXPECT_FALSE(dialog->IsShown());
}

// Loaded through the dialog, the camera file holds from the picture on the screen: it is drawn
// as the ideal camera takes it and the content stands on the board; saved, it reads back with
// the same numbers; with Steady Overlay off and after Learn Again the picture is the frame.
TEST_F(LensTest, ALoadedCameraFileShapesThePictureShown) {
    CapturePtr capture = open(folder_->file("wide-lens.avi"));
    ASSERT_TRUE(capture);
    const cv::Mat frame = capture->currentFrame()->clone();
    Undistortion undistortion;
    undistortion.prepare(truth_, frame.size());
    const cv::Mat ideal = undistortion.apply(frame).clone();

    const cv::Mat before = shelltest::repaintedPicture(canvas());
    EXPECT_FALSE(pipeline()->lensInUse());
    const double rawBefore = agreement(before, frame), idealBefore = agreement(before, ideal);
    EXPECT_GT(rawBefore, idealBefore + 0.2) << "raw " << rawBefore << ", ideal " << idealBefore;
    EXPECT_NE(chooseInLensDialog(wxID_CANCEL).find("Learning"), wxString::npos);

    frame_->setOpenFileSelector([](const wxString&) { return folder_->file("truth.yml"); });
    chooseInLensDialog(ID_LENS_LOAD);
    const cv::Mat loaded = shelltest::repaintedPicture(canvas());
    EXPECT_TRUE(pipeline()->lensInUse());
    EXPECT_NE(pipeline()->lastCorners().found, 0);
    const double rawLoaded = agreement(loaded, frame), idealLoaded = agreement(loaded, ideal);
    EXPECT_GT(idealLoaded, rawLoaded + 0.2) << "raw " << rawLoaded << ", ideal " << idealLoaded;
    EXPECT_GT(idealLoaded, 0.6) << "the content covers the picture";
    // The focal length of the camera file's ideal camera, not one of the steady camera's own.
    EXPECT_DOUBLE_EQ(pipeline()->steadyPose().focalInUse(),
                     idealFocalLength(truth_, frame.cols, frame.rows));

    const wxString text = chooseInLensDialog(wxID_CANCEL);
    EXPECT_NE(text.find("Loaded from truth.yml"), wxString::npos) << text;
    EXPECT_NE(text.find(wxString::Format("Principal point: (%.1f, %.1f) px", truth_.cx,
                                         kHeight - 1 - truth_.cy)),
              wxString::npos)
        << text;

    const std::string saved = folder_->file("saved.yml");
    frame_->setSaveFileSelector([&](const SaveFileRequest&) { return wxString(saved); });
    chooseInLensDialog(ID_LENS_SAVE);
    cv::FileStorage file(saved, cv::FileStorage::READ);
    ASSERT_TRUE(file.isOpened());
    cv::Mat matrix, distortion;
    file["camera_matrix"] >> matrix;
    file["distortion_coefficients"] >> distortion;
    ASSERT_EQ(matrix.size(), cv::Size(3, 3));
    EXPECT_DOUBLE_EQ(matrix.at<double>(0, 0), truth_.fx);
    EXPECT_DOUBLE_EQ(matrix.at<double>(0, 2), truth_.cx);
    EXPECT_DOUBLE_EQ(matrix.at<double>(1, 2), kHeight - 1 - truth_.cy);
    ASSERT_GE(distortion.total(), 2u);
    EXPECT_DOUBLE_EQ(distortion.at<double>(0), truth_.k1);
    EXPECT_DOUBLE_EQ(distortion.at<double>(1), truth_.k2);

    frame_->GetMenuBar()->Check(ID_STEADY_OVERLAY, false);
    choose(ID_STEADY_OVERLAY);
    const cv::Mat off = shelltest::repaintedPicture(canvas());
    EXPECT_FALSE(pipeline()->lensInUse());
    EXPECT_GT(agreement(off, frame), agreement(off, ideal) + 0.2);

    frame_->GetMenuBar()->Check(ID_STEADY_OVERLAY, true);
    choose(ID_STEADY_OVERLAY);
    chooseInLensDialog(ID_LENS_LEARN_AGAIN);
    const cv::Mat again = shelltest::repaintedPicture(canvas());
    EXPECT_FALSE(pipeline()->lensInUse());
    EXPECT_GT(agreement(again, frame), agreement(again, ideal) + 0.2);
    EXPECT_NE(chooseInLensDialog(wxID_CANCEL).find("Learning"), wxString::npos);
}

// A camera file that cannot be used gives the "Error" box and changes nothing.
TEST_F(LensTest, AnUnusableCameraFileIsRefused) {
    open(folder_->file("wide-lens.avi"));
    const std::string garbage = folder_->file("garbage.yml");
    {
        std::ofstream out(garbage);
        out << "%YAML:1.0\ncamera_matrix: 12\n";
    }
    for (const std::string& path : {garbage, folder_->file("missing.yml")}) {
        SCOPED_TRACE(path);
        DialogRecorder recorder;
        EXPECT_FALSE(frame_->loadCameraModel(path));
        ASSERT_EQ(recorder.shown.size(), 1u);
        EXPECT_EQ(recorder.shown[0].caption, "Error");
        shelltest::repaintedPicture(canvas());
        EXPECT_FALSE(pipeline()->lensInUse());
    }
}

// The "Error" box says in words what is wrong with a camera file (the library's parser crashed
// or hung on the first two), nothing waits on a FIFO, and a lens for another picture size is
// refused, also when the video opened after it has another size. A save that fails says why and
// leaves the file there before as it was.
TEST_F(LensTest, CameraFileErrorsSayWhatIsWrong) {
    open(folder_->file("wide-lens.avi"));
    const auto write = [](const std::string& name, const std::string& bytes) {
        std::ofstream(folder_->file(name), std::ios::binary) << bytes;
        return folder_->file(name);
    };
    LensModel other = truth_;
    other.cx += 320.0;
    other.cy += 120.0;
    const std::string otherSize = folder_->file("other-size.yml");
    std::string error;
    ASSERT_TRUE(writeLensModel(otherSize, other, cv::Size(1280, 720), 0.0, 0, &error)) << error;
    const std::string fifo = folder_->file("fifo.yml");
    ::mkfifo(fifo.c_str(), 0600);
    const struct {
        std::string path;
        const char* cause;
    } cases[] = {
        {write("crash.yml", "%YAML:1.\n-t:d\n :"),
         "crash.yml: it is not a camera file (it does not begin with %YAML:1.0)"},
        {write("hang.yml", "%YAML:1.0\n---%YAML:1.0\n--- %YAcols.0\n\n-- %YAcols.0\n\n--i"),
         "hang.yml: line 2 is unreadable: it is not \"name: value\""},
        {write("width.yml", "%YAML:1.0\nimage_width: \"abc\"\n"),
         "width.yml: line 2: image_width \"abc\" is not a picture size (a whole number from 1 to "
         "16384)"},
        {fifo, "fifo.yml: it is not a regular file"},
        {otherSize, "other-size.yml: the camera file is made for 1280x720, the video is 640x480"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        DialogRecorder recorder;
        EXPECT_FALSE(frame_->loadCameraModel(c.path));
        ASSERT_EQ(recorder.shown.size(), 1u);
        EXPECT_EQ(recorder.shown[0].caption, "Error");
        EXPECT_EQ(recorder.shown[0].message.utf8_string(),
                  std::string("This camera file cannot be used.\n") + c.cause);
        shelltest::repaintedPicture(canvas());
        EXPECT_FALSE(pipeline()->lensInUse());
    }

    ASSERT_TRUE(frame_->loadCameraModel(folder_->file("truth.yml")));
    const std::string kept = write("kept.yml", "%YAML:1.0\n# the user's own\n");
    std::filesystem::create_directories(folder_->file("gone"));
    std::filesystem::remove(folder_->file("gone"));
    for (const auto& [path, cause] :
         {std::pair<std::string, const char*>{folder_->file("gone/lens.yml"),
                                              "lens.yml: No such file or directory"},
          {"/dev/full", "full: it is not a regular file"}}) {
        SCOPED_TRACE(path);
        DialogRecorder recorder;
        EXPECT_FALSE(frame_->saveCameraModel(path));
        ASSERT_EQ(recorder.shown.size(), 1u);
        EXPECT_EQ(recorder.shown[0].message.utf8_string(),
                  std::string("Unable to save the camera lens.\n") + cause);
    }
    std::ifstream in(kept);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()),
              "%YAML:1.0\n# the user's own\n");
    {
        DialogRecorder recorder;
        EXPECT_TRUE(frame_->saveCameraModel(kept));
        EXPECT_TRUE(recorder.shown.empty());
    }
    LensModel back;
    cv::Size picture;
    ASSERT_TRUE(readLensModel(kept, &back, &picture, &error)) << error;
    EXPECT_DOUBLE_EQ(back.fx, truth_.fx);

    // A video of another size than the loaded lens's: opened, and the box says the lens is not
    // used for it.
    ASSERT_TRUE(shelltest::writeAvi(folder_->file("small.avi"), cv::Size(320, 240), 25.0, 3));
    DialogRecorder recorder;
    EXPECT_TRUE(frame_->openVideoFile(folder_->file("small.avi")));
    ASSERT_EQ(recorder.shown.size(), 1u);
    EXPECT_EQ(recorder.shown[0].message.utf8_string(),
              "The camera file is not used for this video.\ntruth.yml: the camera file is made "
              "for 640x480, the video is 320x240");
    shelltest::repaintedPicture(canvas());
    EXPECT_FALSE(pipeline()->lensInUse());
}

// --camera-model FILE: the window the viewer starts with uses the file from its first picture;
// a file that cannot be read ends the start with a message. The file is read once: replaced after
// the command line was read, the window still has the lens that was checked.
TEST_F(LensTest, TheCommandLineCameraFileIsUsedFromTheFirstPicture) {
    const std::string video = folder_->file("wide-lens.avi");
    const std::string swapped = folder_->file("swapped.yml");
    std::filesystem::copy_file(folder_->file("truth.yml"), swapped,
                               std::filesystem::copy_options::overwrite_existing);
    const struct {
        std::string file;
        bool accepted;
        bool swap;  // replaced by a file the library's parser crashes on, once read
    } cases[] = {{folder_->file("truth.yml"), true, false},
                 {folder_->file("missing.yml"), false, false},
                 {swapped, true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        frame_->Destroy();
        frame_ = nullptr;
        pumpFor(30);
        wxAppConsole* const running = wxApp::GetInstance();
        bool accepted = false;
        {
            Application application;
            wxApp::SetInstance(running);
            wxLogNull quiet;
            accepted = shelltest::parseCommandLine(application,
                                                   {"arviewer", "--camera-model", c.file, video});
            EXPECT_EQ(accepted, c.accepted) << application.commandLineProblem();
            if (c.swap)
                std::ofstream(c.file, std::ios::trunc) << "%YAML:1.\n-t:d\n :";
            DialogRecorder recorder;
            frame_ = accepted ? application.createMainFrame() : new MainFrame();
            EXPECT_TRUE(recorder.shown.empty()) << "an error box at the start";
            if (!accepted)
                frame_->Show();
        }
        wxApp::SetInstance(running);
        if (!accepted)
            continue;
        ASSERT_TRUE(pumpUntil([&] { return player()->getCapture() != nullptr; }));
        player()->getTimer().Stop();
        const CapturePtr capture = player()->getCapture();
        EXPECT_EQ(capture->frameIndex(), 0);
        shelltest::repaintedPicture(canvas());
        EXPECT_TRUE(pipeline()->lensInUse()) << "the first picture uses the camera file";
        EXPECT_DOUBLE_EQ(pipeline()->steadyPose().focalInUse(),
                         idealFocalLength(truth_, kWidth, kHeight));
    }
}

}  // namespace
