#include "MainFrame.h"

#include <algorithm>
#include <string>

#include <wx/display.h>
#include <wx/dnd.h>
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>

#include "Ids.h"
#include "OpenCVGLCanvas.h"
#include "Player.h"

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

}  // namespace

MainFrame::MainFrame() {
    player_ =
        new Player(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER);
    SetAutoLayout(true);
    GetSizer()->Add(player_, 0, 0, 0);
    Layout();
    GetSizer()->Fit(this);

    Bind(PIPELINE_INITIALIZED, &MainFrame::onPipelineInitialized, this);
    SetDropTarget(new VideoDropTarget(this));
    player_->getCanvas()->SetDropTarget(new VideoDropTarget(this));
}

MainFrame::~MainFrame() {
    Unbind(PIPELINE_INITIALIZED, &MainFrame::onPipelineInitialized, this);
    delete player_;
    player_ = nullptr;
}

bool MainFrame::useCapture(const CapturePtr& capture, const wxString& failureMessage) {
    // A source that opens but cannot show its first picture (a file whose frames do not
    // decode) would leave an empty view behind with no word why: it fails like one that does
    // not open.
    if (!capture || !capture->isOpened() || capture->currentFrame() == nullptr) {
        wxMessageBox(failureMessage, _("Error"), wxOK | wxCENTRE | wxICON_ERROR, this);
        return false;
    }
    player_->setCapture(capture);
    // Grow or shrink around the canvas, which now has the new video's size.
    Layout();
    GetSizer()->Fit(this);
    keepOnScreen();
    return true;
}

void MainFrame::keepOnScreen() {
    // The window grows from its top-left corner, which start-up centred for the empty window;
    // a large video would push the controls off the screen.
    const int display = wxDisplay::GetFromWindow(this);
    const wxRect area = wxDisplay(display == wxNOT_FOUND ? 0u : unsigned(display)).GetClientArea();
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

bool MainFrame::openVideoFile(const wxString& path) {
    const CapturePtr capture = Capture::fromFile(narrowPath(path));
    if (!useCapture(capture,
                    _("Unable to open this video file. Check if video codec is available.")))
        return false;
    const wxString folder = wxFileName(path).GetPath();
    lastDirectory_ = folder.empty() ? wxString(".") : folder;
    return true;
}

void MainFrame::onOpenVideoFile(wxCommandEvent&) {
    const wxString wildcard = wxString::Format("%s (*.avi)|*.avi", _("AVI files"));
    const wxString path = wxFileSelector(_("Choose a video file"), lastDirectory_, wxEmptyString,
                                         wxEmptyString, wildcard, wxFD_FILE_MUST_EXIST, nullptr);
    if (path.empty())
        return;
    openVideoFile(path);
}

void MainFrame::onOpenCamera(wxCommandEvent&) {
    useCapture(Capture::fromCamera(), _("Unable to open camera."));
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

void MainFrame::applySceneSwitches() {
    SimpleFramePipeline* pipeline = player_->getCanvas()->getPipeline();
    pipeline->setDrawAxis(sceneMenu_->IsChecked(ID_DRAW_AXIS));
    pipeline->setOcclusionWireframe(sceneMenu_->IsChecked(ID_OCCLUSION_WIREFRAME));
    pipeline->setSteadyOverlay(sceneMenu_->IsChecked(ID_STEADY_OVERLAY));
}

void MainFrame::onPipelineInitialized(wxCommandEvent&) {
    applySceneSwitches();
}
