// One whole rally, frame by frame, as a player plays it.
#include "harness.h"

#include <gtest/gtest.h>

TEST(Rally, FromSpaceToTheRedBannerWithPlayerTwoSteeringAway)
{
    Harness h;
    auto game = h.start();
    game->frame();
    ASSERT_FALSE(game->playing);

    push_key(SDLK_SPACE);
    int frames = 0;
    int x_before = game->ball_pos.x;
    do {
        // Player 2 holds Down for 15 frames: the paddle goes to 400, below the ball.
        if (frames == 0)
            h.held.insert(SDL_SCANCODE_DOWN);
        if (frames == 15)
            h.held.erase(SDL_SCANCODE_DOWN);
        game->frame();
        ++frames;
        ASSERT_EQ(game->ball_pos.x, (frames == 1 ? 385 : x_before) + 10) << "frame " << frames;
        x_before = game->ball_pos.x;
        ASSERT_LT(frames, 100) << "the rally does not end";
        // Keys pressed during the rally are dropped.
        if (frames == 20)
            push_key(SDLK_RETURN);
    } while (game->playing);

    // The 41st step starts at 385 + 10 * 40 = 785, touching the right edge;
    // that frame still moves the ball.
    EXPECT_EQ(frames, 41);
    EXPECT_EQ(game->ball_pos, (Vec2i{795, 326}));
    EXPECT_EQ(game->p2_pos, (Vec2i{760, 400}));
    EXPECT_EQ(game->p1_pos, (Vec2i{10, 250})) << "the robot never moved: the ball went right";
    EXPECT_EQ(h.picks_taken, 0u) << "no paddle was hit";
    EXPECT_FALSE(game->winner.has_value()) << "decided only when the result is drawn";

    game->frame();
    EXPECT_EQ(game->winner, 1);
    EXPECT_TRUE(game->ai);
    EXPECT_GT(count_of(*game, {0, 124, 800, 72}, Rgb{255, 0, 0}), 1000) << "the red banner";
    EXPECT_EQ(count_of(*game, {0, 124, 800, 72}, Rgb{0, 0, 255}), 0);

    // Faster for the next rally, which starts towards the same side.
    push_key(SDLK_UP);
    game->frame();
    push_key(SDLK_SPACE);
    game->frame();
    EXPECT_TRUE(game->playing);
    EXPECT_EQ(game->ball_accelaration, (Vec2i{11, 1}));
    EXPECT_EQ(game->ball_pos, (Vec2i{396, 286}));
}
