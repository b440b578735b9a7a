// The dialog a slow model load shows: the file's name, a moving bar, the seconds so far and a
// Cancel button. It is not modal and runs no event loop of its own, so the window behind it
// goes on painting the video; closing it counts as Cancel.
#pragma once

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/gauge.h>
#include <wx/stattext.h>
#include <wx/time.h>

class ModelProgressDialog : public wxDialog {
  public:
    ModelProgressDialog(wxWindow* parent, const wxString& fileName);

    // Moves the bar on and shows the time since the dialog was made.
    void pulse();
    bool cancelled() const { return cancelled_; }
    wxButton* cancelButton() const { return cancel_; }

  private:
    void onCancel(wxCommandEvent& event);
    void onClose(wxCloseEvent& event);

    wxGauge* gauge_;
    wxStaticText* elapsed_;
    wxButton* cancel_;
    wxLongLong start_;
    bool cancelled_ = false;
};
