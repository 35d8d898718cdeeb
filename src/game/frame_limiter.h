// Caps the frame cycle at 60 presented frames in any second, on an absolute
// schedule.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>

// Where the limiter reads time and sleeps; tests give it a fake one.
class FrameClock {
  public:
    using time_point = std::chrono::steady_clock::time_point;
    virtual ~FrameClock() = default;
    virtual time_point now() = 0;
    virtual void sleep_until(time_point deadline) = 0;
};

// The monotonic clock, sleeping to an absolute deadline with nanosecond
// resolution, so that a frame is neither cut short nor stretched to the next
// millisecond.
class SteadyClock final : public FrameClock {
  public:
    time_point now() override { return std::chrono::steady_clock::now(); }
    void sleep_until(time_point deadline) override;
};

class FrameLimiter {
  public:
    using duration = std::chrono::steady_clock::duration;
    static constexpr duration period = std::chrono::nanoseconds(1'000'000'000 / 60 + 1); // never above 60
    static constexpr std::size_t frames_per_second = 60;

    explicit FrameLimiter(FrameClock& clock) : clock_(&clock) {}

    // Called right after each frame is presented (and once before the
    // first); returns when the next frame may start.
    //
    // Deadlines are spaced exactly one period apart, so waking a little late
    // now and then causes no drift; a frame that overran its deadline starts
    // a new schedule, so that a stall drops frames instead of bursting to
    // catch up. What the player sees is the presents, and a frame presents
    // some time after it starts, the first one after drawing everything: so
    // the schedule also moves later whenever a frame would start within a
    // second of the present 60 frames earlier.
    void wait();

  private:
    FrameClock* clock_;
    FrameClock::time_point deadline_{};
    bool started_ = false;
    // The frame before, from when it was due to its present; before the
    // first, as if a period, so that a late first frame goes on at once.
    duration took_before_ = period;
    // The last 60 presents; once there are 60, the oldest is at
    // presents_[presented_ % 60].
    std::array<FrameClock::time_point, frames_per_second> presents_{};
    std::size_t presented_ = 0;
};
