// A frame draws only what differs from the one before it (a cached game-over
// screen, the background put back under the moving pictures, nothing at all
// when nothing changed); each must still be exactly the frame drawn whole,
// whatever the pictures' sizes and transparency and the drawing format.
#include "harness.h"

#include <gtest/gtest.h>

#include <SDL_image.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

// The frame for the game's state drawn whole, layer by layer, onto `s`,
// which holds the last frame drawn that way: a play frame draws over what
// was there, so a background smaller than the window, or a clear one,
// leaves earlier frames showing.
void draw_whole(const Game& game, bool play_field, SDL_Surface* s)
{
    if (play_field) {
        game.background.draw(s, 0, 0);
        game.player1.draw(s, game.p1_pos);
        game.player2.draw(s, game.p2_pos);
        game.ball.draw(s, *game.ball_rec);
        return;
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
}

// How many of the window's pixels differ in colour from `expected`, both
// read by their format.
int differing_pixels(const Game& game, const SDL_Surface* expected)
{
    const SDL_PixelFormat* f = game.screen->format;
    EXPECT_EQ(f->format, expected->format->format);
    const auto row_bytes = static_cast<std::size_t>(800 * f->BytesPerPixel);
    int n = 0;
    for (int y = 0; y < 600; ++y) {
        const auto* got = static_cast<const Uint8*>(game.screen->pixels) + y * game.screen->pitch;
        const auto* want = static_cast<const Uint8*>(expected->pixels) + y * expected->pitch;
        if (std::memcmp(got, want, row_bytes) == 0)
            continue; // the common case, quickly; else pixel by pixel, unused bits aside
        for (int x = 0; x < 800; ++x)
            n += pixel(game, x, y) == pixel_of(expected, x, y) ? 0 : 1;
    }
    return n;
}

// ---- Fixture pictures -------------------------------------------------------

struct Rgba {
    Uint8 r, g, b, a;
};

void save_png(const std::string& path, int w, int h, const std::function<Rgba(int, int)>& colour)
{
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGBA32);
    ASSERT_NE(s, nullptr) << SDL_GetError();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const Rgba c = colour(x, y);
            auto* px = static_cast<Uint8*>(s->pixels) + y * s->pitch + 4 * x;
            px[0] = c.r, px[1] = c.g, px[2] = c.b, px[3] = c.a;
        }
    EXPECT_EQ(IMG_SavePNG(s, path.c_str()), 0) << IMG_GetError();
    SDL_FreeSurface(s);
}

Uint8 byte(int v)
{
    return static_cast<Uint8>(v & 0xFF);
}

// Pictures in place of the shipped ones; the background is a PNG under its
// name, which the game decodes by content.
struct Pictures {
    const char* name;
    std::function<void(const AssetFolder&)> make;
};

const Pictures pictures[] = {
    {"the shipped pictures", [](const AssetFolder&) {}},
    {"pictures larger than their boxes",
     [](const AssetFolder& f) {
         save_png(f.path("red.png"), 24, 130, [](int x, int y) {
             return Rgba{255, byte(y * 2), byte(x * 9), byte(y % 13 == 0 ? 0 : 255)};
         });
         const auto blue = [](int x, int y) { return Rgba{byte(x * 11), 40, 255, byte(40 + y * 2)}; };
         save_png(f.path("blue.png"), 18, 120, blue);
         save_png(f.path("ball.png"), 28, 22, [](int x, int y) {
             const int dx = x - 14, dy = y - 11;
             return Rgba{250, 250, byte(x * y),
                         byte(dx * dx + dy * dy < 100   ? 255
                              : dx * dx + dy * dy < 130 ? 90
                                                        : 0)};
         });
     }},
    {"pictures smaller than their boxes",
     [](const AssetFolder& f) {
         save_png(f.path("red.png"), 6, 70, [](int, int y) { return Rgba{255, byte(y * 3), 0, 255}; });
         save_png(f.path("blue.png"), 8, 50, [](int x, int) { return Rgba{0, byte(x * 30), 255, 255}; });
         const auto ball = [](int x, int y) { return Rgba{byte(x * 28), 255, byte(y * 28), 255}; };
         save_png(f.path("ball.png"), 9, 9, ball);
     }},
    {"a background smaller than the window",
     [](const AssetFolder& f) {
         const auto background = [](int x, int y) { return Rgba{byte(x), byte(y), byte(x ^ y), 255}; };
         save_png(f.path("background.jpg"), 520, 380, background);
     }},
    {"a background with clear and half-clear pixels",
     [](const AssetFolder& f) {
         save_png(f.path("background.jpg"), 800, 600, [](int x, int y) {
             const int cell = (x / 40 + y / 40) % 3;
             return Rgba{byte(x / 4), 90, byte(y / 3), byte(cell == 0 ? 0 : cell == 1 ? 120 : 255)};
         });
     }},
};

enum Shows { result_screen, play_field };

struct Step {
    const char* name;
    std::function<void(Game&, Harness&)> before;
    int frames;
    Shows shows;
    bool playing; // after the step
    std::optional<int> winner;
};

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
        {"the red paddle pushed past the bottom edge, robot off",
         [](Game& game, Harness& h) {
             game.ai = false;
             game.p1_pos.y = 540;
             game.ball_pos = {400, 300}; // mid-field, away from both sides
             game.ball_accelaration = {-3, 1};
             h.held = {SDL_SCANCODE_S};
         },
         4, play_field, true, std::nullopt},
        {"the ball partly past the top edge",
         [](Game& game, Harness& h) {
             h.held.clear();
             game.ball_pos = {300, -8};
             game.ball_accelaration = {10, -3};
         },
         2, play_field, true, std::nullopt},
        {"the ball partly past the bottom edge",
         [](Game& game, Harness&) {
             game.ai = true;
             game.ball_pos = {420, 592};
             game.ball_accelaration = {10, 3};
         },
         2, play_field, true, std::nullopt},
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

    struct Format {
        const char* name;
        Uint32 format; // unknown: the window's own (32-bit on the dummy driver)
    };
    for (const Format& format :
         {Format{"32-bit", SDL_PIXELFORMAT_UNKNOWN}, Format{"16-bit", SDL_PIXELFORMAT_RGB565}})
        for (const Pictures& with : pictures) {
            SCOPED_TRACE(std::string(with.name) + ", " + format.name);
            AssetFolder folder;
            with.make(folder);
            Harness h;
            h.screen_format = format.format;
            auto game = h.start();
            ASSERT_EQ(game->screen->format->BitsPerPixel, format.format == SDL_PIXELFORMAT_UNKNOWN ? 32 : 16);
            SDL_Surface* whole = SDL_CreateRGBSurfaceWithFormat(
                0, 800, 600, game->screen->format->BitsPerPixel, game->screen->format->format);
            int frame = 0, highest_paddle = 250;
            for (const Step& step : steps) {
                SCOPED_TRACE(step.name);
                step.before(*game, h);
                for (int i = 0; i < step.frames; ++i, ++frame) {
                    game->frame();
                    draw_whole(*game, step.shows == play_field, whole);
                    ASSERT_EQ(differing_pixels(*game, whole), 0) << "frame " << frame;
                    highest_paddle = std::min(highest_paddle, game->p2_pos.y);
                }
                EXPECT_EQ(game->playing, step.playing);
                EXPECT_EQ(game->winner, step.winner);
            }
            SDL_FreeSurface(whole);
            EXPECT_LT(highest_paddle, -50) << "paddle 2 went partly past the top edge";
        }
}
