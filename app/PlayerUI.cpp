/*
 * Builds the panel's widgets into a vertical sizer and connects the slider and the buttons to the
 * virtual handlers with Bind at construction; the destructor removes the same bindings. The
 * widgets are children of the panel and are destroyed with it by wxWidgets, so the protected
 * pointers do not own them. Player uses those pointers once this constructor has returned, and
 * every one of them is set before bindControls runs.
 */
#include "PlayerUI.h"

#include <wx/sizer.h>

#include "Ids.h"
#include "OpenCVGLCanvas.h"

namespace {

constexpr int kBorder = 5;

// Listing every scroll type the slider sends routes keyboard, page and thumb moves alike to
// onSliderScroll; THUMBTRACK makes seeking follow a drag.
const wxEventTypeTag<wxScrollEvent> kSliderEvents[] = {
    wxEVT_SCROLL_TOP,        wxEVT_SCROLL_BOTTOM,       wxEVT_SCROLL_LINEUP,
    wxEVT_SCROLL_LINEDOWN,   wxEVT_SCROLL_PAGEUP,       wxEVT_SCROLL_PAGEDOWN,
    wxEVT_SCROLL_THUMBTRACK, wxEVT_SCROLL_THUMBRELEASE, wxEVT_SCROLL_CHANGED,
};

}  // namespace

PlayerUI::PlayerUI(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
                   long style)
    : wxPanel(parent, id, pos, size, style, "panel") {
    auto* topSizer = new wxBoxSizer(wxVERTICAL);

    // The view takes whatever room the window gives it; the controls keep their height.
    canvas_ = new OpenCVGLCanvas(this, wxID_ANY, wxDefaultPosition);
    topSizer->Add(canvas_, 1, wxEXPAND, 0);

    slider_ = new wxSlider(this, ID_SLIDER, 0, 0, 100, wxDefaultPosition, wxDefaultSize,
                           wxSL_HORIZONTAL, wxDefaultValidator, "slider");
    topSizer->Add(slider_, 0, wxEXPAND, kBorder);

    auto* buttonSizer = new wxBoxSizer(wxHORIZONTAL);
    // Each button is created empty and added to the row; the caller keeps the returned pointer.
    auto addButton = [&](int buttonId, int flags) {
        auto* button =
            new wxBitmapButton(this, buttonId, wxNullBitmap, wxDefaultPosition, wxDefaultSize,
                               wxBU_AUTODRAW, wxDefaultValidator, "button");
        buttonSizer->Add(button, 0, flags, kBorder);
        return button;
    };
    // Horizontal gaps of kBorder fall on both sides of play and of stop and to the right of end,
    // setting play and stop apart from the buttons next to them.
    playButton_ = addButton(ID_PLAY_PAUSE, wxALL);
    startButton_ = addButton(ID_GO_TO_START, wxTOP | wxBOTTOM);
    backButton_ = addButton(ID_STEP_BACK, wxTOP | wxBOTTOM);
    stopButton_ = addButton(ID_STOP, wxALL);
    forwardButton_ = addButton(ID_STEP_FORWARD, wxTOP | wxBOTTOM);
    endButton_ = addButton(ID_GO_TO_END, wxRIGHT | wxTOP | wxBOTTOM);
    topSizer->Add(buttonSizer, 0, wxALIGN_CENTER_HORIZONTAL, 0);

    SetSizer(topSizer);
    // Layout places the children, then Fit sizes the panel to the sizer's minimum, which includes
    // the canvas's best size.
    Layout();
    topSizer->Fit(this);

    // Binding comes last, once every pointer the loops use is set.
    bindControls();
}

PlayerUI::~PlayerUI() {
    // Mirrors bindControls one for one, with the same event types and handlers.
    unbindControls();
}

void PlayerUI::bindControls() {
    for (const auto& type : kSliderEvents)
        slider_->Bind(type, &PlayerUI::onSliderScroll, this);
    playButton_->Bind(wxEVT_BUTTON, &PlayerUI::onPlayPause, this);
    backButton_->Bind(wxEVT_BUTTON, &PlayerUI::onStepBack, this);
    stopButton_->Bind(wxEVT_BUTTON, &PlayerUI::onStop, this);
    forwardButton_->Bind(wxEVT_BUTTON, &PlayerUI::onStepForward, this);
    startButton_->Bind(wxEVT_BUTTON, &PlayerUI::onGoToStart, this);
    endButton_->Bind(wxEVT_BUTTON, &PlayerUI::onGoToEnd, this);
}

void PlayerUI::unbindControls() {
    for (const auto& type : kSliderEvents)
        slider_->Unbind(type, &PlayerUI::onSliderScroll, this);
    playButton_->Unbind(wxEVT_BUTTON, &PlayerUI::onPlayPause, this);
    backButton_->Unbind(wxEVT_BUTTON, &PlayerUI::onStepBack, this);
    stopButton_->Unbind(wxEVT_BUTTON, &PlayerUI::onStop, this);
    forwardButton_->Unbind(wxEVT_BUTTON, &PlayerUI::onStepForward, this);
    startButton_->Unbind(wxEVT_BUTTON, &PlayerUI::onGoToStart, this);
    endButton_->Unbind(wxEVT_BUTTON, &PlayerUI::onGoToEnd, this);
}
