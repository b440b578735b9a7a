// Scene > Model...: the model's size (the length of its larger horizontal side, in scene units,
// or "Fit to the board": half the board's width), its turn about the vertical axis in degrees,
// its position on the board (scene units from the board's centre, across and along the rows),
// and whether the teapot and the character are shown. The controls keep their values within the
// ranges the settings take (Settings.h); OK and Cancel close it.
#pragma once

#include <wx/checkbox.h>
#include <wx/dialog.h>
#include <wx/spinctrl.h>

#include "ModelPlacement.h"

struct ModelScene {
    ModelPlacement placement;
    bool teapotShown = true;
    bool characterShown = true;
};

class ModelDialog : public wxDialog {
  public:
    static constexpr double kMinSize = 0.01;
    static constexpr int kDigits = 2;

    // fittedSize: the size the fit rule gives on the board in force, shown while it is chosen.
    ModelDialog(wxWindow* parent, const ModelScene& scene, double fittedSize);

    // What the controls show.
    ModelScene scene() const;

    wxCheckBox* fitControl() const { return fit_; }
    wxSpinCtrlDouble* sizeControl() const { return size_; }
    wxSpinCtrlDouble* turnControl() const { return turn_; }
    wxSpinCtrlDouble* xControl() const { return x_; }
    wxSpinCtrlDouble* yControl() const { return y_; }
    wxCheckBox* teapotControl() const { return teapot_; }
    wxCheckBox* characterControl() const { return character_; }

  private:
    void onFit(wxCommandEvent& event);

    double fittedSize_;
    wxCheckBox* fit_;
    wxSpinCtrlDouble* size_;
    wxSpinCtrlDouble* turn_;
    wxSpinCtrlDouble* x_;
    wxSpinCtrlDouble* y_;
    wxCheckBox* teapot_;
    wxCheckBox* character_;
};
