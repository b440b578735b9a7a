// The GL view: owns the frame pipeline and drives it on every paint, and turns the keys
// a, d, w and s into moves of the pipeline's character.
//
// A paint makes the canvas's own GL context current, runs the pipeline's initialize once in
// the canvas's life, and then:
// - when the source has a current frame: lets the pipeline draw it at the frame's own size
//   into an offscreen picture and shows that scaled to fit the view, with its aspect ratio
//   kept and black bars around it (ScaledView.h);
// - otherwise: a black view, with a hint how to open a source while there is none.
// The buffers are swapped in every case. The view repaints itself whole when it is resized.
//
// Its best size is the picture's own size: the decoded frame's, else the size the source
// reports, else (no source) kNoSourceSize. It can be made as small as kMinimumSize.
//
// A key press changes the character at once and asks for a repaint, so that it shows also
// while the video is paused.
//
// The context is double-buffered RGBA with a 24-bit depth buffer, asked for explicitly: the
// default pixel format has no depth buffer on every platform.
#pragma once

#include <memory>

#include <wx/glcanvas.h>

#include "Capture.h"
#include "ScaledView.h"
#include "SimpleFramePipeline.h"

class OpenCVGLCanvas : public wxGLCanvas {
  public:
    // Character-state blend delays of a key press, in seconds, and the motion weights.
    static constexpr float kMotionStateDelay = 0.3f;
    static constexpr float kMotionBlendDelay = 0.1f;
    static const float kMotionBlendWeights[3];
    // The view's size without a source, and the smallest it can be made.
    static const wxSize kNoSourceSize;
    static const wxSize kMinimumSize;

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

    // The picture's own size in pixels (see above).
    wxSize pictureSize() const;
    // Where the last paint put the picture, in the view's pixels from its lower-left corner.
    const PictureRect& pictureRect() const { return view_.shownRect(); }

    // The text shown in the view while there is no source.
    static wxString noSourceHint();

    static wxGLAttributes pixelFormat();

  protected:
    wxSize DoGetBestSize() const override;

  private:
    void onPaint(wxPaintEvent& event);
    void onChar(wxKeyEvent& event);
    void onLeftDown(wxMouseEvent& event);
    wxSize viewSizeInPixels() const;

    CapturePtr capture_;
    std::unique_ptr<FramePipeline> pipeline_;
    bool firstPaint_ = true;
    std::unique_ptr<wxGLContext> context_;
    ScaledView view_;

    wxDECLARE_EVENT_TABLE();
};
