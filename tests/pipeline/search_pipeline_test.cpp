// The frame-to-frame corner search inside the viewer's pipeline: processFrame finds the board
// through it (located on the first frame, tracked after), a new source starts it afresh, and
// the stage-time sink reports each stage of the frame.
#include <vector>

#include <gtest/gtest.h>

#include <GL/gl.h>

#include "SimpleFramePipeline.h"
#include "ar_board.h"
#include "gl_context.h"
#include "pipeline_shell_sources.h"
#include "search_support.h"

namespace {

using namespace searchtest;

constexpr int kWidth = 640;
constexpr int kHeight = 480;

// Top-down pictures of a board the camera swings past, and one without the board at the end.
std::vector<cv::Mat> boardPictures(int withBoard) {
    std::vector<cv::Mat> pictures;
    for (int i = 0; i <= withBoard; ++i) {
        artest::FrameStyle style;
        style.seed = 90 + i;
        style.drawBoard = i < withBoard;
        const cv::Mat bottomUp =
            artest::renderBoardFrame(artest::orbit(-80 + 4 * i, 55, 60, 680), style);
        cv::Mat topDown;
        cv::flip(bottomUp, topDown, 0);
        pictures.push_back(topDown);
    }
    return pictures;
}

CapturePtr sourceOf(const std::vector<cv::Mat>& pictures) {
    CapturePtr capture = Capture::fromHandle(
        Capture::Handle(new shelltest::SyntheticVideo(pictures, 25.0, cv::Size(kWidth, kHeight))));
    capture->play();
    return capture;
}

class SearchPipeline : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(gl_.ok()) << gl_.error();
        arv::test::initGlutOnce();
        glViewport(0, 0, kWidth, kHeight);
        pipeline_.initialize();
    }
    arv::test::OffscreenGl gl_{kWidth, kHeight};
    SimpleFramePipeline pipeline_;
};

TEST_F(SearchPipeline, FindsTheBoardByTrackingAndReportsEachStage) {
    const int withBoard = 5;
    const std::vector<cv::Mat> pictures = boardPictures(withBoard);
    CapturePtr capture = sourceOf(pictures);
    FrameStageTimes times;
    pipeline_.setStageTimes(&times);
    for (int i = 0; i <= withBoard; ++i) {
        ASSERT_NE(capture->currentFrame(), nullptr) << i;
        // The plain search on the last, empty frame would only spend seconds on its noise.
        const bool plainFound =
            i < withBoard && plainSearch(*preProcessImage(*capture->currentFrame())).found;
        times = FrameStageTimes();
        times.found = -1;
        pipeline_.processFrame(capture);
        SCOPED_TRACE(i);
        EXPECT_EQ(times.found != 0, plainFound);
        EXPECT_EQ(times.found != 0, i < withBoard);
        const BoardSearch::Outcome outcome = pipeline_.boardSearch().lastOutcome();
        if (i == 0) {
            EXPECT_EQ(outcome, BoardSearch::Outcome::Located);
        } else if (i < withBoard) {
            EXPECT_TRUE(outcome == BoardSearch::Outcome::Followed ||
                        outcome == BoardSearch::Outcome::Tracked);
        } else {
            // The empty frame: the scan of the last board's window finds no board, and the
            // library is not asked.
            EXPECT_EQ(outcome, BoardSearch::Outcome::Rejected);
        }
        const double stages[] = {times.gray, times.search, times.placement, times.background,
                                 times.overlay};
        double total = 0.0;
        for (double s : stages) {
            EXPECT_GE(s, 0.0);
            total += s;
        }
        EXPECT_GT(times.frame, 0.0);
        EXPECT_LE(total, times.frame + 1e-9);
        capture->advance();
    }
    // Detached, the sink is left alone.
    pipeline_.setStageTimes(nullptr);
    times = FrameStageTimes();
    times.frame = -7.0;
    CapturePtr again = sourceOf(pictures);
    pipeline_.processFrame(again);
    EXPECT_EQ(times.frame, -7.0);
}

TEST_F(SearchPipeline, ANewSourceStartsTheSearchAfresh) {
    const std::vector<cv::Mat> pictures = boardPictures(3);
    CapturePtr first = sourceOf(pictures);
    for (int i = 0; i < 3; ++i) {
        pipeline_.processFrame(first);
        first->advance();
    }
    ASSERT_TRUE(pipeline_.boardSearch().lastOutcome() == BoardSearch::Outcome::Followed ||
                pipeline_.boardSearch().lastOutcome() == BoardSearch::Outcome::Tracked);
    ASSERT_TRUE(pipeline_.boardSearch().tracking());
    // The same pictures from the start as another source: its first frame is located, not
    // searched for around where the old source's board was last.
    CapturePtr second = sourceOf(pictures);
    pipeline_.processFrame(second);
    EXPECT_EQ(pipeline_.boardSearch().lastOutcome(), BoardSearch::Outcome::Located);
    // While the same source goes on, the search keeps tracking.
    second->advance();
    pipeline_.processFrame(second);
    EXPECT_EQ(pipeline_.boardSearch().lastOutcome(), BoardSearch::Outcome::Tracked);
}

}  // namespace

// A paused video is painted again and again on one grab (the character moves on): the gray
// image and the corners are that grab's, not worked out anew. To show it, the picture held by
// the capture is blacked out in place between two paints of the same grab.
TEST_F(SearchPipeline, APaintOfTheSameGrabTakesItsCorners) {
    const std::vector<cv::Mat> pictures = boardPictures(2);
    CapturePtr capture = sourceOf(pictures);
    FrameStageTimes times;
    pipeline_.setStageTimes(&times);
    pipeline_.processFrame(capture);
    ASSERT_EQ(times.found, 1);
    ASSERT_NE(pipeline_.grayImage(), nullptr);
    const cv::Mat grayOfGrab = pipeline_.grayImage()->clone();
    double projection[16], modelView[16];
    glGetDoublev(GL_PROJECTION_MATRIX, projection);
    glGetDoublev(GL_MODELVIEW_MATRIX, modelView);

    capture->pause();
    capture->advance();
    const_cast<cv::Mat*>(capture->currentFrame())->setTo(cv::Scalar::all(0));
    pipeline_.processFrame(capture);
    EXPECT_EQ(times.found, 1);
    EXPECT_EQ(cv::norm(*pipeline_.grayImage(), grayOfGrab, cv::NORM_INF), 0.0);
    double projectionAgain[16], modelViewAgain[16];
    glGetDoublev(GL_PROJECTION_MATRIX, projectionAgain);
    glGetDoublev(GL_MODELVIEW_MATRIX, modelViewAgain);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(projectionAgain[i], projection[i]) << i;
        EXPECT_EQ(modelViewAgain[i], modelView[i]) << i;
    }

    // A seek to the same frame is a new grab: the blacked-out copy is gone, and the picture is
    // searched again.
    capture->seekFrame(0);
    pipeline_.processFrame(capture);
    EXPECT_EQ(times.found, 1);
    EXPECT_EQ(cv::norm(*pipeline_.grayImage(), grayOfGrab, cv::NORM_INF), 0.0);
    // The next grab is searched: blacked out, it has no board.
    capture->play();
    capture->advance();
    const_cast<cv::Mat*>(capture->currentFrame())->setTo(cv::Scalar::all(0));
    pipeline_.processFrame(capture);
    EXPECT_EQ(times.found, 0);
    pipeline_.setStageTimes(nullptr);
}
