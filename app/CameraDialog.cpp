/*
 * Builds the Open Camera dialog from a list of cameras and a fixed list of picture sizes. The
 * constructor preselects the given camera index and size, and falls back to the first entry of
 * either list when the given value is absent. cameraIndex and cameraSize map the two choices back
 * to a device index and a cv::Size, and cover the case where nothing is selected.
 */
#include "CameraDialog.h"

#include <algorithm>

#include <wx/sizer.h>
#include <wx/stattext.h>

#include "Ids.h"

// The list is built once and shared. The empty size at position 0 stands for the driver's default
// and also serves as the fallback selection.
const std::vector<cv::Size>& CameraDialog::sizes() {
    static const std::vector<cv::Size> offered = {cv::Size(), cv::Size(640, 480),
                                                  cv::Size(1280, 720), cv::Size(1920, 1080)};
    return offered;
}

wxString CameraDialog::sizeLabel(const cv::Size& size) {
    if (size.empty())
        return _("Driver's default");
    return wxString::Format("%d x %d", size.width, size.height);
}

wxString CameraDialog::cameraLabel(const CameraInfo& camera) {
    if (camera.name.empty())
        return wxString::Format(_("Camera %d"), camera.index);
    return wxString::Format("%d: %s", camera.index, wxString::FromUTF8(camera.name.c_str()));
}

CameraDialog::CameraDialog(wxWindow* parent, std::vector<CameraInfo> cameras, int index,
                           cv::Size size)
    : wxDialog(parent, wxID_ANY, _("Open Camera"), wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE, "camera_dialog"),
      cameras_(std::move(cameras)) {
    wxArrayString cameraLabels;
    // chosen starts at 0, so an index that is not listed selects the first camera. For example,
    // with cameras 0 and 2 and index 1, the first entry is selected.
    int chosen = 0;
    for (std::size_t i = 0; i < cameras_.size(); ++i) {
        cameraLabels.Add(cameraLabel(cameras_[i]));
        if (cameras_[i].index == index)
            chosen = static_cast<int>(i);
    }
    cameraChoice_ = new wxChoice(this, ID_CAMERA_CHOICE, wxDefaultPosition, wxDefaultSize,
                                 cameraLabels, 0, wxDefaultValidator, "camera");
    cameraChoice_->SetSelection(chosen);

    wxArrayString sizeLabels;
    for (const cv::Size& offered : sizes())
        sizeLabels.Add(sizeLabel(offered));
    sizeChoice_ = new wxChoice(this, ID_CAMERA_SIZE, wxDefaultPosition, wxDefaultSize, sizeLabels,
                               0, wxDefaultValidator, "size");
    // A size that is not offered selects position 0, the driver's default. For example, 800x600
    // shows as "Driver's default".
    const auto found = std::find(sizes().begin(), sizes().end(), size);
    sizeChoice_->SetSelection(found == sizes().end() ? 0
                                                     : static_cast<int>(found - sizes().begin()));

    auto* grid = new wxFlexGridSizer(2, wxSize(12, 8));
    grid->AddGrowableCol(1);
    grid->Add(new wxStaticText(this, wxID_ANY, _("Camera:")), 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(cameraChoice_, 1, wxEXPAND);
    grid->Add(new wxStaticText(this, wxID_ANY, _("Picture size:")), 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(sizeChoice_, 1, wxEXPAND);

    auto* top = new wxBoxSizer(wxVERTICAL);
    top->Add(grid, 0, wxEXPAND | wxALL, 10);
    top->Add(CreateStdDialogButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM,
             10);
    SetSizerAndFit(top);
    CentreOnParent();
}

// A selection outside the list, such as -1 when nothing is chosen, gives the first camera's index.
// With no cameras at all it gives 0.
int CameraDialog::cameraIndex() const {
    const int selection = cameraChoice_->GetSelection();
    if (selection < 0 || selection >= static_cast<int>(cameras_.size()))
        return cameras_.empty() ? 0 : cameras_.front().index;
    return cameras_[selection].index;
}

// A selection outside the list gives an empty size, which means the driver's default.
cv::Size CameraDialog::cameraSize() const {
    const int selection = sizeChoice_->GetSelection();
    if (selection < 0 || selection >= static_cast<int>(sizes().size()))
        return cv::Size();
    return sizes()[selection];
}
