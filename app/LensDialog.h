// Scene > Camera Lens...: the lens the viewer uses or is learning (LensEstimator.h), as lines of
// text, with buttons to save it to a camera file, load one, or drop a loaded one and learn the
// lens again. The dialog is modeless: it stays open while the video plays, the window keeps its
// text up to date (update), and each button hands its id (ID_LENS_SAVE, ID_LENS_LOAD,
// ID_LENS_LEARN_AGAIN) to the window's action without closing it; Close (or Esc) hides it.
//
// The principal point is shown as camera files and image tools count it: from the picture's
// top-left corner, rows downward.
#pragma once

#include <functional>

#include <wx/dialog.h>

#include <opencv2/core/types.hpp>

#include "LensEstimator.h"

// What the lens estimator knows, for a picture of the given size (empty: no source), with
// Steady Overlay on or off; modelFile names a loaded model's file.
struct LensState {
    const LensEstimator* lens = nullptr;
    cv::Size picture;
    bool steadyOverlay = true;
    wxString modelFile;
};

// The dialog's text: one line per fact, the model's numbers when there is one.
wxString lensSummary(const LensState& state);

class wxButton;
class wxStaticText;

class LensDialog : public wxDialog {
  public:
    LensDialog(wxWindow* parent, const LensState& state, std::function<void(int id)> action);
    // Shows the state's text and enables the buttons for it; refits the dialog when the text
    // changed.
    void update(const LensState& state);
    wxString summary() const;

  private:
    wxStaticText* summary_;
    wxButton* save_;
    wxButton* again_;
    std::function<void(int id)> action_;
};
