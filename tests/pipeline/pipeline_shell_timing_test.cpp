// The stop watch behind the processing-time figures, and the figures themselves, driven by a
// clock that only moves when the test says so.
#include <gtest/gtest.h>

#include <vector>

#include "Clock.h"
#include "SimpleFramePipeline.h"
#include "gl_context.h"
#include "pipeline_shell_sources.h"

namespace {

// ---------------------------------------------------------------------------------------------
// StopWatch: wxStopWatch's semantics.

enum class Op { AdvanceMs, AdvanceUs, Start, Pause, Resume, Expect };

struct Step {
    Op op;
    long value;
};

struct WatchCase {
    const char* name;
    std::vector<Step> steps;
};

const WatchCase kWatchCases[] = {
    {"new watch runs from zero", {{Op::Expect, 0}, {Op::AdvanceMs, 5}, {Op::Expect, 5}}},
    {"start sets the reading",
     {{Op::AdvanceMs, 50}, {Op::Start, 7}, {Op::Expect, 7}, {Op::AdvanceMs, 3}, {Op::Expect, 10}}},
    {"pause freezes, resume runs on from the frozen reading",
     {{Op::AdvanceMs, 4},
      {Op::Pause, 0},
      {Op::AdvanceMs, 100},
      {Op::Expect, 4},
      {Op::Resume, 0},
      {Op::Expect, 4},
      {Op::AdvanceMs, 2},
      {Op::Expect, 6}}},
    {"pauses nest",
     {{Op::Pause, 0},
      {Op::Pause, 0},
      {Op::AdvanceMs, 10},
      {Op::Resume, 0},
      {Op::AdvanceMs, 10},
      {Op::Expect, 0},
      {Op::Resume, 0},
      {Op::AdvanceMs, 10},
      {Op::Expect, 10}}},
    {"start clears pending pauses",
     {{Op::Pause, 0},
      {Op::Pause, 0},
      {Op::AdvanceMs, 10},
      {Op::Start, 0},
      {Op::AdvanceMs, 3},
      {Op::Expect, 3}}},
    {"start while paused then pause freezes the new reading",
     {{Op::Pause, 0}, {Op::Start, 20}, {Op::Pause, 0}, {Op::AdvanceMs, 30}, {Op::Expect, 20}}},
    {"resume without a pause does nothing",
     {{Op::AdvanceMs, 5}, {Op::Resume, 0}, {Op::Expect, 5}, {Op::AdvanceMs, 1}, {Op::Expect, 6}}},
    {"readings are truncated to whole milliseconds",
     {{Op::AdvanceUs, 999}, {Op::Expect, 0}, {Op::AdvanceUs, 1}, {Op::Expect, 1}}},
};

TEST(StopWatchTest, FollowsTheToolkitStopWatchSemantics) {
    for (const WatchCase& c : kWatchCases) {
        SCOPED_TRACE(c.name);
        ManualClock clock;
        clock.advanceMilliseconds(123456);  // an arbitrary origin
        StopWatch watch(clock);
        int stepIndex = 0;
        for (const Step& s : c.steps) {
            SCOPED_TRACE(stepIndex++);
            switch (s.op) {
                case Op::AdvanceMs:
                    clock.advanceMilliseconds(s.value);
                    break;
                case Op::AdvanceUs:
                    clock.advanceMicroseconds(s.value);
                    break;
                case Op::Start:
                    watch.start(s.value);
                    break;
                case Op::Pause:
                    watch.pause();
                    break;
                case Op::Resume:
                    watch.resume();
                    break;
                case Op::Expect:
                    EXPECT_EQ(watch.time(), s.value);
                    break;
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------
// The figures.

// Runs the pipeline's two bookkeeping steps around a stretch of simulated processing.
class MeasuredPipeline : public SimpleFramePipeline {
  public:
    explicit MeasuredPipeline(ManualClock& clock) : SimpleFramePipeline(clock), clock_(clock) {}

    void runFrame(long processingMs, long idleAfterMs = 0) {
        bookkeepProcessingTime();
        clock_.advanceMilliseconds(processingMs);
        pauseProcessingTime();
        clock_.advanceMilliseconds(idleAfterMs);
    }

  private:
    ManualClock& clock_;
};

class FiguresTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // initialize loads the character, which uploads textures: give it a context.
        ASSERT_TRUE(gl_.ok()) << gl_.error();
        pipeline_.initialize();
    }

    arv::test::OffscreenGl gl_{64, 48};
    ManualClock clock_;
    MeasuredPipeline pipeline_{clock_};
};

TEST_F(FiguresTest, StayZeroUntilTheFirstPeriodEnds) {
    EXPECT_EQ(pipeline_.averageFrameTime(), 0);
    EXPECT_EQ(pipeline_.framesPerSecond(), 0);
    for (int i = 0; i < 50; ++i)
        pipeline_.runFrame(10);
    EXPECT_EQ(pipeline_.averageFrameTime(), 0);
    EXPECT_EQ(pipeline_.framesPerSecond(), 0);
    EXPECT_EQ(pipeline_.frameCount(), 50);
}

// Ten milliseconds per frame: the first period ends on the 102nd frame with 101 frames in
// 1010 ms; every later one counts 100 frames, because the publishing frame's time belongs to
// the next period but its count does not.
TEST_F(FiguresTest, WorkedExampleOfTenMillisecondsPerFrame) {
    struct Checkpoint {
        int frame;
        int average;
        int fps;
    };
    const Checkpoint checkpoints[] = {
        {101, 0, 0}, {102, 10, 101}, {202, 10, 101}, {203, 10, 100}, {303, 10, 100}, {304, 10, 100},
    };
    int frame = 0;
    for (const Checkpoint& c : checkpoints) {
        while (frame < c.frame) {
            pipeline_.runFrame(10);
            ++frame;
        }
        SCOPED_TRACE(c.frame);
        EXPECT_EQ(pipeline_.averageFrameTime(), c.average);
        EXPECT_EQ(pipeline_.framesPerSecond(), c.fps);
    }
    // Frame 304 ended the third period: 101 frames after frame 203, and 100 counted.
    EXPECT_EQ(pipeline_.frameCount(), 0);
}

TEST_F(FiguresTest, APeriodEndsOnlyAfterMoreThanOneSecond) {
    struct Case {
        long firstFrameMs;
        int average;
        int fps;
        int frameCount;
    };
    const Case cases[] = {
        {1000, 0, 0, 2},     // exactly 1000 ms: the second frame is counted, nothing published
        {1001, 1001, 1, 0},  // 1001 ms: the second frame publishes one frame of 1001 ms
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.firstFrameMs);
        ManualClock clock;
        MeasuredPipeline pipeline(clock);
        pipeline.initialize();
        pipeline.runFrame(c.firstFrameMs);
        pipeline.runFrame(0);
        EXPECT_EQ(pipeline.averageFrameTime(), c.average);
        EXPECT_EQ(pipeline.framesPerSecond(), c.fps);
        EXPECT_EQ(pipeline.frameCount(), c.frameCount);
    }
}

TEST_F(FiguresTest, TimeBetweenPaintsChangesNothing) {
    for (int i = 0; i < 102; ++i)
        pipeline_.runFrame(10, /*idleAfterMs=*/5000);
    EXPECT_EQ(pipeline_.averageFrameTime(), 10);
    EXPECT_EQ(pipeline_.framesPerSecond(), 101);
}

// The same through processFrame itself: long pauses between paints of a real frame never end
// a period, because the watch only runs inside processFrame.
TEST_F(FiguresTest, ProcessFrameMeasuresOnlyItsOwnTime) {
    CapturePtr capture = shelltest::syntheticCapture(3, cv::Size(64, 48));
    ASSERT_NE(capture->currentFrame(), nullptr);
    for (int i = 0; i < 5; ++i) {
        pipeline_.processFrame(capture);
        clock_.advanceMilliseconds(2000);
    }
    EXPECT_EQ(pipeline_.frameCount(), 5);
    EXPECT_EQ(pipeline_.averageFrameTime(), 0);
    EXPECT_EQ(pipeline_.framesPerSecond(), 0);
}

TEST(PipelineSetUpTest, InitializeLeavesTheSwitchesAndAsksForIdle) {
    arv::test::OffscreenGl gl(32, 32);
    ASSERT_TRUE(gl.ok()) << gl.error();
    ManualClock clock;
    SimpleFramePipeline pipeline(clock);
    // Switches set before the one-time set-up are the ones in force after it.
    pipeline.setDrawAxis(true);
    pipeline.setOcclusionWireframe(true);
    pipeline.setSteadyOverlay(false);
    pipeline.setHideWhenBoardLost(true);
    pipeline.initialize();
    EXPECT_TRUE(pipeline.getDrawAxis());
    EXPECT_TRUE(pipeline.getOcclusionWireframe());
    EXPECT_FALSE(pipeline.getSteadyOverlay());
    EXPECT_TRUE(pipeline.getHideWhenBoardLost());
    EXPECT_EQ(pipeline.model().state(), Idle);
    // The switches follow their setters afterwards.
    pipeline.setDrawAxis(false);
    EXPECT_FALSE(pipeline.getDrawAxis());
    pipeline.setOcclusionWireframe(false);
    EXPECT_FALSE(pipeline.getOcclusionWireframe());
    pipeline.setHideWhenBoardLost(false);
    EXPECT_FALSE(pipeline.getHideWhenBoardLost());
}

TEST(PipelineSetUpTest, DeletingThroughTheInterfaceDestroysTheWholePipeline) {
    // The canvas owns its pipeline through a FramePipeline pointer.
    static int destroyed = 0;
    struct Watched : SimpleFramePipeline {
        ~Watched() override { ++destroyed; }
    };
    std::unique_ptr<FramePipeline> pipeline = std::make_unique<Watched>();
    pipeline.reset();
    EXPECT_EQ(destroyed, 1);
}

}  // namespace
