// Scene > Camera Lens...: the lens the viewer uses or is learning (LensEstimator.h), as lines of
// text, with buttons to save it to a camera file, load one, or drop a loaded one and learn the
// lens again. Each button ends the dialog with its id (ID_LENS_SAVE, ID_LENS_LOAD,
// ID_LENS_LEARN_AGAIN); Close ends it with wxID_CANCEL. The window acts on the choice.
//
// The principal point is shown as camera files and image tools count it: from the picture's
// top-left corner, rows downward.
#pragma once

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

class LensDialog : public wxDialog {
  public:
    LensDialog(wxWindow* parent, const LensState& state);
};
