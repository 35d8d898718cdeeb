#include "game/frame_limiter.h"

#include "media/platform.h"

#include <algorithm>

void SteadyClock::sleep_until(time_point deadline)
{
    ::sleep_until(deadline);
}

void FrameLimiter::wait()
{
    using std::chrono::nanoseconds;
    const FrameClock::time_point now = clock_->now();
    if (!started_) {
        started_ = true;
        deadline_ = now;
        due_ = now;
        return;
    }
    // The loop comes here straight from presenting, so now is at or after
    // that present: never earlier, which is the safe side.
    presents_[presented_ % frames_per_second] = now;
    ++presented_;
    const duration took = now - deadline_;

    // Slack above the usual lateness lets a frame that was held back come
    // onto the schedule again; a stall counts as no more than 2 ms.
    usual_took_ += (std::min<nanoseconds>(took, std::chrono::milliseconds(2)) - usual_took_) / 256;
    const duration slack = std::clamp<duration>(2 * usual_took_, least_slack, most_slack);
    const duration step = period + slack / frames_per_second;

    due_ += step;
    if (now >= due_ + held_) {
        // Starting at once would show the late frame only for an instant.
        // So the new schedule starts where the next frame presents about a
        // period after it, judging by how long the frame before took; on a
        // machine too slow for 60 a second that is at once.
        due_ = now + std::max(duration{}, period - took_before_);
        held_ = {};
    }
    took_before_ = took;

    // Strictly more than a second after the present 60 frames earlier, so
    // that no closed one-second span holds 61 presents. The next frames'
    // earliest starts are known already; the deadline rises towards the
    // largest hold-back ahead and falls from the last one by at most an ease
    // a frame, so that frames stay about a period apart.
    duration held = std::max(duration{}, held_ - ease);
    if (presented_ >= frames_per_second)
        for (std::size_t ahead = 0; ahead < look_ahead; ++ahead) {
            const auto earliest = presents_[(presented_ + ahead) % frames_per_second] +
                                  std::chrono::seconds(1) + nanoseconds(1);
            const auto n = static_cast<long>(ahead);
            held = std::max(held, earliest - (due_ + n * step) - n * ease);
        }
    held_ = held;
    deadline_ = due_ + held;
    if (deadline_ <= now) {
        deadline_ = now;
        return;
    }
    clock_->sleep_until(deadline_);
}
