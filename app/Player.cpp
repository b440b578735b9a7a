#include "Player.h"

#include <cmath>

#include "Ids.h"
#include "OpenCVGLCanvas.h"

namespace {

// Longest pacing interval: keeps absurd frame rates from overflowing the timer.
constexpr double kMaxIntervalMs = 60000.0;

}  // namespace

int timerIntervalFor(double fps) {
    if (!(fps > 0) || !std::isfinite(fps))
        return Player::kFallbackIntervalMs;
    const double ms = std::trunc(1000.0 / fps);
    if (ms < 1.0)
        return 1;
    if (ms > kMaxIntervalMs)
        return static_cast<int>(kMaxIntervalMs);
    return static_cast<int>(ms);
}

// clang-format off
wxBEGIN_EVENT_TABLE(Player, PlayerUI)
    EVT_TIMER(ID_PLAYBACK_TIMER, Player::onTimer)
wxEND_EVENT_TABLE()
    // clang-format on

    Player::Player(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
                   long style, const wxString&)
    : PlayerUI(parent, id, pos, size, style), timer_(this, ID_PLAYBACK_TIMER) {
    applyButtonIcons();
    enableControls();
}

void Player::enableControls() {
    const bool source = capture_ != nullptr;
    slider_->Enable(source);
    for (int id = ID_PLAY_PAUSE; id <= ID_GO_TO_END; ++id)
        getButton(id)->Enable(source);
}

Player::~Player() {
    capture_.reset();
    timer_.Stop();
}

void Player::setCapture(CapturePtr capture) {
    capture_ = std::move(capture);
    ranOut_ = false;
    canvas_->setCapture(capture_);
    applyButtonIcons();
    enableControls();
    showPosition();
    if (capture_)
        timer_.Start(timerIntervalFor(capture_->fps()), wxTIMER_CONTINUOUS);
    else
        timer_.Stop();
    canvas_->SetFocus();
}

void Player::applyButtonIcons() {
    playButton_->SetBitmap(makeIcon(Icon::Play));
    startButton_->SetBitmap(makeIcon(Icon::GoToStart));
    backButton_->SetBitmap(makeIcon(Icon::StepBack));
    stopButton_->SetBitmap(makeIcon(Icon::Stop));
    forwardButton_->SetBitmap(makeIcon(Icon::StepForward));
    endButton_->SetBitmap(makeIcon(Icon::GoToEnd));
}

void Player::refreshCanvas() {
    canvas_->Refresh(false);
}

wxBitmapButton* Player::getButton(int id) const {
    switch (id) {
        case ID_PLAY_PAUSE:
            return playButton_;
        case ID_GO_TO_START:
            return startButton_;
        case ID_STEP_BACK:
            return backButton_;
        case ID_STOP:
            return stopButton_;
        case ID_STEP_FORWARD:
            return forwardButton_;
        case ID_GO_TO_END:
            return endButton_;
        default:
            return nullptr;
    }
}

void Player::showPlayState() {
    playButton_->SetBitmap(makeIcon(capture_ && capture_->isPlaying() ? Icon::Pause : Icon::Play));
}

void Player::showPosition() {
    slider_->SetValue(capture_ ? capture_->positionPercent() : 0);
    refreshCanvas();
}

void Player::onTimer(wxTimerEvent&) {
    if (!capture_ || !capture_->isPlaying())
        return;
    // While the view records, a frame it has not shown yet would be missing from the recording:
    // the next frame waits for the paint.
    if (canvas_->getRecorder() != nullptr && !canvas_->showsCurrentGrab())
        return;
    const int shown = capture_->frameIndex();
    capture_->advance();
    if (capture_->currentFrame() == nullptr) {
        // Out of frames: pause on the last one shown, which the library has to grab again.
        capture_->pause();
        capture_->seekFrame(shown);
        ranOut_ = true;
        showPlayState();
    }
    showPosition();
}

void Player::onSliderScroll(wxScrollEvent&) {
    if (!capture_)
        return;
    ranOut_ = false;
    capture_->seekPercent(slider_->GetValue());
    refreshCanvas();
}

void Player::onPlayPause(wxCommandEvent&) {
    if (!capture_)
        return;
    if (!capture_->isPlaying() && (ranOut_ || capture_->atLastFrame())) {
        capture_->seekFrame(0);
        showPosition();
    }
    ranOut_ = false;
    capture_->togglePlay();
    showPlayState();
}

void Player::onStop(wxCommandEvent&) {
    if (!capture_)
        return;
    ranOut_ = false;
    capture_->stop();
    showPlayState();
    showPosition();
}

void Player::onStepBack(wxCommandEvent&) {
    if (!capture_)
        return;
    ranOut_ = false;
    capture_->stepBack();
    showPosition();
}

void Player::onStepForward(wxCommandEvent&) {
    if (!capture_)
        return;
    ranOut_ = false;
    capture_->stepForward();
    showPosition();
}

void Player::onGoToStart(wxCommandEvent&) {
    if (!capture_)
        return;
    ranOut_ = false;
    capture_->seekFrame(0);
    showPosition();
}

void Player::onGoToEnd(wxCommandEvent&) {
    if (!capture_)
        return;
    const int count = capture_->frameCount();
    if (count <= 0)
        return;  // a camera has no end
    ranOut_ = false;
    capture_->seekFrame(count - 1);
    showPosition();
}
