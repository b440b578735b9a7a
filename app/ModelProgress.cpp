/*
 * Shows a load's progress in a modeless dialog that the loading code polls, calling pulse() to
 * move the bar and update the seconds, then reading cancelled(). Cancel and the close box only set
 * the flag; the dialog stays up until its owner removes it.
 */
#include "ModelProgress.h"

#include <wx/sizer.h>

ModelProgressDialog::ModelProgressDialog(wxWindow* parent, const wxString& fileName)
    : wxDialog(parent, wxID_ANY, _("Open Model"), wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxCLOSE_BOX, "model_progress"),
      start_(wxGetLocalTimeMillis()) {
    auto* label = new wxStaticText(this, wxID_ANY, wxString::Format(_("Loading %s..."), fileName));
    gauge_ = new wxGauge(this, wxID_ANY, 100, wxDefaultPosition, wxSize(300, -1),
                         wxGA_HORIZONTAL | wxGA_SMOOTH);
    elapsed_ = new wxStaticText(this, wxID_ANY, wxString::Format(_("%d s"), 0));
    cancel_ = new wxButton(this, wxID_CANCEL, _("Cancel"));

    auto* top = new wxBoxSizer(wxVERTICAL);
    top->Add(label, 0, wxALL, 10);
    top->Add(gauge_, 0, wxEXPAND | wxLEFT | wxRIGHT, 10);
    top->Add(elapsed_, 0, wxALL, 10);
    top->Add(cancel_, 0, wxALIGN_RIGHT | wxLEFT | wxRIGHT | wxBOTTOM, 10);
    SetSizerAndFit(top);
    CentreOnParent();

    Bind(wxEVT_BUTTON, &ModelProgressDialog::onCancel, this, wxID_CANCEL);
    Bind(wxEVT_CLOSE_WINDOW, &ModelProgressDialog::onClose, this);
}

void ModelProgressDialog::pulse() {
    gauge_->Pulse();
    // Integer division truncates, so 2999 ms shows "2 s".
    const long seconds = ((wxGetLocalTimeMillis() - start_) / 1000).ToLong();
    elapsed_->SetLabel(wxString::Format(_("%ld s"), seconds));
}

void ModelProgressDialog::onCancel(wxCommandEvent&) {
    cancelled_ = true;
    // Disabled so that further clicks do nothing more.
    cancel_->Disable();
}

void ModelProgressDialog::onClose(wxCloseEvent& event) {
    // The window owns the dialog and takes it down when the load has ended.
    cancelled_ = true;
    event.Veto();
}
