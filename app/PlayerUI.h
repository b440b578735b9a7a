// The playback panel's widgets: the GL view, which takes all the room the panel gets beyond the
// controls, a position slider (0 to 100 %) and a row of six transport buttons. The slider's and the
// buttons' events are bound at run time to overridable operations whose base versions only let the
// event pass on; Player overrides them.
#pragma once

#include <wx/bmpbuttn.h>
#include <wx/panel.h>
#include <wx/slider.h>

class OpenCVGLCanvas;

class PlayerUI : public wxPanel {
  public:
    PlayerUI(wxWindow* parent, wxWindowID id = wxID_ANY, const wxPoint& pos = wxDefaultPosition,
             const wxSize& size = wxDefaultSize, long style = wxTAB_TRAVERSAL | wxNO_BORDER);
    ~PlayerUI() override;

  protected:
    virtual void onSliderScroll(wxScrollEvent& event) { event.Skip(); }
    virtual void onPlayPause(wxCommandEvent& event) { event.Skip(); }
    virtual void onStepBack(wxCommandEvent& event) { event.Skip(); }
    virtual void onStop(wxCommandEvent& event) { event.Skip(); }
    virtual void onStepForward(wxCommandEvent& event) { event.Skip(); }
    virtual void onGoToStart(wxCommandEvent& event) { event.Skip(); }
    virtual void onGoToEnd(wxCommandEvent& event) { event.Skip(); }

    OpenCVGLCanvas* canvas_;
    wxSlider* slider_;
    wxBitmapButton* playButton_;
    wxBitmapButton* startButton_;
    wxBitmapButton* backButton_;
    wxBitmapButton* stopButton_;
    wxBitmapButton* forwardButton_;
    wxBitmapButton* endButton_;

  private:
    void bindControls();
    void unbindControls();
};
