// A frame draws only what differs from the one before it (a cached game-over
// screen, the background put back under the moving pictures, nothing at all
// when nothing changed); each must still be exactly the frame drawn whole.
#include "harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

// The frame for the game's state drawn whole, layer by layer, onto a fresh
// surface in the window's format.
SDL_Surface* drawn_whole(const Game& game, bool play_field)
{
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 800, 600, 32, game.screen->format->format);
    if (play_field) {
        game.background.draw(s, 0, 0);
        game.player1.draw(s, game.p1_pos);
        game.player2.draw(s, game.p2_pos);
        game.ball.draw(s, *game.ball_rec);
        return s;
    }
    SDL_FillRect(s, nullptr, SDL_MapRGB(s->format, 0, 0, 0));
    game.instructions1.draw(s, 100, 20);
    game.instructions2.draw(s, 100, 50);
    game.instructions3.draw(s, 100, 80);
    std::string speed = "Speed 10";
    if (game.ball_rec) {
        const bool right = game.ball_rec->x > 400;
        (right ? game.player1win : game.player2win)
            .draw(s, right ? game.player1win_rec : game.player2win_rec);
        speed = "Speed " + std::to_string(right ? game.ball_accelaration.x : -game.ball_accelaration.x);
    }
    game.zorvi.draw(s, game.zorvi_rec);
    render_text(game.font, speed, {255, 255, 255, 255}, s->format).draw(s, 400, 550);
    (game.ai ? game.ai_on : game.ai_off).draw(s, 200, 550);
    return s;
}

// How many of the window's pixels differ in colour from `expected`.
int differing_pixels(const Game& game, const SDL_Surface* expected)
{
    const SDL_PixelFormat* f = game.screen->format;
    const Uint32 colour = f->Rmask | f->Gmask | f->Bmask;
    int n = 0;
    for (int y = 0; y < 600; ++y) {
        const auto* got = reinterpret_cast<const Uint32*>(static_cast<const Uint8*>(game.screen->pixels) +
                                                          y * game.screen->pitch);
        const auto* want = reinterpret_cast<const Uint32*>(static_cast<const Uint8*>(expected->pixels) +
                                                           y * expected->pitch);
        for (int x = 0; x < 800; ++x)
            n += (got[x] & colour) == (want[x] & colour) ? 0 : 1;
    }
    return n;
}

enum Shows { result_screen, play_field };

struct Step {
    const char* name;
    std::function<void(Game&, Harness&)> before;
    int frames;
    Shows shows;
    bool playing; // after the step
    std::optional<int> winner;
};

std::function<void(Game&, Harness&)> keys(const std::vector<SDL_Keycode>& pressed,
                                          const std::set<SDL_Scancode>& held = {})
{
    return [=](Game&, Harness& h) {
        for (SDL_Keycode key : pressed)
            push_key(key);
        h.held = held;
    };
}

// The ball is about to leave on that side: the next frame ends the rally.
std::function<void(Game&, Harness&)> leave(int side)
{
    return [=](Game& game, Harness& h) {
        h.held.clear();
        game.ball_accelaration.x = side == 1 ? 10 : -10;
        game.ball_pos = side == 1 ? Vec2i{790, 300} : Vec2i{0, 100};
    };
}

} // namespace

TEST(FrameCache, EveryFrameIsTheFrameDrawnWhole)
{
    const std::vector<Step> steps{
        {"the start screen", keys({}), 1, result_screen, false, std::nullopt},
        {"the start screen, nothing changed", keys({}), 2, result_screen, false, std::nullopt},
        {"Return: Robot OFF", keys({SDLK_RETURN}), 1, result_screen, false, std::nullopt},
        {"Up before any rally leaves the speed", keys({SDLK_UP}), 1, result_screen, false, std::nullopt},
        {"Return: Robot ON", keys({SDLK_RETURN}), 2, result_screen, false, std::nullopt},
        {"a rally, paddle 2 pushed past the top edge", keys({SDLK_SPACE}, {SDL_SCANCODE_UP}), 32, play_field,
         true, std::nullopt},
        {"a rally, paddle 2 coming back", keys({}, {SDL_SCANCODE_DOWN}), 6, play_field, true, std::nullopt},
        {"the rally ends on the right", leave(1), 1, play_field, false, std::nullopt},
        {"the red banner", keys({}), 2, result_screen, false, 1},
        {"Up: Speed 11", keys({SDLK_UP}), 2, result_screen, false, 1},
        {"Return and Up in one frame", keys({SDLK_RETURN, SDLK_UP}), 1, result_screen, false, 1},
        {"Down", keys({SDLK_DOWN}), 1, result_screen, false, 1},
        {"the next rally", keys({SDLK_SPACE}), 10, play_field, true, 1},
        {"it ends on the left", leave(2), 1, play_field, false, 1},
        {"the blue banner", keys({}), 2, result_screen, false, 2},
        {"Up on the blue banner", keys({SDLK_UP}), 1, result_screen, false, 2},
        {"Return: Robot ON again", keys({SDLK_RETURN}), 1, result_screen, false, 2},
        {"another rally", keys({SDLK_SPACE}), 5, play_field, true, 2},
        {"it ends on the right", leave(1), 1, play_field, false, 2},
        {"the red banner again", keys({}), 1, result_screen, false, 1},
        {"Down on the red banner", keys({SDLK_DOWN}), 2, result_screen, false, 1},
        {"the other side set as the winner, same speed, no frame between",
         [](Game& game, Harness&) {
             game.ball_rec = Rect{-24, 300, 15, 15};
             game.ball_accelaration.x = -game.ball_accelaration.x;
         },
         2, result_screen, false, 2},
    };

    Harness h;
    auto game = h.start();
    int frame = 0, highest_paddle = 250;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.before(*game, h);
        for (int i = 0; i < step.frames; ++i, ++frame) {
            game->frame();
            SDL_Surface* expected = drawn_whole(*game, step.shows == play_field);
            ASSERT_EQ(differing_pixels(*game, expected), 0) << "frame " << frame;
            SDL_FreeSurface(expected);
            highest_paddle = std::min(highest_paddle, game->p2_pos.y);
        }
        EXPECT_EQ(game->playing, step.playing);
        EXPECT_EQ(game->winner, step.winner);
    }
    EXPECT_LT(highest_paddle, -50) << "paddle 2 went partly past the top edge";
}
