#include "OpenCVGLCanvas.h"

#include <cmath>

#include <GL/freeglut.h>
#include <GL/gl.h>
#include <GL/glu.h>

#include <wx/dcclient.h>

#include "Model.h"
#include "RecordingMark.h"
#include "VideoRecorder.h"

namespace {

// The hint's fonts, the larger first: the first whose line fits the view is used.
void* const kHintFonts[] = {GLUT_BITMAP_HELVETICA_18, GLUT_BITMAP_HELVETICA_12};
const GLfloat kHintGrey = 0.75f;

// GLUT's fonts end the program when used before glutInit (the viewer runs it at start-up).
bool glutReady() {
    return glutGet(GLUT_INIT_STATE) != 0;
}

// One line of text centred in a view of the given size.
void drawCentredLine(const char* text, int width, int height) {
    if (!glutReady())
        return;
    void* font = kHintFonts[0];
    int textWidth = 0;
    for (void* candidate : kHintFonts) {
        font = candidate;
        textWidth = glutBitmapLength(font, reinterpret_cast<const unsigned char*>(text));
        if (textWidth <= width)
            break;
    }
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_DEPTH_TEST);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    gluOrtho2D(0.0, width, 0.0, height);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glColor3f(kHintGrey, kHintGrey, kHintGrey);
    glRasterPos2i(std::max(0, (width - textWidth) / 2), height / 2);
    for (const char* c = text; *c != '\0'; ++c)
        glutBitmapCharacter(font, static_cast<unsigned char>(*c));
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glPopAttrib();
}

}  // namespace

// clang-format off
wxBEGIN_EVENT_TABLE(OpenCVGLCanvas, wxGLCanvas)
    EVT_PAINT(OpenCVGLCanvas::onPaint)
    EVT_CHAR(OpenCVGLCanvas::onChar)
    EVT_LEFT_DOWN(OpenCVGLCanvas::onLeftDown)
wxEND_EVENT_TABLE()
    // clang-format on

    const float OpenCVGLCanvas::kMotionBlendWeights[3] = {1.0f, 0.0f, 0.0f};
const wxSize OpenCVGLCanvas::kNoSourceSize(640, 480);
const wxSize OpenCVGLCanvas::kMinimumSize(160, 120);

wxGLAttributes OpenCVGLCanvas::pixelFormat() {
    wxGLAttributes attributes;
    attributes.PlatformDefaults().RGBA().DoubleBuffer().Depth(24).EndList();
    return attributes;
}

wxString OpenCVGLCanvas::noSourceHint() {
    return _("Open a video file (Ctrl+I) or a camera (Ctrl+M)");
}

OpenCVGLCanvas::OpenCVGLCanvas(wxWindow* parent, wxWindowID id, const wxPoint& pos)
    : OpenCVGLCanvas(parent, id, pos, nullptr) {}

OpenCVGLCanvas::OpenCVGLCanvas(wxWindow* parent, wxWindowID id, const wxPoint& pos,
                               std::unique_ptr<SimpleFramePipeline> pipeline)
    : wxGLCanvas(parent, pixelFormat(), id, pos, wxDefaultSize, wxFULL_REPAINT_ON_RESIZE,
                 "GLCanvas"),
      pipeline_(pipeline ? std::move(pipeline) : std::make_unique<SimpleFramePipeline>()),
      context_(std::make_unique<wxGLContext>(this)) {
    SetMinSize(kMinimumSize);
}

OpenCVGLCanvas::~OpenCVGLCanvas() {
    // The pipeline (with its character) goes first, then this canvas's share of the source.
    // The offscreen picture goes with the context, which only this canvas uses.
    pipeline_.reset();
    capture_.reset();
}

void OpenCVGLCanvas::setCapture(CapturePtr capture) {
    capture_ = std::move(capture);
    hasPicture_ = false;
    paintedSource_ = nullptr;
    recordedSource_ = nullptr;
    InvalidateBestSize();
}

cv::Mat OpenCVGLCanvas::readPicture() {
    if (!hasPicture_ || !context_->IsOK() || !SetCurrent(*context_))
        return cv::Mat();
    cv::Mat picture(view_.pictureHeight(), view_.pictureWidth(), CV_8UC3);
    // Without offscreen drawing the picture went to the view, and was swapped to the front.
    glPushAttrib(GL_PIXEL_MODE_BIT);
    glReadBuffer(GL_FRONT);
    const bool read = view_.readPicture(picture.data);
    glPopAttrib();
    return read ? picture : cv::Mat();
}

void OpenCVGLCanvas::setRecorder(VideoRecorder* recorder) {
    recorder_ = recorder;
    recordedSource_ = nullptr;
    // The picture shown now is the recording's first, unless a new grab is on its way to the
    // view (then that one is).
    if (recorder_ != nullptr && capture_ && paintedSource_ == capture_.get() &&
        paintedGrab_ == capture_->grabCount()) {
        cv::Mat picture = readPicture();
        if (!picture.empty()) {
            noteRecorded();
            recorder_->push(std::move(picture));
        }
    }
    Refresh(false);
}

bool OpenCVGLCanvas::showsCurrentGrab() const {
    return capture_ && paintedSource_ == capture_.get() && paintedGrab_ == capture_->grabCount() &&
           (recorder_ == nullptr || recordedSource_ == capture_.get());
}

void OpenCVGLCanvas::noteRecorded() {
    recordedSource_ = capture_.get();
    recordedGrab_ = capture_->grabCount();
    recordedIndex_ = capture_->frameIndex();
}

void OpenCVGLCanvas::recordPicture() {
    if (recorder_ == nullptr)
        return;
    if (recordedSource_ == capture_.get() &&
        (capture_->grabCount() == recordedGrab_ ||
         (capture_->frameCount() > 0 && capture_->frameIndex() == recordedIndex_)))
        return;
    noteRecorded();
    cv::Mat picture(view_.pictureHeight(), view_.pictureWidth(), CV_8UC3);
    if (view_.readPicture(picture.data))
        recorder_->push(std::move(picture));
}

SimpleFramePipeline* OpenCVGLCanvas::getPipeline() const {
    return static_cast<SimpleFramePipeline*>(pipeline_.get());
}

wxSize OpenCVGLCanvas::pictureSize() const {
    if (capture_ && capture_->isOpened()) {
        if (const cv::Mat* frame = capture_->currentFrame())
            return wxSize(frame->cols, frame->rows);
        if (capture_->width() > 0 && capture_->height() > 0)
            return wxSize(capture_->width(), capture_->height());
    }
    return kNoSourceSize;
}

wxSize OpenCVGLCanvas::DoGetBestSize() const {
    return FromPhys(pictureSize());
}

wxSize OpenCVGLCanvas::viewSizeInPixels() const {
    const wxSize size = GetClientSize();
    const double scale = GetContentScaleFactor();
    return wxSize(static_cast<int>(std::lround(size.x * scale)),
                  static_cast<int>(std::lround(size.y * scale)));
}

void OpenCVGLCanvas::onPaint(wxPaintEvent&) {
    // Needed to end the paint even though all drawing goes through GL.
    wxPaintDC dc(this);
    if (!context_->IsOK() || !SetCurrent(*context_))
        return;

    const wxSize view = viewSizeInPixels();
    if (firstPaint_) {
        firstPaint_ = false;
        pipeline_->initialize();
        if (const GLubyte* version = glGetString(GL_VERSION))
            glVersion_ = reinterpret_cast<const char*>(version);
    }
    const cv::Mat* frame = capture_ && capture_->isOpened() ? capture_->currentFrame() : nullptr;
    if (frame != nullptr) {
        if (!view_.beginPicture(frame->cols, frame->rows))
            clearToBlack();
        pipeline_->processFrame(capture_);
        hasPicture_ = true;
        paintedSource_ = capture_.get();
        paintedGrab_ = capture_->grabCount();
        paintedIndex_ = capture_->frameIndex();
        recordPicture();
        view_.showPicture(view.x, view.y);
        if (recorder_ != nullptr)
            drawRecordingMark(view.x, view.y, view_.shownRect());
    } else {
        glViewport(0, 0, view.x, view.y);
        clearToBlack();
        if (!capture_)
            drawCentredLine(noSourceHint().utf8_str(), view.x, view.y);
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
    // Shown at once, also on a paused picture.
    Refresh(false);
}

void OpenCVGLCanvas::onLeftDown(wxMouseEvent& event) {
    // Clicking the view makes the walk keys reach it.
    SetFocus();
    event.Skip();
}
