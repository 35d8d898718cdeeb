#include "game/game.h"

#include <algorithm>

namespace {
// Paddles are never held inside the window, but one steered the same way for
// weeks (2^31 px at 600 px/s is 41 days) would run past the range of int. A
// billion pixels out, where the ball never comes, a paddle stops.
constexpr int paddle_reach = 1 << 30;

void keep_in_reach(Vec2i& pos)
{
    pos.y = std::clamp(pos.y, -paddle_reach, paddle_reach);
}
} // namespace

void Game::gameover_key(SDL_Keycode key)
{
    int& vx = ball_accelaration.x;
    if (key == SDLK_SPACE) {
        playing = true;
        reset();
    } else if (ball_rec) {
        // The side on which the last rally ended. `winner` learns it only
        // when the result is drawn, a frame after the rally, but vx already
        // points that way (a rally ends while the ball moves towards the
        // edge it touches) and these rules keep its sign. Going by `winner`
        // in that frame could slow the ball to 0, a rally without end.
        // Before any rally the label reads "Speed 10", so the keys wait.
        const bool ended_right = vx > 0;
        if (ended_right) {
            if (key == SDLK_UP && vx < 25)
                vx = vx + 1;
            else if (key == SDLK_DOWN && vx > 1)
                vx = vx - 1;
        } else {
            if (key == SDLK_UP && -vx < 25)
                vx = vx - 1;
            else if (key == SDLK_DOWN && -vx > 1)
                vx = vx + 1;
        }
    }
    if (key == SDLK_RETURN)
        ai = !ai;
}

void Game::steer_paddles()
{
    keep_in_reach(p1_pos);
    keep_in_reach(p2_pos);
    if (ai) {
        if (ball_pos.x < 400 && ball_accelaration.x < 0) {
            if (p1_pos.y <= ball_pos.y - 25)
                p1_pos.y += 10;
            else
                p1_pos.y -= 10;
        }
    } else {
        // The keyboard, the pad or a finger that plays the side: any holds.
        // A finger draws the paddle's middle to it, resting within 5 pixels
        // so that a paddle under a still finger does not shake.
        const int middle1 = p1_pos.y + player1.height() / 2;
        if (seam.key_held(SDL_SCANCODE_W) || pads.held_up(1) || touches.held_above(1, middle1 - 5))
            p1_pos += player_accelaration * Vec2i{0, -1};
        if (seam.key_held(SDL_SCANCODE_S) || pads.held_down(1) || touches.held_below(1, middle1 + 5))
            p1_pos += player_accelaration;
    }
    const int middle2 = p2_pos.y + player2.height() / 2;
    if (seam.key_held(SDL_SCANCODE_UP) || pads.held_up(2) || touches.held_above(2, middle2 - 5))
        p2_pos += player_accelaration * Vec2i{0, -1};
    if (seam.key_held(SDL_SCANCODE_DOWN) || pads.held_down(2) || touches.held_below(2, middle2 + 5))
        p2_pos += player_accelaration;
    keep_in_reach(p1_pos);
    keep_in_reach(p2_pos);
}
