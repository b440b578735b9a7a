#include "OpenCVGLCanvas.h"

#include <cmath>

#include <GL/gl.h>

#include <wx/dcclient.h>

#include "Model.h"

wxDEFINE_EVENT(PIPELINE_INITIALIZED, wxCommandEvent);

// clang-format off
wxBEGIN_EVENT_TABLE(OpenCVGLCanvas, wxGLCanvas)
    EVT_PAINT(OpenCVGLCanvas::onPaint)
    EVT_CHAR(OpenCVGLCanvas::onChar)
    EVT_LEFT_DOWN(OpenCVGLCanvas::onLeftDown)
wxEND_EVENT_TABLE()
    // clang-format on

    const float OpenCVGLCanvas::kMotionBlendWeights[3] = {1.0f, 0.0f, 0.0f};

wxGLAttributes OpenCVGLCanvas::pixelFormat() {
    wxGLAttributes attributes;
    attributes.PlatformDefaults().RGBA().DoubleBuffer().Depth(24).EndList();
    return attributes;
}

OpenCVGLCanvas::OpenCVGLCanvas(wxWindow* parent, wxWindowID id, const wxPoint& pos)
    : OpenCVGLCanvas(parent, id, pos, nullptr) {}

OpenCVGLCanvas::OpenCVGLCanvas(wxWindow* parent, wxWindowID id, const wxPoint& pos,
                               std::unique_ptr<SimpleFramePipeline> pipeline)
    : wxGLCanvas(parent, pixelFormat(), id, pos, wxDefaultSize, 0, "GLCanvas"),
      pipeline_(pipeline ? std::move(pipeline) : std::make_unique<SimpleFramePipeline>()),
      context_(std::make_unique<wxGLContext>(this)) {}

OpenCVGLCanvas::~OpenCVGLCanvas() {
    // The pipeline (with its character) goes first, then this canvas's share of the source.
    pipeline_.reset();
    capture_.reset();
}

void OpenCVGLCanvas::setCapture(CapturePtr capture) {
    capture_ = std::move(capture);
}

SimpleFramePipeline* OpenCVGLCanvas::getPipeline() const {
    return static_cast<SimpleFramePipeline*>(pipeline_.get());
}

void OpenCVGLCanvas::setViewportToClientSize() {
    const wxSize size = GetClientSize();
    const double scale = GetContentScaleFactor();
    glViewport(0, 0, static_cast<GLsizei>(std::lround(size.x * scale)),
               static_cast<GLsizei>(std::lround(size.y * scale)));
}

void OpenCVGLCanvas::onPaint(wxPaintEvent&) {
    // Needed to end the paint even though all drawing goes through GL.
    wxPaintDC dc(this);
    if (!context_->IsOK() || !SetCurrent(*context_))
        return;

    setViewportToClientSize();
    if (firstPaint_) {
        firstPaint_ = false;
        pipeline_->initialize();
        wxCommandEvent initialized(PIPELINE_INITIALIZED, GetId());
        initialized.SetEventObject(this);
        ProcessWindowEvent(initialized);
    }
    if (capture_ && capture_->isOpened() && capture_->currentFrame() != nullptr) {
        pipeline_->processFrame(capture_);
    }
    SwapBuffers();
}

void OpenCVGLCanvas::onChar(wxKeyEvent& event) {
    // Shortcuts with Ctrl or Alt belong to the menus (Ctrl+I, Ctrl+M, Alt+F4), not the view.
    if (event.ControlDown() || event.AltDown() || event.MetaDown()) {
        event.Skip();
        return;
    }
    Model& model = getPipeline()->model();
    switch (event.GetKeyCode()) {
        case 'a':
            model.increaseHeading();
            break;
        case 'd':
            model.decreaseHeading();
            break;
        case 'w':
            model.increaseDistance();
            break;
        case 's':
            model.decreaseDistance();
            break;
        default:
            break;
    }
    // Any key, listed or not, sets the character walking; the scene asks for idle again on
    // the next frame, so a held key keeps it in motion.
    model.setState(Motion, kMotionStateDelay);
    model.setMotionBlend(kMotionBlendWeights, kMotionBlendDelay);
}

void OpenCVGLCanvas::onLeftDown(wxMouseEvent& event) {
    // Clicking the view makes the walk keys reach it.
    SetFocus();
    event.Skip();
}
