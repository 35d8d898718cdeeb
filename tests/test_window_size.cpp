// The window system may give the window any size, or take its surface away,
// at any frame: the game plays on exactly as before, and the window shows
// its 800x600 picture fitted to it (tests/scale_reference.h) from the next
// frame on, presenting only what changed.
#include "harness.h"
#include "scale_reference.h"
#include "sdl_spy.h"

#include "media/scaler.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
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

// The screen's colours, read once.
struct Picture {
    std::vector<Rgb> px;
    explicit Picture(const SDL_Surface* screen)
    {
        px.reserve(800 * 600);
        for (int y = 0; y < 600; ++y)
            for (int x = 0; x < 800; ++x)
                px.push_back(pixel_of(screen, x, y));
    }
    Rgb operator()(int x, int y) const { return px[static_cast<std::size_t>(y * 800 + x)]; }
};

// A colour as a window of this format can hold it.
Rgb held_by(const SDL_PixelFormat* format, Rgb c)
{
    Uint8 r, g, b;
    SDL_GetRGB(SDL_MapRGB(format, static_cast<Uint8>(c.r), static_cast<Uint8>(c.g), static_cast<Uint8>(c.b)),
               format, &r, &g, &b);
    return {r, g, b};
}

// How many of the window's pixels differ from the reference for the
// screen's picture; `first` tells of the first one. Another format than the
// window's is read as SDL converts it.
int off_reference(const Game& game, const SDL_Surface* window, std::string* first = nullptr)
{
    SDL_Surface* converted = SDL_ConvertSurface(game.screen, window->format, 0);
    const Picture picture(converted);
    SDL_FreeSurface(converted);
    const scale_reference::Placement at = scale_reference::place(window->w, window->h);
    int n = 0;
    for (int y = 0; y < window->h; ++y)
        for (int x = 0; x < window->w; ++x) {
            const Rgb want = held_by(window->format, scale_reference::window_pixel(at, picture, x, y));
            const Rgb got = pixel_of(window, x, y);
            if (got == want)
                continue;
            if (n++ == 0 && first != nullptr) {
                std::ostringstream s;
                s << "first at (" << x << ", " << y << "): " << got << " instead of " << want;
                *first = s.str();
            }
        }
    return n;
}

int off_reference(const Game& game, std::string* first = nullptr)
{
    return off_reference(game, SDL_GetWindowSurface(game.window.get()), first);
}

// A screen of one pixel a point again when the test ends, however it ends.
struct Unscaled {
    Unscaled() = default;
    Unscaled(const Unscaled&) = delete;
    Unscaled& operator=(const Unscaled&) = delete;
    ~Unscaled() { spy::pixels_per_point(1); }
};

void resize(Game& game, int w, int h)
{
    SDL_SetWindowSize(game.window.get(), w, h);
}

// One frame of a run; `resize` is the window system's doing, the rest the players'.
struct Frame {
    std::vector<SDL_Keycode> keys;
    bool hold_up = false;
    int width = 0, height = 0; // a size change before this frame, if set
    bool unannounced = false;  // ... whose event the game never sees
};

} // namespace

TEST(WindowSize, TheGamePlaysOnAndTheNextFrameShowsThePictureWholeAndFitted)
{
    // Every size change lands on a frame that would draw only a part, so
    // that a screen left to the incremental drawing shows at once. Among
    // them sizes that keep one side of 800x600 and change the other.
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
        {{}, true, 800, 700},
        {{}, true},
        {{}, true, 900, 600},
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

    const auto play = [&run](bool resizes, const std::function<void(std::size_t, Game&)>& after) {
        Harness h;
        auto game = h.start();
        for (std::size_t i = 0; i < run.size(); ++i) {
            const Frame& f = run[i];
            if (resizes && f.width != 0) {
                resize(*game, f.width, f.height);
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

    struct Shot {
        State state;
        std::vector<Uint32> pixels; // the 800x600 screen, row by row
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
        if (run[i].unannounced)
            return;
        SDL_Surface* window = SDL_GetWindowSurface(game.window.get());
        ASSERT_NE(window, nullptr);
        int w = 0, h = 0;
        SDL_GetWindowSize(game.window.get(), &w, &h);
        ASSERT_EQ(window->w, w);
        ASSERT_EQ(window->h, h);
        if (w == 800 && h == 600)
            EXPECT_EQ(game.screen, window) << "at 800x600 the game draws straight into the window";
        else
            EXPECT_NE(game.screen, window) << "in a " << w << "x" << h << " window";
        std::string first;
        EXPECT_EQ(off_reference(game, &first), 0) << "in a " << w << "x" << h << " window; " << first;
    });
}

TEST(WindowSize, EverySizeShowsTheWholePictureFittedCentredAndSharp)
{
    struct Size {
        int w, h;
        int block; // a whole factor: each game pixel an exact block of this side
    };
    const Size sizes[] = {
        {1600, 1200, 2}, {2400, 1800, 3}, {1920, 1080, 0}, {3840, 2160, 0}, {2560, 1440, 0}, {1366, 768, 0},
        {683, 768, 0},   {400, 300, 0},   {123, 457, 0},   {798, 598, 0},   {816, 612, 0},   {784, 588, 0},
        {817, 612, 0},   {816, 613, 0},   {783, 600, 0},   {800, 700, 0},   {900, 600, 0},   {800, 587, 0},
        {1, 1, 0},       {2, 1, 0},       {1, 2, 0},       {3, 3, 0},       {1601, 1201, 0}, {1000, 700, 0},
    };
    Harness h;
    auto game = h.start();
    for (const bool rally : {false, true}) {
        if (rally) {
            push_key(SDLK_SPACE);
            game->frame();
        }
        for (const Size& size : sizes) {
            SCOPED_TRACE(std::to_string(size.w) + "x" + std::to_string(size.h) +
                         (rally ? ", a rally" : ", the start screen"));
            resize(*game, size.w, size.h);
            // A window system may hand back a surface that held something else.
            SDL_Surface* given = SDL_GetWindowSurface(game->window.get());
            SDL_FillRect(given, nullptr, SDL_MapRGB(given->format, 255, 0, 255));
            game->frame();
            std::string first;
            EXPECT_EQ(off_reference(*game, &first), 0) << first;
            if (size.block == 0)
                continue;
            // Pinned to the picture's own pixels, against a mistake that the
            // reference would share with the game.
            SDL_Surface* window = SDL_GetWindowSurface(game->window.get());
            int off_block = 0;
            for (int y = 0; y < window->h; ++y)
                for (int x = 0; x < window->w; ++x)
                    off_block +=
                        pixel_of(window, x, y) == pixel(*game, x / size.block, y / size.block) ? 0 : 1;
            EXPECT_EQ(off_block, 0) << "each game pixel an exact " << size.block << "x" << size.block
                                    << " block";
        }
    }
}

TEST(WindowSize, ASmallerWindowShowsTheMiddleAndALargerOneABlackFrame)
{
    // Pinned to the picture's own pixels, against a centring mistake that
    // the reference would share with the game.
    Harness h;
    auto game = h.start();
    game->frame();
    int x0 = 0, y0 = 0; // the first pixel that is not black, row by row
    while (pixel_of(game->screen, x0, y0) == Rgb{0, 0, 0})
        if (++x0 == 800)
            x0 = 0, ++y0;
    const Rgb first = pixel_of(game->screen, x0, y0), black{0, 0, 0};

    // At 1:1, and at a whole factor with the first pixel a 2x2 block.
    for (const auto& [w, h, dx, dy, k] :
         {std::tuple{798, 598, -1, -1, 1}, std::tuple{816, 612, 8, 6, 1}, std::tuple{801, 601, 0, 0, 1},
          std::tuple{799, 599, 0, 0, 1}, std::tuple{1700, 1200, 50, 0, 2},
          std::tuple{1600, 1300, 0, 50, 2}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        resize(*game, w, h);
        game->frame();
        SDL_Surface* window = SDL_GetWindowSurface(game->window.get());
        const int x = k * x0 + dx, y = k * y0 + dy;
        EXPECT_EQ(pixel_of(window, x, y), first);
        EXPECT_EQ(pixel_of(window, x + k - 1, y + k - 1), first);
        EXPECT_EQ(pixel_of(window, x - 1, y), black);
        EXPECT_EQ(pixel_of(window, x, y - 1), black);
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
            EXPECT_EQ(off_reference(game), 0) << "after " << SDL_GetKeyName(key);
        }
        for (const auto& [w, hh] : {std::pair{1920, 1080}, std::pair{683, 768}, std::pair{810, 605}}) {
            resize(game, w, hh);
            game.frame();
            game.frame();
            std::string first;
            EXPECT_EQ(off_reference(game, &first), 0) << "at " << w << "x" << hh << "; " << first;
        }
        EXPECT_GT(count_not(game, Rect{0, 0, 800, 600}, Rgb{0, 0, 0}), 400000) << "the play field is drawn";
    }
}

namespace {

// What a player sees: the window's pixels as of its last present, which
// puts on the screen only the rectangles it names.
class Visible {
  public:
    ~Visible() { SDL_FreeSurface(seen_); }

    // After a frame: takes in what it presented; a new size starts over
    // with nothing known (magenta).
    void take(SDL_Window* window)
    {
        SDL_Surface* surface = SDL_GetWindowSurface(window);
        if (seen_ == nullptr || seen_->w != surface->w || seen_->h != surface->h) {
            SDL_FreeSurface(seen_);
            seen_ = SDL_CreateRGBSurfaceWithFormat(0, surface->w, surface->h, 32, surface->format->format);
            SDL_FillRect(seen_, nullptr, SDL_MapRGB(seen_->format, 255, 0, 255));
        }
        for (const spy::Present& p : spy::presents()) {
            if (p.whole) {
                SDL_BlitSurface(surface, nullptr, seen_, nullptr);
                continue;
            }
            for (SDL_Rect r : p.rects) {
                SDL_Rect at = r;
                SDL_BlitSurface(surface, &r, seen_, &at);
            }
        }
    }

    const SDL_Surface* surface() const { return seen_; }

  private:
    SDL_Surface* seen_ = nullptr;
};

// The window for the screen's picture scaled whole by a scaler of its own,
// black around it: what a whole present of this frame shows.
SDL_Surface* scaled_whole(const Game& game)
{
    SDL_Surface* window = SDL_GetWindowSurface(game.window.get());
    SDL_Surface* out = SDL_CreateRGBSurfaceWithFormat(0, window->w, window->h, 32, SDL_PIXELFORMAT_XRGB8888);
    SDL_FillRect(out, nullptr, 0);
    const scale_reference::Placement at = scale_reference::place(window->w, window->h);
    SDL_Surface* from = SDL_ConvertSurfaceFormat(game.screen, SDL_PIXELFORMAT_XRGB8888, 0);
    if (at.one_to_one || (window->w == 800 && window->h == 600)) {
        SDL_Rect to{at.x, at.y, 800, 600};
        SDL_BlitSurface(from, nullptr, out, &to);
    } else if (at.w > 0 && at.h > 0) {
        Scaler scaler;
        scaler.resize(800, 600, at.w, at.h);
        scaler.scale(from, out, {at.x, at.y}, {0, 0, at.w, at.h});
    }
    SDL_FreeSurface(from);
    return out;
}

int differing(const SDL_Surface* a, SDL_Surface* b)
{
    if (a->w != b->w || a->h != b->h)
        return -1;
    const bool same_format = a->format->format == b->format->format && a->format->BytesPerPixel == 4;
    int n = 0;
    for (int y = 0; y < a->h; ++y) {
        const auto* row_a = static_cast<const Uint8*>(a->pixels) + y * a->pitch;
        const auto* row_b = static_cast<const Uint8*>(b->pixels) + y * b->pitch;
        if (same_format && std::memcmp(row_a, row_b, static_cast<std::size_t>(a->w) * 4) == 0)
            continue; // the common case, quickly; else pixel by pixel, unused bits aside
        for (int x = 0; x < a->w; ++x)
            n += pixel_of(a, x, y) == pixel_of(b, x, y) ? 0 : 1;
    }
    return n;
}

void push_window_event(const Game& game, SDL_WindowEventID event)
{
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = static_cast<Uint8>(event);
    e.window.windowID = SDL_GetWindowID(game.window.get());
    SDL_PushEvent(&e);
}

void push_exposed(const Game& game)
{
    push_window_event(game, SDL_WINDOWEVENT_EXPOSED);
}

// How many of the window's pixels a present puts on the screen: all of
// them, or those of its rectangles (merged by the presenter where they
// overlap), so that one rectangle over the whole window counts as whole.
long presented_area(const spy::Present& p, SDL_Window* window)
{
    const SDL_Surface* surface = SDL_GetWindowSurface(window);
    const SDL_Rect all{0, 0, surface->w, surface->h};
    if (p.whole)
        return long{all.w} * all.h;
    long area = 0;
    for (const SDL_Rect& r : p.rects) {
        SDL_Rect in{};
        if (SDL_IntersectRect(&r, &all, &in) == SDL_TRUE)
            area += long{in.w} * in.h;
    }
    return area;
}

struct Step {
    const char* name;
    std::function<void(Game&, Harness&)> before;
    int frames;
    bool still = false; // nothing changes: nothing may be presented
};

std::function<void(Game&, Harness&)> size(int w, int h, const std::vector<SDL_Keycode>& pressed = {})
{
    return [=](Game& game, Harness& harness) {
        resize(game, w, h);
        keys(pressed, harness.held)(game, harness);
    };
}

} // namespace

TEST(Presents, FrameByFrameWhatIsPresentedIsTheFrameScaledAndPresentedWhole)
{
    const auto exposed = [](Game& game, Harness&) { push_exposed(game); };
    const std::vector<Step> steps{
        {"the start screen", keys({}), 1},
        {"the start screen, nothing changed", keys({}), 2, true},
        {"Return", keys({SDLK_RETURN}), 1},
        {"uncovered", exposed, 1},
        {"a rally", keys({SDLK_SPACE}, {SDL_SCANCODE_UP}), 10},
        {"1920x1080 in the rally", size(1920, 1080), 12},
        {"paddle 2 past the top edge", keys({}, {SDL_SCANCODE_UP}), 20},
        {"the rally ends on the right", leave(1), 1},
        {"the red banner", keys({}), 1},
        {"the red banner, still", keys({}), 2, true},
        {"uncovered at 1920x1080", exposed, 1},
        {"Up", keys({SDLK_UP}), 1},
        {"Return and Up", keys({SDLK_RETURN, SDLK_UP}), 1},
        {"683x768 with Down", size(683, 768, {SDLK_DOWN}), 1},
        {"Down", keys({SDLK_DOWN}), 1},
        {"still at 683x768", keys({}), 2, true},
        {"the next rally", keys({SDLK_SPACE}, {SDL_SCANCODE_DOWN}), 8},
        {"810x605 in the rally", size(810, 605), 6},
        {"it ends on the left", leave(2), 1},
        {"the blue banner", keys({}), 1},
        {"Return on the blue banner", keys({SDLK_RETURN}), 1},
        {"the other side as the winner, no frame between",
         [](Game& game, Harness&) {
             game.ball_rec = Rect{795, 300, 15, 15};
             game.ball_accelaration.x = -game.ball_accelaration.x;
         },
         1},
        {"1366x768", size(1366, 768), 1},
        {"another rally", keys({SDLK_SPACE}), 6},
        {"800x600 in the rally", size(800, 600), 6},
        {"it ends on the right", leave(1), 1},
        {"the result screen at 800x600", keys({}), 1},
        {"Up at 800x600", keys({SDLK_UP}), 1},
        {"still at 800x600", keys({}), 1, true},
        {"uncovered at 800x600", exposed, 1},
        {"3840x2160 with Return", size(3840, 2160, {SDLK_RETURN}), 1},
        {"a rally at 3840x2160", keys({SDLK_SPACE}), 3},
        {"1600x1200 in the rally", size(1600, 1200), 3},
    };
    for (const Uint32 format : {Uint32{SDL_PIXELFORMAT_UNKNOWN}, Uint32{SDL_PIXELFORMAT_RGB565}}) {
        SCOPED_TRACE(format == SDL_PIXELFORMAT_UNKNOWN ? "the window's format" : "drawn in RGB565");
        Harness h;
        h.screen_format = format;
        auto game = h.start();
        Visible visible;
        int frame = 0, partial = 0;
        for (const Step& step : steps) {
            SCOPED_TRACE(step.name);
            step.before(*game, h);
            for (int i = 0; i < step.frames; ++i, ++frame) {
                spy::watch_presents();
                game->frame();
                if (step.still) {
                    EXPECT_TRUE(spy::presents().empty()) << "a frame that changed nothing presented";
                }
                const SDL_Surface* window = SDL_GetWindowSurface(game->window.get());
                for (const spy::Present& p : spy::presents())
                    partial += presented_area(p, game->window.get()) < long{window->w} * window->h ? 1 : 0;
                visible.take(game->window.get());
                SDL_Surface* whole = scaled_whole(*game);
                const int off = differing(visible.surface(), whole);
                SDL_FreeSurface(whole);
                ASSERT_EQ(off, 0) << "frame " << frame;
            }
        }
        EXPECT_GT(partial, 60) << "most frames present only a part";
    }
}

TEST(Presents, WholeWhenUncoveredNothingWhenStillAndInARallyOnlyWhatMoved)
{
    for (const auto& [w, hh] : {std::pair{800, 600}, std::pair{810, 605}, std::pair{1920, 1080}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(hh));
        Harness h;
        auto game = h.start();
        resize(*game, w, hh);
        spy::watch_presents();
        game->frame();
        ASSERT_EQ(spy::presents().size(), 1u);
        EXPECT_TRUE(spy::presents()[0].whole) << "a new size is presented whole";
        for (int i = 0; i < 3; ++i) {
            spy::watch_presents();
            game->frame();
            EXPECT_EQ(spy::presents().size(), 0u) << "still frame " << i;
        }
        push_exposed(*game);
        spy::watch_presents();
        game->frame();
        ASSERT_EQ(spy::presents().size(), 1u);
        EXPECT_TRUE(spy::presents()[0].whole) << "uncovered, the window is presented whole";

        push_key(SDLK_RETURN);
        spy::watch_presents();
        game->frame();
        ASSERT_EQ(spy::presents().size(), 1u);
        ASSERT_FALSE(spy::presents()[0].whole) << "Return changes one label";
        EXPECT_LT(presented_area(spy::presents()[0], game->window.get()), w * hh / 10)
            << "only the labels are presented";

        // A rally frame puts the background back only under the pictures
        // that moved: a few thousand pixels, against the whole window.
        push_key(SDLK_SPACE);
        game->frame(); // the play field, whole
        for (int i = 0; i < 5; ++i) {
            spy::watch_presents();
            game->frame();
            ASSERT_EQ(spy::presents().size(), 1u) << "rally frame " << i;
            EXPECT_LT(presented_area(spy::presents()[0], game->window.get()), w * hh / 20)
                << "rally frame " << i << " presents more than the moving pictures";
        }
    }
}

// libdecor draws the title bar of a focused or unfocused window anew, on a
// surface that shows only with the window's next commit.
TEST(Presents, AFocusChangeIsPresentedWholeOnAStillScreen)
{
    for (const SDL_WindowEventID event : {SDL_WINDOWEVENT_FOCUS_GAINED, SDL_WINDOWEVENT_FOCUS_LOST}) {
        SCOPED_TRACE(event == SDL_WINDOWEVENT_FOCUS_GAINED ? "gained" : "lost");
        Harness h;
        auto game = h.start();
        for (int i = 0; i < 3; ++i)
            game->frame();
        spy::watch_presents();
        game->frame();
        EXPECT_EQ(spy::presents().size(), 0u) << "a still frame";
        push_window_event(*game, event);
        spy::watch_presents();
        game->frame();
        ASSERT_EQ(spy::presents().size(), 1u);
        EXPECT_TRUE(spy::presents()[0].whole);
    }
}

TEST(Presents, ACopyTheWindowNeedsThatCannotBeMadeEndsTheGameWithAnError)
{
    struct Case {
        const char* name;
        Uint32 format;
        int w, h;
        const char* error;
        double scale = 1; // a move to a screen of this density, if not 1
        int fail_w = 800, fail_h = 600;
    };
    const Case cases[] = {
        {"the off-screen copy for 1:1", SDL_PIXELFORMAT_UNKNOWN, 810, 605,
         "cannot make the drawing surface: "},
        {"the off-screen copy for scaling", SDL_PIXELFORMAT_UNKNOWN, 1920, 1080,
         "cannot make the drawing surface: "},
        {"the screen converted for scaling", SDL_PIXELFORMAT_RGB565, 1920, 1080,
         "cannot make the scaling copy: "},
        {"the window's pixels on a dense screen", SDL_PIXELFORMAT_UNKNOWN, 800, 600,
         "cannot make the window's pixels: ", 2, 1600, 1200},
    };
    const Unscaled unscaled;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.screen_format = c.format;
        auto game = h.start();
        game->frame();
        spy::fail_surfaces_of(c.fail_w, c.fail_h);
        spy::pixels_per_point(c.scale);
        resize(*game, c.w, c.h);
        try {
            game->frame();
            ADD_FAILURE() << "the frame went on";
        } catch (const FatalError& e) {
            EXPECT_THAT(e.what(), ::testing::StartsWith(c.error));
        }
        spy::fail_surfaces_of(0, 0);
        spy::pixels_per_point(1);
    }
}

// On a dense screen the window has more pixels than points (Wayland at
// scale 2, Windows at 150 %), and SDL 2.26's window surface only the points.
// The game draws on the pixels and shows them through a texture, fitted as
// for a window of that many pixels, presenting only what changed, and a
// finger lands on the picture's pixel under it; back on a
// screen of one pixel a point, SDL's surface serves again.
TEST(DenseScreen, ThePictureIsFittedToTheWindowsPixelsAndOnlyWhatChangedIsPresented)
{
    struct Case {
        const char* name;
        int w, h;
        double scale;
        int pixels_w, pixels_h;
        int block; // a whole factor: each game pixel an exact block of this side
    };
    const Case cases[] = {
        {"Wayland at scale 2", 800, 600, 2, 1600, 1200, 2},
        {"Windows at 150 %", 800, 600, 1.5, 1200, 900, 0},
        {"fullscreen at scale 2, bars above and below", 900, 700, 2, 1800, 1400, 0},
        {"fullscreen at 125 %, rounded", 1366, 768, 1.25, 1708, 960, 0},
    };
    const Unscaled unscaled;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        spy::pixels_per_point(c.scale);
        Harness h;
        auto game = h.start();
        resize(*game, c.w, c.h);
        const auto shown_right = [&](const char* when) {
            const SDL_Surface* shown = spy::texture_shown();
            ASSERT_NE(shown, nullptr) << when;
            ASSERT_EQ(shown->w, c.pixels_w) << when;
            ASSERT_EQ(shown->h, c.pixels_h) << when;
            std::string first;
            EXPECT_EQ(off_reference(*game, shown, &first), 0) << when << "; " << first;
        };
        const auto area = [&](const spy::Present& p) {
            long n = 0;
            for (const SDL_Rect& r : p.rects)
                n += long{r.w} * r.h;
            return n;
        };
        const long all = long{c.pixels_w} * c.pixels_h;

        spy::watch_presents();
        game->frame();
        EXPECT_TRUE(spy::presents().empty()) << "SDL's window surface, of the window's points, presented";
        ASSERT_EQ(spy::texture_presents().size(), 1u);
        EXPECT_EQ(area(spy::texture_presents()[0]), all) << "a new size is presented whole";
        ASSERT_NO_FATAL_FAILURE(shown_right("the start screen"));
        if (c.block != 0) {
            const SDL_Surface* shown = spy::texture_shown();
            int off_block = 0;
            for (int y = 0; y < shown->h; ++y)
                for (int x = 0; x < shown->w; ++x)
                    off_block += pixel_of(shown, x, y) == pixel(*game, x / c.block, y / c.block) ? 0 : 1;
            EXPECT_EQ(off_block, 0) << "each game pixel an exact " << c.block << "x" << c.block << " block";
        }

        // A finger's place comes in 0..1 of the window, whatever its density.
        const scale_reference::Placement at = scale_reference::place(c.pixels_w, c.pixels_h);
        for (const auto& [px, py] : {std::pair{0, 0}, std::pair{799, 599}, std::pair{399, 300},
                                     std::pair{400, 299}, std::pair{0, 599}, std::pair{799, 1}}) {
            const double x = at.x + (px + 0.5) * at.w / 800, y = at.y + (py + 0.5) * at.h / 600;
            EXPECT_EQ(game->window.on_picture(static_cast<float>(x / c.pixels_w),
                                              static_cast<float>(y / c.pixels_h)),
                      (Vec2i{px, py}))
                << "a finger on the picture's pixel (" << px << ", " << py << ")";
        }
        if (at.y > 0) {
            const Vec2i above = game->window.on_picture(0.5F, static_cast<float>((at.y - 0.5) / c.pixels_h));
            EXPECT_LT(above.y, 0) << "a finger on the bar above the picture";
        }

        spy::watch_presents();
        game->frame();
        EXPECT_TRUE(spy::texture_presents().empty()) << "a still frame presented";

        push_key(SDLK_RETURN);
        spy::watch_presents();
        game->frame();
        ASSERT_EQ(spy::texture_presents().size(), 1u);
        EXPECT_LT(area(spy::texture_presents()[0]), all / 10) << "only the labels are presented";
        ASSERT_NO_FATAL_FAILURE(shown_right("after Return"));

        push_key(SDLK_SPACE);
        game->frame();
        for (int i = 0; i < 4; ++i) {
            spy::watch_presents();
            game->frame();
            ASSERT_EQ(spy::texture_presents().size(), 1u) << "rally frame " << i;
            EXPECT_LT(area(spy::texture_presents()[0]), all / 20) << "rally frame " << i;
            ASSERT_NO_FATAL_FAILURE(shown_right("in the rally"));
        }
        EXPECT_TRUE(spy::presents().empty());

        // Moved to a screen of one pixel a point and back, in the rally.
        spy::pixels_per_point(1);
        spy::watch_presents();
        game->frame();
        EXPECT_TRUE(spy::texture_presents().empty());
        ASSERT_EQ(spy::presents().size(), 1u);
        EXPECT_TRUE(spy::presents()[0].whole);
        std::string first;
        EXPECT_EQ(off_reference(*game, &first), 0) << "on SDL's window surface again; " << first;
        spy::pixels_per_point(c.scale);
        spy::watch_presents();
        game->frame();
        EXPECT_TRUE(spy::presents().empty());
        ASSERT_EQ(spy::texture_presents().size(), 1u);
        EXPECT_EQ(area(spy::texture_presents()[0]), all) << "back on the dense screen, presented whole";
        ASSERT_NO_FATAL_FAILURE(shown_right("back on the dense screen"));
    }
}
