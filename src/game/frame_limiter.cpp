#include "game/frame_limiter.h"

#include <algorithm>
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
    // The loop comes here straight from presenting, so now is at or after
    // that present: never earlier, which is the safe side.
    presents_[presented_ % frames_per_second] = now;
    ++presented_;
    const duration took = now - deadline_;

    deadline_ += period;
    if (now >= deadline_) {
        // Starting at once would show the late frame only for an instant.
        // So the new schedule starts where the next frame presents about a
        // period after it, judging by how long the frame before took; on a
        // machine too slow for 60 a second that is at once.
        deadline_ = now + std::max(duration{}, period - took_before_);
    }
    took_before_ = took;

    if (presented_ >= frames_per_second) {
        // Strictly more than a second, so that no closed one-second span
        // holds 61 presents.
        const auto earliest =
            presents_[presented_ % frames_per_second] + std::chrono::seconds(1) + std::chrono::nanoseconds(1);
        deadline_ = std::max(deadline_, earliest);
    }
    if (deadline_ <= now) {
        deadline_ = now;
        return;
    }
    clock_->sleep_until(deadline_);
}
