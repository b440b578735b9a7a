#include "MainFrame.h"

#include <algorithm>
#include <cmath>
#include <string>

#include <wx/display.h>
#include <wx/dnd.h>
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>

#include <opencv2/core.hpp>

#include "BoardDialog.h"
#include "CameraDialog.h"
#include "FileMessages.h"
#include "Model.h"
#include "Ids.h"
#include "OpenCVGLCanvas.h"
#include "Player.h"
#include "StatusLine.h"
#include "VideoRecorder.h"

namespace {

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

// Room the status bar's size grip takes, and the space around a field's text, in pixels.
constexpr int kStatusGripAllowance = 24;
constexpr int kStatusTextMargin = 8;

// The window's client area on the display it is on (the first display when it is on none).
wxRect displayArea(const wxWindow* window) {
    const int display = wxDisplay::GetFromWindow(window);
    return wxDisplay(display == wxNOT_FOUND ? 0u : unsigned(display)).GetClientArea();
}

}  // namespace

MainFrame::MainFrame() {
    player_ =
        new Player(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER);
    SetAutoLayout(true);
    GetSizer()->Add(player_, 1, wxEXPAND, 0);
    // The viewer's standard output stays quiet unless asked (Application: --verbose).
    player_->getCanvas()->getPipeline()->model().setLoadingLog(nullptr);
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
    const char* const still = "*.png;*.jpg;*.jpeg;*.bmp;*.tif;*.tiff";
    return wxString::Format("%s (%s)|%s|%s (*.avi)|*.avi|%s (%s)|%s|%s (*)|*", _("Video files"),
                            video, video, _("AVI files"), _("Still images"), still, still,
                            _("All files"));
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

wxString MainFrame::cameraErrorMessage(int index) const {
    wxString camera = wxString::Format(_("Camera %d"), index);
    for (const CameraInfo& present : cameras_.list()) {
        if (present.index == index && !present.name.empty())
            camera += " (" + wxString::FromUTF8(present.name.c_str()) + ")";
    }
    return wxString(_("Unable to open camera.")) + "\n" + camera + ": " +
           wxString::FromUTF8(cameraProblem(index).c_str());
}

bool MainFrame::openCamera(int index, cv::Size size) {
    const CapturePtr capture = cameras_.open(index, size);
    const bool opened = capture && capture->isOpened() && capture->currentFrame() != nullptr;
    if (!useCapture(capture, opened ? wxString() : cameraErrorMessage(index)))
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
        wxMessageBox(wxString(_("Unable to open camera.")) + "\n" + _("No camera is present."),
                     _("Error"), wxOK | wxCENTRE | wxICON_ERROR, this);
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
    // In a narrow window the playback field takes what the bar has (the help field gives way
    // first), and its text the longest form that fits it.
    const int playback = std::max(0, std::min(playbackWidth_, statusBar_->GetClientSize().x -
                                                                  kStatusGripAllowance));
    if (statusBar_->GetStatusWidth(kPlaybackField) != playback) {
        const int widths[] = {-1, playback};
        statusBar_->SetStatusWidths(2, widths);
    }
    wxRect field;
    statusBar_->GetFieldRect(kPlaybackField, field);
    const wxString text = fittedStatusLine(
        player_->getCapture().get(), player_->getCanvas()->getPipeline()->trackingState(),
        field.width - kStatusTextMargin,
        [this](const wxString& line) { return statusBar_->GetTextExtent(line).x; });
    if (statusBar_->GetStatusText(kPlaybackField) != text)
        statusBar_->SetStatusText(text, kPlaybackField);
}
