#include "game/game.h"

#include <algorithm>

namespace {
// The paddle bounce's change of vy: 1 twice and no +2, so the ball drifts
// upwards over many hits.
constexpr int deflections[] = {1, -1, -2, 1};

// vy has no limit in the rules and grows by at most 2 a hit, so years of
// hits in one rally would carry it, and the ball's position, past the range
// of int. Past a million pixels a frame, where every step jumps the window
// anyway, it stops growing.
constexpr int vy_reach = 1 << 20;
} // namespace

bool Game::aabbcollision(int a_x, int a_y, int a_width, int a_height, int b_x, int b_y, int b_width,
                         int b_height)
{
    // The - 10 on b's right side only shapes the hit range of the paddles.
    const bool collision_x = a_x + a_width >= b_x && b_x + b_width - 10 >= a_x;
    const bool collision_y = a_y + a_height >= b_y && b_y + b_height >= a_y;
    return collision_x && collision_y;
}

bool Game::ball_player1_collision() const
{
    return aabbcollision(p1_pos.x, p1_pos.y, 10, 100, ball_pos.x, ball_pos.y, 15, 15);
}

bool Game::ball_player2_collision() const
{
    return aabbcollision(p2_pos.x, p2_pos.y, 10, 100, ball_pos.x, ball_pos.y, 15, 15);
}

bool Game::ball_player_collision() const
{
    return ball_player1_collision() || ball_player2_collision();
}

bool Game::ball_collision_screen_left() const
{
    return ball_pos.x <= 0;
}
bool Game::ball_collision_screen_right() const
{
    return ball_pos.x + 15 >= 800;
}
bool Game::ball_collision_screen_top() const
{
    return ball_pos.y <= 0;
}
bool Game::ball_collision_screen_bottom() const
{
    return ball_pos.y + 15 >= 600;
}

void Game::update_items()
{
    // The rally ends, but this frame's step still runs to the end.
    if (ball_collision_screen_left() || ball_collision_screen_right())
        playing = false;
    if (ball_player_collision()) {
        ball_accelaration *= {-1, 1};
        const int vy = std::clamp(ball_accelaration.y, -vy_reach, vy_reach) +
                       deflections[seam.pick(std::size(deflections))];
        ball_accelaration.y = std::clamp(vy, -vy_reach, vy_reach);
    }
    if (ball_collision_screen_top() || ball_collision_screen_bottom())
        ball_accelaration *= {1, -1};
    ball_pos += ball_accelaration;
}
