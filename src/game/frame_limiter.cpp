#include "game/frame_limiter.h"

#include <cerrno>
#include <ctime>

void SteadyClock::sleep_until(time_point deadline)
{
    // steady_clock is CLOCK_MONOTONIC with nanosecond ticks in libstdc++.
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline.time_since_epoch()).count();
    timespec at{};
    at.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
    at.tv_nsec = static_cast<long>(ns % 1'000'000'000);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
    }
}

void FrameLimiter::wait()
{
    const FrameClock::time_point now = clock_->now();
    if (!started_) {
        started_ = true;
        deadline_ = now;
        return;
    }
    deadline_ += period;
    if (now >= deadline_) {
        deadline_ = now;
        return;
    }
    clock_->sleep_until(deadline_);
}
