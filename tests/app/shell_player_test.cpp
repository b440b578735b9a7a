// The playback panel in a real window: pacing, transport buttons, slider and icons.
#include <cmath>
#include <limits>
#include <memory>

#include <wx/frame.h>
#include <wx/sizer.h>

#include "Icons.h"
#include "Ids.h"
#include "OpenCVGLCanvas.h"
#include "Player.h"
#include "icon_probe.h"
#include "pipeline_shell_sources.h"
#include "shell_gui.h"

SHELL_GUI_TEST_ENVIRONMENT();

namespace {

using shelltest::buttonShows;
using shelltest::indexOf;
using shelltest::pumpFor;
using shelltest::pumpUntil;
using shelltest::sameImage;

constexpr int kFrames = 20;
const cv::Size kSize(64, 48);
constexpr int kQuietMs = 150;  // how long to watch for a paint that must not come

// The expected values show how timerIntervalFor turns a frame rate into a timer period: 1000 / fps
// with the fraction dropped (29.97 gives 33.37, so 33; 15 gives 66.67, so 66, not 67), with 33 ms
// for zero, negative, NaN or infinite rates, and the result held between 1 ms and 60000 ms.
TEST(TimerIntervalTest, FollowsTheFrameRate) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double fps;
        int ms;
    };
    const Case cases[] = {
        {25, 40},
        {29.97, 33},
        {30, 33},
        {15, 66},
        {60, 16},
        {1, 1000},
        {0.5, 2000},
        {0, 33},
        {-25, 33},
        {nan, 33},
        {inf, 33},
        {-inf, 33},
        {5000, 1},       // faster than 1 ms: paced at 1 ms, never a
                         // 0 ms timer
        {1e-12, 60000},  // absurdly slow: capped at one minute
    };
    for (const Case& c : cases) {
        // Labels each failure with the rate that produced it, since all cases share one EXPECT.
        SCOPED_TRACE(c.fps);
        EXPECT_EQ(timerIntervalFor(c.fps), c.ms);
    }
}

// Each glyph must be kIconSize square with alpha, have transparent corners, and draw only in greys
// (red, green and blue equal) with more than 40 opaque pixels, more than 10 dark edge pixels
// (below 100) and more than 10 light fill pixels (above 170).
TEST(IconTest, SevenDistinctGlyphsOnATransparentBackground) {
    const Icon icons[] = {Icon::Play,    Icon::Pause,    Icon::Stop,       Icon::GoToStart,
                          Icon::GoToEnd, Icon::StepBack, Icon::StepForward};
    std::vector<wxImage> images;
    for (Icon icon : icons) {
        const wxImage image = makeIconImage(icon);
        ASSERT_EQ(image.GetWidth(), kIconSize);
        ASSERT_EQ(image.GetHeight(), kIconSize);
        ASSERT_TRUE(image.HasAlpha());
        int opaque = 0, outline = 0, light = 0;
        for (int y = 0; y < kIconSize; ++y) {
            for (int x = 0; x < kIconSize; ++x) {
                // Partly transparent pixels are skipped, so only fully opaque pixels count towards
                // the totals and the grey check.
                if (image.GetAlpha(x, y) < 255)
                    continue;
                ++opaque;
                const int grey = image.GetRed(x, y);
                EXPECT_EQ(grey, image.GetGreen(x, y));
                EXPECT_EQ(grey, image.GetBlue(x, y));
                if (grey < 100)
                    ++outline;
                if (grey > 170)
                    ++light;
            }
        }
        EXPECT_EQ(image.GetAlpha(0, 0), 0);
        EXPECT_EQ(image.GetAlpha(kIconSize - 1, kIconSize - 1), 0);
        EXPECT_GT(opaque, 40);
        EXPECT_GT(outline, 10);  // dark grey edge
        EXPECT_GT(light, 10);    // light fill
        // Each icon is compared with every icon already collected, so the seven icons give 21
        // pairwise checks.
        for (const wxImage& other : images)
            EXPECT_FALSE(sameImage(image, other));
        images.push_back(image);
    }
    // The "end" glyphs are the "start" glyphs turned left to right.
    EXPECT_TRUE(
        sameImage(makeIconImage(Icon::GoToStart).Mirror(true), makeIconImage(Icon::GoToEnd)));
    EXPECT_TRUE(
        sameImage(makeIconImage(Icon::StepBack).Mirror(true), makeIconImage(Icon::StepForward)));
}

// Puts a real Player in a shown frame and counts the paints of its canvas, so tests can tell
// whether an action redrew the picture.
class PlayerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        frame_ = new wxFrame(nullptr, wxID_ANY, "player test");
        frame_->SetSizer(new wxBoxSizer(wxVERTICAL));
        player_ = new Player(frame_);
        frame_->GetSizer()->Add(player_, 0, 0, 0);
        frame_->Fit();
        frame_->Show();
        // The paint counter starts after Show, so the counts the tests compare include only paints
        // from this point on.
        paints_ = std::make_unique<shelltest::PaintCounter>(player_->getCanvas());
        // Lets the new window process its first events before any test starts.
        pumpFor(50);
    }
    void TearDown() override {
        // The counter watches the player's canvas, so it is released before the frame and its
        // children are destroyed.
        paints_.reset();
        frame_->Destroy();
        // A top-level frame's Destroy is deferred to idle time, so the loop is pumped until the
        // deletion has happened.
        pumpFor(30);
    }

    // Sets a source, waits for the first picture, and takes the pacing over from the timer so
    // that ticks come only from the test.
    CapturePtr open(CapturePtr capture) {
        player_->setCapture(capture);
        // Refit after the source is set, so the canvas can take the picture size the source asks
        // for.
        frame_->Fit();
        EXPECT_TRUE(pumpUntil([&] { return paints_->count() > 0; })) << "no first paint";
        // From here on, frames advance only through tick(), which keeps frame counts in the tests
        // exact.
        player_->getTimer().Stop();
        // Lets paints still queued from opening happen now, so they do not count against a later
        // step.
        pumpFor(kQuietMs);
        return capture;
    }
    CapturePtr openSynthetic() { return open(shelltest::syntheticCapture(kFrames, kSize)); }

    // Notify runs the timer's handler directly, as one expiry would, even while the timer is
    // stopped.
    void tick() { player_->getTimer().Notify(); }

    void click(int id) {
        wxBitmapButton* button = player_->getButton(id);
        ASSERT_NE(button, nullptr);
        wxCommandEvent event(wxEVT_BUTTON, id);
        event.SetEventObject(button);
        // Sends the button event synchronously through the button's own handler, as a click would,
        // with no mouse needed.
        button->GetEventHandler()->ProcessEvent(event);
    }

    void scroll(wxEventType type, int value) {
        wxSlider* slider = player_->getSlider();
        // The slider is moved before the event is sent, as it would be after a real drag, so
        // handlers find it at value.
        slider->SetValue(value);
        wxScrollEvent event(type, ID_SLIDER, value, wxHORIZONTAL);
        event.SetEventObject(slider);
        slider->GetEventHandler()->ProcessEvent(event);
    }

    bool showsIcon(Icon icon) const { return buttonShows(player_->getButton(ID_PLAY_PAUSE), icon); }

    // A repaint that must come: waits for it (generously, the machine may be busy).
    bool repainted(int before) {
        return pumpUntil([&] { return paints_->count() > before; }, 5000);
    }
    int settledPaintCount() { return shelltest::settledPaintCount(*paints_, kQuietMs); }
    // A repaint that must not come: watches for the quiet time.
    bool stayedUnpainted(int before) {
        pumpFor(kQuietMs);
        return paints_->count() == before;
    }

    // Reaching Paused from Stopped takes two play/pause clicks (play, then pause); the final
    // assert checks the state was actually reached.
    void bringTo(const CapturePtr& capture, PlayState state) {
        if (state == Stopped)
            click(ID_STOP);
        if (state == Playing && !capture->isPlaying())
            click(ID_PLAY_PAUSE);
        if (state == Paused) {
            if (!capture->isPlaying())
                click(ID_PLAY_PAUSE);
            click(ID_PLAY_PAUSE);
        }
        ASSERT_EQ(capture->state(), state);
    }

    wxFrame* frame_ = nullptr;
    Player* player_ = nullptr;
    std::unique_ptr<shelltest::PaintCounter> paints_;
};

// Tests walk the states in this order, so each bringTo starts from the state the previous pass
// left.
const PlayState kAllStates[] = {Stopped, Paused, Playing};

TEST_F(PlayerTest, BeforeAnySourceTheControlsDoNothing) {
    EXPECT_EQ(player_->getCanvas()->getCapture(), nullptr);
    // They look so: disabled, until a source is set.
    EXPECT_FALSE(player_->getSlider()->IsEnabled());
    // The loop covers every id from ID_PLAY_PAUSE through ID_GO_TO_END, so it relies on the button
    // ids being consecutive.
    for (int id = ID_PLAY_PAUSE; id <= ID_GO_TO_END; ++id)
        EXPECT_FALSE(player_->getButton(id)->IsEnabled()) << id;
    EXPECT_FALSE(player_->getTimer().IsRunning());
    EXPECT_TRUE(showsIcon(Icon::Play));
    for (int id = ID_PLAY_PAUSE; id <= ID_GO_TO_END; ++id)
        click(id);
    scroll(wxEVT_SCROLL_THUMBTRACK, 60);
    tick();
    EXPECT_EQ(player_->getCapture(), nullptr);
    EXPECT_TRUE(showsIcon(Icon::Play));
    EXPECT_EQ(player_->getCanvas()->getCapture(), nullptr);
    EXPECT_FALSE(player_->getTimer().IsRunning());
    EXPECT_EQ(player_->getSlider()->GetValue(), 60);  // only the user moved it
}

TEST_F(PlayerTest, EachButtonShowsItsOwnIcon) {
    struct Case {
        int id;
        Icon icon;
    };
    const Case cases[] = {
        {ID_PLAY_PAUSE, Icon::Play},          {ID_GO_TO_START, Icon::GoToStart},
        {ID_STEP_BACK, Icon::StepBack},       {ID_STOP, Icon::Stop},
        {ID_STEP_FORWARD, Icon::StepForward}, {ID_GO_TO_END, Icon::GoToEnd},
    };
    const auto expectIcons = [&](Icon playIcon) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.id);
            const Icon expected = c.id == ID_PLAY_PAUSE ? playIcon : c.icon;
            EXPECT_TRUE(buttonShows(player_->getButton(c.id), expected));
        }
    };
    expectIcons(Icon::Play);
    CapturePtr capture = openSynthetic();
    expectIcons(Icon::Play);
    click(ID_PLAY_PAUSE);
    expectIcons(Icon::Pause);
    click(ID_STOP);
    expectIcons(Icon::Play);
}

TEST_F(PlayerTest, ANewSourceArrivesStoppedAtItsFirstFrameWithThePlayIcon) {
    // A non-zero slider position beforehand shows that setting a source moves the slider back to
    // 0.
    player_->getSlider()->SetValue(37);
    const cv::Size size(96, 72);
    CapturePtr capture = shelltest::syntheticCapture(kFrames, size, 25.0);
    player_->setCapture(capture);
    EXPECT_EQ(capture->state(), Stopped);
    EXPECT_TRUE(player_->getTimer().IsRunning());
    EXPECT_FALSE(player_->getTimer().IsOneShot());
    // A 25 fps source gives 1000 / 25 = 40 ms, on a repeating timer.
    EXPECT_EQ(player_->getTimer().GetInterval(), 40);
    // The view asks for the frame's size; the slider shows the first frame.
    EXPECT_EQ(player_->getCanvas()->pictureSize(), wxSize(size.width, size.height));
    EXPECT_EQ(player_->getCanvas()->getCapture(), capture);
    EXPECT_EQ(player_->getSlider()->GetValue(), 0);
    EXPECT_TRUE(showsIcon(Icon::Play));
    EXPECT_EQ(indexOf(capture->currentFrame()), 0);
    // Focus can move to the canvas only once the event loop has run, so it is awaited for up to
    // two seconds.
    EXPECT_TRUE(pumpUntil([&] { return wxWindow::FindFocus() == player_->getCanvas(); }, 2000));
    EXPECT_TRUE(player_->getSlider()->IsEnabled());
    for (int id = ID_PLAY_PAUSE; id <= ID_GO_TO_END; ++id)
        EXPECT_TRUE(player_->getButton(id)->IsEnabled()) << id;
}

TEST_F(PlayerTest, TheTimerIsPacedByTheSourceFrameRate) {
    struct Case {
        double fps;
        int ms;
    };
    const Case cases[] = {{25, 40},
                          {29.97, 33},
                          {30, 33},
                          {15, 66},
                          {0, 33},
                          {-1, 33},
                          {std::numeric_limits<double>::quiet_NaN(), 33}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fps);
        // Each setCapture replaces the previous source, and the timer interval must follow the new
        // source's rate.
        player_->setCapture(shelltest::syntheticCapture(3, kSize, c.fps));
        EXPECT_TRUE(player_->getTimer().IsRunning());
        EXPECT_EQ(player_->getTimer().GetInterval(), c.ms);
    }
}

TEST_F(PlayerTest, AnAviFileIsPacedByItsFrameRate) {
    shelltest::TempFolder folder("shell_player");
    const std::string path = folder.file("paced.avi");
    // A real five-frame file at 25 fps, so the 40 ms interval comes from the rate the container
    // reports.
    ASSERT_TRUE(shelltest::writeAvi(path, kSize, 25.0, 5));
    CapturePtr capture = Capture::fromFile(path);
    ASSERT_TRUE(capture->isOpened());
    player_->setCapture(capture);
    EXPECT_EQ(player_->getTimer().GetInterval(), 40);
    EXPECT_EQ(capture->state(), Stopped);
}

TEST_F(PlayerTest, OpeningWhilePlayingLeavesTheNewSourceStoppedAtItsOwnPace) {
    CapturePtr first = openSynthetic();
    click(ID_PLAY_PAUSE);
    tick();
    // The slider position is read while the first source plays; checking below that it was above 0
    // shows the reset to 0 is caused by the new source.
    const int slider = player_->getSlider()->GetValue();
    ASSERT_TRUE(showsIcon(Icon::Pause));
    CapturePtr second = shelltest::syntheticCapture(kFrames, kSize, 15.0);
    player_->setCapture(second);
    EXPECT_EQ(second->state(), Stopped);
    EXPECT_TRUE(showsIcon(Icon::Play));
    // The new source's 15 fps gives 1000 / 15 = 66.67, so 66 ms.
    EXPECT_EQ(player_->getTimer().GetInterval(), 66);
    EXPECT_TRUE(player_->getTimer().IsRunning());
    EXPECT_GT(slider, 0);
    EXPECT_EQ(player_->getSlider()->GetValue(), 0);
    EXPECT_EQ(player_->getCapture(), second);
    EXPECT_EQ(player_->getCanvas()->getCapture(), second);
}

TEST_F(PlayerTest, PlayPauseAndStopSwitchStatesAndIcons) {
    CapturePtr capture = openSynthetic();
    struct Step {
        int button;
        PlayState state;
        Icon icon;
    };
    // Stop is pressed twice in a row; the second press, already stopped, must still repaint the
    // first frame.
    const Step steps[] = {
        {ID_PLAY_PAUSE, Playing, Icon::Pause}, {ID_PLAY_PAUSE, Paused, Icon::Play},
        {ID_PLAY_PAUSE, Playing, Icon::Pause}, {ID_STOP, Stopped, Icon::Play},
        {ID_STOP, Stopped, Icon::Play},        {ID_PLAY_PAUSE, Playing, Icon::Pause},
        {ID_PLAY_PAUSE, Paused, Icon::Play},   {ID_STOP, Stopped, Icon::Play},
    };
    int index = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(index++);
        const int before = settledPaintCount();
        click(s.button);
        EXPECT_EQ(capture->state(), s.state);
        EXPECT_TRUE(showsIcon(s.icon));
        // Play and pause change no picture; stop shows the first frame.
        if (s.button == ID_STOP) {
            EXPECT_TRUE(repainted(before));
        } else {
            EXPECT_TRUE(stayedUnpainted(before));
        }
    }
}

TEST_F(PlayerTest, TicksAdvanceOnlyWhilePlaying) {
    CapturePtr capture = openSynthetic();
    for (PlayState state : kAllStates) {
        SCOPED_TRACE(state);
        bringTo(capture, state);
        const int frame = indexOf(capture->currentFrame());
        const int position = capture->framePosition();
        const int before = settledPaintCount();
        // When no frame advances, the slider must stay at this value; when playing, the tick
        // overwrites it with positionPercent.
        player_->getSlider()->SetValue(3);
        tick();
        if (state == Playing) {
            EXPECT_EQ(capture->framePosition(), position + 1);
            EXPECT_EQ(indexOf(capture->currentFrame()), frame + 1);
            EXPECT_EQ(player_->getSlider()->GetValue(), capture->positionPercent());
            EXPECT_TRUE(repainted(before));
        } else {
            EXPECT_EQ(capture->framePosition(), position);
            EXPECT_EQ(player_->getSlider()->GetValue(), 3);
            EXPECT_TRUE(stayedUnpainted(before));
        }
    }
}

TEST_F(PlayerTest, StopShowsTheFirstFrameAtOnce) {
    CapturePtr capture = openSynthetic();
    click(ID_PLAY_PAUSE);
    // Six ticks from frame 0 reach frame 6.
    for (int i = 0; i < 6; ++i)
        tick();
    ASSERT_EQ(indexOf(capture->currentFrame()), 6);
    ASSERT_GT(player_->getSlider()->GetValue(), 0);
    const int before = settledPaintCount();
    click(ID_STOP);
    EXPECT_EQ(capture->state(), Stopped);
    EXPECT_EQ(indexOf(capture->currentFrame()), 0);
    // After stop, the first frame is shown and the position is one past it.
    EXPECT_EQ(capture->framePosition(), 1);
    EXPECT_EQ(player_->getSlider()->GetValue(), 0);
    EXPECT_TRUE(repainted(before));
    // Playing again starts from the beginning.
    click(ID_PLAY_PAUSE);
    tick();
    // A single tick after play shows frame 1, so playback restarts at the beginning rather than at
    // frame 6.
    EXPECT_EQ(indexOf(capture->currentFrame()), 1);
}

TEST_F(PlayerTest, TheSliderShowsItsFrameAtOnceWithoutChangingTheState) {
    CapturePtr capture = openSynthetic();
    // Every kind of slider event seeks; values chosen so each lands on another frame.
    const wxEventType types[] = {
        wxEVT_SCROLL_TOP,        wxEVT_SCROLL_BOTTOM,       wxEVT_SCROLL_LINEUP,
        wxEVT_SCROLL_LINEDOWN,   wxEVT_SCROLL_PAGEUP,       wxEVT_SCROLL_PAGEDOWN,
        wxEVT_SCROLL_THUMBTRACK, wxEVT_SCROLL_THUMBRELEASE, wxEVT_SCROLL_CHANGED,
    };
    // Values step by 15 and wrap to 0 after 85; each step moves about 2.85 of the 19 frame steps,
    // so every seek changes the frame and must repaint.
    int value = 10;
    for (PlayState state : kAllStates) {
        bringTo(capture, state);
        for (wxEventType type : types) {
            SCOPED_TRACE(std::to_string(state) + " " + std::to_string(value));
            const int before = settledPaintCount();
            scroll(type, value);
            // 0 % is the first frame, 100 % the last: the nearest frame to value % of 19.
            EXPECT_EQ(indexOf(capture->currentFrame()), std::lround(value * (kFrames - 1) / 100.0));
            EXPECT_EQ(capture->state(), state);
            EXPECT_EQ(player_->getSlider()->GetValue(), value);  // where the user left it
            EXPECT_TRUE(repainted(before));
            value = (value + 15) % 100;
        }
    }
}

TEST_F(PlayerTest, StepButtonsMoveOneFrameAndRepaintInEveryState) {
    CapturePtr capture = openSynthetic();
    for (PlayState state : kAllStates) {
        SCOPED_TRACE(state);
        bringTo(capture, state);
        // The seek goes to the capture directly, bypassing the panel, so the slider checks below
        // show that each step refreshes the slider itself.
        capture->seekFrame(10);

        int before = paints_->count();
        click(ID_STEP_FORWARD);
        EXPECT_EQ(indexOf(capture->currentFrame()), 11);
        EXPECT_EQ(player_->getSlider()->GetValue(), capture->positionPercent());
        EXPECT_TRUE(repainted(before));

        before = paints_->count();
        click(ID_STEP_BACK);
        // Two steps back from 11 go to 9.
        click(ID_STEP_BACK);
        EXPECT_EQ(indexOf(capture->currentFrame()), 9);
        EXPECT_EQ(player_->getSlider()->GetValue(), capture->positionPercent());
        EXPECT_TRUE(repainted(before));

        EXPECT_EQ(capture->state(), state);
    }
}

TEST_F(PlayerTest, GoToStartAndEndShowTheEndsInEveryState) {
    CapturePtr capture = openSynthetic();
    for (PlayState state : kAllStates) {
        SCOPED_TRACE(state);
        bringTo(capture, state);
        // Starting at a middle frame ensures both end buttons really move the picture and must
        // repaint.
        capture->seekFrame(7);

        int before = paints_->count();
        click(ID_GO_TO_END);
        EXPECT_EQ(indexOf(capture->currentFrame()), kFrames - 1);
        EXPECT_EQ(player_->getSlider()->GetValue(), 100);
        EXPECT_TRUE(repainted(before));

        before = paints_->count();
        click(ID_GO_TO_START);
        EXPECT_EQ(indexOf(capture->currentFrame()), 0);
        EXPECT_EQ(player_->getSlider()->GetValue(), 0);
        EXPECT_TRUE(repainted(before));
        EXPECT_EQ(capture->state(), state);
    }
}

TEST_F(PlayerTest, PlayingToTheEndPausesOnTheLastFrame) {
    CapturePtr capture = openSynthetic();
    click(ID_GO_TO_END);
    // The source is left at frame 18, so one tick reaches the last frame, 19.
    click(ID_STEP_BACK);
    click(ID_PLAY_PAUSE);
    tick();
    EXPECT_EQ(indexOf(capture->currentFrame()), kFrames - 1);
    EXPECT_EQ(capture->state(), Playing);
    // This tick finds no next frame, so the state changes to Paused and the button shows Play
    // again.
    tick();  // no frame follows: paused on the last one
    EXPECT_EQ(indexOf(capture->currentFrame()), kFrames - 1);
    EXPECT_EQ(capture->state(), Paused);
    EXPECT_TRUE(showsIcon(Icon::Play));
    EXPECT_EQ(player_->getSlider()->GetValue(), 100);
    const int before = settledPaintCount();
    // Further ticks while paused at the end must neither move the frame nor repaint.
    tick();
    EXPECT_EQ(indexOf(capture->currentFrame()), kFrames - 1);
    EXPECT_TRUE(stayedUnpainted(before));
    // Play starts again from the first frame.
    click(ID_PLAY_PAUSE);
    // Pressing play at the last frame rewinds to frame 0 at once, without waiting for a tick.
    EXPECT_EQ(indexOf(capture->currentFrame()), 0);
    EXPECT_EQ(capture->state(), Playing);
    EXPECT_EQ(player_->getSlider()->GetValue(), 0);
    tick();
    EXPECT_EQ(indexOf(capture->currentFrame()), 1);
}

TEST_F(PlayerTest, AFrameThatDoesNotDecodeEndsPlayingOnTheLastOneThatDid) {
    // Five frames whose library claims ten: the grab of the sixth gives nothing.
    std::vector<cv::Mat> pictures;
    for (int i = 0; i < 5; ++i)
        pictures.push_back(shelltest::makePicture(kSize, i));
    // A source that reports 10 frames while holding only five pictures, so reading the sixth frame
    // fails before the reported end.
    struct Overclaiming : shelltest::SyntheticVideo {
        using SyntheticVideo::SyntheticVideo;
        double get(int property) const override {
            return property == cv::CAP_PROP_FRAME_COUNT ? 10.0 : SyntheticVideo::get(property);
        }
    };
    CapturePtr capture =
        open(Capture::fromHandle(std::make_shared<Overclaiming>(pictures, 25.0, kSize)));
    click(ID_PLAY_PAUSE);
    // Ticks 1 to 4 reach frame 4; the fifth tick fails to read and pauses playback, and the
    // remaining ticks change nothing.
    for (int i = 0; i < 8; ++i)
        tick();
    EXPECT_EQ(indexOf(capture->currentFrame()), 4);
    EXPECT_EQ(capture->state(), Paused);
    EXPECT_TRUE(showsIcon(Icon::Play));
    click(ID_PLAY_PAUSE);
    // Play after such a stop starts again from frame 0, as at a normal end.
    EXPECT_EQ(indexOf(capture->currentFrame()), 0);
    EXPECT_EQ(capture->state(), Playing);
}

TEST_F(PlayerTest, NoSequenceOfControlsBreaksARealFile) {
    // The library's own seeking at and past both ends of an AVI file.
    shelltest::TempFolder folder("shell_player_ends");
    const std::string path = folder.file("ends.avi");
    // Eight frames, so the last index is 7.
    ASSERT_TRUE(shelltest::writeAvi(path, kSize, 25.0, 8));
    CapturePtr capture = open(Capture::fromFile(path));
    ASSERT_TRUE(capture->isOpened());
    // The sequence steps past both ends and plays from the end; two ticks after each click let any
    // playing state advance too.
    const int sequence[] = {ID_STEP_BACK,    ID_STEP_BACK,  ID_GO_TO_END, ID_STEP_FORWARD,
                            ID_STEP_FORWARD, ID_PLAY_PAUSE, ID_STEP_BACK, ID_GO_TO_START,
                            ID_STEP_BACK,    ID_STOP,       ID_GO_TO_END, ID_PLAY_PAUSE};
    for (int id : sequence) {
        click(id);
        tick();
        tick();
    }
    // Includes both ends of the slider and a jump from 100 straight to 0.
    for (int value : {100, 0, 99, 100, 50}) {
        scroll(wxEVT_SCROLL_THUMBTRACK, value);
        tick();
    }
    pumpFor(kQuietMs);
    // Still a working source: go to start shows the first frame again.
    click(ID_GO_TO_START);
    // A null frame is rejected here, so indexOf is never given a null pointer.
    ASSERT_NE(capture->currentFrame(), nullptr);
    EXPECT_EQ(indexOf(capture->currentFrame()), 0);
    click(ID_GO_TO_END);
    ASSERT_NE(capture->currentFrame(), nullptr);
    EXPECT_EQ(indexOf(capture->currentFrame()), 7);
}

TEST_F(PlayerTest, DestroyingThePanelReleasesTheSource) {
    std::weak_ptr<Capture> watched;
    {
        CapturePtr capture = openSynthetic();
        watched = capture;
    }
    ASSERT_FALSE(watched.expired());
    // The counter watches the canvas that is destroyed next, so it is released first.
    paints_.reset();
    player_->Destroy();
    // Cleared so the fixture holds no pointer to the destroyed panel.
    player_ = nullptr;
    // The weak pointer expires only when the last owner of the capture lets it go.
    EXPECT_TRUE(watched.expired());
}

}  // namespace
