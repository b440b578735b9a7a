// The playback panel: holds the current source, paces playback with its timer and drives the
// transport controls.
//
// While the source is Playing, every timer tick grabs the next frame, moves the slider and
// asks the canvas to repaint; in the other states ticks do nothing. The timer interval is
// 1000 / fps ms, truncated; a frame rate that is 0 or less or not a number paces at 30
// frames/s (33 ms). Before the first source is set the slider and the buttons do nothing.
// Go to start and go to end seek to the first and last frame and repaint; like the step
// buttons they keep the state and leave the slider where it is.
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

    // Makes the given source current: the canvas gets a copy, takes the frame size and is
    // shown with the keyboard focus, the play button shows play, and the timer (re)starts.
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
    void showPlayState();

    wxTimer timer_;
    CapturePtr capture_;

    wxDECLARE_EVENT_TABLE();
};
