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

// The monotonic clock, sleeping to an absolute deadline as finely as the
// system can (media/platform.h), so that a frame is neither cut short nor
// stretched to the next millisecond or timer tick.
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
    // The schedule runs slow by a little slack a second, twice the usual
    // lateness plus frame time, within these bounds: so never below
    // 60 / 1.0005 frames a second on average.
    static constexpr duration least_slack = std::chrono::microseconds(5);
    static constexpr duration most_slack = std::chrono::microseconds(500);
    // A frame held back is eased into: its hold-back moves the deadlines of
    // the frames around it, relative to the schedule, by at most this much
    // a frame, looking this many frames ahead (beyond that a hold-back comes
    // at once, rather than holding back many frames for one).
    static constexpr duration ease = std::chrono::microseconds(200);
    static constexpr std::size_t look_ahead = 10;

    explicit FrameLimiter(FrameClock& clock) : clock_(&clock) {}

    // Called right after each frame is presented (and once before the
    // first); returns when the next frame may start.
    //
    // Deadlines follow an absolute schedule, so waking a little late now and
    // then causes no drift; a frame that overran the schedule starts a new
    // one, so that a stall drops frames instead of bursting to catch up.
    // What the player sees is the presents, and a frame presents some time
    // after it starts: so a frame never starts within a second of the
    // present 60 frames earlier. Such a hold-back leaves the schedule where
    // it is; frames close to the held one are eased back with it, and the
    // slack brings them all onto the schedule again.
    void wait();

  private:
    FrameClock* clock_;
    FrameClock::time_point due_{};      // the next frame on the schedule
    FrameClock::time_point deadline_{}; // when the last frame was let start
    duration held_{};                   // how far that was behind the schedule
    bool started_ = false;
    // The frame before, from when it was let start to its present; before
    // the first, as if a period, so that a late first frame goes on at once.
    duration took_before_ = period;
    // A running mean of that, which sets the slack.
    std::chrono::nanoseconds usual_took_{};
    // The last 60 presents; once there are 60, the oldest is at
    // presents_[presented_ % 60].
    std::array<FrameClock::time_point, frames_per_second> presents_{};
    std::size_t presented_ = 0;
};
