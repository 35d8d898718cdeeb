// The texts the player reads, checked against the font opened here: every
// string is written out below as the rules have it, rendered without
// anti-aliasing at its own size and colour, and must match the game's
// images and the screen pixel for pixel.
#include "harness.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

const SDL_Color white{255, 255, 255, 255};
const SDL_Color red{255, 0, 0, 255};
const SDL_Color blue{0, 0, 255, 255};

struct FontCloser {
    void operator()(TTF_Font* f) const { TTF_CloseFont(f); }
};
using OwnFont = std::unique_ptr<TTF_Font, FontCloser>;

// The file opened directly at the size the rules give.
OwnFont open_font(int size)
{
    OwnFont f(TTF_OpenFont("assets/font.TTF", size));
    EXPECT_TRUE(f) << TTF_GetError();
    return f;
}

// A text as the rules would draw it: glyphs only, in one colour.
Image rendered(TTF_Font* font, const char* text, SDL_Color colour)
{
    Image image(TTF_RenderUTF8_Solid(font, text, colour));
    EXPECT_TRUE(image) << TTF_GetError();
    return image;
}

// What a picture puts on the screen: per pixel, its colour where it is
// opaque, nothing where it is clear, a mark where it is partly clear.
struct Ink {
    int w = 0, h = 0;
    std::vector<std::optional<Rgb>> px;
    bool operator==(const Ink& o) const { return w == o.w && h == o.h && px == o.px; }
};

Ink ink_of(const Image& image)
{
    SDL_Surface* s = image.surface();
    Ink ink{s->w, s->h, {}};
    Uint32 key = 0;
    const bool keyed = SDL_GetColorKey(s, &key) == 0;
    const Locked lock(s);
    for (int y = 0; y < s->h; ++y)
        for (int x = 0; x < s->w; ++x) {
            const Uint32 raw = raw_pixel(s, x, y);
            Uint8 r, g, b, a;
            SDL_GetRGBA(raw, s->format, &r, &g, &b, &a);
            if ((keyed && raw == key) || a == 0)
                ink.px.emplace_back();
            else if (a != 255)
                ink.px.emplace_back(Rgb{-1, -1, -1}); // blended: anti-aliased
            else
                ink.px.emplace_back(Rgb{r, g, b});
        }
    return ink;
}

// Where two inks differ, for a readable failure.
std::string first_difference(const Ink& got, const Ink& want)
{
    if (got.w != want.w || got.h != want.h)
        return "size " + std::to_string(got.w) + "x" + std::to_string(got.h) + ", not " +
               std::to_string(want.w) + "x" + std::to_string(want.h);
    for (std::size_t i = 0; i < got.px.size(); ++i)
        if (got.px[i] != want.px[i])
            return "first at (" + std::to_string(i % static_cast<std::size_t>(got.w)) + ", " +
                   std::to_string(i / static_cast<std::size_t>(got.w)) + ")";
    return "none";
}

struct Fonts {
    OwnFont small = open_font(36);
    OwnFont big = open_font(72);
};

// The game-over screen as the rules compose it, from the texts rendered
// here and the game's picture: black, the three instructions, the banner
// centred on (400, 160), the picture, the speed label, the robot label.
SDL_Surface* composed(const Game& game, const Fonts& f, int banner, const std::string& speed, bool robot)
{
    const SDL_PixelFormat* format = game.screen->format;
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 800, 600, format->BitsPerPixel, format->format);
    SDL_FillRect(s, nullptr, SDL_MapRGB(s->format, 0, 0, 0));
    rendered(f.small.get(), "press  space  to  play", white).draw(s, 100, 20);
    rendered(f.small.get(), "press  enter  to  change  robot  setting", white).draw(s, 100, 50);
    rendered(f.small.get(), "use  arrow  keys  to  change  speed", white).draw(s, 100, 80);
    if (banner != 0) {
        const Image b = rendered(f.big.get(), banner == 1 ? "Player 1 wins!" : "Player 2 wins!",
                                 banner == 1 ? red : blue);
        b.draw(s, 400 - b.width() / 2, 160 - b.height() / 2);
    }
    game.zorvi.draw(s, game.zorvi_rec);
    rendered(f.small.get(), speed.c_str(), white).draw(s, 400, 550);
    rendered(f.small.get(), robot ? "Robot ON" : "Robot OFF", white).draw(s, 200, 550);
    return s;
}

// How many of the window's pixels differ from `expected`; the first one in `where`.
int differing(const Game& game, SDL_Surface* expected, std::string& where)
{
    int n = 0;
    for (int y = 0; y < 600; ++y)
        for (int x = 0; x < 800; ++x)
            if (!(pixel(game, x, y) == pixel_of(expected, x, y)) && n++ == 0)
                where = "(" + std::to_string(x) + ", " + std::to_string(y) + ")";
    return n;
}

void expect_screen(const Game& game, const Fonts& f, int banner, const std::string& speed, bool robot)
{
    SDL_Surface* expected = composed(game, f, banner, speed, robot);
    std::string where;
    EXPECT_EQ(differing(game, expected, where), 0)
        << "banner " << banner << ", \"" << speed << "\", robot " << robot << ": first at " << where;
    SDL_FreeSurface(expected);
}

} // namespace

TEST(FixedTexts, AreTheRulesTextsInTheirFontsSizesAndColours)
{
    Harness h;
    auto game = h.start();
    const Fonts f;
    struct Case {
        const char* field;
        const Image& image;
        TTF_Font* font;
        const char* text;
        SDL_Color colour;
    };
    for (const Case& c : {
             Case{"instructions1", game->instructions1, f.small.get(), "press  space  to  play", white},
             Case{"instructions2", game->instructions2, f.small.get(),
                  "press  enter  to  change  robot  setting", white},
             Case{"instructions3", game->instructions3, f.small.get(), "use  arrow  keys  to  change  speed",
                  white},
             Case{"player1win", game->player1win, f.big.get(), "Player 1 wins!", red},
             Case{"player2win", game->player2win, f.big.get(), "Player 2 wins!", blue},
             Case{"ai_on", game->ai_on, f.small.get(), "Robot ON", white},
             Case{"ai_off", game->ai_off, f.small.get(), "Robot OFF", white},
         }) {
        SCOPED_TRACE(c.field);
        const Image want = rendered(c.font, c.text, c.colour);
        EXPECT_EQ(c.image.width(), want.width());
        EXPECT_EQ(c.image.height(), want.height());
        const Ink got_ink = ink_of(c.image), want_ink = ink_of(want);
        EXPECT_TRUE(got_ink == want_ink) << "differences: " << first_difference(got_ink, want_ink);
    }
}

// In the window's own format and in 16 bits, where colours are rounded.
class FixedTextsOnScreen : public ::testing::TestWithParam<Uint32> {};

TEST_P(FixedTextsOnScreen, TheGameOverScreenIsTheRulesLayoutOfThem)
{
    const Uint32 format = GetParam();
    SCOPED_TRACE(format == SDL_PIXELFORMAT_UNKNOWN ? "the window's format" : "16-bit");
    Harness h;
    h.screen_format = format;
    auto game = h.start();
    const Fonts f;
    game->frame();
    expect_screen(*game, f, 0, "Speed 10", true);
    push_key(SDLK_RETURN);
    game->frame();
    expect_screen(*game, f, 0, "Speed 10", false);
    push_key(SDLK_RETURN);

    // Player 1 won: each speed from 1 to 25 in its label, every digit among them.
    game->ball_rec = Rect{795, 300, 15, 15};
    game->ball_accelaration.x = 10;
    game->frame();
    expect_screen(*game, f, 1, "Speed 10", true);
    push_key(SDLK_UP);
    game->frame();
    expect_screen(*game, f, 1, "Speed 11", true);
    for (int v = 1; v <= 25; ++v) {
        game->ball_accelaration.x = v;
        game->frame();
        expect_screen(*game, f, 1, "Speed " + std::to_string(v), true);
    }

    // Player 2 won: the label shows the speed leftwards as a positive number.
    game->ball_rec = Rect{-24, 300, 15, 15};
    game->ball_accelaration.x = -14;
    push_key(SDLK_RETURN);
    game->frame();
    expect_screen(*game, f, 2, "Speed 14", false);
    push_key(SDLK_DOWN);
    game->frame();
    expect_screen(*game, f, 2, "Speed 13", false);
}

INSTANTIATE_TEST_SUITE_P(Formats, FixedTextsOnScreen,
                         ::testing::Values(SDL_PIXELFORMAT_UNKNOWN, SDL_PIXELFORMAT_RGB565));
