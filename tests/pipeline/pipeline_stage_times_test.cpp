// Stage times on a clock that only moves where the GL work of a stage completes: this program
// defines glFinish itself, so the pipeline's calls reach it first; it lets the driver finish
// and then moves the pipeline's manual clock on by a fixed amount. Each GL stage closed with
// its own glFinish then reports exactly that amount, and a stage left open would report 0
// and hand its work to the next one.
#include <dlfcn.h>

#include <vector>

#include <GL/gl.h>
#include <gtest/gtest.h>

#include "SimpleFramePipeline.h"
#include "ar_board.h"
#include "gl_context.h"
#include "pipeline_shell_sources.h"

namespace {

ManualClock gClock;
constexpr std::int64_t kFinishMicroseconds = 5000;

}  // namespace

extern "C" void glFinish() {
    static const auto real = reinterpret_cast<void (*)()>(dlsym(RTLD_NEXT, "glFinish"));
    real();
    gClock.advanceMicroseconds(kFinishMicroseconds);
}

namespace {

TEST(StageTimes, EachGlStageIsClosedByItsOwnFinish) {
    constexpr int kWidth = 320, kHeight = 240;
    arv::test::OffscreenGl gl(kWidth, kHeight);
    ASSERT_TRUE(gl.ok()) << gl.error();
    arv::test::initGlutOnce();
    glViewport(0, 0, kWidth, kHeight);
    SimpleFramePipeline pipeline(gClock);
    pipeline.initialize();

    cv::Mat topDown;
    cv::flip(artest::renderBoardFrame(artest::orbit(-40, 55, 60, 300, kWidth, kHeight)), topDown,
             0);
    CapturePtr capture = Capture::fromHandle(Capture::Handle(new shelltest::SyntheticVideo(
        std::vector<cv::Mat>{topDown}, 25.0, cv::Size(kWidth, kHeight))));

    FrameStageTimes times;
    pipeline.setStageTimes(&times);
    pipeline.processFrame(capture);
    pipeline.setStageTimes(nullptr);

    const double finish = kFinishMicroseconds / 1000.0;
    EXPECT_EQ(times.found, 1);
    EXPECT_EQ(times.gray, 0.0);
    EXPECT_EQ(times.search, 0.0);
    EXPECT_EQ(times.background, finish);
    EXPECT_EQ(times.placement, finish);
    EXPECT_EQ(times.overlay, finish);
    EXPECT_EQ(times.frame, 3 * finish);

    // Without a sink nothing is finished, so the clock stands still.
    const std::int64_t before = gClock.nowMicroseconds();
    capture->seekFrame(0);
    pipeline.processFrame(capture);
    EXPECT_EQ(gClock.nowMicroseconds(), before);
}

}  // namespace
