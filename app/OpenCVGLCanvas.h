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
// Recording (setRecorder): each paint that shows a new picture of the video hands that picture,
// read back at the video's size before it is scaled, to the recorder; the picture shown when
// the recorder is set is handed over at once (or, when a new grab has not been painted yet,
// with that grab's paint). A new picture is a new grab of the
// source, except that a file's frame shown again at once (the same frame index as the picture
// handed over last, e.g. the last frame grabbed again when playing runs out) is not one. While
// a recorder is set the view shows the recording mark (RecordingMark.h) over the picture.
//
// A key press changes the character at once and asks for a repaint, so that it shows also
// while the video is paused.
//
// The context is double-buffered RGBA with a 24-bit depth buffer, asked for explicitly: the
// default pixel format has no depth buffer on every platform.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <wx/glcanvas.h>

#include "Capture.h"
#include "ScaledView.h"
#include "SimpleFramePipeline.h"

class VideoRecorder;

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

    // The picture the last paint drew from the source, at the video's size, without the
    // scaling and without the recording mark: 8-bit BGR, bottom-up. Empty before the first
    // picture of a source.
    cv::Mat readPicture();
    // The source's frame index of that picture (-1 before the first picture of a source).
    int shownFrameIndex() const { return hasPicture_ ? paintedIndex_ : -1; }

    // Hands the pictures shown from now on to the recorder (null: none) and shows the
    // recording mark while one is set; asks for a repaint. The recorder must outlive its
    // attachment.
    void setRecorder(VideoRecorder* recorder);
    VideoRecorder* getRecorder() const { return recorder_; }
    // Whether the last paint drew the source's current grab (and, while recording, handed it
    // to the recorder or found it no new picture).
    bool showsCurrentGrab() const;

    // The GL implementation's version (GL_VERSION), known from the first paint on.
    const std::string& glVersion() const { return glVersion_; }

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
    // Step of a paint with a picture: hands it to the recorder when it is a new one.
    void recordPicture();
    // The source's current grab is the last one handed to the recorder.
    void noteRecorded();

    CapturePtr capture_;
    std::unique_ptr<FramePipeline> pipeline_;
    bool firstPaint_ = true;
    std::string glVersion_;
    std::unique_ptr<wxGLContext> context_;
    ScaledView view_;
    // What the last paint with a picture drew: its source and grab.
    const Capture* paintedSource_ = nullptr;
    std::uint64_t paintedGrab_ = 0;
    int paintedIndex_ = 0;
    // The picture drawn for a source, until the source changes.
    bool hasPicture_ = false;
    VideoRecorder* recorder_ = nullptr;
    // What was last handed to the recorder: its source, grab and frame index.
    const Capture* recordedSource_ = nullptr;
    std::uint64_t recordedGrab_ = 0;
    int recordedIndex_ = 0;

    wxDECLARE_EVENT_TABLE();
};
