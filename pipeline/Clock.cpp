/*
 * Runs the stop watch on an exchangeable time source, with Clock::system() handing every caller
 * one static steady_clock adapter. StopWatch keeps the clock reading at which it read zero plus a
 * pause count: while running, the reading is now less that origin; while paused, it is the frozen
 * microseconds.
 */
#include "Clock.h"

#include <chrono>

namespace {

class SteadyClock : public Clock {
  public:
    std::int64_t nowMicroseconds() const override {
        using namespace std::chrono;
        return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
    }
};

}  // namespace

Clock& Clock::system() {
    static SteadyClock clock;
    return clock;
}

StopWatch::StopWatch(const Clock& clock) : clock_(&clock) {
    start(0);
}

void StopWatch::start(long milliseconds) {
    origin_ = clock_->nowMicroseconds() - static_cast<std::int64_t>(milliseconds) * 1000;
    pauseCount_ = 0;
}

void StopWatch::pause() {
    if (pauseCount_++ == 0)
        frozen_ = clock_->nowMicroseconds() - origin_;
}

void StopWatch::resume() {
    if (pauseCount_ == 0)
        return;
    if (--pauseCount_ == 0)
        origin_ = clock_->nowMicroseconds() - frozen_;
}

long StopWatch::time() const {
    const std::int64_t elapsed = pauseCount_ > 0 ? frozen_ : clock_->nowMicroseconds() - origin_;
    return static_cast<long>(elapsed / 1000);
}
