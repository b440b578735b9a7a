/*
 * Builds the Model dialog from a ModelScene, lets the user edit it, and reads the edited values
 * back through scene(). A placement size of zero or less stands for the fit rule: the constructor
 * then ticks Fit, shows fittedSize in the disabled size box, and scene() writes 0.0 back while Fit
 * is ticked. onFit keeps the size box in step with the check box.
 */
#include "ModelDialog.h"

#include <wx/sizer.h>
#include <wx/stattext.h>

#include "Ids.h"
#include "Settings.h"

namespace {

// The spin box keeps typed and stepped values within low..high, the arrow keys change it by step,
// and it shows kDigits (2) decimals.
wxSpinCtrlDouble* numberControl(wxWindow* parent, int id, double low, double high, double value,
                                double step, const char* name) {
    auto* control =
        new wxSpinCtrlDouble(parent, id, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                             wxSP_ARROW_KEYS, low, high, value, step, name);
    control->SetDigits(ModelDialog::kDigits);
    return control;
}

}  // namespace

ModelDialog::ModelDialog(wxWindow* parent, const ModelScene& scene, double fittedSize)
    : wxDialog(parent, wxID_ANY, _("Model"), wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE, "model_dialog"),
      fittedSize_(fittedSize) {
    const ModelPlacement& placement = scene.placement;
    // For example a placement size of -1 or 0 counts as fitted, while 3.0 puts 3.0 in an enabled
    // size box.
    const bool fitted = placement.size <= 0.0;
    fit_ = new wxCheckBox(this, ID_MODEL_FIT, _("Fit to the board (half its width)"),
                          wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator, "fit");
    fit_->SetValue(fitted);
    size_ = numberControl(this, ID_MODEL_SIZE, kMinSize, kMaxModelSize,
                          fitted ? fittedSize : placement.size, 0.5, "size");
    size_->Enable(!fitted);
    turn_ = numberControl(this, ID_MODEL_TURN, -kMaxModelTurn, kMaxModelTurn, placement.turnDegrees,
                          15.0, "turn");
    x_ = numberControl(this, ID_MODEL_X, -kMaxModelOffset, kMaxModelOffset, placement.x, 0.5, "x");
    y_ = numberControl(this, ID_MODEL_Y, -kMaxModelOffset, kMaxModelOffset, placement.y, 0.5, "y");
    teapot_ = new wxCheckBox(this, ID_MODEL_TEAPOT, _("Show the teapot"), wxDefaultPosition,
                             wxDefaultSize, 0, wxDefaultValidator, "teapot");
    teapot_->SetValue(scene.teapotShown);
    character_ =
        new wxCheckBox(this, ID_MODEL_CHARACTER, _("Show the character"), wxDefaultPosition,
                       wxDefaultSize, 0, wxDefaultValidator, "character");
    character_->SetValue(scene.characterShown);

    // Two columns, label then control, with 12 pixels between columns and 8 between rows; column 1
    // grows so the spin boxes take the dialog's width.
    auto* grid = new wxFlexGridSizer(2, wxSize(12, 8));
    grid->AddGrowableCol(1);
    const auto row = [&](const wxString& label, wxWindow* control) {
        grid->Add(new wxStaticText(this, wxID_ANY, label), 0, wxALIGN_CENTER_VERTICAL);
        grid->Add(control, 1, wxEXPAND);
    };
    row(_("Size (scene units):"), size_);
    row(_("Turn (degrees):"), turn_);
    row(_("Across the board (x):"), x_);
    row(_("Along the board (y):"), y_);

    auto* top = new wxBoxSizer(wxVERTICAL);
    top->Add(new wxStaticText(this, wxID_ANY,
                              _("The size is the model's larger side seen from above; the "
                                "position is measured from the board's centre.")),
             0, wxALL, 10);
    top->Add(fit_, 0, wxLEFT | wxRIGHT | wxBOTTOM, 10);
    top->Add(grid, 0, wxEXPAND | wxLEFT | wxRIGHT, 10);
    top->Add(teapot_, 0, wxLEFT | wxRIGHT | wxTOP, 10);
    top->Add(character_, 0, wxLEFT | wxRIGHT | wxTOP, 10);
    // The buttons get wxID_OK and wxID_CANCEL, which wxDialog handles itself to end the dialog, so
    // no handler is bound for them here.
    top->Add(CreateStdDialogButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxALL, 10);
    SetSizerAndFit(top);
    CentreOnParent();

    Bind(wxEVT_CHECKBOX, &ModelDialog::onFit, this, ID_MODEL_FIT);
}

void ModelDialog::onFit(wxCommandEvent&) {
    const bool fitted = fit_->GetValue();
    // Ticking Fit puts fittedSize back and loses any value typed earlier; unticking leaves
    // fittedSize in the box as a starting point.
    if (fitted)
        size_->SetValue(fittedSize_);
    size_->Enable(!fitted);
}

ModelScene ModelDialog::scene() const {
    ModelScene scene;
    // With Fit ticked the result is 0.0, the marker the constructor reads, whatever the size box
    // shows; unticked with 3.5 in the box, it is 3.5.
    scene.placement.size = fit_->GetValue() ? 0.0 : size_->GetValue();
    scene.placement.turnDegrees = turn_->GetValue();
    scene.placement.x = x_->GetValue();
    scene.placement.y = y_->GetValue();
    scene.teapotShown = teapot_->GetValue();
    scene.characterShown = character_->GetValue();
    return scene;
}
