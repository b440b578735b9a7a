/*
 * Turns the lens estimator's state into the Camera Lens dialog's text, and keeps a modeless dialog
 * showing it. lensSummary picks exactly one of four reports: a loaded model, a settled one, a
 * running estimate, or only the count of views. It then adds at most one note, about Steady
 * Overlay or the picture size. The constructor lays out the label and buttons and calls update
 * once; after that the owner calls update when the state may have changed, and the three action
 * buttons only pass their ids to the owner's callback.
 */
#include "LensDialog.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "Ids.h"

namespace {

wxString sizeText(cv::Size size) {
    return wxString::Format("%d x %d", size.width, size.height);
}

// The numbers of a model, principal point from the top-left corner.
wxString modelLines(const LensModel& bottomUp, cv::Size picture) {
    // The model arrives counted bottom-up, as the parameter's name says, and is converted with the
    // picture's height before anything is printed, so callers pass it as the estimator holds it.
    const LensModel lens = flippedRows(bottomUp, picture.height);
    wxString text;
    text << wxString::Format(_("Focal length: %.1f px"), lens.fx) << "\n"
         << wxString::Format(_("Principal point: (%.1f, %.1f) px"), lens.cx, lens.cy) << "\n"
         << wxString::Format(_("Radial distortion: k1 %.4f, k2 %.4f, k3 %.4f"), lens.k1, lens.k2,
                             lens.k3);
    return text;
}

}  // namespace

// state.lens must not be null, because it is dereferenced without a check. The branches are tried
// in order, so a loaded model is reported as loaded whatever settled() returns.
wxString lensSummary(const LensState& state) {
    const LensEstimator& lens = *state.lens;
    wxString text;
    if (lens.given()) {
        text << wxString::Format(_("Loaded from %s, for pictures of %s."), state.modelFile,
                                 sizeText(lens.picture()))
             << "\n"
             << modelLines(lens.model(), lens.picture());
    } else if (lens.settled()) {
        // A settled lens reports the view count and fit of its latest estimate, not the running
        // views() count.
        text << wxString::Format(wxPLURAL("Learnt from %d view of the board in pictures of %s.",
                                          "Learnt from %d views of the board in pictures of %s.",
                                          lens.latest().views),
                                 lens.latest().views, sizeText(lens.picture()))
             << "\n"
             << modelLines(lens.model(), lens.picture()) << "\n"
             << wxString::Format(_("The board's corners fit it within %.2f px."),
                                 lens.latest().rms);
    } else if (lens.hasEstimate()) {
        // Before settling, the count is views(), the views gathered so far, while the numbers come
        // from the latest estimate.
        text << wxString::Format(
                    wxPLURAL("Learning: %d view of the board so far, not settled yet.",
                             "Learning: %d views of the board so far, not settled yet.",
                             lens.views()),
                    lens.views())
             << "\n"
             << _("Latest estimate:") << "\n"
             << modelLines(lens.latest().lens, lens.picture()) << "\n"
             << wxString::Format(_("The board's corners fit it within %.2f px."),
                                 lens.latest().rms);
    } else {
        text << wxString::Format(wxPLURAL("Learning: %d view of the board so far.",
                                          "Learning: %d views of the board so far.", lens.views()),
                                 lens.views());
    }
    if (!state.steadyOverlay) {
        text << "\n" << _("Steady Overlay is off: the picture is shown as the camera took it.");
    } else if (lens.settled() && state.picture.area() > 0 && state.picture != lens.picture()) {
        text << "\n"
             << wxString::Format(_("Not used: the video's pictures are %s."),
                                 sizeText(state.picture));
    }
    return text;
}

LensDialog::LensDialog(wxWindow* parent, const LensState& state, std::function<void(int id)> action)
    : wxDialog(parent, wxID_ANY, _("Camera Lens"), wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE, "lens_dialog"),
      action_(std::move(action)) {
    summary_ = new wxStaticText(this, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize, 0,
                                "lens_summary");

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    save_ = new wxButton(this, ID_LENS_SAVE, _("&Save..."));
    auto* load = new wxButton(this, ID_LENS_LOAD, _("&Load..."));
    again_ = new wxButton(this, ID_LENS_LEARN_AGAIN, _("Learn &Again"));
    auto* close = new wxButton(this, wxID_CANCEL, _("&Close"));
    // Close is left out of this loop, so only Save, Load and Learn Again reach the owner's
    // callback, each with its own id captured by value; an empty callback makes them do nothing.
    for (wxButton* button : {save_, load, again_}) {
        buttons->Add(button, 0, wxRIGHT, 8);
        const int id = button->GetId();
        Bind(
            wxEVT_BUTTON,
            [this, id](wxCommandEvent&) {
                if (action_)
                    action_(id);
            },
            id);
    }
    buttons->AddStretchSpacer();
    buttons->Add(close);
    // Close and Esc hide the dialog; it is made again only with the window.
    close->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Hide(); });
    SetEscapeId(wxID_CANCEL);

    auto* top = new wxBoxSizer(wxVERTICAL);
    top->Add(summary_, 0, wxALL, 12);
    top->Add(buttons, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 12);
    SetSizer(top);
    // update runs before centring, so the dialog is centred at its fitted size.
    update(state);
    CentreOnParent();
}

void LensDialog::update(const LensState& state) {
    save_->Enable(state.lens->settled());
    again_->Enable(state.lens->given() || state.lens->settled() || state.lens->views() > 0);
    const wxString text = lensSummary(state);
    // The owner calls update on idle events while the dialog is shown, so an unchanged text
    // returns here without a relayout; the buttons' states are still set on every call.
    if (text == summary_->GetLabel())
        return;
    summary_->SetLabel(text);
    // Size hints first, then Fit, so the dialog grows or shrinks to the new text.
    GetSizer()->SetSizeHints(this);
    Fit();
}

wxString LensDialog::summary() const {
    return summary_->GetLabel();
}
