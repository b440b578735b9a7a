/*
 * Runs the viewer's main window. It reads the settings, builds the player panel and wires the
 * scene switches, cameras, model support, drop targets and key and mouse handlers, then sizes
 * itself around the picture. Every new source (file selector, recent file, drop or camera dialog)
 * goes through useCapture, which either shows an error box and changes nothing, or hands the
 * capture to the player and refits the window. settings_ is the single copy of what is kept
 * between runs, and each change is written at once through keepSettings. The char hook routes full
 * screen, playback and walk keys before any focused control, and each idle event refreshes the
 * status line and an open Camera Lens dialog.
 */
#include "MainFrame.h"

#include <algorithm>
#include <cmath>
#include <string>

#include <GL/freeglut.h>

#include <cal3d/global.h>

#include <wx/display.h>
#include <wx/dnd.h>
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/generic/aboutdlgg.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>

#include <opencv2/core.hpp>

#include "BoardDialog.h"
#include "CameraDialog.h"
#include "FileMessages.h"
#include "Ids.h"
#include "Model.h"
#include "OpenCVGLCanvas.h"
#include "Player.h"
#include "StatusLine.h"
#include "VideoRecorder.h"

namespace {

// Opens the first of the dropped files (as a model when its extension is one of the model
// selector's, else as a video), after the drop has finished, so that a failure box does not
// run inside the drag-and-drop handling.
class VideoDropTarget : public wxFileDropTarget {
  public:
    explicit VideoDropTarget(MainFrame* frame) : frame_(frame) {}

    bool OnDropFiles(wxCoord, wxCoord, const wxArrayString& files) override {
        // An empty drop is refused; of several files only the first is used.
        if (files.empty())
            return false;
        // The path is copied into the lambda, so nothing refers to the dropped array once this
        // handler has returned.
        const wxString path = files[0];
        MainFrame* frame = frame_;
        if (MainFrame::isModelFileName(path))
            frame->CallAfter([frame, path] { frame->openModelFile(path); });
        else
            frame->CallAfter([frame, path] { frame->openVideoFile(path); });
        // The drop is accepted before the open is tried; a file that then fails to open reports it
        // in its own box.
        return true;
    }

  private:
    MainFrame* frame_;
};

// How far Page Up and Page Down jump.
constexpr double kJumpSeconds = 5.0;

// Room the status bar's size grip takes, and the space around a field's text, in pixels.
constexpr int kStatusGripAllowance = 24;
constexpr int kStatusTextMargin = 8;

// The window's client area on the display it is on (the first display when it is on none).
wxRect displayArea(const wxWindow* window) {
    const int display = wxDisplay::GetFromWindow(window);
    return wxDisplay(display == wxNOT_FOUND ? 0u : unsigned(display)).GetClientArea();
}

}  // namespace

// The order matters: settings are read before the folder, the recent list and the board use them.
// The board is set without keeping, so the kept one is not written back. The menus' initial check
// marks are pushed to the pipeline before the first paint.
MainFrame::MainFrame() {
    player_ =
        new Player(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER);
    SetAutoLayout(true);
    GetSizer()->Add(player_, 1, wxEXPAND, 0);
    // The viewer's standard output stays quiet unless asked (Application: --verbose).
    player_->getCanvas()->getPipeline()->model().setLoadingLog(nullptr);
    config_ = openSettingsFile();
    settings_ = readSettings(*config_);
    // A kept folder that no longer exists is ignored, leaving lastDirectory_ at ".".
    if (!settings_.videoFolder.empty() && wxFileName::DirExists(settings_.videoFolder))
        lastDirectory_ = settings_.videoFolder;
    showRecentFiles();
    setBoard(settings_.board, false);
    // The real cameras by default; setCameraAccess replaces both functions.
    cameras_.list = [] { return listCameras(); };
    cameras_.open = [](int index, cv::Size size) { return Capture::fromCamera(index, size); };
    applySceneSwitches();
    enableSourceItems();
    setUpModels();
    fitAroundPicture();
    Centre(wxBOTH);

    // A char hook on the frame sees keys before the focused child does, which onCharHook relies
    // on.
    Bind(wxEVT_CHAR_HOOK, &MainFrame::onCharHook, this);
    Bind(wxEVT_IDLE, &MainFrame::onIdle, this);
    player_->getCanvas()->Bind(wxEVT_LEFT_DCLICK, &MainFrame::onViewDoubleClick, this);
    player_->getCanvas()->Bind(wxEVT_RIGHT_DOWN, &MainFrame::onViewRightClick, this);
    SetDropTarget(new VideoDropTarget(this));
    // The canvas gets its own target as well as the frame, so a file dropped on the view is
    // handled too.
    player_->getCanvas()->SetDropTarget(new VideoDropTarget(this));
}

MainFrame::~MainFrame() {
    // The canvas handlers are unbound before player_ is deleted, while getCanvas() still reaches
    // it; the recording ends without an error box when the window closes.
    Unbind(wxEVT_CHAR_HOOK, &MainFrame::onCharHook, this);
    Unbind(wxEVT_IDLE, &MainFrame::onIdle, this);
    player_->getCanvas()->Unbind(wxEVT_LEFT_DCLICK, &MainFrame::onViewDoubleClick, this);
    player_->getCanvas()->Unbind(wxEVT_RIGHT_DOWN, &MainFrame::onViewRightClick, this);
    endRecording(false);
    tearDownModels();
    delete player_;
    player_ = nullptr;
}

wxString MainFrame::fileSelectorWildcard() {
    const char* const video = "*.avi;*.mp4;*.mkv;*.mov;*.webm;*.mpg;*.m4v";
    const char* const still = "*.png;*.jpg;*.jpeg;*.bmp;*.tif;*.tiff";
    // The string alternates label and pattern: video files (their patterns repeated in the label),
    // AVI, still images and all files, the first being the selector's default.
    return wxString::Format("%s (%s)|%s|%s (*.avi)|*.avi|%s (%s)|%s|%s (*)|*", _("Video files"),
                            video, video, _("AVI files"), _("Still images"), still, still,
                            _("All files"));
}

// NoProblem leaves the cause empty, so the message keeps only its first line; when shownFileName
// gives nothing, the cause stands alone on the second line.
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
    // The capture is set before fitting, so fitAroundPicture sizes the window for the new source.
    player_->setCapture(capture);
    fitAroundPicture();
    keepOnScreen();
    return true;
}

// Worked case: a display area of 1920 x 1040, 20 x 150 needed around the view and a 1920 x 1080
// picture give a scale of min(1, 1900/1920, 890/1080) = 0.824 and a 1582 x 890 view.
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
    // The scale is capped at 1, so a small video is never enlarged; the view is still kept at
    // least kMinimumSize.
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
    // The window's own minimum is the frame around the smallest view, so the user can shrink it
    // that far.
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
    // Each overhang moves the window back by its size; for a right edge at 2100 and an area ending
    // at 1919 the window moves 181 px left. The clamps that follow keep the top-left corner
    // visible when the window is larger than the area.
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
    // shownOnce_ never goes back to false, so the refit and centring happen on the first showing
    // only.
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
    // A bare file name has no folder part, so "." is used for the next selector.
    lastDirectory_ = folder.empty() ? wxString(".") : folder;
    sourcePath_ = path;
    enableSourceItems();
    const wxString absolute = wxFileName(path).GetAbsolutePath();
    // The absolute path goes into the recent list, so the same file opened through different
    // relative paths is listed once.
    settings_.videoFolder = wxFileName(absolute).GetPath();
    rememberRecent(absolute);
    checkCameraModelFits();
    return true;
}

// Worked case: [b, a, c] and opening a gives [a, b, c]; every earlier copy of the path is removed
// before it is put first, then the list is cut to kRecentFiles.
void MainFrame::rememberRecent(const wxString& path) {
    std::vector<wxString>& recent = settings_.recentFiles;
    recent.erase(std::remove(recent.begin(), recent.end(), path), recent.end());
    recent.insert(recent.begin(), path);
    if (recent.size() > static_cast<std::size_t>(kRecentFiles))
        recent.resize(kRecentFiles);
    keepSettings();
    showRecentFiles();
}

// Items are rebuilt from scratch, and item i gets ID_RECENT_FIRST + i, the index onRecentFile
// reads back into settings_.recentFiles.
void MainFrame::showRecentFiles() {
    while (recentMenu_->GetMenuItemCount() > 0)
        recentMenu_->Destroy(recentMenu_->FindItemByPosition(0));
    const std::vector<wxString>& recent = settings_.recentFiles;
    for (std::size_t i = 0; i < recent.size() && i < static_cast<std::size_t>(kRecentFiles); ++i) {
        wxString name = wxFileName(recent[i]).GetFullName();
        // A doubled ampersand shows a literal "&" instead of making the next letter a mnemonic;
        // the full path goes in as the item's help text.
        name.Replace("&", "&&");
        recentMenu_->Append(ID_RECENT_FIRST + static_cast<int>(i),
                            wxString::Format("&%zu %s", i + 1, name), recent[i]);
    }
    for (wxMenuItem* item : fileMenu_->GetMenuItems()) {
        // The Open Recent submenu item is disabled while the list is empty.
        if (item->GetSubMenu() == recentMenu_)
            item->Enable(!recent.empty());
    }
}

void MainFrame::onRecentFile(wxCommandEvent& event) {
    const std::size_t index = static_cast<std::size_t>(event.GetId() - ID_RECENT_FIRST);
    // An id beyond the list, for example after the list shrank, is ignored.
    if (index >= settings_.recentFiles.size())
        return;
    const wxString path = settings_.recentFiles[index];
    if (openVideoFile(path))
        return;
    // Gone or no longer readable: the box has said why; it leaves the list.
    std::vector<wxString>& recent = settings_.recentFiles;
    recent.erase(std::remove(recent.begin(), recent.end(), path), recent.end());
    keepSettings();
    showRecentFiles();
}

wxString MainFrame::cameraErrorMessage(int index) const {
    wxString camera = wxString::Format(_("Camera %d"), index);
    // The cameras are listed again when the error is built, and every entry with this index and a
    // name adds it.
    for (const CameraInfo& present : cameras_.list()) {
        if (present.index == index && !present.name.empty())
            camera += " (" + wxString::FromUTF8(present.name.c_str()) + ")";
    }
    return wxString(_("Unable to open camera.")) + "\n" + camera + ": " +
           wxString::FromUTF8(cameraProblem(index).c_str());
}

bool MainFrame::openCamera(int index, cv::Size size) {
    const CapturePtr capture = cameras_.open(index, size);
    // The same test as in useCapture decides early, so the camera list and cause are queried only
    // for a failure.
    const bool opened = capture && capture->isOpened() && capture->currentFrame() != nullptr;
    if (!useCapture(capture, opened ? wxString() : cameraErrorMessage(index)))
        return false;
    // A camera has no file, so Export Poses is disabled and sourceName gives "camera".
    sourcePath_.clear();
    enableSourceItems();
    return true;
}

void MainFrame::onOpenVideoFile(wxCommandEvent&) {
    const wxString path =
        wxFileSelector(_("Choose a video file"), lastDirectory_, wxEmptyString, wxEmptyString,
                       fileSelectorWildcard(), wxFD_FILE_MUST_EXIST, nullptr);
    // An empty path is a cancel.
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
    // The choice is kept before the open is tried, so a camera that then fails is still
    // remembered.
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
    // Record stays enabled while recording even without a source, so the recording can still be
    // stopped.
    fileMenu_->Enable(ID_RECORD, source || isRecording());
    fileMenu_->Enable(ID_EXPORT_POSES, source && !sourcePath_.empty());
}

void MainFrame::keepSettings() {
    // The settings folder and its parents are created first, so the very first write finds a
    // folder.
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
    // The pipeline decides validity; on false neither board_ nor the kept settings change.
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
    // Passing false lets close handlers veto the close.
    Close(false);
}

void MainFrame::onDrawAxis(wxCommandEvent&) {
    // The menu has already toggled the check mark, so the handler reads the new state.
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

// Used at start so the pipeline matches the menu's initial check marks; each switch is set from
// its item.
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
    // The check mark is set here too, since F11, Esc, a double click and the right-click menu
    // switch full screen without going through the menu item.
    viewMenu_->Check(ID_FULL_SCREEN, on);
}

bool MainFrame::playbackKey(int key) {
    // The key's Playback item (the arrows and the keypad's keys as well).
    int id = wxID_NONE;
    // Stop has no key; every other Playback item has a main key and its keypad twin.
    switch (key) {
        case WXK_SPACE:
            id = ID_PLAYBACK_PLAY_PAUSE;
            break;
        case WXK_LEFT:
        case WXK_NUMPAD_LEFT:
            id = ID_PLAYBACK_STEP_BACK;
            break;
        case WXK_RIGHT:
        case WXK_NUMPAD_RIGHT:
            id = ID_PLAYBACK_STEP_FORWARD;
            break;
        case WXK_HOME:
        case WXK_NUMPAD_HOME:
            id = ID_PLAYBACK_GO_TO_START;
            break;
        case WXK_END:
        case WXK_NUMPAD_END:
            id = ID_PLAYBACK_GO_TO_END;
            break;
        case WXK_PAGEUP:
        case WXK_NUMPAD_PAGEUP:
            id = ID_PLAYBACK_JUMP_BACK;
            break;
        case WXK_PAGEDOWN:
        case WXK_NUMPAD_PAGEDOWN:
            id = ID_PLAYBACK_JUMP_FORWARD;
            break;
        default:
            return false;
    }
    playback(id);
    return true;
}

void MainFrame::onPlayback(wxCommandEvent& event) {
    playback(event.GetId());
}

void MainFrame::playback(int id) {
    // An id outside the Playback items does nothing.
    switch (id) {
        case ID_PLAYBACK_PLAY_PAUSE:
            player_->playPause();
            break;
        case ID_PLAYBACK_STOP:
            player_->stop();
            break;
        case ID_PLAYBACK_STEP_BACK:
            player_->stepBack();
            break;
        case ID_PLAYBACK_STEP_FORWARD:
            player_->stepForward();
            break;
        case ID_PLAYBACK_GO_TO_START:
            player_->goToStart();
            break;
        case ID_PLAYBACK_GO_TO_END:
            player_->goToEnd();
            break;
        case ID_PLAYBACK_JUMP_BACK:
            player_->jumpSeconds(-kJumpSeconds);
            break;
        case ID_PLAYBACK_JUMP_FORWARD:
            player_->jumpSeconds(kJumpSeconds);
            break;
        default:
            break;
    }
}

void MainFrame::onToggleFullScreen(wxCommandEvent&) {
    showFullScreen(!IsFullScreen());
}

void MainFrame::onViewDoubleClick(wxMouseEvent&) {
    // The double click's first click has played or paused (Player); the double click means
    // full screen only, and undoes that.
    player_->playPause();
    showFullScreen(!IsFullScreen());
}

void MainFrame::onViewRightClick(wxMouseEvent& event) {
    // The commands most used while watching, within reach also in full screen.
    wxMenu menu;
    menu.Append(ID_PLAYBACK_PLAY_PAUSE, _("&Play/Pause") + "\tSpace");
    menu.Append(ID_PLAYBACK_STOP, _("S&top"));
    menu.Append(ID_PLAYBACK_STEP_BACK, _("Step &Back (Left)"));
    menu.Append(ID_PLAYBACK_STEP_FORWARD, _("Step &Forward (Right)"));
    menu.AppendSeparator();
    menu.Append(ID_OPEN_VIDEO_FILE, _("Open V&ideo File") + "\tCtrl+I");
    menu.Append(ID_OPEN_CAMERA, _("Open Ca&mera") + "\tCtrl+M");
    menu.Append(ID_SAVE_SNAPSHOT, _("Save &Snapshot") + "\tCtrl+S");
    menu.Enable(ID_SAVE_SNAPSHOT, fileMenu_->IsEnabled(ID_SAVE_SNAPSHOT));
    menu.AppendSeparator();
    menu.Append(ID_TOGGLE_FULL_SCREEN,
                IsFullScreen() ? _("Leave &Full Screen") + "\tEsc" : _("&Full Screen") + "\tF11");
    menu.Append(ID_KEYBOARD_SHORTCUTS, _("&Keyboard Shortcuts") + "\tF1");
    menu.Append(ID_EXIT, _("&Exit"));
    // Without a capture every item whose id lies from ID_PLAYBACK_PLAY_PAUSE to
    // ID_PLAYBACK_JUMP_FORWARD is disabled, so the Playback ids must stay contiguous in that
    // range; items already disabled, like Save Snapshot, stay so.
    for (wxMenuItem* item : menu.GetMenuItems())
        item->Enable(item->IsEnabled() &&
                     (player_->getCapture() != nullptr || item->GetId() < ID_PLAYBACK_PLAY_PAUSE ||
                      item->GetId() > ID_PLAYBACK_JUMP_FORWARD));
    // When a watcher is set the menu never pops up, and the watcher gets it instead.
    if (popupWatcher_)
        popupWatcher_(menu);
    else
        player_->getCanvas()->PopupMenu(&menu, event.GetPosition());
}

void MainFrame::onKeyboardShortcuts(wxCommandEvent&) {
    wxMessageBox(keyboardShortcuts(), _("Keyboard Shortcuts"), wxOK | wxCENTRE | wxICON_INFORMATION,
                 this);
}

void MainFrame::onAbout(wxCommandEvent&) {
    wxGenericAboutDialog dialog(aboutInfo(), this);
    dialog.ShowModal();
}

wxAboutDialogInfo MainFrame::aboutInfo() const {
    wxAboutDialogInfo info;
    info.SetName("arviewer");
    info.SetVersion(ARV_VERSION);
    wxString libraries =
        _("A desktop augmented-reality viewer: 3D content standing on a printed chessboard "
          "in a video or a camera's picture.") +
        "\n\n" + _("Libraries:") + "\n";
    // The versions are packed as major*10000 + minor*100 + patch; a freeglut value of 30200 shows
    // as 3.2.0. GLUT is queried only once it has been initialised, otherwise just the name is
    // shown.
    const int cal3d = Cal::LIBRARY_VERSION;
    const int glut = glutGet(GLUT_INIT_STATE) != 0 ? glutGet(GLUT_VERSION) : 0;
    libraries << wxString::Format("wxWidgets %d.%d.%d (wxWindows Library Licence)\n",
                                  wxMAJOR_VERSION, wxMINOR_VERSION, wxRELEASE_NUMBER)
              << "OpenCV " << CV_VERSION << " (Apache License 2.0)\n"
              << wxString::Format("Cal3D %d.%d (GNU LGPL 2.1)\n", cal3d / 10000, cal3d / 100 % 100)
              << (glut > 0 ? wxString::Format("freeglut %d.%d.%d", glut / 10000, glut / 100 % 100,
                                              glut % 100)
                           : wxString("freeglut"))
              << " (MIT/X Consortium licence)";
    const std::string& gl = player_->getCanvas()->glVersion();
    // The GL version stays empty until the view has drawn, and its line is then left out.
    if (!gl.empty())
        libraries << "\n"
                  << "OpenGL " << wxString::FromUTF8(gl.c_str());
    info.SetDescription(libraries);
    info.SetLicence(_("The libraries keep their own licences, named beside each above."));
    return info;
}

void MainFrame::onCharHook(wxKeyEvent& event) {
    const int key = event.GetKeyCode();
    // Only unmodified keys are taken, so for example Ctrl+Left passes on to the focused control.
    const bool plain = !event.HasAnyModifiers();
    if (key == WXK_F11 && plain) {
        showFullScreen(!IsFullScreen());
        return;
    }
    if (key == WXK_ESCAPE && plain && IsFullScreen()) {
        showFullScreen(false);
        return;
    }
    // The playback keys act from wherever the focus is; a focused button or the slider never
    // sees them.
    if (plain && playbackKey(key))
        return;
    // The walk keys go to the view from wherever the focus is; in the view itself they take
    // the usual way, as characters.
    OpenCVGLCanvas* canvas = player_->getCanvas();
    // Letter key codes in a char hook are upper case, so they are lowered before the test and
    // before being sent as a character.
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
    // Any other key goes on its usual way.
    event.Skip();
}

void MainFrame::onIdle(wxIdleEvent& event) {
    // Skipped first, so other idle handlers still run.
    event.Skip();
    // In a narrow window the playback field takes what the bar has (the help field gives way
    // first), and its text the longest form that fits it.
    const int playback =
        std::max(0, std::min(playbackWidth_, statusBar_->GetClientSize().x - kStatusGripAllowance));
    // The widths and the text are set only when they differ, so an idle tick with nothing new
    // leaves the bar alone.
    if (statusBar_->GetStatusWidth(kPlaybackField) != playback) {
        const int widths[] = {-1, playback};
        statusBar_->SetStatusWidths(2, widths);
    }
    wxRect field;
    statusBar_->GetFieldRect(kPlaybackField, field);
    const SimpleFramePipeline* pipeline = player_->getCanvas()->getPipeline();
    // The text is fitted to the field less its margin, measured with the status bar's own font
    // through the callback.
    const wxString text = fittedStatusLine(
        player_->getCapture().get(), pipeline->trackingState(), field.width - kStatusTextMargin,
        [this](const wxString& line) { return statusBar_->GetTextExtent(line).x; },
        &pipeline->lastCorners());
    if (statusBar_->GetStatusText(kPlaybackField) != text)
        statusBar_->SetStatusText(text, kPlaybackField);
    // The open Camera Lens dialog follows the lens as it is learnt.
    if (lensDialog_ != nullptr && lensDialog_->IsShown())
        lensDialog_->update(lensState());
}
