// The main window's models: File > Open Model..., File > Close Model, Scene > Model... and the
// load that runs meanwhile (MainFrame.h).
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/time.h>

#include "FileMessages.h"
#include "Ids.h"
#include "MainFrame.h"
#include "ModelDialog.h"
#include "ModelProgress.h"
#include "OpenCVGLCanvas.h"
#include "Player.h"

namespace {

// How often the window looks at the load under way.
constexpr int kModelWatchMs = 40;
// A model reaches GL over several paints (ModelDrawing.h): the window repaints at the watch's
// pace until it is all there, also on a paused picture, for at most this many looks (a model
// with no picture to be drawn over is never sent).
constexpr int kModelSendLooks = 250;

}  // namespace

namespace {

const char* const kModelPatterns = "*.gltf;*.glb;*.obj;*.fbx;*.dae;*.stl;*.ply";

}  // namespace

bool MainFrame::isModelFileName(const wxString& path) {
    const wxString extension = wxFileName(path).GetExt().Lower();
    return !extension.empty() &&
           (wxString(";") + kModelPatterns + ";").Contains(";*." + extension + ";");
}

wxString MainFrame::modelSelectorWildcard() {
    const char* const models = kModelPatterns;
    return wxString::Format("%s (%s)|%s|%s (*)|*", _("3D models"), models, models, _("All files"));
}

void MainFrame::setUpModels() {
    modelTimer_.SetOwner(this, ID_MODEL_LOAD_TIMER);
    Bind(wxEVT_TIMER, &MainFrame::onModelLoadTimer, this, ID_MODEL_LOAD_TIMER);
    SimpleFramePipeline* pipeline = player_->getCanvas()->getPipeline();
    pipeline->setModelPlacement(settings_.modelPlacement);
    pipeline->setTeapotShown(settings_.teapotShown);
    pipeline->setCharacterShown(settings_.characterShown);
    enableModelItems();
    if (!settings_.modelFile.empty())
        CallAfter(&MainFrame::openKeptModel);
}

void MainFrame::tearDownModels() {
    modelTimer_.Stop();
    Unbind(wxEVT_TIMER, &MainFrame::onModelLoadTimer, this, ID_MODEL_LOAD_TIMER);
    closeModelProgress();
    // Cancels the load and waits for its thread, which has killed and reaped the loader.
    modelJob_.reset();
}

void MainFrame::openKeptModel() {
    // A model asked for meanwhile (the command line) goes before the kept one.
    if (modelJob_ || !modelFile_.empty() || settings_.modelFile.empty())
        return;
    openModelFile(settings_.modelFile);
}

void MainFrame::openModelFile(const wxString& path) {
    // The newer request wins: the load under way ends (its loader killed) unseen.
    modelTimer_.Stop();
    closeModelProgress();
    modelJob_.reset();
    modelJob_ = std::make_unique<ModelLoadJob>(narrowPath(path), modelLoader_);
    modelJobPath_ = path;
    modelLoadStart_ = wxGetLocalTimeMillis();
    modelTimer_.Start(kModelWatchMs);
    enableModelItems();
}

void MainFrame::closeModelProgress() {
    if (modelProgress_ == nullptr)
        return;
    modelProgress_->Hide();
    modelProgress_->Destroy();
    modelProgress_ = nullptr;
}

void MainFrame::onModelLoadTimer(wxTimerEvent&) {
    if (!modelJob_) {
        // The loaded model on its way to GL.
        const SimpleFramePipeline* pipeline = player_->getCanvas()->getPipeline();
        if (!pipeline->sceneModel() || pipeline->modelDrawing().uploaded() ||
            ++modelSendLooks_ > kModelSendLooks) {
            modelTimer_.Stop();
            return;
        }
        player_->refreshCanvas();
        return;
    }
    if (modelJob_->finished()) {
        finishModelLoad();
        return;
    }
    const wxLongLong elapsed = wxGetLocalTimeMillis() - modelLoadStart_;
    if (!modelProgress_ && elapsed >= kModelProgressDelayMs) {
        modelProgress_ = new ModelProgressDialog(this, shownFileName(modelJobPath_));
        modelProgress_->Show();
    }
    if (modelProgress_) {
        modelProgress_->pulse();
        if (modelProgressWatcher_)
            modelProgressWatcher_(*modelProgress_);
        if (modelProgress_->cancelled())
            modelJob_->cancel();
    }
}

void MainFrame::finishModelLoad() {
    modelTimer_.Stop();
    closeModelProgress();
    const ModelLoadResult result = modelJob_->result();
    const wxString path = modelJobPath_;
    modelJob_.reset();
    enableModelItems();
    switch (result.outcome) {
        case ModelLoadOutcome::Loaded: {
            player_->getCanvas()->getPipeline()->setSceneModel(result.model);
            modelFile_ = path;
            settings_.modelFile = wxFileName(path).GetAbsolutePath();
            const wxString folder = wxFileName(path).GetPath();
            if (!folder.empty())
                settings_.modelFolder = wxFileName(folder).GetAbsolutePath();
            keepSettings();
            enableModelItems();
            player_->refreshCanvas();
            modelSendLooks_ = 0;
            modelTimer_.Start(kModelWatchMs);
            break;
        }
        case ModelLoadOutcome::Refused:
            // A kept model that no longer loads (moved, deleted) is told once, then forgotten.
            if (modelFile_.empty() && path == settings_.modelFile) {
                settings_.modelFile.clear();
                keepSettings();
            }
            showFileError(this, _("Unable to open this model file."), path,
                          wxString::FromUTF8(result.cause.c_str()));
            break;
        case ModelLoadOutcome::Cancelled:
            break;
    }
}

void MainFrame::closeModel() {
    modelTimer_.Stop();
    closeModelProgress();
    modelJob_.reset();
    player_->getCanvas()->getPipeline()->setSceneModel(nullptr);
    modelFile_.clear();
    settings_.modelFile.clear();
    keepSettings();
    enableModelItems();
    player_->refreshCanvas();
}

void MainFrame::enableModelItems() {
    fileMenu_->Enable(ID_CLOSE_MODEL, modelJob_ != nullptr || !modelFile_.empty());
}

ModelScene MainFrame::modelScene() const {
    ModelScene scene;
    scene.placement = settings_.modelPlacement;
    scene.teapotShown = settings_.teapotShown;
    scene.characterShown = settings_.characterShown;
    return scene;
}

void MainFrame::setModelScene(const ModelScene& scene) {
    if (!validModelPlacement(scene.placement))
        return;
    settings_.modelPlacement = scene.placement;
    settings_.teapotShown = scene.teapotShown;
    settings_.characterShown = scene.characterShown;
    SimpleFramePipeline* pipeline = player_->getCanvas()->getPipeline();
    pipeline->setModelPlacement(scene.placement);
    pipeline->setTeapotShown(scene.teapotShown);
    pipeline->setCharacterShown(scene.characterShown);
    keepSettings();
    // Shown at once, also on a paused picture.
    player_->refreshCanvas();
}

void MainFrame::onOpenModel(wxCommandEvent&) {
    const wxString path = wxFileSelector(
        _("Choose a 3D model file"), startFolder(settings_.modelFolder), wxEmptyString,
        wxEmptyString, modelSelectorWildcard(), wxFD_OPEN | wxFD_FILE_MUST_EXIST, this);
    if (path.empty())
        return;
    openModelFile(path);
}

void MainFrame::onCloseModel(wxCommandEvent&) {
    closeModel();
}

void MainFrame::onModel(wxCommandEvent&) {
    ModelDialog dialog(this, modelScene(), placedSize(ModelPlacement(), board_));
    if (dialog.ShowModal() != wxID_OK)
        return;
    setModelScene(dialog.scene());
}
