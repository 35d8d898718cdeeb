// Caps the frame cycle at 60 frames a second on an absolute schedule.
#pragma once

#include <chrono>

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

    explicit FrameLimiter(FrameClock& clock) : clock_(&clock) {}

    // Returns at the next deadline. Deadlines are spaced exactly one period
    // apart, so waking a little late now and then causes no drift; a frame
    // that overran its deadline starts a new schedule from now, so that a
    // stall drops frames instead of bursting to catch up.
    void wait();

  private:
    FrameClock* clock_;
    FrameClock::time_point deadline_{};
    bool started_ = false;
};
