// The frame cycle: the event pass, the quit path and the frame limiter.
#include "harness.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <random>
#include <vector>

using ::testing::HasSubstr;
using ::testing::Not;
using namespace std::chrono_literals;

TEST(EventPass, JudgesEachKeyByPlayingAsItIsRead)
{
    struct Case {
        const char* name;
        std::vector<SDL_Keycode> keys;
        bool playing, ai;
    };
    for (const Case& c : {
             Case{"Space then Return: Return is read in the rally and dropped",
                  {SDLK_SPACE, SDLK_RETURN},
                  true,
                  true},
             Case{"Return then Space: both count", {SDLK_RETURN, SDLK_SPACE}, true, false},
             Case{"Return twice", {SDLK_RETURN, SDLK_RETURN}, false, true},
         }) {
        SCOPED_TRACE(c.name);
        Harness h;
        auto game = h.start();
        for (SDL_Keycode key : c.keys)
            push_key(key);
        game->frame();
        EXPECT_EQ(game->playing, c.playing);
        EXPECT_EQ(game->ai, c.ai);
        EXPECT_EQ(SDL_PeepEvents(nullptr, 1, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT), 0)
            << "queue emptied";
    }
}

TEST(EventPass, IgnoresRepeatsAndKeyUps)
{
    Harness h;
    auto game = h.start();
    push_key(SDLK_RETURN, true);
    push_key(SDLK_SPACE, true);
    push_key(SDLK_RETURN, false, SDL_KEYUP);
    push_key(SDLK_SPACE, false, SDL_KEYUP);
    game->frame();
    EXPECT_TRUE(game->ai);
    EXPECT_FALSE(game->playing);
}

TEST(EventPass, DropsKeysReadDuringARallyEvenIfItEndsInThatFrame)
{
    Harness h;
    auto game = h.start();
    push_key(SDLK_SPACE);
    game->frame();
    ASSERT_TRUE(game->playing);

    game->ball_pos = {790, 300}; // touches the right edge this frame
    push_key(SDLK_RETURN);
    push_key(SDLK_SPACE);
    game->frame();
    EXPECT_FALSE(game->playing);
    EXPECT_TRUE(game->ai);

    // Pressed after that pass: read in the next frame, a game-over frame.
    push_key(SDLK_RETURN);
    game->frame();
    EXPECT_FALSE(game->ai);
}

TEST(EventPass, MouseAndWindowEventsDoNothing)
{
    Harness h;
    auto game = h.start();
    SDL_Event e{};
    e.type = SDL_MOUSEBUTTONDOWN;
    SDL_PushEvent(&e);
    e = {};
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    SDL_PushEvent(&e);
    game->frame();
    EXPECT_FALSE(game->playing);
    EXPECT_TRUE(game->ai);
}

// ---- The quit path, in a child process ----------------------------------

namespace {

// Steering follows the event pass, so a frame that gets as far as steering
// says so on stderr; the quit request must end the process before that.
Seam tell_when_steered(Harness& h)
{
    Seam seam = h.seam();
    seam.key_held = [](SDL_Scancode) {
        std::fputs("steered\n", stderr);
        return false;
    };
    return seam;
}

} // namespace

TEST(QuitDeathTest, OnTheStartScreenExitsWithStatusZeroAtOnce)
{
    EXPECT_EXIT(
        {
            Harness h;
            Game game(tell_when_steered(h));
            push_key(SDLK_RETURN);
            push_quit();
            push_key(SDLK_SPACE);
            game.frame();
            std::fputs("frame went on\n", stderr);
        },
        ::testing::ExitedWithCode(0), Not(HasSubstr("steered")));
}

TEST(QuitDeathTest, DuringARallyExitsWithStatusZero)
{
    EXPECT_EXIT(
        {
            Harness h;
            Game game(tell_when_steered(h));
            game.playing = true;
            push_quit();
            game.frame();
            std::fputs("frame went on\n", stderr);
        },
        ::testing::ExitedWithCode(0), Not(HasSubstr("steered")));
}

// ---- The frame limiter, on a fake clock ---------------------------------

namespace {

using Clock = std::chrono::steady_clock;

struct FakeClock : FrameClock {
    time_point t{};
    Clock::duration late{}; // how late the next wake-up comes
    std::vector<time_point> sleeps;
    int reads = 0;
    time_point now() override
    {
        ++reads;
        return t;
    }
    void sleep_until(time_point deadline) override
    {
        sleeps.push_back(deadline);
        if (deadline > t)
            t = deadline;
        t += late;
    }
};

// The first frame that presents within a second of the present 60 frames
// before it, or -1.
long sixty_first_in_a_second(const std::vector<Clock::time_point>& presents)
{
    for (std::size_t i = FrameLimiter::frames_per_second; i < presents.size(); ++i)
        if (presents[i] - presents[i - FrameLimiter::frames_per_second] <= std::chrono::seconds(1))
            return static_cast<long>(i);
    return -1;
}

} // namespace

TEST(FrameLimiter, NeverPresentsSixtyOneFramesInASecondAndStaysAtSixtyOnAverage)
{
    using std::chrono::nanoseconds;
    using Pick = std::function<nanoseconds(int frame, std::mt19937& random)>;
    const auto none = [](int, std::mt19937&) { return nanoseconds{}; };
    const auto between = [](nanoseconds low, nanoseconds high) {
        return [=](int, std::mt19937& random) {
            return nanoseconds{std::uniform_int_distribution<long>(low.count(), high.count())(random)};
        };
    };
    struct Case {
        const char* name;
        int frames;
        Pick late; // how late frame i's wake-up comes
        Pick cost; // from frame i's start to its present
        // What lateness, the frames' own time and stalls may cost a second
        // on average: no frame starts within a second of the present 60
        // frames before it, which costs lateness and frame time once a
        // second; a stall costs its length once.
        std::chrono::microseconds budget;
    };
    const std::vector<Case> cases{
        Case{"one wake-up 0.3 ms late", 3600,
             [](int i, std::mt19937&) { return i == 1 ? nanoseconds(300us) : nanoseconds{}; }, none, 10us},
        Case{"the first frame presents 2 ms after its start, the rest at once", 3600, none,
             [](int i, std::mt19937&) { return i == 0 ? nanoseconds(2ms) : nanoseconds{}; }, 40us},
        Case{"every wake-up 0.4 ms late, every frame 3 ms", 3600,
             [](int, std::mt19937&) { return nanoseconds(400us); },
             [](int, std::mt19937&) { return nanoseconds(3ms); }, 3400us},
        Case{"wake-ups up to 0.2 ms late, frames up to 0.3 ms, the first 2 ms, ten minutes", 36000,
             between(0us, 200us),
             [](int i, std::mt19937& random) {
                 return i == 0 ? nanoseconds(2ms)
                               : nanoseconds{std::uniform_int_distribution<long>(20'000, 300'000)(random)};
             },
             500us},
        Case{"one wake-up in 500 comes 5 ms late", 36000,
             [](int, std::mt19937& random) {
                 return std::uniform_int_distribution<int>(0, 499)(random) == 0
                            ? nanoseconds(5ms)
                            : nanoseconds{std::uniform_int_distribution<long>(0, 100'000)(random)};
             },
             between(0us, 100us), 200us + 5000us / 8},
        Case{"wake-ups up to a period late", 3600, between(0us, 16ms), between(0us, 1ms), 17ms},
        Case{"every 300th frame takes 25 ms", 3600, between(0us, 100us),
             [](int i, std::mt19937&) { return i % 300 == 299 ? nanoseconds(25ms) : nanoseconds(100us); },
             200us + 25000us / 5},
        Case{"one frame stalls 200 ms", 3600, none,
             [](int i, std::mt19937&) { return i == 1000 ? nanoseconds(200ms) : nanoseconds(50us); },
             100us + 200'000us / 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::mt19937 random(12);
        FakeClock clock;
        FrameLimiter limiter(clock);
        std::vector<Clock::time_point> presents;
        for (int i = 0; i < c.frames; ++i) {
            clock.late = c.late(i, random);
            limiter.wait();
            clock.t += c.cost(i, random);
            presents.push_back(clock.t);
        }
        EXPECT_EQ(sixty_first_in_a_second(presents), -1)
            << "that frame presents within a second of the one 60 frames before it";
        const double fps =
            (c.frames - 1) / std::chrono::duration<double>(presents.back() - presents.front()).count();
        EXPECT_GE(fps, 60 / (1 + std::chrono::duration<double>(c.budget).count()));
        EXPECT_LE(fps, 60.0);
    }
}

TEST(FrameLimiter, PeriodIsNeverShorterThanASixtiethOfASecond)
{
    EXPECT_GE(FrameLimiter::period * 60, 1s);
    EXPECT_LT(FrameLimiter::period * 60, 1s + 1us);
}

TEST(FrameLimiter, KeepsAnAbsoluteScheduleWithoutDrift)
{
    FakeClock clock;
    FrameLimiter limiter(clock);
    limiter.wait(); // the first frame starts at once
    EXPECT_TRUE(clock.sleeps.empty());
    const auto start = clock.t;

    // Wake-ups 0.4 ms late within the first second, frames at once: the
    // deadlines stay on the grid start + i * period.
    clock.late = std::chrono::microseconds(400);
    for (int i = 1; i < 60; ++i) {
        limiter.wait();
        ASSERT_EQ(clock.sleeps.back(), start + i * FrameLimiter::period);
    }
}

TEST(FrameLimiter, AfterALateFrameStartsANewScheduleInsteadOfCatchingUp)
{
    FakeClock clock;
    FrameLimiter limiter(clock);
    limiter.wait();
    clock.t += 1ms;
    limiter.wait();
    clock.t += 1ms;
    limiter.wait();
    clock.t += 200ms; // this frame stalls
    const auto stalled_present = clock.t;

    // The next frame presents about a period after the stalled one (the
    // frame before took 1 ms), so the stalled frame is seen for a period.
    limiter.wait();
    const auto restart = clock.t;
    EXPECT_EQ(restart + 1ms, stalled_present + FrameLimiter::period);

    // The frames after it are a whole period apart again: no burst.
    for (int i = 1; i <= 5; ++i) {
        limiter.wait();
        EXPECT_EQ(clock.t, restart + i * FrameLimiter::period);
    }
}

TEST(FrameLimiter, OnAMachineTooSlowForSixtyGoesOnWithoutWaiting)
{
    FakeClock clock;
    FrameLimiter limiter(clock);
    for (int i = 0; i < 100; ++i) {
        limiter.wait();
        clock.t += 20ms;
    }
    EXPECT_TRUE(clock.sleeps.empty()) << "each frame is already late: 50 frames a second, not fewer";
}

TEST(FrameLimiter, SleepsRatherThanSpins)
{
    FakeClock clock;
    FrameLimiter limiter(clock);
    for (int i = 0; i < 10; ++i)
        limiter.wait();
    // One look at the clock and one sleep a frame: no polling loop.
    EXPECT_EQ(clock.reads, 10);
    EXPECT_EQ(clock.sleeps.size(), 9u);
}

// ---- The frame limiter on the real clock ---------------------------------

// Only lower bounds, which a busy machine cannot break: it makes frames
// late, never early. Intervals are measured from when the previous frame was
// due rather than from when it woke, since a late wake-up shortens the next
// interval without anything being wrong.
TEST(FrameLimiterOnTheRealClock, NoFrameComesEarlyAndNoSecondHoldsSixtyOnePresents)
{
    struct Watched : FrameClock {
        SteadyClock real;
        time_point read{}, slept_to{};
        bool slept = false;
        time_point now() override { return read = real.now(); }
        void sleep_until(time_point deadline) override
        {
            slept = true;
            slept_to = deadline;
            real.sleep_until(deadline);
        }
    };
    Harness h;
    auto game = h.start();
    Watched clock;
    FrameLimiter limiter(clock);

    // The game's own loop body, with the first frame drawing everything.
    std::vector<Clock::time_point> due, starts, presents;
    for (int i = 0; i < 90; ++i) {
        clock.slept = false;
        limiter.wait();
        starts.push_back(Clock::now());
        due.push_back(clock.slept ? clock.slept_to
                                  : clock.read); // a frame that does not sleep is due at once
        game->frame();
        presents.push_back(Clock::now());
    }
    using ms = std::chrono::duration<double, std::milli>;
    double least = 1e9;
    for (std::size_t i = 1; i < starts.size(); ++i)
        least = std::min(least, ms(starts[i] - due[i - 1]).count());
    const double shortest_allowed = ms(FrameLimiter::period - 1ms).count();
    EXPECT_GE(least, shortest_allowed)
        << "the shortest time in ms from a frame being due to the next one's start";
    EXPECT_EQ(sixty_first_in_a_second(presents), -1)
        << "that frame presents within a second of the one 60 frames before it";
}
