// The frame cycle: the event pass, the quit path and the frame limiter.
#include "harness.h"
#include "scale_reference.h"
#include "stats.h" // the benchmark's statistics

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#ifdef _WIN32
#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <time.h>
#endif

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

namespace {

// How many sampled window pixels differ from the game's picture fitted to
// the window's size.
int unfitted_pixels(const Game& game)
{
    SDL_Surface* window = SDL_GetWindowSurface(game.window.get());
    const scale_reference::Placement placement = scale_reference::place(window->w, window->h);
    const auto at = [&](int x, int y) { return pixel(game, x, y); };
    int wrong = 0;
    for (int y = 0; y < window->h; y += 7)
        for (int x = 0; x < window->w; x += 5)
            wrong += pixel_of(window, x, y) == scale_reference::window_pixel(placement, at, x, y) ? 0 : 1;
    return wrong;
}

bool fullscreen(const Game& game)
{
    return (SDL_GetWindowFlags(game.window.get()) & SDL_WINDOW_FULLSCREEN_DESKTOP) ==
           SDL_WINDOW_FULLSCREEN_DESKTOP;
}

Vec2i window_size(const Game& game)
{
    Vec2i size;
    SDL_GetWindowSize(game.window.get(), &size.x, &size.y);
    return size;
}

} // namespace

TEST(EventPass, F11TogglesFullscreenInAnyStateAndNeverReachesTheRules)
{
    SDL_DisplayMode desktop{};
    // SDL for Windows leaves the resize to the window system, which its
    // dummy driver has none of; the end-to-end tests see it under Wine.
    const bool sdl_resizes = std::string(SDL_GetPlatform()) != "Windows";
    for (const char* state : {"start screen", "rally", "result screen"}) {
        SCOPED_TRACE(state);
        Harness h;
        auto game = h.start();
        ASSERT_EQ(SDL_GetDesktopDisplayMode(0, &desktop), 0) << SDL_GetError();
        const std::string s = state;
        if (s == "rally") {
            game->playing = true;
            game->ball_pos = {300, 300};
        } else if (s == "result screen") {
            game->ball_rec = Rect{795, 300, 15, 15};
            game->ball_accelaration = {10, 1};
            game->frame();
        }
        const Vec2i ball = game->ball_pos;

        push_key(SDLK_F11);
        push_key(SDLK_F11, true); // held: no second toggle
        push_key(SDLK_F11, false, SDL_KEYUP);
        game->frame();
        EXPECT_TRUE(fullscreen(*game));
        if (sdl_resizes) {
            EXPECT_EQ(window_size(*game), (Vec2i{desktop.w, desktop.h}));
        }
        game->frame(); // the picture fitted to the new size
        EXPECT_EQ(unfitted_pixels(*game), 0);
        EXPECT_EQ(game->playing, s == "rally");
        EXPECT_TRUE(game->ai);
        EXPECT_EQ(game->ball_accelaration.x, 10);
        if (s == "rally") {
            EXPECT_EQ(game->ball_pos, (ball + Vec2i{20, 2})) << "the rally went on, one step a frame";
        } else {
            EXPECT_EQ(game->ball_pos, ball) << "no rally started";
        }

        push_key(SDLK_F11);
        game->frame();
        EXPECT_FALSE(fullscreen(*game));
        EXPECT_EQ(window_size(*game), (Vec2i{800, 600}));
        EXPECT_EQ(game->screen, SDL_GetWindowSurface(game->window.get()))
            << "drawn straight on the window again";
        EXPECT_EQ(unfitted_pixels(*game), 0);
        EXPECT_EQ(game->playing, s == "rally");
    }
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

using bench::fitted_rate; // the rate as the benchmark reports it

double seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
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
        // What the rule may cost a second on average: the schedule's slack
        // (twice the usual lateness plus frame time, at most 0.5 ms); where
        // lateness and frame time are more than that, no frame starts within
        // a second of the present 60 frames before it, which costs them once
        // a second; a stall costs its length once.
        std::chrono::microseconds budget;
    };
    const std::vector<Case> cases{
        Case{"one wake-up 0.3 ms late", 3600,
             [](int i, std::mt19937&) { return i == 1 ? nanoseconds(300us) : nanoseconds{}; }, none, 10us},
        Case{"the first frame presents 2 ms after its start, the rest at once", 3600, none,
             [](int i, std::mt19937&) { return i == 0 ? nanoseconds(2ms) : nanoseconds{}; }, 40us},
        Case{"every wake-up 0.4 ms late, every frame 3 ms", 3600,
             [](int, std::mt19937&) { return nanoseconds(400us); },
             [](int, std::mt19937&) { return nanoseconds(3ms); }, 3401us},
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
             320us + 25000us / 5}, // slack: twice the 50 us late and 100 us of work, and the 25 ms frames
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
        // What a stall costs shows over the whole span; the rate a player
        // sees, as the benchmark takes it, is the fitted one.
        EXPECT_GE((c.frames - 1) / seconds(presents.back() - presents.front()), 60 / (1 + seconds(c.budget)));
        EXPECT_LE(fitted_rate(presents), 60.0);
    }
}

TEST(FrameLimiter, HeavyTailedWakeUpsNeitherCostMoreThanTheSlackNorDriftApart)
{
    // Most wake-ups come 0.05 to 0.2 ms late, one in a hundred 1.3 to 3 ms,
    // for ten minutes. Moving the whole schedule at each hold-back would
    // lose the largest lateness of every second; holding back only the
    // frame concerned, on an unchanged schedule, would let the frames 60
    // apart drift away from the others, and the intervals spread without
    // bound.
    std::mt19937 random(7);
    std::vector<Clock::duration> late(36000);
    for (auto& l : late)
        l = std::chrono::nanoseconds(std::uniform_int_distribution<int>(0, 99)(random) == 0
                                         ? std::uniform_int_distribution<long>(1'300'000, 3'000'000)(random)
                                         : std::uniform_int_distribution<long>(50'000, 200'000)(random));
    FakeClock clock;
    FrameLimiter limiter(clock);
    std::vector<Clock::time_point> presents;
    for (const auto l : late) {
        clock.late = l;
        limiter.wait();
        clock.t += 20us;
        presents.push_back(clock.t);
    }
    EXPECT_EQ(sixty_first_in_a_second(presents), -1);
    EXPECT_GE(fitted_rate(presents), 60 / (1 + seconds(FrameLimiter::most_slack)));
    EXPECT_LE(fitted_rate(presents), 60.0);

    // The spread of the intervals over the last minute, against what the
    // lateness alone gives on a schedule without the one-second rule.
    const auto spread = [](const std::vector<double>& v) {
        double mean = 0, sq = 0;
        for (double x : v)
            mean += x / static_cast<double>(v.size());
        for (double x : v)
            sq += (x - mean) * (x - mean);
        return std::sqrt(sq / static_cast<double>(v.size()));
    };
    std::vector<double> seen, lateness_alone;
    for (std::size_t i = late.size() - 3600; i < late.size(); ++i) {
        seen.push_back(seconds(presents[i] - presents[i - 1]));
        lateness_alone.push_back(seconds(late[i] - late[i - 1]));
    }
    EXPECT_LT(spread(seen), 1.5 * spread(lateness_alone)) << "interval sd in s";
}

TEST(FrameLimiter, PeriodIsNeverShorterThanASixtiethOfASecond)
{
    EXPECT_GE(FrameLimiter::period * 60, 1s);
    EXPECT_LT(FrameLimiter::period * 60, 1s + 1us);
    EXPECT_LE(FrameLimiter::most_slack, 500us) << "the mean stays at 59.97 or more";
}

namespace {

// Deadlines on an absolute schedule are a period plus at most a sixtieth of
// the most slack apart, whatever the lateness.
testing::AssertionResult on_schedule(Clock::duration apart)
{
    if (apart >= FrameLimiter::period && apart <= FrameLimiter::period + FrameLimiter::most_slack / 60)
        return testing::AssertionSuccess();
    return testing::AssertionFailure()
           << std::chrono::duration<double, std::micro>(apart).count() << " us apart";
}

} // namespace

TEST(FrameLimiter, KeepsAnAbsoluteScheduleWithoutDrift)
{
    FakeClock clock;
    FrameLimiter limiter(clock);
    limiter.wait(); // the first frame starts at once
    EXPECT_TRUE(clock.sleeps.empty());
    auto before = clock.t;

    // Wake-ups 0.4 ms late within the first second, frames at once: the
    // deadlines stay on the schedule and do not move with the wake-ups.
    clock.late = std::chrono::microseconds(400);
    for (int i = 1; i < 60; ++i) {
        limiter.wait();
        ASSERT_TRUE(on_schedule(clock.sleeps.back() - before)) << "deadline " << i;
        before = clock.sleeps.back();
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
    auto before = clock.t;
    EXPECT_TRUE(on_schedule(before + 1ms - stalled_present));

    // The frames after it are a whole period apart again: no burst.
    for (int i = 1; i <= 5; ++i) {
        limiter.wait();
        EXPECT_TRUE(on_schedule(clock.t - before)) << "frame " << i;
        before = clock.t;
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

namespace {

// This process's user and system time so far, in seconds.
double cpu_seconds_so_far()
{
#ifdef _WIN32
    FILETIME created{}, ended{}, kernel{}, user{};
    GetProcessTimes(GetCurrentProcess(), &created, &ended, &kernel, &user);
    const auto seconds = [](const FILETIME& t) {
        return static_cast<double>(ULONGLONG{t.dwHighDateTime} << 32 | t.dwLowDateTime) / 1e7; // 100 ns ticks
    };
    return seconds(kernel) + seconds(user);
#else
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
#endif
}

} // namespace

// The game between frames: a sleep that never returns early and meanwhile
// costs next to nothing, at most a tenth of the time slept. A busy machine
// only makes the wake-ups late; a sleep that spins spends the time itself.
TEST(SleepUntil, ReturnsNoEarlierThanItsDeadlineAndUsesNoProcessorMeanwhile)
{
    SteadyClock clock;
    const double cpu_from = cpu_seconds_so_far();
    const auto from = Clock::now();
    auto deadline = from;
    for (int i = 0; i < 30; ++i) {
        deadline += FrameLimiter::period;
        clock.sleep_until(deadline);
        ASSERT_GE(Clock::now(), deadline) << "sleep " << i << " returned early";
    }
    const double slept = seconds(Clock::now() - from), cpu = cpu_seconds_so_far() - cpu_from;
    std::printf("[ figures  ] %.3f s of processor time in %.3f s of sleeps\n", cpu, slept);
    EXPECT_LE(cpu, slept / 10) << "seconds of processor time in " << slept << " s of sleeps";
}
