// What the window shows, read back from its surface.
#include "harness.h"

#include <gtest/gtest.h>

#include <SDL_image.h>

#include <cstdlib>
#include <string>

namespace {

const Rgb black{0, 0, 0};
const Rgb red{255, 0, 0};
const Rgb blue{0, 0, 255};
const Rgb white{255, 255, 255};

struct Drawn {
    const Image* image;
    Vec2i at;
};

// How many pixels in the layers' boxes differ from the layers drawn alone, in
// order, over `under` (a black screen, or the play-field background).
int differences(const Game& game, std::initializer_list<Drawn> layers, const Image* under = nullptr)
{
    SDL_Surface* expect = SDL_CreateRGBSurfaceWithFormat(0, 800, 600, game.screen->format->BitsPerPixel,
                                                         game.screen->format->format);
    SDL_FillRect(expect, nullptr, SDL_MapRGB(expect->format, 0, 0, 0));
    if (under != nullptr)
        under->draw(expect, 0, 0);
    for (const Drawn& layer : layers)
        layer.image->draw(expect, layer.at);
    int n = 0;
    for (int y = 0; y < 600; ++y)
        for (int x = 0; x < 800; ++x) {
            bool inside = false;
            for (const Drawn& l : layers)
                inside = inside || (x >= l.at.x && x < l.at.x + l.image->width() && y >= l.at.y &&
                                    y < l.at.y + l.image->height());
            if (!inside)
                continue;
            n += pixel(game, x, y) == pixel_of(expect, x, y) ? 0 : 1;
        }
    SDL_FreeSurface(expect);
    return n;
}

int differences(const Game& game, const Image& image, Vec2i at, const Image* under = nullptr)
{
    return differences(game, {Drawn{&image, at}}, under);
}

int differences(const Game& game, const Image& image, const Rect& at)
{
    return differences(game, image, Vec2i{at.x, at.y});
}

Image text(const Game& game, const char* s)
{
    return render_text(game.font, s, {255, 255, 255, 255}, game.screen->format);
}

const Rect banner_band{0, 124, 800, 72}; // below the instructions, above the picture

} // namespace

TEST(Screens, TheStartScreen)
{
    Harness h;
    auto game = h.start();
    game->frame();

    // 30 px apart, the rows overlap a little: each is drawn over the one above.
    const Drawn row1{&game->instructions1, {100, 20}}, row2{&game->instructions2, {100, 50}},
        row3{&game->instructions3, {100, 80}};
    EXPECT_EQ(differences(*game, {row1, row2, row3}), 0);
    EXPECT_GT(count_of(*game, {100, 20, 700, 30}, white), 300) << "the text rows are there";
    EXPECT_EQ(differences(*game, game->zorvi, game->zorvi_rec), 0);
    EXPECT_GT(count_not(*game, game->zorvi_rec, black), 1000) << "the picture is there";
    EXPECT_EQ(differences(*game, game->ai_on, Vec2i{200, 550}), 0);
    EXPECT_EQ(differences(*game, text(*game, "Speed 10"), Vec2i{400, 550}), 0);
    EXPECT_GT(count_of(*game, {400, 550, 150, 40}, white), 100);

    EXPECT_EQ(count_not(*game, banner_band, black), 0) << "no banner before the first rally";
    EXPECT_EQ(count_not(*game, {0, 0, 100, 600}, black), 0) << "black left of the texts";
    EXPECT_EQ(count_not(*game, {0, 0, 800, 20}, black), 0);
    EXPECT_FALSE(game->winner.has_value());
}

TEST(Screens, TheBannerFollowsTheHalfTheBallWasDrawnIn)
{
    struct Case {
        int ball_x, vx;
        int winner;
        const char* speed;
    };
    for (const Case& c : {Case{795, 10, 1, "Speed 10"}, Case{401, 7, 1, "Speed 7"},
                          Case{400, -3, 2, "Speed 3"}, Case{-24, -14, 2, "Speed 14"}}) {
        SCOPED_TRACE(::testing::Message() << "ball_rec x " << c.ball_x);
        Harness h;
        auto game = h.start();
        game->ball_rec = Rect{c.ball_x, 300, 15, 15};
        game->ball_accelaration = {c.vx, 2};
        game->frame();

        EXPECT_EQ(game->winner, c.winner);
        const Image& banner = c.winner == 1 ? game->player1win : game->player2win;
        const Rect& at = c.winner == 1 ? game->player1win_rec : game->player2win_rec;
        EXPECT_EQ(differences(*game, banner, at), 0);
        EXPECT_GT(count_of(*game, banner_band, c.winner == 1 ? red : blue), 1000);
        EXPECT_EQ(count_of(*game, banner_band, c.winner == 1 ? blue : red), 0);
        EXPECT_EQ(differences(*game, text(*game, c.speed), Vec2i{400, 550}), 0);
        EXPECT_EQ(differences(*game, game->zorvi, game->zorvi_rec), 0);
    }
}

TEST(Screens, ReturnAndUpChangeTheirLabelsInTheSameFrame)
{
    Harness h;
    auto game = h.start();
    game->ball_rec = Rect{795, 300, 15, 15};
    game->frame();
    push_key(SDLK_RETURN);
    push_key(SDLK_UP);
    game->frame();
    EXPECT_EQ(differences(*game, game->ai_off, Vec2i{200, 550}), 0);
    EXPECT_EQ(differences(*game, text(*game, "Speed 11"), Vec2i{400, 550}), 0);

    push_key(SDLK_RETURN);
    push_key(SDLK_DOWN);
    push_key(SDLK_DOWN);
    game->frame();
    EXPECT_EQ(differences(*game, game->ai_on, Vec2i{200, 550}), 0);
    EXPECT_EQ(differences(*game, text(*game, "Speed 9"), Vec2i{400, 550}), 0);
}

TEST(Screens, APlayFrameShowsTheBackgroundPaddlesAndBall)
{
    Harness h;
    auto game = h.start();
    push_key(SDLK_SPACE);
    game->frame();
    ASSERT_EQ(game->ball_rec, (Rect{395, 286, 15, 15}));

    EXPECT_EQ(differences(*game, game->player1, Vec2i{10, 250}, &game->background), 0);
    EXPECT_EQ(differences(*game, game->player2, Vec2i{760, 250}, &game->background), 0);
    EXPECT_EQ(differences(*game, game->ball, Vec2i{395, 286}, &game->background), 0);
    // Elsewhere the background alone, e.g. the whole band between the paddles and the ball.
    int off = 0;
    for (int y = 0; y < 600; ++y)
        for (int x = 30; x < 380; ++x) {
            off += pixel(*game, x, y) == pixel_of(game->background.surface(), x, y) ? 0 : 1;
        }
    EXPECT_EQ(off, 0);
}

// A replaced picture whose pixels are all partly clear, none wholly, is
// blended over the black screen by its alpha, in the window's format and
// in 16 bits alike.
TEST(Screens, APictureWithPartialAlphaShowsWhatIsUnderItThrough)
{
    const Rgb colour{255, 63, 70};
    for (const Uint32 format : {Uint32{SDL_PIXELFORMAT_UNKNOWN}, Uint32{SDL_PIXELFORMAT_RGB565}})
        for (const int alpha : {255, 192, 128, 1}) {
            SCOPED_TRACE(std::string(format == SDL_PIXELFORMAT_UNKNOWN ? "the window's format" : "RGB565") +
                         ", alpha " + std::to_string(alpha));
            AssetFolder folder;
            SDL_Surface* soft = SDL_CreateRGBSurfaceWithFormat(0, 60, 40, 32, SDL_PIXELFORMAT_RGBA32);
            ASSERT_NE(soft, nullptr) << SDL_GetError();
            SDL_FillRect(soft, nullptr,
                         SDL_MapRGBA(soft->format, static_cast<Uint8>(colour.r), static_cast<Uint8>(colour.g),
                                     static_cast<Uint8>(colour.b), static_cast<Uint8>(alpha)));
            EXPECT_EQ(IMG_SavePNG(soft, folder.path("zorvi.png").c_str()), 0) << IMG_GetError();
            SDL_FreeSurface(soft);
            Harness h;
            h.screen_format = format;
            auto game = h.start();
            game->frame();
            ASSERT_EQ(game->zorvi_rec, (Rect{370, 350, 60, 40}));
            // SDL's blending rounds its own way, and 16 bits hold 5 or 6 of each channel's 8.
            const int slack = format == SDL_PIXELFORMAT_UNKNOWN ? 2 : 9;
            const auto blended = [&](int c) { return c * alpha / 255; };
            int off = 0;
            Rgb first_off{};
            for (int y = 350; y < 390; ++y)
                for (int x = 370; x < 430; ++x) {
                    const Rgb got = pixel(*game, x, y);
                    if (std::abs(got.r - blended(colour.r)) > slack ||
                        std::abs(got.g - blended(colour.g)) > slack ||
                        std::abs(got.b - blended(colour.b)) > slack)
                        first_off = off++ == 0 ? got : first_off;
                }
            EXPECT_EQ(off, 0) << "the first: " << first_off << " instead of about (" << blended(colour.r)
                              << ", " << blended(colour.g) << ", " << blended(colour.b) << ")";
        }
}
