// The frame cycle: the event pass, the quit path and the frame limiter.
#include "harness.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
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

struct FakeClock : FrameClock {
    time_point t{};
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
    }
};

} // namespace

TEST(FrameLimiter, KeepsAnAbsoluteScheduleWithoutDrift)
{
    FakeClock clock;
    FrameLimiter limiter(clock);
    limiter.wait(); // the first frame starts at once
    EXPECT_TRUE(clock.sleeps.empty());
    const auto start = clock.t;

    // Each frame wakes 0.4 ms late and works 3 ms: the deadlines stay on
    // the grid start + i * period.
    for (int i = 1; i <= 600; ++i) {
        clock.t += 3ms;
        limiter.wait();
        ASSERT_EQ(clock.sleeps.back(), start + i * FrameLimiter::period);
        clock.t += 400us;
    }
    // 600 frames take ten seconds, never less.
    EXPECT_GE(clock.t - start, 10s);
    EXPECT_LT(clock.t - start, 10s + 1ms);
}

TEST(FrameLimiter, PeriodIsNeverShorterThanASixtiethOfASecond)
{
    EXPECT_GE(FrameLimiter::period * 60, 1s);
    EXPECT_LT(FrameLimiter::period * 60, 1s + 1us);
}

TEST(FrameLimiter, AfterALateFrameStartsANewScheduleInsteadOfCatchingUp)
{
    FakeClock clock;
    FrameLimiter limiter(clock);
    limiter.wait();
    clock.t += 1ms;
    limiter.wait();
    const auto before_stall = clock.t;

    clock.t += 200ms; // one frame stalls
    limiter.wait();
    EXPECT_EQ(clock.sleeps.size(), 1u) << "no sleep after the stall: the next frame is already late";
    const auto restart = clock.t;
    EXPECT_EQ(restart, before_stall + 200ms);

    // The frames after it are a whole period apart again: no burst.
    for (int i = 1; i <= 5; ++i) {
        limiter.wait();
        EXPECT_EQ(clock.t, restart + i * FrameLimiter::period);
    }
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
