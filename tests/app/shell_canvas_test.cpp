// The GL view canvas in a real window: when it runs the pipeline, what every paint shows at
// the video's size and scaled into a larger or smaller view, what it hides when the board is
// lost, and what the walk keys do.
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <GL/gl.h>

#include <wx/button.h>
#include <wx/frame.h>
#include <wx/sizer.h>

#include <opencv2/imgproc.hpp>

#include "OpenCVGLCanvas.h"
#include "SampleScene.h"
#include "ar_board.h"
#include "picture_probe.h"
#include "pipeline_shell_sources.h"
#include "shell_gui.h"

SHELL_GUI_TEST_ENVIRONMENT();

namespace {

using shelltest::onlyTextOverFrame;
using shelltest::pumpFor;
using shelltest::pumpUntil;

// The sample scene's small variant and its truth, in the run folder.
const char* const kBoardVideo = "sample-scene-small.avi";
const char* const kBoardTruth = "sample-scene-small-truth.csv";

// What a recording pipeline saw: 'I' for initialize, 'P' for processFrame, and whether it
// has been destroyed. Shared, because the canvas may outlive the test body.
struct PipelineRecord {
    std::string log;
    bool destroyed = false;
};

class RecordingPipeline : public SimpleFramePipeline {
  public:
    explicit RecordingPipeline(std::shared_ptr<PipelineRecord> record)
        : record_(std::move(record)) {}
    ~RecordingPipeline() override { record_->destroyed = true; }
    void initialize() override {
        record_->log += 'I';
        SimpleFramePipeline::initialize();
    }
    void processFrame(CapturePtr capture) override {
        record_->log += 'P';
        SimpleFramePipeline::processFrame(capture);
    }

  private:
    std::shared_ptr<PipelineRecord> record_;
};

// Draws the background only, so that the picture is the frame and nothing over it.
class BackgroundOnlyPipeline : public SimpleFramePipeline {
  public:
    void processFrame(CapturePtr capture) override { drawBackground(capture); }
};

// Counts the swaps and keeps the finished picture (the back buffer just before each swap) and
// the viewport it was drawn with.
class WatchedCanvas : public OpenCVGLCanvas {
  public:
    WatchedCanvas(wxWindow* parent, std::unique_ptr<SimpleFramePipeline> pipeline)
        : OpenCVGLCanvas(parent, wxID_ANY, wxDefaultPosition, std::move(pipeline)) {}

    bool SwapBuffers() override {
        ++swaps;
        glGetIntegerv(GL_VIEWPORT, viewport);
        const wxSize size = GetClientSize();
        picture.create(size.y, size.x, CV_8UC3);
        glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadBuffer(GL_BACK);
        glReadPixels(0, 0, size.x, size.y, GL_BGR, GL_UNSIGNED_BYTE, picture.data);
        glPopClientAttrib();
        return OpenCVGLCanvas::SwapBuffers();
    }

    int swaps = 0;
    GLint viewport[4] = {0, 0, 0, 0};
    cv::Mat picture;  // bottom-up: row 0 is the bottom of the view
};

class CanvasTest : public ::testing::Test {
  protected:
    void SetUp() override {
        frame_ = new wxFrame(nullptr, wxID_ANY, "canvas test");
        frame_->SetSizer(new wxBoxSizer(wxVERTICAL));
    }
    void TearDown() override {
        if (frame_)
            frame_->Destroy();
        pumpFor(50);
    }

    WatchedCanvas* makeCanvas(std::unique_ptr<SimpleFramePipeline> pipeline, wxSize size) {
        canvas_ = new WatchedCanvas(frame_, std::move(pipeline));
        canvas_->SetMinSize(size);
        frame_->GetSizer()->Add(canvas_, 0, 0, 0);
        frame_->Fit();
        frame_->Layout();  // also when the frame keeps its size (a canvas replacing another)
        frame_->Show();
        return canvas_;
    }

    void resize(wxSize size) {
        canvas_->SetMinSize(size);
        canvas_->SetSize(size);
        frame_->Layout();
        frame_->Fit();
        pumpFor(100);
    }

    // Asks for a repaint and waits until it has been swapped.
    void paint() {
        const int before = canvas_->swaps;
        canvas_->Refresh(false);
        ASSERT_TRUE(pumpUntil([&] { return canvas_->swaps > before; })) << "no paint came";
    }

    wxFrame* frame_ = nullptr;
    WatchedCanvas* canvas_ = nullptr;
};

TEST_F(CanvasTest, ContextIsDoubleBufferedWithADepthBuffer) {
    makeCanvas(nullptr, wxSize(64, 48));
    paint();
    ASSERT_TRUE(canvas_->SetCurrent(*canvas_->getContext()));
    GLint depthBits = 0;
    glGetIntegerv(GL_DEPTH_BITS, &depthBits);
    EXPECT_GE(depthBits, 24);
    GLboolean doubleBuffer = GL_FALSE;
    glGetBooleanv(GL_DOUBLEBUFFER, &doubleBuffer);
    EXPECT_TRUE(doubleBuffer);
}

TEST_F(CanvasTest, InitializeRunsOnceBeforeTheFirstFrame) {
    auto record = std::make_shared<PipelineRecord>();
    const std::string& log = record->log;
    makeCanvas(std::make_unique<RecordingPipeline>(record), wxSize(64, 48));
    canvas_->setCapture(shelltest::syntheticCapture(5, cv::Size(64, 48)));
    paint();
    paint();
    paint();
    EXPECT_EQ(log.substr(0, 2), "IP");
    // A new source does not set the pipeline up again.
    canvas_->setCapture(shelltest::syntheticCapture(5, cv::Size(64, 48)));
    paint();
    paint();
    EXPECT_EQ(log.find('I', 1), std::string::npos) << log;
    EXPECT_EQ(log.size(), static_cast<size_t>(canvas_->swaps) + 1) << log;
}

TEST_F(CanvasTest, APaintWithoutAFrameSkipsThePipelineAndStillSwaps) {
    struct Case {
        const char* name;
        std::function<CapturePtr()> source;
    };
    const Case cases[] = {
        {"no source", [] { return CapturePtr(); }},
        {"source that is not open", [] { return Capture::fromHandle(nullptr); }},
        {"source past its end",
         [] {
             CapturePtr capture = shelltest::syntheticCapture(2, cv::Size(64, 48));
             capture->seekFrame(7);
             return capture;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto record = std::make_shared<PipelineRecord>();
        const std::string& log = record->log;
        makeCanvas(std::make_unique<RecordingPipeline>(record), wxSize(64, 48));
        canvas_->setCapture(c.source());
        paint();
        paint();
        EXPECT_EQ(log, "I");
        EXPECT_GE(canvas_->swaps, 2);
        frame_->GetSizer()->Clear(true);
        canvas_ = nullptr;
        pumpFor(20);
    }
}

TEST_F(CanvasTest, ShowsTheFrameUprightPixelForPixelAndFollowsTheCanvasSize) {
    makeCanvas(std::make_unique<BackgroundOnlyPipeline>(), wxSize(64, 48));
    // A first source, then a larger and a smaller one: each fills the whole view.
    const cv::Size sizes[] = {{64, 48}, {96, 72}, {41, 30}};
    int index = 0;
    for (const cv::Size& size : sizes) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
        resize(wxSize(size.width, size.height));
        CapturePtr capture = shelltest::syntheticCapture(3, size);
        capture->seekFrame(index);
        const cv::Mat* frame = capture->currentFrame();
        ASSERT_NE(frame, nullptr);
        const cv::Mat expected = frame->clone();  // bottom-up, as the view is read
        canvas_->setCapture(capture);
        paint();
        EXPECT_EQ(canvas_->viewport[0], 0);
        EXPECT_EQ(canvas_->viewport[1], 0);
        EXPECT_EQ(canvas_->viewport[2], size.width);
        EXPECT_EQ(canvas_->viewport[3], size.height);
        ASSERT_EQ(canvas_->picture.size(), expected.size());
        EXPECT_EQ(cv::norm(canvas_->picture, expected, cv::NORM_INF), 0.0);
        // Upright: the picture's top row (green 0) is the view's top row.
        EXPECT_EQ(canvas_->picture.at<cv::Vec3b>(size.height - 1, 0)[1], 0);
        EXPECT_EQ(canvas_->picture.at<cv::Vec3b>(0, 0)[1], 255);
        index = 2;
    }
}

TEST_F(CanvasTest, WalkKeysTurnAndMoveTheCharacterAndAnyKeySetsItWalking) {
    makeCanvas(nullptr, wxSize(64, 48));
    paint();  // initialize: loads the character from the run folder
    Model& model = canvas_->getPipeline()->model();
    ASSERT_TRUE(model.isLoaded()) << "the character data should be in ./data";
    pumpFor(300);  // let the window settle, so that any later paint is one the keys caused

    struct Case {
        const char* keys;
        float heading;   // change, degrees
        float distance;  // change, units
    };
    const Case cases[] = {
        {"a", 5, 0},  {"d", -5, 0}, {"w", 0, 5},  {"s", 0, -5},    {"aaa", 15, 0},
        {"ws", 0, 0}, {"A", 0, 0},  {"D", 0, 0},  {"W", 0, 0},     {"x", 0, 0},
        {" ", 0, 0},  {"1", 0, 0},  {"ad", 0, 0}, {"wwd", -5, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        model.setState(Idle, 0.0f);
        ASSERT_EQ(model.state(), Idle);
        const float heading = model.heading();
        const float distance = model.distance();
        // Let the toolkit's own paints (layout, exposure) pass first.
        int paintsBefore = canvas_->swaps;
        for (int waited = 0; waited < 3000; waited += 150) {
            pumpFor(150);
            if (canvas_->swaps == paintsBefore)
                break;
            paintsBefore = canvas_->swaps;
        }
        for (const char* k = c.keys; *k; ++k) {
            wxKeyEvent key(wxEVT_CHAR);
            key.m_keyCode = *k;
            key.m_uniChar = static_cast<wxChar>(*k);
            key.SetEventObject(canvas_);
            // Consumed by the canvas: the event is not passed on.
            EXPECT_TRUE(canvas_->GetEventHandler()->ProcessEvent(key));
        }
        EXPECT_FLOAT_EQ(model.heading() - heading, c.heading);
        EXPECT_FLOAT_EQ(model.distance() - distance, c.distance);
        EXPECT_EQ(model.state(), Motion);
        const float* blend = model.motionBlend();
        EXPECT_FLOAT_EQ(blend[0], 1.0f);
        EXPECT_FLOAT_EQ(blend[1], 0.0f);
        EXPECT_FLOAT_EQ(blend[2], 0.0f);
        // Each key asks for a repaint, so that the move shows also on a paused picture.
        EXPECT_TRUE(pumpUntil([&] { return canvas_->swaps > paintsBefore; }, 3000));
    }
}

TEST_F(CanvasTest, ShortcutsWithCtrlOrAltPassThroughToTheMenus) {
    makeCanvas(nullptr, wxSize(64, 48));
    paint();
    Model& model = canvas_->getPipeline()->model();
    ASSERT_TRUE(model.isLoaded()) << "the character data should be in ./data";
    model.setState(Idle, 0.0f);
    const int modifiers[] = {wxMOD_CONTROL, wxMOD_ALT, wxMOD_CONTROL | wxMOD_SHIFT};
    for (int modifier : modifiers) {
        SCOPED_TRACE(modifier);
        for (char letter : {'a', 'd', 'w', 's', 'i', 'm'}) {
            wxKeyEvent key(wxEVT_CHAR);
            key.m_keyCode = letter;
            key.m_uniChar = static_cast<wxChar>(letter);
            key.SetControlDown(modifier & wxMOD_CONTROL);
            key.SetAltDown(modifier & wxMOD_ALT);
            key.SetShiftDown(modifier & wxMOD_SHIFT);
            key.SetEventObject(canvas_);
            EXPECT_FALSE(canvas_->GetEventHandler()->ProcessEvent(key));  // not consumed
        }
        EXPECT_FLOAT_EQ(model.heading(), 0.0f);
        EXPECT_FLOAT_EQ(model.distance(), 0.0f);
        EXPECT_EQ(model.state(), Idle);
    }
}

TEST_F(CanvasTest, ClickingTheViewGivesItTheKeyboardFocus) {
    makeCanvas(nullptr, wxSize(64, 48));
    auto* other = new wxButton(frame_, wxID_ANY, "other");
    frame_->GetSizer()->Add(other);
    frame_->Fit();
    paint();
    other->SetFocus();
    ASSERT_TRUE(pumpUntil([&] { return wxWindow::FindFocus() == other; }, 2000));
    wxMouseEvent click(wxEVT_LEFT_DOWN);
    click.SetEventObject(canvas_);
    canvas_->GetEventHandler()->ProcessEvent(click);
    EXPECT_TRUE(pumpUntil([&] { return wxWindow::FindFocus() == canvas_; }, 2000));
}

TEST_F(CanvasTest, DestroyingTheCanvasDestroysThePipelineAndReleasesTheSource) {
    auto record = std::make_shared<PipelineRecord>();
    makeCanvas(std::make_unique<RecordingPipeline>(record), wxSize(64, 48));
    std::weak_ptr<Capture> watched;
    {
        CapturePtr capture = shelltest::syntheticCapture(2, cv::Size(64, 48));
        watched = capture;
        canvas_->setCapture(capture);
    }
    paint();
    EXPECT_FALSE(watched.expired());
    frame_->Destroy();
    frame_ = nullptr;
    pumpUntil([&] { return record->destroyed; }, 2000);
    EXPECT_TRUE(record->destroyed);
    EXPECT_TRUE(watched.expired());
}

TEST_F(CanvasTest, TheScaledPictureKeepsTheOverlayOnTheBoardAtEveryViewSize) {
    std::vector<samplescene::FrameTruth> truth;
    std::string error;
    ASSERT_TRUE(samplescene::readTruthFile(kBoardTruth, &truth, &error)) << error;
    ASSERT_TRUE(truth[0].visible);
    auto pipeline = std::make_unique<SimpleFramePipeline>();
    pipeline->setDrawAxis(true);
    pipeline->setSteadyOverlay(false);  // each frame's own camera, as the truth has it
    CapturePtr capture = Capture::fromFile(kBoardVideo);
    ASSERT_TRUE(capture->isOpened());
    const cv::Mat frame = capture->currentFrame()->clone();
    const cv::Size size = frame.size();
    makeCanvas(std::move(pipeline), wxSize(size.width, size.height));
    canvas_->setCapture(capture);
    paint();
    const cv::Mat oneToOne = canvas_->picture.clone();
    ASSERT_EQ(oneToOne.size(), size);
    ASSERT_FALSE(onlyTextOverFrame(oneToOne, frame)) << "no overlay drawn";

    // A larger view with bars left and right, a smaller one with bars above and below.
    const wxSize views[] = {{size.width * 2 + 90, size.height * 2},
                            {size.width * 3 / 4, size.height}};
    for (const wxSize& view : views) {
        SCOPED_TRACE(std::to_string(view.x) + "x" + std::to_string(view.y));
        resize(view);
        paint();
        const cv::Mat picture = canvas_->picture.clone();
        ASSERT_EQ(picture.size(), cv::Size(view.x, view.y));
        const PictureRect& r = canvas_->pictureRect();
        const cv::Rect rect(r.x, r.y, r.width, r.height);
        const double scale = static_cast<double>(r.width) / size.width;
        EXPECT_NEAR(static_cast<double>(r.height) / size.height, scale, 0.01);
        EXPECT_TRUE(r.width == view.x || r.height == view.y);
        // Where a point of the frame (bottom-up pixels, centres at integers) lands in the view.
        const auto toView = [&](cv::Point2d p) {
            return cv::Point2d(r.x + (p.x + 0.5) * scale - 0.5, r.y + (p.y + 0.5) * scale - 0.5);
        };

        // The bars are black.
        cv::Mat bars = picture.clone();
        bars(rect).setTo(cv::Scalar::all(0));
        EXPECT_EQ(cv::countNonZero(bars.reshape(1)), 0);

        // The whole picture is the one drawn at the video's size, scaled: the frame, the
        // overlay and the text lines alike.
        cv::Mat expected;
        cv::resize(oneToOne, expected, rect.size(), 0, 0, cv::INTER_LINEAR);
        EXPECT_LT(cv::norm(picture(rect), expected, cv::NORM_L1) / (rect.area() * 3.0), 4.0);

        // The board's squares around its true corners are where the frame has them.
        int samples = 0;
        for (int k = 0; k < samplescene::kCornerCount; ++k) {
            const cv::Point2d corner(truth[0].corners[2 * k], truth[0].corners[2 * k + 1]);
            // Inside the four squares that meet there, dark and light in turn.
            for (const cv::Point2d offset :
                 {cv::Point2d(3, 3), cv::Point2d(-3, 3), cv::Point2d(3, -3), cv::Point2d(-3, -3)}) {
                const cv::Point at(cvRound(corner.x + offset.x), cvRound(corner.y + offset.y));
                const cv::Rect around(at.x - 2, at.y - 2, 5, 5);
                if (cv::norm(oneToOne(around), frame(around), cv::NORM_INF) > 0)
                    continue;  // the overlay is drawn close by
                const cv::Vec3b inFrame = frame.at<cv::Vec3b>(at);
                const cv::Point2d p = toView(cv::Point2d(at));
                const cv::Vec3b inView = picture.at<cv::Vec3b>(cvRound(p.y), cvRound(p.x));
                EXPECT_LT(cv::norm(inView, inFrame, cv::NORM_INF), 70.0) << "corner " << k;
                ++samples;
            }
        }
        EXPECT_GT(samples, 120);

        // The axes lie where the true camera puts them, scaled with the picture.
        int hits = 0, tried = 0;
        for (const artest::AxisSample& sample : artest::axisSamples()) {
            cv::Point2d p;
            ASSERT_TRUE(samplescene::projectWorldPoint(truth[0], size.width, size.height,
                                                       sample.point[0], sample.point[1],
                                                       sample.point[2], &p.x, &p.y));
            if (p.x < 0 || p.y < 0 || p.x >= size.width || p.y >= size.height)
                continue;
            ++tried;
            hits += artest::colourNear(picture, toView(p), sample.colour,
                                       static_cast<int>(std::ceil(2 * scale)) + 1, 60);
        }
        EXPECT_GE(tried, 6);
        EXPECT_EQ(hits, tried);
    }
}

TEST_F(CanvasTest, TheContentHidesOnlyAfterTheBoardHasBeenLostForAWhile) {
    std::vector<samplescene::FrameTruth> truth;
    std::string error;
    ASSERT_TRUE(samplescene::readTruthFile(kBoardTruth, &truth, &error)) << error;
    struct Run {
        std::vector<bool> shown;  // the content drawn, as the pipeline says
        std::vector<bool> bare;   // the picture is the frame with the text lines only
        std::vector<bool> found;
    };
    const auto play = [&](bool hide) {
        Run run;
        auto pipeline = std::make_unique<SimpleFramePipeline>();
        pipeline->setHideWhenBoardLost(hide);
        SimpleFramePipeline* watched = pipeline.get();
        CapturePtr capture = Capture::fromFile(kBoardVideo);
        EXPECT_TRUE(capture->isOpened());
        const cv::Size size = capture->currentFrame()->size();
        makeCanvas(std::move(pipeline), wxSize(size.width, size.height));
        canvas_->setCapture(capture);
        capture->play();
        for (const cv::Mat* frame = capture->currentFrame(); frame;
             capture->advance(), frame = capture->currentFrame()) {
            const cv::Mat copy = frame->clone();
            paint();
            run.shown.push_back(watched->contentShown());
            run.bare.push_back(onlyTextOverFrame(canvas_->picture, copy));
            run.found.push_back(watched->trackingState() != TrackingState::Lost);
        }
        frame_->GetSizer()->Clear(true);
        canvas_ = nullptr;
        pumpFor(20);
        return run;
    };
    const Run hiding = play(true);
    const Run keeping = play(false);
    ASSERT_EQ(hiding.shown.size(), truth.size());
    ASSERT_EQ(keeping.shown.size(), truth.size());
    int hidden = 0, missing = 0;
    for (size_t i = 0; i < truth.size(); ++i) {
        SCOPED_TRACE(i);
        missing = hiding.found[i] ? 0 : missing + 1;
        // What the picture shows is what the pipeline says it drew.
        EXPECT_EQ(hiding.bare[i], !hiding.shown[i]);
        // Hidden exactly when the board has been missing for longer than the grace.
        EXPECT_EQ(hiding.shown[i], missing <= SimpleFramePipeline::kLostBoardGraceFrames);
        hidden += hiding.shown[i] ? 0 : 1;
        // Unchecked, the content stays at the last pose in every frame.
        EXPECT_TRUE(keeping.shown[i]);
        EXPECT_FALSE(keeping.bare[i]);
        EXPECT_EQ(keeping.found[i], hiding.found[i]);
    }
    // The board leaves the view for longer than the grace once.
    EXPECT_GT(hidden, 0);
    EXPECT_TRUE(hiding.shown.front());
    EXPECT_TRUE(hiding.shown.back());
}

}  // namespace
