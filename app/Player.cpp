/*
 * Paces playback of the current source with a repeating timer and turns each transport operation
 * into a move of the source, followed by showPosition, which syncs the slider and queues a canvas
 * repaint. Most operations return at once without a source and clear ranOut_, the flag onTimer
 * sets when advancing finds no frame; playPause reads that flag to restart from frame 0. While the
 * canvas holds a recorder, onTimer advances only after the canvas reports it has painted the
 * current grab, so ticks are gated by paints. Wheel steps are accumulated in wheelRest_ across
 * events.
 */
#include "Player.h"

#include <algorithm>
#include <cmath>

#include "Ids.h"
#include "OpenCVGLCanvas.h"

namespace {

// Longest pacing interval: keeps absurd frame rates from overflowing the timer.
constexpr double kMaxIntervalMs = 60000.0;
// The frame rate a jump by seconds counts with when the source reports none.
constexpr double kFallbackJumpFps = 25.0;

}  // namespace

// The negated comparison also sends NaN to the fallback, since NaN > 0 is false; infinity is
// caught by isfinite. Examples: 30 fps gives trunc(33.33) = 33 ms, 29.97 fps gives 33, 2000 fps
// gives 0, which is raised to 1, and 0.01 fps gives 100000, which is capped at 60000.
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
    // PlayerUI creates the buttons without bitmaps, so the icons are set here; capture_ is still
    // null, so the controls start disabled.
    applyButtonIcons();
    enableControls();
    // One handler serves the canvas and the slider, so the wheel steps frames wherever the pointer
    // is; the destructor unbinds both.
    canvas_->Bind(wxEVT_MOUSEWHEEL, &Player::onWheel, this);
    slider_->Bind(wxEVT_MOUSEWHEEL, &Player::onWheel, this);
    canvas_->Bind(wxEVT_LEFT_DOWN, &Player::onViewClick, this);
}

// The loop walks every id from ID_PLAY_PAUSE to ID_GO_TO_END and expects each to name one of the
// buttons getButton knows.
void Player::enableControls() {
    const bool source = capture_ != nullptr;
    slider_->Enable(source);
    for (int id = ID_PLAY_PAUSE; id <= ID_GO_TO_END; ++id)
        getButton(id)->Enable(source);
}

// The handlers bound to child windows are removed first, so that no wheel or click event calls
// into a Player that is being destroyed.
Player::~Player() {
    canvas_->Unbind(wxEVT_MOUSEWHEEL, &Player::onWheel, this);
    slider_->Unbind(wxEVT_MOUSEWHEEL, &Player::onWheel, this);
    canvas_->Unbind(wxEVT_LEFT_DOWN, &Player::onViewClick, this);
    capture_.reset();
    timer_.Stop();
}

void Player::setCapture(CapturePtr capture) {
    capture_ = std::move(capture);
    // The flag describes the old source, so it is reset before the new one is shown.
    ranOut_ = false;
    canvas_->setCapture(capture_);
    applyButtonIcons();
    enableControls();
    showPosition();
    // Start on a running wxTimer stops and restarts it, so a new source's frame rate takes effect
    // at once; without a source the ticks stop.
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
    // The button names the action a press would take: Pause only while the source is playing.
    playButton_->SetBitmap(makeIcon(capture_ && capture_->isPlaying() ? Icon::Pause : Icon::Play));
}

void Player::showPosition() {
    // positionPercent matches the slider's 0 to 100 range; without a source the slider rests at 0.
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
    // Read before advance so that, when advance finds no frame, the source can be sent back to the
    // frame that was on screen.
    const int shown = capture_->frameIndex();
    capture_->advance();
    if (capture_->currentFrame() == nullptr) {
        // Out of frames: pause on the last one shown, which the library has to grab again.
        capture_->pause();
        capture_->seekFrame(shown);
        ranOut_ = true;
        showPlayState();
    }
    // Runs for a new frame and after the pause alike, so the slider matches whatever frame is
    // current.
    showPosition();
}

void Player::onSliderScroll(wxScrollEvent&) {
    if (!capture_)
        return;
    ranOut_ = false;
    // Every bound scroll type, thumb dragging included, lands here, so the view follows the drag;
    // the slider is not moved back, so it doesn't fight the user's hand.
    capture_->seekPercent(slider_->GetValue());
    refreshCanvas();
}

void Player::onPlayPause(wxCommandEvent&) {
    playPause();
}

void Player::onStop(wxCommandEvent&) {
    stop();
}

void Player::onStepBack(wxCommandEvent&) {
    stepBack();
}

void Player::onStepForward(wxCommandEvent&) {
    stepForward();
}

void Player::onGoToStart(wxCommandEvent&) {
    goToStart();
}

void Player::onGoToEnd(wxCommandEvent&) {
    goToEnd();
}

void Player::playPause() {
    if (!capture_)
        return;
    // The restart only happens when a press starts playback; a press while playing just pauses.
    // Example: after running out on frame 99, play seeks to 0 and then plays.
    if (!capture_->isPlaying() && (ranOut_ || capture_->atLastFrame())) {
        capture_->seekFrame(0);
        showPosition();
    }
    ranOut_ = false;
    capture_->togglePlay();
    showPlayState();
}

void Player::stop() {
    if (!capture_)
        return;
    ranOut_ = false;
    capture_->stop();
    showPlayState();
    showPosition();
}

void Player::stepBack() {
    if (!capture_)
        return;
    ranOut_ = false;
    capture_->stepBack();
    showPosition();
}

void Player::stepForward() {
    if (!capture_)
        return;
    ranOut_ = false;
    capture_->stepForward();
    showPosition();
}

void Player::goToStart() {
    if (!capture_)
        return;
    ranOut_ = false;
    capture_->seekFrame(0);
    showPosition();
}

void Player::goToEnd() {
    if (!capture_)
        return;
    const int count = capture_->frameCount();
    if (count <= 0)
        return;  // a camera has no end
    ranOut_ = false;
    // Frames count from 0, so count - 1 is the last valid index.
    capture_->seekFrame(count - 1);
    showPosition();
}

void Player::jumpSeconds(double seconds) {
    if (!capture_)
        return;
    const int count = capture_->frameCount();
    if (count <= 0)
        return;
    const double fps =
        capture_->fps() > 0 && std::isfinite(capture_->fps()) ? capture_->fps() : kFallbackJumpFps;
    // lround rounds halves away from zero. Example: at 30 fps, -2.5 s is -75 frames; from frame 40
    // the target clamps to 0.
    const int frames = static_cast<int>(std::lround(seconds * fps));
    const int target = std::clamp(capture_->frameIndex() + frames, 0, count - 1);
    // A jump that ends where it started, such as forward on the last frame, leaves ranOut_ and the
    // view untouched.
    if (target == capture_->frameIndex())
        return;
    ranOut_ = false;
    capture_->seekFrame(target);
    showPosition();
}

void Player::onWheel(wxMouseEvent& event) {
    // Not passed on: the slider would move by a page.
    if (!capture_ || event.GetWheelAxis() != wxMOUSE_WHEEL_VERTICAL)
        return;
    // A wheel that reports a delta of 0 would never complete a notch, so 120 is assumed then.
    const int delta = event.GetWheelDelta() > 0 ? event.GetWheelDelta() : 120;
    // Positive rotation steps back and negative steps forward. Example: with a delta of 120,
    // rotations of 40, 40 and 50 leave rests of 40 and 80, then 130, which steps once and keeps
    // 10.
    wheelRest_ += event.GetWheelRotation();
    for (; wheelRest_ >= delta; wheelRest_ -= delta)
        stepBack();
    for (; wheelRest_ <= -delta; wheelRest_ += delta)
        stepForward();
}

void Player::onViewClick(wxMouseEvent& event) {
    // The view also takes the keyboard focus (OpenCVGLCanvas).
    event.Skip();
    playPause();
}
