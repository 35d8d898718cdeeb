// The game-over keys, the steering and the robot.
#include "harness.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A game on the result screen of a rally that ended on the given side, the
// result already drawn once, so that `winner` knows it.
std::unique_ptr<Game> after_rally(Harness& h, bool ended_right, int vx)
{
    auto game = h.start();
    game->ball_rec = ended_right ? Rect{795, 300, 15, 15} : Rect{-10, 300, 15, 15};
    game->ball_accelaration = {vx, 4};
    game->frame();
    return game;
}

} // namespace

TEST(GameOverKeys, SpeedStaysWithinOneToTwentyFiveOnEitherSide)
{
    struct Case {
        bool ended_right;
        int vx;
        SDL_Keycode key;
        int expected;
    };
    const Case cases[] = {
        {true, 25, SDLK_UP, 25},      {true, 25, SDLK_DOWN, 24},  {true, 1, SDLK_DOWN, 1},
        {true, 1, SDLK_UP, 2},        {true, 10, SDLK_UP, 11},    {false, -25, SDLK_UP, -25},
        {false, -25, SDLK_DOWN, -24}, {false, -1, SDLK_DOWN, -1}, {false, -1, SDLK_UP, -2},
        {false, -14, SDLK_DOWN, -13},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "vx " << c.vx << " key " << SDL_GetKeyName(c.key));
        Harness h;
        auto game = after_rally(h, c.ended_right, c.vx);
        ASSERT_EQ(game->winner, c.ended_right ? 1 : 2);
        push_key(c.key);
        game->frame();
        EXPECT_EQ(game->ball_accelaration.x, c.expected);
        EXPECT_EQ(game->ball_accelaration.y, 4) << "vy is not the keys' business";
        EXPECT_TRUE(game->ai);
    }
}

TEST(GameOverKeys, SpaceStartsTheRallyAtTheChosenSpeedAndOnlyReturnTogglesTheRobot)
{
    struct Case {
        std::vector<SDL_Keycode> keys;
        bool playing, ai;
        int vx;
    };
    const Case cases[] = {
        {{SDLK_SPACE}, true, true, -17},
        {{SDLK_RETURN}, false, false, -17},
        {{SDLK_RETURN, SDLK_RETURN, SDLK_RETURN}, false, false, -17},
        {{SDLK_KP_ENTER}, false, true, -17},
        {{SDLK_UP, SDLK_DOWN, SDLK_a, SDLK_ESCAPE}, false, true, -17},
        {{SDLK_UP, SDLK_UP, SDLK_SPACE}, true, true, -19},
        {{SDLK_RETURN, SDLK_SPACE}, true, false, -17},
        {{SDLK_SPACE, SDLK_RETURN}, true, true, -17},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "first key " << SDL_GetKeyName(c.keys.front()) << ", " << c.keys.size() << " keys");
        Harness h;
        auto game = after_rally(h, false, -17);
        game->p1_pos = {10, 90};
        game->p2_pos = {760, 400};
        for (SDL_Keycode key : c.keys)
            push_key(key);
        game->frame();
        EXPECT_EQ(game->playing, c.playing);
        EXPECT_EQ(game->ai, c.ai);
        if (c.playing) {
            // reset, then one step of the new rally in the same frame
            EXPECT_EQ(game->ball_pos, (Vec2i{385 + c.vx, 286}));
            EXPECT_EQ(game->ball_accelaration, (Vec2i{c.vx, 1}));
            EXPECT_EQ(game->p2_pos, (Vec2i{760, 250}));
        } else {
            EXPECT_EQ(game->ball_accelaration, (Vec2i{c.vx, 4}));
        }
    }
}

// The side of the last rally is known to `winner` only once its result is
// drawn. Before that the speed keys must neither stop the ball nor turn it.
TEST(GameOverKeys, SpeedNeverReachesZeroWhileTheResultIsNotYetDrawn)
{
    {
        SCOPED_TRACE("before any rally: the label says Speed 10, so the speed stays 10");
        Harness h;
        auto game = h.start();
        for (SDL_Keycode key : {SDLK_DOWN, SDLK_DOWN, SDLK_UP, SDLK_DOWN})
            push_key(key);
        game->frame();
        for (int i = 0; i < 30; ++i)
            push_key(SDLK_UP);
        game->frame();
        EXPECT_EQ(game->ball_accelaration.x, 10);
        push_key(SDLK_SPACE);
        game->frame();
        EXPECT_EQ(game->ball_accelaration.x, 10);
    }
    for (int vx : {-1, -2, 1, 2, 25, -25}) {
        SCOPED_TRACE(::testing::Message() << "first frame after a rally that ended with vx " << vx
                                          << " while winner still holds the other side");
        for (SDL_Keycode key : {SDLK_UP, SDLK_DOWN}) {
            Harness h;
            auto game = h.start();
            game->winner = vx > 0 ? 2 : 1; // the rally before ended on the other side
            game->ball_rec = Rect{vx > 0 ? 795 : -10, 300, 15, 15};
            game->ball_accelaration = {vx, 3};
            for (int i = 0; i < 30; ++i)
                push_key(key);
            game->frame();
            const int v = game->ball_accelaration.x;
            EXPECT_NE(v, 0);
            EXPECT_EQ(v > 0, vx > 0) << "direction kept";
            EXPECT_EQ(std::abs(v), key == SDLK_UP ? 25 : 1);
            EXPECT_EQ(game->winner, vx > 0 ? 1 : 2) << "decided by this frame's drawing";
        }
    }
}

TEST(Steering, RobotAndHeldKeys)
{
    struct Case {
        const char* name;
        bool ai;
        Vec2i ball;
        int vx;
        std::vector<SDL_Scancode> held;
        int p1_y, p2_y; // after one frame, from 250 unless p1_from says otherwise
        int p1_from = 250;
    };
    const Case cases[] = {
        {"robot steps down when at or above 25 px over the ball", true, {300, 200}, -10, {}, 185, 250, 175},
        {"robot steps up otherwise", true, {300, 200}, -10, {}, 166, 250, 176},
        {"robot waits at the middle", true, {400, 200}, -10, {}, 250, 250},
        {"robot waits while the ball moves right", true, {100, 200}, 10, {}, 250, 250},
        {"robot ignores W and S", true, {500, 200}, 10, {SDL_SCANCODE_W, SDL_SCANCODE_S}, 250, 250},
        {"W moves paddle 1 up", false, {300, 200}, -10, {SDL_SCANCODE_W}, 240, 250},
        {"S moves paddle 1 down", false, {300, 200}, -10, {SDL_SCANCODE_S}, 260, 250},
        {"W and S cancel", false, {300, 200}, -10, {SDL_SCANCODE_W, SDL_SCANCODE_S}, 250, 250},
        {"Up moves paddle 2 up", true, {500, 200}, 10, {SDL_SCANCODE_UP}, 250, 240},
        {"Down moves paddle 2 down", true, {500, 200}, 10, {SDL_SCANCODE_DOWN}, 250, 260},
        {"Up and Down cancel", false, {500, 200}, 10, {SDL_SCANCODE_UP, SDL_SCANCODE_DOWN}, 250, 250},
        {"both players at once", false, {500, 200}, 10, {SDL_SCANCODE_S, SDL_SCANCODE_UP}, 260, 240},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        auto game = h.start(); // a game-over frame: steering runs there too
        game->ai = c.ai;
        game->ball_pos = c.ball;
        game->ball_accelaration = {c.vx, 1};
        game->p1_pos = {10, c.p1_from};
        h.held.insert(c.held.begin(), c.held.end());
        game->frame();
        EXPECT_EQ(game->p1_pos, (Vec2i{10, c.p1_y}));
        EXPECT_EQ(game->p2_pos, (Vec2i{760, c.p2_y}));
    }
}

TEST(Steering, PaddlesAreNeverHeldInsideTheWindow)
{
    Harness h;
    auto game = h.start();
    game->ai = false;
    h.held = {SDL_SCANCODE_W, SDL_SCANCODE_DOWN};
    for (int i = 0; i < 30; ++i)
        game->frame();
    EXPECT_EQ(game->p1_pos.y, -50);
    EXPECT_EQ(game->p2_pos.y, 550);
}

TEST(Steering, RobotSwingsAroundItsTargetDuringARally)
{
    Harness h;
    auto game = h.start();
    game->playing = true;
    game->ball_pos = {300, 120};
    game->ball_accelaration = {-1, 0};
    std::vector<int> ys;
    for (int i = 0; i < 16; ++i) {
        game->frame();
        ys.push_back(game->p1_pos.y);
    }
    // From 250 up towards 95 (25 above the ball), then swinging around it.
    const std::vector<int> expected = {240, 230, 220, 210, 200, 190, 180, 170,
                                       160, 150, 140, 130, 120, 110, 100, 90};
    EXPECT_EQ(ys, expected);
    game->frame();
    EXPECT_EQ(game->p1_pos.y, 100);
}
