#include "game/game.h"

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
    if (ai) {
        if (ball_pos.x < 400 && ball_accelaration.x < 0) {
            if (p1_pos.y <= ball_pos.y - 25)
                p1_pos.y += 10;
            else
                p1_pos.y -= 10;
        }
    } else {
        if (seam.key_held(SDL_SCANCODE_W))
            p1_pos += player_accelaration * Vec2i{0, -1};
        if (seam.key_held(SDL_SCANCODE_S))
            p1_pos += player_accelaration;
    }
    if (seam.key_held(SDL_SCANCODE_UP))
        p2_pos += player_accelaration * Vec2i{0, -1};
    if (seam.key_held(SDL_SCANCODE_DOWN))
        p2_pos += player_accelaration;
}
