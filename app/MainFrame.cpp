#include "MainFrame.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <string>

#include <wx/datetime.h>
#include <wx/display.h>
#include <wx/dnd.h>
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/msgdlg.h>
#include <wx/progdlg.h>
#include <wx/sizer.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "BoardDialog.h"
#include "CameraDialog.h"
#include "Ids.h"
#include "LensDialog.h"
#include "LensModelFile.h"
#include "OpenCVGLCanvas.h"
#include "Player.h"
#include "PoseExport.h"
#include "StatusLine.h"
#include "VideoFileWriter.h"
#include "VideoRecorder.h"

namespace {

// The path in the encoding file names use here; UTF-8 when the locale cannot express it.
std::string narrowPath(const wxString& path) {
    const wxCharBuffer local = path.fn_str();
    if (local.data() != nullptr && (local.length() > 0 || path.empty()))
        return std::string(local.data(), local.length());
    return std::string(path.utf8_str());
}

// Opens the first of the dropped files, after the drop has finished, so that a failure box
// does not run inside the drag-and-drop handling.
class VideoDropTarget : public wxFileDropTarget {
  public:
    explicit VideoDropTarget(MainFrame* frame) : frame_(frame) {}

    bool OnDropFiles(wxCoord, wxCoord, const wxArrayString& files) override {
        if (files.empty())
            return false;
        const wxString path = files[0];
        MainFrame* frame = frame_;
        frame->CallAfter([frame, path] { frame->openVideoFile(path); });
        return true;
    }

  private:
    MainFrame* frame_;
};

// The window's client area on the display it is on (the first display when it is on none).
wxRect displayArea(const wxWindow* window) {
    const int display = wxDisplay::GetFromWindow(window);
    return wxDisplay(display == wxNOT_FOUND ? 0u : unsigned(display)).GetClientArea();
}

// A file name as the error box shows it: the name without its folder, shortened in the middle
// when it is very long.
wxString shownFileName(const wxString& path) {
    constexpr size_t kLongest = 80;
    wxString name = wxFileName(path).GetFullName();
    if (name.length() > kLongest)
        name = name.Left(kLongest / 2 - 1) + wxString::FromUTF8("\xe2\x80\xa6") +
               name.Right(kLongest / 2 - 1);
    return name;
}

// The frame rate a recording is written at when the source reports none.
constexpr double kFallbackRecordingFps = 30.0;

// The name shown in an error box, and the box itself: the message, then the file's name and
// the cause.
void showFileError(wxWindow* parent, const wxString& message, const wxString& path,
                   const wxString& cause) {
    const wxString name = shownFileName(path);
    wxString text = message;
    if (!cause.empty())
        text += "\n" + (name.empty() ? cause : name + ": " + cause);
    wxMessageBox(text, _("Error"), wxOK | wxCENTRE | wxICON_ERROR, parent);
}

// The path with the extension added when it has none.
wxString withExtension(const wxString& path, const wxString& extension) {
    wxFileName name(path);
    if (!name.HasExt())
        name.SetExt(extension);
    return name.GetFullPath();
}

// A new hidden file beside the path, created empty; empty with *error set when none can be
// made.
wxString createPartialFile(const wxString& path, int* error) {
    const wxFileName target(path);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const wxString name = wxString::Format(".%s.%ld-%d.partial", target.GetFullName(),
                                               static_cast<long>(::getpid()), attempt);
        const wxString partial = wxFileName(target.GetPath(), name).GetFullPath();
        const int fd =
            ::open(narrowPath(partial).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            return partial;
        }
        *error = errno;
        if (*error != EEXIST)
            break;
    }
    return wxString();
}

wxString systemCause(int error) {
    return wxString::FromUTF8(std::strerror(error));
}

}  // namespace

MainFrame::MainFrame() {
    player_ =
        new Player(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER);
    SetAutoLayout(true);
    GetSizer()->Add(player_, 1, wxEXPAND, 0);
    config_ = openSettingsFile();
    settings_ = readSettings(*config_);
    setBoard(settings_.board, false);
    cameras_.list = [] { return listCameras(); };
    cameras_.open = [](int index, cv::Size size) { return Capture::fromCamera(index, size); };
    applySceneSwitches();
    enableSourceItems();
    fitAroundPicture();
    Centre(wxBOTH);

    Bind(wxEVT_CHAR_HOOK, &MainFrame::onCharHook, this);
    Bind(wxEVT_IDLE, &MainFrame::onIdle, this);
    SetDropTarget(new VideoDropTarget(this));
    player_->getCanvas()->SetDropTarget(new VideoDropTarget(this));
}

MainFrame::~MainFrame() {
    Unbind(wxEVT_CHAR_HOOK, &MainFrame::onCharHook, this);
    Unbind(wxEVT_IDLE, &MainFrame::onIdle, this);
    endRecording(false);
    delete player_;
    player_ = nullptr;
}

wxString MainFrame::fileSelectorWildcard() {
    const char* const video = "*.avi;*.mp4;*.mkv;*.mov;*.webm;*.mpg;*.m4v";
    return wxString::Format("%s (%s)|%s|%s (*.avi)|*.avi|%s (*)|*", _("Video files"), video, video,
                            _("AVI files"), _("All files"));
}

wxString MainFrame::fileErrorMessage(const wxString& path, OpenProblem problem) {
    wxString cause;
    switch (problem) {
        case OpenProblem::NotFound:
            cause = _("not found");
            break;
        case OpenProblem::NotAFile:
            cause = _("not a file");
            break;
        case OpenProblem::NoVideoStream:
            cause = _("no video stream");
            break;
        case OpenProblem::FirstFrameDoesNotDecode:
            cause = _("first frame does not decode");
            break;
        case OpenProblem::NoProblem:
            break;
    }
    wxString message = _("Unable to open this video file. Check if video codec is available.");
    const wxString name = shownFileName(path);
    if (!cause.empty())
        message += "\n" + (name.empty() ? cause : name + ": " + cause);
    return message;
}

bool MainFrame::useCapture(const CapturePtr& capture, const wxString& failureMessage) {
    // A source that opens but cannot show its first picture (a file whose frames do not
    // decode) would leave an empty view behind with no word why: it fails like one that does
    // not open.
    if (!capture || !capture->isOpened() || capture->currentFrame() == nullptr) {
        wxMessageBox(failureMessage, _("Error"), wxOK | wxCENTRE | wxICON_ERROR, this);
        return false;
    }
    // The recording belongs to the source it was started on.
    endRecording(true);
    player_->setCapture(capture);
    fitAroundPicture();
    keepOnScreen();
    return true;
}

void MainFrame::fitAroundPicture() {
    if (IsMaximized() || IsFullScreen()) {
        Layout();
        return;
    }
    OpenCVGLCanvas* canvas = player_->getCanvas();
    const wxSize picture = canvas->GetBestSize();
    // What the window needs beyond the view (frame, menu, controls, status bar), with the view
    // at its smallest.
    canvas->SetMinSize(OpenCVGLCanvas::kMinimumSize);
    const wxSize smallest = GetSizer()->ComputeFittingWindowSize(this);
    const wxSize around = smallest - OpenCVGLCanvas::kMinimumSize;
    const wxRect area = displayArea(this);
    const double scale = std::min({1.0, static_cast<double>(area.width - around.x) / picture.x,
                                   static_cast<double>(area.height - around.y) / picture.y});
    const wxSize view(
        std::max(OpenCVGLCanvas::kMinimumSize.x, static_cast<int>(std::lround(picture.x * scale))),
        std::max(OpenCVGLCanvas::kMinimumSize.y, static_cast<int>(std::lround(picture.y * scale))));
    // The sizer fits the window around a view of that size; afterwards the view may shrink
    // again with the window.
    canvas->SetMinSize(view);
    Layout();
    GetSizer()->Fit(this);
    canvas->SetMinSize(OpenCVGLCanvas::kMinimumSize);
    SetMinSize(smallest);
}

void MainFrame::keepOnScreen() {
    // The window grows from its top-left corner; a large video would push the controls off
    // the screen.
    if (IsMaximized() || IsFullScreen())
        return;
    const wxRect area = displayArea(this);
    const wxRect frame = GetRect();
    wxPoint position = frame.GetPosition();
    if (frame.GetRight() > area.GetRight())
        position.x -= frame.GetRight() - area.GetRight();
    if (frame.GetBottom() > area.GetBottom())
        position.y -= frame.GetBottom() - area.GetBottom();
    position.x = std::max(position.x, area.GetLeft());
    position.y = std::max(position.y, area.GetTop());
    if (position != frame.GetPosition())
        Move(position);
}

bool MainFrame::Show(bool show) {
    // Under a window manager the first showing sizes the window from the controls' minimum
    // sizes; the fit is made again once it is shown.
    const bool first = show && !shownOnce_;
    shownOnce_ = shownOnce_ || show;
    const bool result = MainFrameView::Show(show);
    if (first) {
        fitAroundPicture();
        Centre(wxBOTH);
    }
    return result;
}

bool MainFrame::openVideoFile(const wxString& path) {
    const CapturePtr capture = Capture::fromFile(narrowPath(path));
    if (!useCapture(capture, fileErrorMessage(path, capture->openProblem())))
        return false;
    const wxString folder = wxFileName(path).GetPath();
    lastDirectory_ = folder.empty() ? wxString(".") : folder;
    sourcePath_ = path;
    enableSourceItems();
    return true;
}

bool MainFrame::openCamera(int index, cv::Size size) {
    if (!useCapture(cameras_.open(index, size), _("Unable to open camera.")))
        return false;
    sourcePath_.clear();
    enableSourceItems();
    return true;
}

void MainFrame::onOpenVideoFile(wxCommandEvent&) {
    const wxString path =
        wxFileSelector(_("Choose a video file"), lastDirectory_, wxEmptyString, wxEmptyString,
                       fileSelectorWildcard(), wxFD_FILE_MUST_EXIST, nullptr);
    if (path.empty())
        return;
    openVideoFile(path);
}

void MainFrame::onOpenCamera(wxCommandEvent&) {
    const std::vector<CameraInfo> cameras = cameras_.list();
    if (cameras.empty()) {
        wxMessageBox(_("Unable to open camera."), _("Error"), wxOK | wxCENTRE | wxICON_ERROR, this);
        return;
    }
    CameraDialog dialog(this, cameras, settings_.cameraIndex, settings_.cameraSize);
    if (dialog.ShowModal() != wxID_OK)
        return;
    settings_.cameraIndex = dialog.cameraIndex();
    settings_.cameraSize = dialog.cameraSize();
    keepSettings();
    openCamera(settings_.cameraIndex, settings_.cameraSize);
}

wxString MainFrame::chooseSaveFile(const SaveFileRequest& request) {
    if (saveFileSelector_)
        return saveFileSelector_(request);
    return wxFileSelector(request.message, request.folder, request.name, request.extension,
                          request.wildcard, wxFD_SAVE | wxFD_OVERWRITE_PROMPT, this);
}

void MainFrame::enableSourceItems() {
    const bool source = player_->getCapture() != nullptr;
    fileMenu_->Enable(ID_SAVE_SNAPSHOT, source);
    fileMenu_->Enable(ID_RECORD, source || isRecording());
    fileMenu_->Enable(ID_EXPORT_POSES, source && !sourcePath_.empty());
}

void MainFrame::keepSettings() {
    wxFileName::Mkdir(wxFileName(settingsFilePath()).GetPath(), wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
    writeSettings(*config_, settings_);
}

wxString MainFrame::startFolder(const wxString& kept) const {
    if (!kept.empty() && wxFileName::DirExists(kept))
        return kept;
    return lastDirectory_;
}

wxString MainFrame::sourceName() const {
    if (sourcePath_.empty())
        return "camera";
    return wxFileName(sourcePath_).GetName();
}

bool MainFrame::setBoard(const BoardGeometry& board, bool keep) {
    if (!player_->getCanvas()->getPipeline()->setBoard(board))
        return false;
    board_ = board;
    if (keep) {
        settings_.board = board;
        keepSettings();
    }
    // Shown at once, also on a paused picture.
    player_->refreshCanvas();
    return true;
}

void MainFrame::onBoard(wxCommandEvent&) {
    BoardDialog dialog(this, board_);
    if (dialog.ShowModal() != wxID_OK)
        return;
    const BoardGeometry board = dialog.board();
    if (!setBoard(board, true)) {
        wxMessageBox(_("This board cannot be used.") + "\n" +
                         wxString::FromUTF8(boardProblem(board).c_str()),
                     _("Error"), wxOK | wxCENTRE | wxICON_ERROR, this);
    }
}

void MainFrame::onCameraLens(wxCommandEvent&) {
    SimpleFramePipeline* pipeline = player_->getCanvas()->getPipeline();
    const CapturePtr& capture = player_->getCapture();
    const cv::Mat* frame = capture ? capture->currentFrame() : nullptr;
    LensState state;
    state.lens = &pipeline->lensEstimator();
    state.picture = frame ? frame->size() : cv::Size();
    state.steadyOverlay = sceneMenu_->IsChecked(ID_STEADY_OVERLAY);
    state.modelFile = wxFileName(cameraModelFile_).GetFullName();
    const wxString wildcard = wxString::Format("%s (*.yml;*.yaml)|*.yml;*.yaml|%s (*)|*",
                                               _("Camera files"), _("All files"));
    switch (LensDialog(this, state).ShowModal()) {
        case ID_LENS_SAVE: {
            const wxString path =
                chooseSaveFile({_("Save the camera lens"), startFolder(wxString()),
                                sourceName() + "-camera.yml", "yml", wildcard});
            if (!path.empty())
                saveCameraModel(withExtension(path, "yml"));
            break;
        }
        case ID_LENS_LOAD: {
            const wxString folder = startFolder(wxFileName(cameraModelFile_).GetPath());
            const wxString path =
                openFileSelector_
                    ? openFileSelector_(folder)
                    : wxFileSelector(_("Load a camera file"), folder, wxEmptyString, wxEmptyString,
                                     wildcard, wxFD_OPEN | wxFD_FILE_MUST_EXIST, this);
            if (!path.empty())
                loadCameraModel(path);
            break;
        }
        case ID_LENS_LEARN_AGAIN:
            learnLensAgain();
            break;
        default:
            break;
    }
}

bool MainFrame::loadCameraModel(const wxString& path) {
    LensModel lens;
    cv::Size picture;
    std::string problem;
    if (!readLensModel(narrowPath(path), &lens, &picture, &problem) ||
        !player_->getCanvas()->getPipeline()->useLensModel(lens, picture)) {
        showFileError(this, _("This camera file cannot be used."), path,
                      wxString::FromUTF8(problem.empty() ? "not a usable lens" : problem.c_str()));
        return false;
    }
    cameraModelFile_ = path;
    // Shown at once, also on a paused picture.
    player_->refreshCanvas();
    return true;
}

bool MainFrame::saveCameraModel(const wxString& path) {
    const LensEstimator& lens = player_->getCanvas()->getPipeline()->lensEstimator();
    const wxString failure = _("Unable to save the camera lens.");
    if (!lens.settled()) {
        showFileError(this, failure, path, _("no lens has been learnt or loaded yet"));
        return false;
    }
    std::string problem;
    const bool learnt = !lens.given();
    if (!writeLensModel(narrowPath(path), lens.model(), lens.picture(),
                        learnt ? lens.latest().rms : 0.0, learnt ? lens.latest().views : 0,
                        &problem)) {
        showFileError(this, failure, path, wxString::FromUTF8(problem.c_str()));
        return false;
    }
    return true;
}

void MainFrame::learnLensAgain() {
    player_->getCanvas()->getPipeline()->forgetLensModel();
    cameraModelFile_.clear();
    player_->refreshCanvas();
}

void MainFrame::onSaveSnapshot(wxCommandEvent&) {
    const CapturePtr& capture = player_->getCapture();
    if (!capture)
        return;
    const wxString name =
        sourcePath_.empty()
            ? sourceName() + "-" + wxDateTime::Now().Format("%Y%m%d-%H%M%S")
            : wxString::Format("%s-frame%05d", sourceName(), capture->frameIndex() + 1);
    const wxString path =
        chooseSaveFile({_("Save a snapshot"), startFolder(settings_.snapshotFolder), name + ".png",
                        "png", wxString::Format("%s (*.png)|*.png", _("PNG files"))});
    if (path.empty())
        return;
    if (saveSnapshot(withExtension(path, "png"))) {
        settings_.snapshotFolder = wxFileName(path).GetPath();
        keepSettings();
    }
}

bool MainFrame::saveSnapshot(const wxString& path) {
    const wxString failure = _("Unable to save the snapshot.");
    const cv::Mat picture = player_->getCanvas()->readPicture();
    if (picture.empty()) {
        showFileError(this, failure, path, _("no picture is shown"));
        return false;
    }
    cv::Mat topDown;
    cv::flip(picture, topDown, 0);
    std::vector<unsigned char> png;
    if (!cv::imencode(".png", topDown, png)) {
        showFileError(this, failure, path, _("the picture cannot be encoded"));
        return false;
    }
    // Written beside the target and renamed, so that a failed write leaves no broken file.
    int error = 0;
    const wxString partial = createPartialFile(path, &error);
    if (partial.empty()) {
        showFileError(this, failure, path, systemCause(error));
        return false;
    }
    std::ofstream out(narrowPath(partial), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    out.close();
    error = out ? 0 : (errno != 0 ? errno : EIO);
    if (error == 0 && ::rename(narrowPath(partial).c_str(), narrowPath(path).c_str()) == 0)
        return true;
    if (error == 0)
        error = errno;
    ::unlink(narrowPath(partial).c_str());
    showFileError(this, failure, path, systemCause(error));
    return false;
}

void MainFrame::onRecord(wxCommandEvent&) {
    if (isRecording()) {
        stopRecording();
        return;
    }
    // The item shows a check mark only once a recording runs.
    fileMenu_->Check(ID_RECORD, false);
    if (!player_->getCapture())
        return;
    wxString wildcard = wxString::Format("%s (*.avi)|*.avi", _("Motion-JPEG AVI files"));
    if (VideoFileWriter::mp4Available())
        wildcard += wxString::Format("|%s (*.mp4)|*.mp4", _("MP4 files"));
    const wxString name = sourcePath_.empty()
                              ? sourceName() + "-" + wxDateTime::Now().Format("%Y%m%d-%H%M%S")
                              : sourceName() + "-augmented";
    const wxString path =
        chooseSaveFile({_("Record to a video file"), startFolder(settings_.recordingFolder),
                        name + ".avi", "avi", wildcard});
    if (path.empty())
        return;
    if (startRecording(withExtension(path, "avi"))) {
        settings_.recordingFolder = wxFileName(path).GetPath();
        keepSettings();
    }
}

bool MainFrame::startRecording(const wxString& path) {
    const CapturePtr& capture = player_->getCapture();
    if (!capture || isRecording())
        return false;
    const wxSize picture = player_->getCanvas()->pictureSize();
    const double fps = capture->fps() > 0 && std::isfinite(capture->fps()) ? capture->fps()
                                                                           : kFallbackRecordingFps;
    const cv::Size size(picture.x, picture.y);
    auto writer = std::make_unique<VideoFileWriter>(narrowPath(path), fps, size);
    if (!writer->isOpen()) {
        showFileError(this, _("Unable to record to this file."), path,
                      wxGetTranslation(wxString::FromUTF8(writer->problem().c_str())));
        fileMenu_->Check(ID_RECORD, false);
        return false;
    }
    recorder_ = std::make_unique<VideoRecorder>(std::move(writer), size);
    recorder_->setFailureNotice([this] { CallAfter(&MainFrame::onRecordingFailed); });
    recordingPath_ = path;
    player_->getCanvas()->setRecorder(recorder_.get());
    fileMenu_->Check(ID_RECORD, true);
    enableSourceItems();
    return true;
}

bool MainFrame::stopRecording() {
    return endRecording(true);
}

bool MainFrame::endRecording(bool tellFailure) {
    if (!recorder_)
        return true;
    player_->getCanvas()->setRecorder(nullptr);
    const bool complete = recorder_->finish();
    const std::string problem = recorder_->problem();
    recorder_.reset();
    fileMenu_->Check(ID_RECORD, false);
    enableSourceItems();
    if (!complete && tellFailure) {
        showFileError(this, _("The recording stopped: a frame could not be written."),
                      recordingPath_, wxGetTranslation(wxString::FromUTF8(problem.c_str())));
    }
    return complete;
}

void MainFrame::onRecordingFailed() {
    if (recorder_ && recorder_->failed())
        endRecording(true);
}

void MainFrame::onExportPoses(wxCommandEvent&) {
    if (sourcePath_.empty())
        return;
    const wxString path = chooseSaveFile(
        {_("Export the camera poses"), startFolder(settings_.exportFolder),
         sourceName() + "-poses.csv", "csv", wxString::Format("%s (*.csv)|*.csv", _("CSV files"))});
    if (path.empty())
        return;
    if (exportPoses(withExtension(path, "csv"))) {
        settings_.exportFolder = wxFileName(path).GetPath();
        keepSettings();
    }
}

bool MainFrame::exportPoses(const wxString& path) {
    const wxString failure = _("Unable to export the poses.");
    if (sourcePath_.empty()) {
        showFileError(this, failure, path, _("no video file is open"));
        return false;
    }
    int error = 0;
    const wxString partial = createPartialFile(path, &error);
    if (partial.empty()) {
        showFileError(this, failure, path, systemCause(error));
        return false;
    }
    const std::string partialPath = narrowPath(partial);
    std::ofstream out(partialPath, std::ios::binary | std::ios::trunc);
    const int total = std::max(1, player_->getCapture() ? player_->getCapture()->frameCount() : 0);
    wxProgressDialog progress(
        _("Export Poses"), wxString::Format(_("Frame %d of %d"), 0, total), total, this,
        wxPD_APP_MODAL | wxPD_CAN_ABORT | wxPD_AUTO_HIDE | wxPD_ELAPSED_TIME | wxPD_REMAINING_TIME);
    const bool steady = sceneMenu_->IsChecked(ID_STEADY_OVERLAY);
    PoseCsvWriter writer(board_, steady);
    // A loaded lens holds for the export too; a learnt one is learnt again from the file's own
    // frames, as track_poses does.
    const LensEstimator& lens = player_->getCanvas()->getPipeline()->lensEstimator();
    if (steady && lens.given())
        writer.useLensModel(lens.model(), lens.picture());
    const PoseExportResult result =
        exportVideoPoses(narrowPath(sourcePath_), writer, out, [&](int written, int count) {
            // The count the file reports may be short of the frames it holds.
            const int shownTotal = std::max({1, count, written});
            if (shownTotal > progress.GetRange())
                progress.SetRange(shownTotal);
            const bool goOn =
                progress.Update(std::min(written, progress.GetRange() - 1),
                                wxString::Format(_("Frame %d of %d"), written, shownTotal));
            if (exportWatcher_)
                exportWatcher_(progress, written);
            return goOn && !progress.WasCancelled() && out.good();
        });
    out.close();
    error = out ? 0 : (errno != 0 ? errno : EIO);
    if (result == PoseExportResult::Done && error == 0 &&
        ::rename(partialPath.c_str(), narrowPath(path).c_str()) == 0)
        return true;
    if (result == PoseExportResult::Done && error == 0)
        error = errno;
    ::unlink(partialPath.c_str());
    if (result == PoseExportResult::Cancelled && error == 0)
        return false;
    const wxString cause =
        result == PoseExportResult::Unreadable ? _("the video cannot be read") : systemCause(error);
    showFileError(this, failure, path, cause);
    return false;
}

void MainFrame::onExit(wxCommandEvent&) {
    Close(false);
}

void MainFrame::onDrawAxis(wxCommandEvent&) {
    player_->getCanvas()->getPipeline()->setDrawAxis(sceneMenu_->IsChecked(ID_DRAW_AXIS));
}

void MainFrame::onOcclusionWireframe(wxCommandEvent&) {
    player_->getCanvas()->getPipeline()->setOcclusionWireframe(
        sceneMenu_->IsChecked(ID_OCCLUSION_WIREFRAME));
}

void MainFrame::onSteadyOverlay(wxCommandEvent&) {
    player_->getCanvas()->getPipeline()->setSteadyOverlay(sceneMenu_->IsChecked(ID_STEADY_OVERLAY));
}

void MainFrame::onHideWhenBoardLost(wxCommandEvent&) {
    player_->getCanvas()->getPipeline()->setHideWhenBoardLost(
        sceneMenu_->IsChecked(ID_HIDE_WHEN_BOARD_LOST));
}

void MainFrame::applySceneSwitches() {
    SimpleFramePipeline* pipeline = player_->getCanvas()->getPipeline();
    pipeline->setDrawAxis(sceneMenu_->IsChecked(ID_DRAW_AXIS));
    pipeline->setOcclusionWireframe(sceneMenu_->IsChecked(ID_OCCLUSION_WIREFRAME));
    pipeline->setSteadyOverlay(sceneMenu_->IsChecked(ID_STEADY_OVERLAY));
    pipeline->setHideWhenBoardLost(sceneMenu_->IsChecked(ID_HIDE_WHEN_BOARD_LOST));
}

void MainFrame::onFullScreen(wxCommandEvent&) {
    showFullScreen(viewMenu_->IsChecked(ID_FULL_SCREEN));
}

void MainFrame::showFullScreen(bool on) {
    ShowFullScreen(on, wxFULLSCREEN_ALL);
    viewMenu_->Check(ID_FULL_SCREEN, on);
}

void MainFrame::onCharHook(wxKeyEvent& event) {
    const int key = event.GetKeyCode();
    const bool plain = !event.HasAnyModifiers();
    if (key == WXK_F11 && plain) {
        showFullScreen(!IsFullScreen());
        return;
    }
    if (key == WXK_ESCAPE && plain && IsFullScreen()) {
        showFullScreen(false);
        return;
    }
    // The walk keys go to the view from wherever the focus is; in the view itself they take
    // the usual way, as characters.
    OpenCVGLCanvas* canvas = player_->getCanvas();
    const int letter = wxTolower(key);
    if (plain && wxWindow::FindFocus() != canvas &&
        (letter == 'a' || letter == 'd' || letter == 'w' || letter == 's')) {
        wxKeyEvent character(wxEVT_CHAR);
        character.m_keyCode = letter;
        character.m_uniChar = static_cast<wxChar>(letter);
        character.SetEventObject(canvas);
        canvas->GetEventHandler()->ProcessEvent(character);
        return;
    }
    event.Skip();
}

void MainFrame::onIdle(wxIdleEvent& event) {
    event.Skip();
    const wxString text = statusLine(player_->getCapture().get(),
                                     player_->getCanvas()->getPipeline()->trackingState());
    if (statusBar_->GetStatusText(kPlaybackField) != text)
        statusBar_->SetStatusText(text, kPlaybackField);
}
