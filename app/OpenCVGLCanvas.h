// The GL view: owns the frame pipeline and drives it on every paint, and turns the keys
// a, d, w and s into moves of the pipeline's character.
//
// A paint makes the canvas's own GL context current, sets the viewport to the canvas's size
// (so a later source of another size fills the view), runs the pipeline's initialize once in
// the canvas's life, runs processFrame when the source has a current frame, and swaps the
// buffers in every case. Right after initialize the canvas sends PIPELINE_INITIALIZED, a
// command event that travels up to the parent windows, so the main window can hand its menu's
// check marks to the fresh pipeline before the first frame is drawn.
//
// The context is double-buffered RGBA with a 24-bit depth buffer, asked for explicitly: the
// default pixel format has no depth buffer on every platform.
#pragma once

#include <memory>

#include <wx/glcanvas.h>

#include "Capture.h"
#include "SimpleFramePipeline.h"

wxDECLARE_EVENT(PIPELINE_INITIALIZED, wxCommandEvent);

class OpenCVGLCanvas : public wxGLCanvas {
  public:
    // Character-state blend delays of a key press, in seconds, and the motion weights.
    static constexpr float kMotionStateDelay = 0.3f;
    static constexpr float kMotionBlendDelay = 0.1f;
    static const float kMotionBlendWeights[3];

    OpenCVGLCanvas(wxWindow* parent, wxWindowID id = wxID_ANY,
                   const wxPoint& pos = wxDefaultPosition);
    // Runs the given pipeline instead of a fresh one (tools and tests that watch it).
    OpenCVGLCanvas(wxWindow* parent, wxWindowID id, const wxPoint& pos,
                   std::unique_ptr<SimpleFramePipeline> pipeline);
    ~OpenCVGLCanvas() override;

    // The source to paint from; requests no repaint.
    void setCapture(CapturePtr capture);
    const CapturePtr& getCapture() const { return capture_; }

    // Always the SimpleFramePipeline the canvas was created with.
    SimpleFramePipeline* getPipeline() const;

    // The canvas's own GL context (for reading the picture back).
    wxGLContext* getContext() const { return context_.get(); }

    static wxGLAttributes pixelFormat();

  private:
    void onPaint(wxPaintEvent& event);
    void onChar(wxKeyEvent& event);
    void onLeftDown(wxMouseEvent& event);
    void setViewportToClientSize();

    CapturePtr capture_;
    std::unique_ptr<FramePipeline> pipeline_;
    bool firstPaint_ = true;
    std::unique_ptr<wxGLContext> context_;

    wxDECLARE_EVENT_TABLE();
};
