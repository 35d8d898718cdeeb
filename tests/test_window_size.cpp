// The window system may give the window another size, or take its surface
// away, at any frame: the game plays on exactly as before, and the window
// shows its 800x600 picture whole from the next frame on, centred at 1:1.
#include "harness.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <tuple>
#include <vector>

namespace {

// What the game is made of, frame by frame.
struct State {
    Vec2i p1, p2, ball, velocity;
    bool playing;
    int winner;
    bool ai;
    bool operator==(const State& o) const
    {
        return p1 == o.p1 && p2 == o.p2 && ball == o.ball && velocity == o.velocity && playing == o.playing &&
               winner == o.winner && ai == o.ai;
    }
};

State state_of(const Game& game)
{
    return {game.p1_pos,   game.p2_pos,
            game.ball_pos, game.ball_accelaration,
            game.playing,  game.winner.value_or(0),
            game.ai};
}

// One frame of a run; `resize` is the window system's doing, the rest the players'.
struct Frame {
    std::vector<SDL_Keycode> keys;
    bool hold_up = false;
    int width = 0, height = 0; // a size change before this frame, if set
    bool unannounced = false;  // ... whose event the game never sees
};

struct Shot {
    State state;
    std::vector<Uint32> pixels; // the 800x600 screen, row by row
};

std::vector<Uint32> pixels_of(const SDL_Surface* s)
{
    std::vector<Uint32> out;
    out.reserve(800 * 600);
    for (int y = 0; y < 600; ++y)
        for (int x = 0; x < 800; ++x) {
            const Rgb c = pixel_of(s, x, y);
            out.push_back(static_cast<Uint32>(c.r << 16 | c.g << 8 | c.b));
        }
    return out;
}

// How many window pixels differ from the screen centred on it, black
// around. Another format is compared as SDL converts it.
int off_centre(SDL_Surface* screen, const SDL_Surface* window)
{
    SDL_Surface* shown = SDL_ConvertSurface(screen, window->format, 0);
    const int dx = (window->w - 800) / 2, dy = (window->h - 600) / 2;
    int n = 0;
    for (int y = 0; y < window->h; ++y)
        for (int x = 0; x < window->w; ++x) {
            const int sx = x - dx, sy = y - dy;
            const bool inside = sx >= 0 && sx < 800 && sy >= 0 && sy < 600;
            n += pixel_of(window, x, y) == (inside ? pixel_of(shown, sx, sy) : Rgb{0, 0, 0}) ? 0 : 1;
        }
    SDL_FreeSurface(shown);
    return n;
}

} // namespace

TEST(WindowSize, TheGamePlaysOnAndTheNextFrameShowsThePictureWholeAndCentred)
{
    // Every size change lands on a frame that would draw only a part, so
    // that a screen left to the incremental drawing shows at once.
    const std::vector<Frame> run{
        {},
        {{}, false, 798, 598},
        {},
        {{SDLK_RETURN}},
        {{}, false, 900, 700},
        {{SDLK_SPACE}, true},
        {{}, true},
        {{}, true, 1024, 768},
        {{}, true},
        {{}, true, 800, 600},
        {{}, true},
        {{}, true, 801, 599},
        {{}, true},
        {{}, true, 1, 1},
        {{}, true},
        {{}, true, 640, 480, true},
        {{}, true},
        {{}, true},
        {{}, true, 800, 600, true},
        {{}, true},
        {{}, true},
    };

    const auto play = [&run](bool resize, const std::function<void(std::size_t, Game&)>& after) {
        Harness h;
        auto game = h.start();
        for (std::size_t i = 0; i < run.size(); ++i) {
            const Frame& f = run[i];
            if (resize && f.width != 0) {
                SDL_SetWindowSize(game->window.get(), f.width, f.height);
                if (f.unannounced)
                    SDL_FlushEvent(SDL_WINDOWEVENT);
            }
            for (SDL_Keycode key : f.keys)
                push_key(key);
            h.held.clear();
            if (f.hold_up)
                h.held.insert(SDL_SCANCODE_UP);
            game->frame();
            after(i, *game);
        }
    };

    std::vector<Shot> fixed;
    play(false, [&](std::size_t, Game& game) { fixed.push_back({state_of(game), pixels_of(game.screen)}); });

    play(true, [&](std::size_t i, Game& game) {
        SCOPED_TRACE("frame " + std::to_string(i));
        EXPECT_TRUE(state_of(game) == fixed[i].state) << "a size change changed the game";
        ASSERT_EQ(game.screen->w, 800);
        ASSERT_EQ(game.screen->h, 600);
        EXPECT_TRUE(pixels_of(game.screen) == fixed[i].pixels) << "the screen is not the frame drawn whole";

        // A present that failed leaves the window to the next frame.
        const bool lost = run[i].unannounced;
        if (lost)
            return;
        SDL_Surface* window = SDL_GetWindowSurface(game.window.get());
        ASSERT_NE(window, nullptr);
        int w = 0, h = 0;
        SDL_GetWindowSize(game.window.get(), &w, &h);
        ASSERT_EQ(window->w, w);
        if (w == 800 && h == 600)
            EXPECT_EQ(game.screen, window) << "at 800x600 the game draws straight into the window";
        else
            EXPECT_NE(game.screen, window);
        EXPECT_EQ(off_centre(game.screen, window), 0) << "in a " << w << "x" << h << " window";
    });
}

TEST(WindowSize, ASmallerWindowShowsTheMiddleAndALargerOneABlackFrame)
{
    // Pinned to the picture's own pixels, against a centring mistake that
    // the comparison above would share with the game.
    Harness h;
    auto game = h.start();
    game->frame();
    int x0 = 0, y0 = 0; // the first pixel that is not black, row by row
    while (pixel_of(game->screen, x0, y0) == Rgb{0, 0, 0})
        if (++x0 == 800)
            x0 = 0, ++y0;
    const Rgb first = pixel_of(game->screen, x0, y0), black{0, 0, 0};

    for (const auto& [w, h, dx, dy] : {std::tuple{798, 598, -1, -1}, std::tuple{1000, 700, 100, 50},
                                       std::tuple{801, 601, 0, 0}, std::tuple{799, 599, 0, 0}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        SDL_SetWindowSize(game->window.get(), w, h);
        game->frame();
        SDL_Surface* window = SDL_GetWindowSurface(game->window.get());
        EXPECT_EQ(pixel_of(window, x0 + dx, y0 + dy), first);
        EXPECT_EQ(pixel_of(window, x0 + dx - 1, y0 + dy), black);
        EXPECT_EQ(pixel_of(window, x0 + dx, y0 + dy - 1), black);
        EXPECT_EQ(pixel_of(window, w - 1, h - 1), black);
    }
}

TEST(ScreenFormat, TheSeamDrawsInTheFormatAskedForAndShowsItOnTheWindow)
{
    for (const Uint32 format : {SDL_PIXELFORMAT_RGB565, SDL_PIXELFORMAT_BGR888, SDL_PIXELFORMAT_ARGB8888}) {
        SCOPED_TRACE(SDL_GetPixelFormatName(format));
        Harness h;
        h.screen_format = format;
        auto started = h.start();
        Game& game = *started;
        EXPECT_EQ(game.screen->format->format, format);
        EXPECT_EQ(game.screen->w, 800);
        EXPECT_EQ(game.screen->h, 600);
        SDL_Surface* window = SDL_GetWindowSurface(game.window.get());
        EXPECT_NE(game.screen, window);
        EXPECT_EQ(game.background.surface()->format->format, format) << "opaque pictures in that very format";

        for (SDL_Keycode key : {SDLK_RETURN, SDLK_SPACE}) {
            push_key(key);
            game.frame();
            EXPECT_EQ(off_centre(game.screen, window), 0) << "after " << SDL_GetKeyName(key);
        }
        EXPECT_GT(count_not(game, Rect{0, 0, 800, 600}, Rgb{0, 0, 0}), 400000) << "the play field is drawn";
    }
}
