// The ball's step: edges, paddles, the random bounce, the end of a rally.
#include "harness.h"

#include <gtest/gtest.h>

TEST(Collision, PredicatesAtTheBoundaries)
{
    struct Case {
        Vec2i ball;
        bool p1, p2, left, right, top, bottom;
    };
    // Paddles at (10, 250) and (760, 250): one pixel in, one pixel out.
    const Case cases[] = {
        {{5, 300}, true, false, false, false, false, false},
        {{20, 300}, true, false, false, false, false, false},
        {{4, 300}, false, false, false, false, false, false},
        {{21, 300}, false, false, false, false, false, false},
        {{15, 235}, true, false, false, false, false, false},
        {{15, 350}, true, false, false, false, false, false},
        {{15, 234}, false, false, false, false, false, false},
        {{15, 351}, false, false, false, false, false, false},
        {{755, 300}, false, true, false, false, false, false},
        {{770, 300}, false, true, false, false, false, false},
        {{754, 300}, false, false, false, false, false, false},
        {{771, 300}, false, false, false, false, false, false},
        {{760, 235}, false, true, false, false, false, false},
        {{760, 234}, false, false, false, false, false, false},
        {{0, 100}, false, false, true, false, false, false},
        {{1, 100}, false, false, false, false, false, false},
        {{785, 100}, false, false, false, true, false, false},
        {{784, 100}, false, false, false, false, false, false},
        {{300, 0}, false, false, false, false, true, false},
        {{300, 1}, false, false, false, false, false, false},
        {{300, 585}, false, false, false, false, false, true},
        {{300, 584}, false, false, false, false, false, false},
        {{-40, -40}, false, false, true, false, true, false},
    };
    Harness h;
    auto game = h.start();
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "ball at (" << c.ball.x << ", " << c.ball.y << ")");
        game->ball_pos = c.ball;
        EXPECT_EQ(game->ball_player1_collision(), c.p1);
        EXPECT_EQ(game->ball_player2_collision(), c.p2);
        EXPECT_EQ(game->ball_player_collision(), c.p1 || c.p2);
        EXPECT_EQ(game->ball_collision_screen_left(), c.left);
        EXPECT_EQ(game->ball_collision_screen_right(), c.right);
        EXPECT_EQ(game->ball_collision_screen_top(), c.top);
        EXPECT_EQ(game->ball_collision_screen_bottom(), c.bottom);
    }
}

TEST(Collision, TheTenPixelsComeOffTheRightOfBoxBOnly)
{
    // Box b's right side reaches b_x + b_width - 10; box a and the y test are whole.
    EXPECT_TRUE(Game::aabbcollision(20, 0, 10, 10, 30, 0, 15, 15)); // a's right edge touches b
    EXPECT_TRUE(Game::aabbcollision(25, 0, 10, 10, 20, 0, 15, 15)); // b's shortened right touches a
    EXPECT_FALSE(Game::aabbcollision(26, 0, 10, 10, 20, 0, 15, 15));
    EXPECT_TRUE(Game::aabbcollision(0, 0, 10, 10, 0, 10, 15, 15));  // y: a's bottom touches b
    EXPECT_TRUE(Game::aabbcollision(0, 25, 10, 10, 0, 10, 15, 15)); // y: b's bottom touches a, no - 10
    EXPECT_FALSE(Game::aabbcollision(0, 26, 10, 10, 0, 10, 15, 15));
}

TEST(BallStep, TheFirstRallyReachesPaddleTwoAfter37StepsAndTurnsOnThe38th)
{
    Harness h;
    auto game = h.start();
    push_key(SDLK_SPACE);
    game->frame(); // this frame is already a play frame: step 1
    for (int step = 2; step <= 37; ++step)
        game->frame();
    EXPECT_EQ(game->ball_pos, (Vec2i{755, 322}));
    EXPECT_EQ(game->ball_accelaration, (Vec2i{10, 1}));
    EXPECT_EQ(h.picks_taken, 0u);

    h.picks = {2}; // -2
    game->frame();
    EXPECT_EQ(game->ball_accelaration, (Vec2i{-10, -1}));
    EXPECT_EQ(game->ball_pos, (Vec2i{745, 321}));
    EXPECT_EQ(h.picks_taken, 1u);
    EXPECT_TRUE(game->playing);
}

TEST(BallStep, ThePaddleBounceDrawsFromOneMinusOneMinusTwoOne)
{
    const int expected_change[] = {1, -1, -2, 1};
    for (std::size_t pick = 0; pick < 4; ++pick) {
        Harness h;
        auto game = h.start();
        game->playing = true;
        game->ball_pos = {15, 300};
        game->ball_accelaration = {-7, 3};
        h.picks = {pick};
        game->update_items();
        EXPECT_EQ(game->ball_accelaration, (Vec2i{7, 3 + expected_change[pick]})) << "pick " << pick;
        EXPECT_EQ(game->ball_pos, (Vec2i{22, 303 + expected_change[pick]}));
    }
}

TEST(BallStep, PaddleAndTopEdgeInOneFrameNegateVyAfterTheBounce)
{
    struct Case {
        std::size_t pick;
        Vec2i velocity_after;
    };
    // vy -3 at the top edge on paddle 1: the bounce changes it first, then the edge negates it.
    for (const Case& c : {Case{2, {5, 5}}, Case{0, {5, 2}}}) {
        Harness h;
        auto game = h.start();
        game->playing = true;
        game->p1_pos = {10, 0};
        game->ball_pos = {10, 0};
        game->ball_accelaration = {-5, -3};
        h.picks = {c.pick};
        game->update_items();
        EXPECT_EQ(game->ball_accelaration, c.velocity_after);
        EXPECT_EQ(game->ball_pos, (Vec2i{10, 0} + c.velocity_after));
    }
}

TEST(BallStep, BottomEdgeReflectsAndAStillOverlappingBallReflectsAgain)
{
    Harness h;
    auto game = h.start();
    game->playing = true;
    game->ball_pos = {300, 590};
    game->ball_accelaration = {4, 2};
    game->update_items();
    EXPECT_EQ(game->ball_accelaration, (Vec2i{4, -2}));
    EXPECT_EQ(game->ball_pos, (Vec2i{304, 588}));
    game->update_items(); // still past the edge: no memory, so it turns back down
    EXPECT_EQ(game->ball_accelaration, (Vec2i{4, 2}));
    EXPECT_TRUE(game->playing);
}

TEST(BallStep, TheFrameThatEndsARallyStillMovesAndDrawsTheBall)
{
    struct Case {
        Vec2i pos, velocity, after;
    };
    for (const Case& c : {Case{{785, 300}, {10, 3}, {795, 303}}, Case{{0, 300}, {-14, -2}, {-14, 298}}}) {
        Harness h;
        auto game = h.start();
        game->playing = true;
        game->ball_pos = c.pos;
        game->ball_accelaration = c.velocity;
        game->frame();
        EXPECT_FALSE(game->playing);
        EXPECT_EQ(game->ball_pos, c.after);
        ASSERT_TRUE(game->ball_rec.has_value());
        EXPECT_EQ(*game->ball_rec, (Rect{c.after.x, c.after.y, 15, 15}));
        EXPECT_EQ(game->ball_accelaration, c.velocity);
    }
}

TEST(BallStep, AFastBallCanPassThroughAPaddleBetweenFrames)
{
    Harness h;
    auto game = h.start();
    game->playing = true;
    game->ball_pos = {750, 300};
    game->ball_accelaration = {25, 0};
    game->update_items(); // 750 is short of the hit range, 775 beyond it
    EXPECT_EQ(game->ball_pos.x, 775);
    EXPECT_EQ(game->ball_accelaration.x, 25);
}
