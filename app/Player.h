// The playback panel: holds the current source, paces playback with its timer and drives the
// transport controls.
//
// While the source is Playing, every timer tick grabs the next frame, moves the slider and
// asks the canvas to repaint; in the other states ticks do nothing. The timer interval is
// 1000 / fps ms, truncated; a frame rate that is 0 or less or not a number paces at 30
// frames/s (33 ms). Before the first source is set the slider and the buttons are disabled
// (and do nothing).
// While the view records (OpenCVGLCanvas::setRecorder), a tick grabs the next frame only once
// the view has shown the current one, so that no frame is left out of the recording.
//
// Every control shows its frame at once, in every state: the slider seeks and repaints; the
// step buttons move by one frame, go to start and go to end show the first and the last
// frame, stop shows the first frame and stops; each of them (the slider aside, which the user
// holds) moves the slider to the frame shown. The steps and the go-to buttons keep the state.
//
// The mouse wheel over the view or the slider steps by one frame per notch (towards the user:
// forward, away: back) instead of moving the slider by a page; a click on the view plays or
// pauses (the view takes the keyboard focus too).
// When playing runs out of frames (the end of the video, or a frame that does not decode),
// playback pauses on the last frame shown, the button shows play, and play starts again from
// the first frame; so does play pressed on the last frame.
#pragma once

#include <wx/timer.h>

#include "Capture.h"
#include "Icons.h"
#include "PlayerUI.h"

// Timer interval for a source's frame rate, in whole milliseconds (at least 1).
int timerIntervalFor(double fps);

class Player : public PlayerUI {
  public:
    static constexpr int kFallbackIntervalMs = 33;

    Player(wxWindow* parent, wxWindowID id = wxID_ANY, const wxPoint& pos = wxDefaultPosition,
           const wxSize& size = wxDefaultSize, long style = wxTAB_TRAVERSAL | wxNO_BORDER,
           const wxString& name = "panel");
    ~Player() override;

    // Makes the given source current: the canvas gets a copy and the keyboard focus, the play
    // button shows play, the slider shows the source's first frame and the timer (re)starts.
    void setCapture(CapturePtr capture);
    OpenCVGLCanvas* getCanvas() const { return canvas_; }
    void applyButtonIcons();
    // Repaints the whole canvas later, from the event loop, without erasing it first.
    void refreshCanvas();

    const CapturePtr& getCapture() const { return capture_; }
    wxTimer& getTimer() { return timer_; }
    wxSlider* getSlider() const { return slider_; }
    // The transport button with the given id (ID_PLAY_PAUSE ... ID_GO_TO_END), or null.
    wxBitmapButton* getButton(int id) const;

    // What the buttons do, for the keys, the menu and the mouse as well; each does nothing
    // without a source.
    void playPause();
    void stop();
    void stepBack();
    void stepForward();
    void goToStart();
    void goToEnd();
    // Jumps by the given seconds (back when negative) at the source's frame rate (25 frames/s
    // when it reports none), no further than the first or the last frame; a source without a
    // frame count (a camera) does not move. Keeps the state, like the steps.
    void jumpSeconds(double seconds);

  protected:
    void onSliderScroll(wxScrollEvent& event) override;
    void onPlayPause(wxCommandEvent& event) override;
    void onStepBack(wxCommandEvent& event) override;
    void onStop(wxCommandEvent& event) override;
    void onStepForward(wxCommandEvent& event) override;
    void onGoToStart(wxCommandEvent& event) override;
    void onGoToEnd(wxCommandEvent& event) override;

  private:
    void onTimer(wxTimerEvent& event);
    void onWheel(wxMouseEvent& event);
    void onViewClick(wxMouseEvent& event);
    void showPlayState();
    // The slider and the buttons enabled exactly while there is a source.
    void enableControls();
    // After a positioning: the slider to the frame shown, and a repaint.
    void showPosition();

    wxTimer timer_;
    CapturePtr capture_;
    // Playing ran out of frames; the next play starts from the first frame.
    bool ranOut_ = false;
    // Wheel rotation not yet turned into steps, for wheels that turn in small parts of a notch.
    int wheelRest_ = 0;

    wxDECLARE_EVENT_TABLE();
};
