// The timing seam of the frame pipeline: a millisecond stop watch that runs on an exchangeable
// time source, so that tests can drive the processing-time figures with a clock they advance
// by hand.
//
// StopWatch follows the semantics of wxStopWatch, on which the figures rely:
// - start(t): the reading becomes t ms, running, and any pending pause is cleared;
// - pause(): the pause count goes up; when it was 0 the reading freezes;
// - resume(): the pause count goes down; when it reaches 0 the watch runs on from the frozen
//   reading. A resume without a pending pause does nothing (wxStopWatch would let the count go
//   negative and freeze the watch for good);
// - time(): the reading in whole milliseconds, truncated; the frozen one while paused.
// A new StopWatch is running from 0, as a new wxStopWatch is.
//
// Clock::system() is a monotonic clock (std::chrono::steady_clock), so that a change of the
// wall-clock time never makes a reading jump or go backwards.
#pragma once

#include <cstdint>

class Clock {
  public:
    virtual ~Clock() = default;
    // Microseconds since an arbitrary fixed origin; never decreases.
    virtual std::int64_t nowMicroseconds() const = 0;

    static Clock& system();
};

// A clock that only moves when told to: for tests and for replaying a recorded run.
class ManualClock : public Clock {
  public:
    std::int64_t nowMicroseconds() const override { return now_; }
    void advanceMilliseconds(std::int64_t ms) { now_ += ms * 1000; }
    void advanceMicroseconds(std::int64_t us) { now_ += us; }

  private:
    std::int64_t now_ = 0;
};

class StopWatch {
  public:
    explicit StopWatch(const Clock& clock = Clock::system());

    void start(long milliseconds = 0);
    void pause();
    void resume();
    long time() const;

    bool isPaused() const { return pauseCount_ > 0; }

  private:
    const Clock* clock_;
    std::int64_t origin_ = 0;  // clock reading at which the watch would have read 0
    std::int64_t frozen_ = 0;  // reading in microseconds while paused
    int pauseCount_ = 0;
};
