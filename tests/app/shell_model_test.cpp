// The user's own model on the board, through the real window: opened from a file (a glTF of
// Debian's test models and an OBJ with a texture that the test writes), it appears where it is
// placed, read from the pixels; the hiding box covers what lies behind it; a loader that
// crashes or hangs, and a file over the caps, give the "Error" box while the model shown stays;
// Cancel in the progress dialog ends a slow load while the video keeps painting; a model sent
// to GL over many paints appears on a paused picture; the model and its placement are kept
// between runs.
#include <filesystem>
#include <string>
#include <vector>

#include <wx/button.h>
#include <wx/dnd.h>
#include <wx/log.h>
#include <wx/uiaction.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "Application.h"
#include "Ids.h"
#include "MainFrame.h"
#include "ModelDialog.h"
#include "ModelPlacement.h"
#include "ModelProgress.h"
#include "OpenCVGLCanvas.h"
#include "Player.h"
#include "SampleScene.h"
#include "command_line.h"
#include "main_frame_fixture.h"
#include "model_files.h"
#include "shell_gui.h"
#include "shown_picture.h"

SHELL_GUI_TEST_ENVIRONMENT();

namespace {

namespace fs = std::filesystem;
using shelltest::DialogRecorder;
using shelltest::pumpFor;
using shelltest::pumpUntil;

const char* const kBoardVideo = "sample-scene-small.avi";
const char* const kBoardTruth = "sample-scene-small-truth.csv";
const char* const kGltfBox = "/usr/share/assimp/models/glTF2/BoxTextured-glTF/BoxTextured.gltf";
// The OBJ box's texture: a magenta that neither the video nor the rest of the scene has.
const cv::Vec3b kObjColour(230, 20, 220);  // B, G, R

bool magenta(const cv::Vec3b& p) {
    return p[2] > 90 && p[0] > 90 && p[1] < 60;
}
bool green(const cv::Vec3b& p) {
    return p[1] > p[2] + 25 && p[1] > p[0] + 10;
}
bool skyBlue(const cv::Vec3b& p) {
    return p[0] > p[2] + 40 && p[0] > 100;
}

// Pixels of a kind inside and outside a region of the picture.
struct Count {
    int inside = 0;
    int outside = 0;
};

Count countIn(const cv::Mat& picture, const cv::Mat& region, bool (*kind)(const cv::Vec3b&)) {
    Count count;
    for (int y = 0; y < picture.rows; ++y) {
        for (int x = 0; x < picture.cols; ++x) {
            if (!kind(picture.at<cv::Vec3b>(y, x)))
                continue;
            (region.at<uchar>(y, x) ? count.inside : count.outside)++;
        }
    }
    return count;
}

class OwnModelTest : public shelltest::MainFrameFixture {
  protected:
    static void SetUpTestSuite() {
        folder_ = new fs::path(modeltest::freshFolder("shell_model"));
        objBox_ = modeltest::writeTexturedObjBox(*folder_, 2.0, kObjColour).string();
    }
    static void TearDownTestSuite() {
        fs::remove_all(*folder_);
        delete folder_;
    }

    void SetUp() override {
        MainFrameFixture::SetUp();
        std::string error;
        ASSERT_TRUE(samplescene::readTruthFile(kBoardTruth, &truth_, &error)) << error;
        ASSERT_TRUE(truth_[0].visible);
        ModelLoaderOptions options;
        options.loaderPath = ARV_MODEL_LOADER;
        frame_->setModelLoaderOptions(options);
    }

    // Opens the sample scene on its first frame, each frame placed by its own camera as the
    // truth has it, with only the model drawn (teapot and character off).
    void openScene() {
        DialogRecorder recorder;
        ASSERT_TRUE(frame_->openVideoFile(fs::absolute(kBoardVideo).string()));
        frame_->GetMenuBar()->Check(ID_STEADY_OVERLAY, false);
        wxCommandEvent steady(wxEVT_MENU, ID_STEADY_OVERLAY);
        frame_->GetEventHandler()->ProcessEvent(steady);
        ModelScene scene = frame_->modelScene();
        scene.teapotShown = false;
        scene.characterShown = false;
        frame_->setModelScene(scene);
        bare_ = shelltest::repaintedPicture(canvas());
        EXPECT_TRUE(recorder.shown.empty());
    }

    // Loads through the window as File > Open Model... does and waits for the outcome.
    void load(const std::string& path) {
        frame_->openModelFile(wxString::FromUTF8(path.c_str()));
        EXPECT_TRUE(frame_->modelLoading());
        ASSERT_TRUE(pumpUntil([&] { return !frame_->modelLoading(); }, 30000));
    }

    const ModelData* shownModel() const { return canvas()->getPipeline()->sceneModel().get(); }

    // The view pixel of a board point in the first frame.
    cv::Point2d toView(double x, double y, double z) const {
        const PictureRect& r = canvas()->pictureRect();
        const double scale = static_cast<double>(r.width) / 640.0;
        double px = 0, py = 0;
        EXPECT_TRUE(samplescene::projectWorldPoint(truth_[0], 640, 480, x, y, z, &px, &py));
        return cv::Point2d(r.x + (px + 0.5) * scale - 0.5, r.y + (py + 0.5) * scale - 0.5);
    }

    // The view's pixels covered by a box on the board (the hull of its corners), grown or
    // shrunk by margin pixels.
    cv::Mat boxRegion(const double lo[3], const double hi[3], int margin) const {
        std::vector<cv::Point> corners;
        for (int i = 0; i < 8; ++i) {
            const cv::Point2d p =
                toView(i & 1 ? hi[0] : lo[0], i & 2 ? hi[1] : lo[1], i & 4 ? hi[2] : lo[2]);
            corners.emplace_back(cvRound(p.x), cvRound(p.y));
        }
        std::vector<cv::Point> hull;
        cv::convexHull(corners, hull);
        cv::Mat region = cv::Mat::zeros(bare_.size(), CV_8U);
        cv::fillConvexPoly(region, hull, cv::Scalar(255));
        const cv::Mat kernel = cv::getStructuringElement(
            cv::MORPH_ELLIPSE, cv::Size(2 * std::abs(margin) + 1, 2 * std::abs(margin) + 1));
        if (margin > 0)
            cv::dilate(region, region, kernel);
        else if (margin < 0)
            cv::erode(region, region, kernel);
        return region;
    }

    // The box the fit rule and the placement give a model whose box is a cube.
    void placedCube(const ModelPlacement& placement, double lo[3], double hi[3]) const {
        const double side = placedSize(placement, frame_->board());
        double centre[2];
        boardCentre(frame_->board(), centre);
        // A cube turned about the vertical: its corners stay within the turned square's
        // bounding box, which the hull of the projected corners then covers.
        const double turn = placement.turnDegrees * M_PI / 180.0;
        const double reach = side / 2 * (std::fabs(std::cos(turn)) + std::fabs(std::sin(turn)));
        lo[0] = centre[0] + placement.x - reach;
        hi[0] = centre[0] + placement.x + reach;
        lo[1] = centre[1] + placement.y - reach;
        hi[1] = centre[1] + placement.y + reach;
        lo[2] = 0.0;
        hi[2] = side;
    }

    static void expectErrorBox(const DialogRecorder& recorder, const std::string& file,
                               const std::string& cause) {
        ASSERT_EQ(recorder.shown.size(), 1u);
        const DialogRecorder::Shown& box = recorder.shown[0];
        EXPECT_TRUE(box.isMessage);
        EXPECT_EQ(box.caption, "Error");
        const std::string text = box.message.ToStdString();
        EXPECT_NE(text.find("Unable to open this model file."), std::string::npos) << text;
        EXPECT_NE(text.find(file + ": "), std::string::npos) << text;
        EXPECT_NE(text.find(cause), std::string::npos) << text;
        EXPECT_TRUE(box.style & wxICON_ERROR);
    }

    static fs::path* folder_;
    static std::string objBox_;
    std::vector<samplescene::FrameTruth> truth_;
    cv::Mat bare_;
};

fs::path* OwnModelTest::folder_ = nullptr;
std::string OwnModelTest::objBox_;

}  // namespace

// The textured OBJ box stands where the fit rule puts it, and then where Scene > Model puts it:
// its texture's colour fills the projected box and nothing outside it.
TEST_F(OwnModelTest, AnObjWithATextureAppearsWhereItIsPlaced) {
    openScene();
    ASSERT_EQ(countIn(bare_, cv::Mat::ones(bare_.size(), CV_8U), magenta).inside, 0);
    DialogRecorder recorder;
    load(objBox_);
    EXPECT_TRUE(recorder.shown.empty());
    ASSERT_NE(shownModel(), nullptr);
    EXPECT_EQ(frame_->modelFile(), wxString::FromUTF8(objBox_.c_str()));

    const ModelPlacement placements[] = {
        ModelPlacement(),        // the fit rule: half the board's width, at its centre
        {6.0, 30.0, -4.0, 3.0},  // smaller, turned, moved
    };
    for (const ModelPlacement& placement : placements) {
        SCOPED_TRACE(placement.size);
        ModelScene scene = frame_->modelScene();
        scene.placement = placement;
        frame_->setModelScene(scene);
        const cv::Mat picture = shelltest::repaintedPicture(canvas());
        double lo[3], hi[3];
        placedCube(placement, lo, hi);
        const Count loose = countIn(picture, boxRegion(lo, hi, 3), magenta);
        EXPECT_EQ(loose.outside, 0);
        // The box's top face alone (the cube's top is a square of the size, turned) is a good
        // part of what shows.
        const double side = placedSize(placement, frame_->board());
        EXPECT_GT(loose.inside, side * side * 2) << "the box hardly shows";
        // Its middle, seen from above and in front, is the box itself.
        double centre[2];
        boardCentre(frame_->board(), centre);
        const cv::Point2d middle = toView(centre[0] + placement.x, centre[1] + placement.y, side);
        EXPECT_TRUE(magenta(picture.at<cv::Vec3b>(cvRound(middle.y), cvRound(middle.x))));
    }
}

// A model that reaches GL over many paints appears on a paused picture with no input: the
// window goes on painting until the model is all there.
TEST_F(OwnModelTest, AModelSentOverManyPaintsAppearsOnAPausedPicture) {
    openScene();
    player()->getCapture()->pause();
    ModelDrawingOptions options;
    options.uploadBytesPerDraw = 1024;
    canvas()->getPipeline()->modelDrawing().setOptions(options);
    DialogRecorder recorder;
    load(objBox_);
    EXPECT_TRUE(recorder.shown.empty());
    ASSERT_NE(shownModel(), nullptr);
    EXPECT_FALSE(canvas()->getPipeline()->modelDrawing().uploaded());
    EXPECT_TRUE(
        pumpUntil([&] { return canvas()->getPipeline()->modelDrawing().uploaded(); }, 20000));
    const cv::Mat picture = shelltest::repaintedPicture(canvas());
    EXPECT_GT(countIn(picture, cv::Mat::ones(picture.size(), CV_8U), magenta).inside, 100);
}

// The glTF of Debian's test models (a cube with an external PNG texture, in metres) gets the
// same place and size: the texture's green hills and blue sky show inside the projected box.
TEST_F(OwnModelTest, AGltfWithATextureAppearsWhereItIsPlaced) {
    openScene();
    DialogRecorder recorder;
    load(kGltfBox);
    EXPECT_TRUE(recorder.shown.empty());
    ASSERT_NE(shownModel(), nullptr);
    const cv::Mat picture = shelltest::repaintedPicture(canvas());
    double lo[3], hi[3];
    placedCube(ModelPlacement(), lo, hi);
    const cv::Mat region = boxRegion(lo, hi, 3);
    const Count before = countIn(bare_, region, green);
    const Count hills = countIn(picture, region, green);
    const Count sky = countIn(picture, region, skyBlue);
    EXPECT_GT(hills.inside, before.inside + 500);
    EXPECT_GT(sky.inside, 300);
    // Outside the box the picture is the frame (the text lines aside).
    cv::Mat difference;
    cv::absdiff(picture, bare_, difference);
    cv::Mat changed;
    cv::cvtColor(difference, changed, cv::COLOR_BGR2GRAY);
    changed.setTo(0, region);
    EXPECT_EQ(cv::countNonZero(changed > 40), 0);
}

// Placed behind the real box of the scene, the model is hidden where the box stands in front
// of it and seen where it rises above or beside the box.
TEST_F(OwnModelTest, TheHidingBoxCoversThePartBehindIt) {
    openScene();
    load(objBox_);
    ASSERT_NE(shownModel(), nullptr);
    double centre[2];
    boardCentre(frame_->board(), centre);
    // A tall box (the cube is 16 wide and high) standing beyond the hiding box, as seen
    // from the camera over the board.
    ModelPlacement behind;
    behind.size = 16.0;
    behind.x = -12.0 - centre[0];
    behind.y = 44.0 - centre[1];
    ModelScene scene = frame_->modelScene();
    scene.placement = behind;
    frame_->setModelScene(scene);
    const cv::Mat picture = shelltest::repaintedPicture(canvas());
    const double boxLo[3] = {-24.0, 17.5, 0.0}, boxHi[3] = {0.0, 34.5, 7.5};
    double lo[3], hi[3];
    placedCube(behind, lo, hi);
    const cv::Mat hiding = boxRegion(boxLo, boxHi, -2);
    const cv::Mat model = boxRegion(lo, hi, 0);
    // The model's projection does reach into the hiding box's.
    cv::Mat overlap;
    cv::bitwise_and(hiding, model, overlap);
    ASSERT_GT(cv::countNonZero(overlap), 2000);
    const Count shown = countIn(picture, hiding, magenta);
    EXPECT_EQ(shown.inside, 0);
    EXPECT_GT(shown.outside, 500);
}

// A loader that crashes, one that hangs (its time limit short here), and files over the caps:
// each gives the "Error" box naming the file and the cause, and the model shown stays, drawn.
TEST_F(OwnModelTest, FailuresGiveTheErrorBoxAndKeepTheModelShown) {
    openScene();
    load(objBox_);
    const ModelData* first = shownModel();
    ASSERT_NE(first, nullptr);
    const int shownPixels =
        countIn(shelltest::repaintedPicture(canvas()), cv::Mat::ones(bare_.size(), CV_8U), magenta)
            .inside;
    ASSERT_GT(shownPixels, 200);

    const std::string big = (*folder_ / "big.obj").string();
    modeltest::writeText(big, std::string(3 << 20, '#'));
    struct Case {
        const char* name;
        ModelLoaderOptions options;
        std::string file;
        const char* cause;
    };
    ModelLoaderOptions crash, hang, small, few, plain;
    crash.loaderPath = std::string(ARV_FAKE_LOADER_DIR) + "/fake_loader_crash";
    hang.loaderPath = std::string(ARV_FAKE_LOADER_DIR) + "/fake_loader_hang";
    hang.timeoutSeconds = 1.0;
    small.loaderPath = few.loaderPath = plain.loaderPath = ARV_MODEL_LOADER;
    small.limits.maxFileBytes = 2 << 20;
    few.limits.maxTriangles = 10;
    const Case cases[] = {
        {"crash", crash, kGltfBox, "crashed (Segmentation fault)"},
        {"hang", hang, kGltfBox, "longer than 1 s"},
        {"oversized file", small, big, "3 MiB, more than the 2 MiB"},
        {"too many triangles", few, kGltfBox, "more than 10 triangles"},
        {"not a model", plain, fs::absolute(kBoardVideo).string(), "cannot be imported"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        frame_->setModelLoaderOptions(c.options);
        DialogRecorder recorder;
        load(c.file);
        expectErrorBox(recorder, fs::path(c.file).filename().string(), c.cause);
        EXPECT_EQ(shownModel(), first);
        EXPECT_EQ(frame_->modelFile(), wxString::FromUTF8(objBox_.c_str()));
        const cv::Mat picture = shelltest::repaintedPicture(canvas());
        EXPECT_EQ(countIn(picture, cv::Mat::ones(bare_.size(), CV_8U), magenta).inside,
                  shownPixels);
    }
}

// A load that takes longer than half a second shows the progress dialog while the video plays
// on; its Cancel ends the load (the loader killed) without a box, and the model shown stays.
TEST_F(OwnModelTest, ASlowLoadShowsProgressAndCancelEndsIt) {
    openScene();
    load(objBox_);
    const ModelData* first = shownModel();
    ModelLoaderOptions hang;
    hang.loaderPath = std::string(ARV_FAKE_LOADER_DIR) + "/fake_loader_hang";
    hang.timeoutSeconds = 120.0;
    frame_->setModelLoaderOptions(hang);
    int ticks = 0;
    wxLongLong shownAt = 0;
    frame_->setModelProgressWatcher([&](ModelProgressDialog& dialog) {
        if (ticks++ == 0) {
            shownAt = wxGetLocalTimeMillis();
            EXPECT_TRUE(dialog.IsShown());
        }
        // After a second of progress, the user presses Cancel.
        if (wxGetLocalTimeMillis() - shownAt > 1000 && dialog.cancelButton()->IsEnabled()) {
            wxCommandEvent press(wxEVT_BUTTON, wxID_CANCEL);
            press.SetEventObject(dialog.cancelButton());
            dialog.cancelButton()->GetEventHandler()->ProcessEvent(press);
        }
    });
    player()->getCapture()->play();
    player()->getTimer().Start(40);
    shelltest::PaintCounter paints(canvas());
    DialogRecorder recorder;
    const wxLongLong start = wxGetLocalTimeMillis();
    frame_->openModelFile(kGltfBox);
    ASSERT_TRUE(pumpUntil([&] { return !frame_->modelLoading(); }, 20000));
    const wxLongLong took = wxGetLocalTimeMillis() - start;
    EXPECT_GT(ticks, 0) << "no progress dialog";
    EXPECT_GE((shownAt - start).ToLong(), MainFrame::kModelProgressDelayMs - 50);
    EXPECT_LT(took.ToLong(), 5000);
    // The view went on painting the playing video meanwhile (a frame each 40 ms).
    EXPECT_GT(paints.count(), took.ToLong() / 40 / 3);
    EXPECT_TRUE(recorder.shown.empty());
    EXPECT_EQ(shownModel(), first);
    player()->getCapture()->pause();
}

// The menu items: Ctrl+O asks for a 3D model file, Close Model removes the model; the model,
// its placement and the switches come back in the next run.
TEST_F(OwnModelTest, TheMenuAndTheSettingsKeepTheModel) {
    openScene();
    canvas()->SetFocus();
    ASSERT_TRUE(pumpUntil([&] { return wxWindow::FindFocus() == canvas(); }));
    {
        DialogRecorder recorder;
        wxUIActionSimulator keys;
        keys.Char('o', wxMOD_CONTROL);
        ASSERT_TRUE(pumpUntil([&] { return !recorder.shown.empty(); }, 3000));
        const DialogRecorder::Shown& selector = recorder.shown[0];
        EXPECT_TRUE(selector.isFileSelector);
        EXPECT_EQ(selector.message, "Choose a 3D model file");
        EXPECT_EQ(selector.wildcard,
                  "3D models (*.gltf;*.glb;*.obj;*.fbx;*.dae;*.stl;*.ply)|"
                  "*.gltf;*.glb;*.obj;*.fbx;*.dae;*.stl;*.ply|All files (*)|*");
        EXPECT_FALSE(frame_->modelLoading());
    }
    EXPECT_FALSE(frame_->getFileMenu()->IsEnabled(ID_CLOSE_MODEL));
    // A model file dropped on the view opens as a model, not as a video.
    auto* target = dynamic_cast<wxFileDropTarget*>(canvas()->GetDropTarget());
    ASSERT_NE(target, nullptr);
    const CapturePtr playing = player()->getCapture();
    wxArrayString dropped;
    dropped.Add(wxString::FromUTF8(objBox_.c_str()));
    EXPECT_TRUE(target->OnDropFiles(10, 10, dropped));
    ASSERT_TRUE(pumpUntil([&] { return frame_->modelLoading(); }, 3000));
    ASSERT_TRUE(pumpUntil([&] { return !frame_->modelLoading(); }, 30000));
    EXPECT_EQ(player()->getCapture(), playing);
    ASSERT_NE(shownModel(), nullptr);
    frame_->closeModel();
    EXPECT_EQ(shownModel(), nullptr);
    load(objBox_);
    EXPECT_TRUE(frame_->getFileMenu()->IsEnabled(ID_CLOSE_MODEL));
    ModelScene scene = frame_->modelScene();
    scene.placement = {5.0, 45.0, 1.5, -2.0};
    scene.teapotShown = false;
    scene.characterShown = true;
    frame_->setModelScene(scene);

    // The next run: the kept model loads by itself, placed as it was.
    frame_->Destroy();
    pumpFor(30);
    frame_ = new MainFrame();
    ModelLoaderOptions options;
    options.loaderPath = ARV_MODEL_LOADER;
    frame_->setModelLoaderOptions(options);
    frame_->Show();
    ASSERT_TRUE(pumpUntil([&] { return !frame_->modelFile().empty(); }, 30000));
    EXPECT_EQ(fs::path(frame_->modelFile().ToStdString()), fs::absolute(objBox_));
    EXPECT_TRUE(frame_->modelScene().placement == scene.placement);
    EXPECT_FALSE(frame_->modelScene().teapotShown);
    EXPECT_TRUE(canvas()->getPipeline()->characterShown());
    EXPECT_FALSE(canvas()->getPipeline()->teapotShown());
    ASSERT_NE(shownModel(), nullptr);

    // A kept model that has gone is told in the next run, then forgotten.
    const fs::path moved = *folder_ / "kept";
    fs::create_directories(moved);
    const fs::path keptCopy = moved / "box.obj";
    fs::copy_file(objBox_, keptCopy, fs::copy_options::overwrite_existing);
    fs::copy_file(*folder_ / "box.mtl", moved / "box.mtl", fs::copy_options::overwrite_existing);
    load(keptCopy.string());
    ASSERT_EQ(fs::path(frame_->modelFile().ToStdString()), keptCopy);
    fs::remove(keptCopy);
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        frame_->Destroy();
        pumpFor(30);
        DialogRecorder recorder;
        frame_ = new MainFrame();
        frame_->setModelLoaderOptions(options);
        frame_->Show();
        pumpUntil([&] { return !recorder.shown.empty(); }, 3000);
        pumpUntil([&] { return !frame_->modelLoading(); }, 30000);
        if (run == 0)
            expectErrorBox(recorder, "box.obj", "not found");
        else
            EXPECT_TRUE(recorder.shown.empty());
        EXPECT_EQ(shownModel(), nullptr);
    }
    load(objBox_);
    ASSERT_NE(shownModel(), nullptr);

    // File > Close Model: gone, now and in the next run.
    wxCommandEvent close(wxEVT_MENU, ID_CLOSE_MODEL);
    frame_->GetEventHandler()->ProcessEvent(close);
    EXPECT_EQ(shownModel(), nullptr);
    EXPECT_TRUE(frame_->modelFile().empty());
    frame_->Destroy();
    pumpFor(30);
    frame_ = new MainFrame();
    frame_->Show();
    pumpFor(300);
    EXPECT_FALSE(frame_->modelLoading());
    EXPECT_EQ(shownModel(), nullptr);
}

// Scene > Model...: the dialog shows the placement in force (the fit rule's size while it fits)
// and OK puts what it was given in force, drawn at once and kept; Cancel changes nothing.
TEST_F(OwnModelTest, TheModelDialogPlacesTheModel) {
    openScene();
    load(objBox_);
    ModelScene chosen;
    chosen.placement = {7.5, -60.0, 2.0, 1.0};
    chosen.teapotShown = true;
    chosen.characterShown = false;
    int shown = 0;
    DialogRecorder recorder;
    recorder.answer = [&](wxDialog* dialog) -> int {
        auto* model = dynamic_cast<ModelDialog*>(dialog);
        if (model == nullptr)
            return wxID_CANCEL;
        ++shown;
        if (shown == 1) {
            // As it was set: fitted, so the size shows the fit rule's and cannot be edited.
            EXPECT_TRUE(model->fitControl()->GetValue());
            EXPECT_FALSE(model->sizeControl()->IsEnabled());
            EXPECT_DOUBLE_EQ(model->sizeControl()->GetValue(), 11.25);
            EXPECT_FALSE(model->teapotControl()->GetValue());
            model->fitControl()->SetValue(false);
            wxCommandEvent toggled(wxEVT_CHECKBOX, ID_MODEL_FIT);
            toggled.SetEventObject(model->fitControl());
            model->fitControl()->GetEventHandler()->ProcessEvent(toggled);
            EXPECT_TRUE(model->sizeControl()->IsEnabled());
            model->sizeControl()->SetValue(chosen.placement.size);
            model->turnControl()->SetValue(chosen.placement.turnDegrees);
            model->xControl()->SetValue(chosen.placement.x);
            model->yControl()->SetValue(chosen.placement.y);
            model->teapotControl()->SetValue(chosen.teapotShown);
            model->characterControl()->SetValue(chosen.characterShown);
            return wxID_OK;
        }
        model->sizeControl()->SetValue(1.0);
        return wxID_CANCEL;
    };
    wxCommandEvent open(wxEVT_MENU, ID_MODEL);
    frame_->GetEventHandler()->ProcessEvent(open);
    ASSERT_EQ(shown, 1);
    EXPECT_TRUE(frame_->modelScene().placement == chosen.placement);
    EXPECT_TRUE(canvas()->getPipeline()->modelPlacement() == chosen.placement);
    EXPECT_TRUE(canvas()->getPipeline()->teapotShown());
    EXPECT_FALSE(canvas()->getPipeline()->characterShown());
    EXPECT_TRUE(frame_->settings().modelPlacement == chosen.placement);
    // Drawn there: inside the placed box, not outside it.
    const cv::Mat picture = shelltest::repaintedPicture(canvas());
    double lo[3], hi[3];
    placedCube(chosen.placement, lo, hi);
    const Count count = countIn(picture, boxRegion(lo, hi, 3), magenta);
    EXPECT_EQ(count.outside, 0);
    EXPECT_GT(count.inside, 100);

    frame_->GetEventHandler()->ProcessEvent(open);
    ASSERT_EQ(shown, 2);
    EXPECT_TRUE(frame_->modelScene().placement == chosen.placement);
}

// --model FILE: the window the viewer starts with loads the file as a model at once. The test
// program has no loader beside it, where the viewer looks for one, so the load ends in the
// Error box that names the model file and the missing loader.
TEST_F(OwnModelTest, TheCommandLineModelIsLoadedAtStart) {
    frame_->Destroy();
    frame_ = nullptr;
    pumpFor(30);
    wxAppConsole* const running = wxApp::GetInstance();
    {
        Application application;
        wxApp::SetInstance(running);
        wxLogNull quiet;
        ASSERT_TRUE(shelltest::parseCommandLine(application, {"arviewer", "--model", objBox_}));
        EXPECT_EQ(application.startModel(), wxString::FromUTF8(objBox_.c_str()));
        frame_ = application.createMainFrame();
    }
    wxApp::SetInstance(running);
    EXPECT_TRUE(frame_->modelLoading());
    DialogRecorder recorder;
    ASSERT_TRUE(pumpUntil([&] { return !frame_->modelLoading(); }, 30000));
    expectErrorBox(recorder, "box.obj", "cannot be started");
}
