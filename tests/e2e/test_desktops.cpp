// The game's window as tools and window managers treat it: resized from
// outside, given another size as it maps, made fullscreen, minimised and
// closed, on a plain X server and under openbox and i3; and made fullscreen
// by the game itself on F11, under openbox (also one that answers late), on
// Wayland and under Wine. At any size the whole picture shows, fitted to the
// window (tests/scale_reference.h), black around it, and live.
#include "player_view.h"
#include "scale_reference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Where the picture lies in a window of this size.
Box picture_in(int width, int height)
{
    const scale_reference::Placement at = scale_reference::place(width, height);
    return {at.x, at.y, at.w, at.h};
}

// A box of the picture where it shows in the window, with a pixel to spare
// where scaling blends its edges.
Box moved(const Box& b, const Box& by)
{
    if (by.w == 800 && by.h == 600)
        return {b.x + by.x, b.y + by.y, b.w, b.h};
    const int x0 = b.x * by.w / 800 - 1, y0 = b.y * by.h / 600 - 1;
    const int x1 = ((b.x + b.w) * by.w + 799) / 800 + 1, y1 = ((b.y + b.h) * by.h + 599) / 600 + 1;
    return {by.x + x0, by.y + y0, x1 - x0, y1 - y0};
}

// The window as it must look: `picture` fitted to it, black around; made
// once per picture and size.
const Shot& framed(const Shot& picture, int width, int height)
{
    static std::map<std::tuple<const Shot*, int, int>, Shot> made;
    Shot& s = made[{&picture, width, height}];
    if (!s.empty())
        return s;
    s = Shot(width, height);
    const scale_reference::Placement at = scale_reference::place(width, height);
    const auto pixel = [&picture](int x, int y) { return picture.at(x, y); };
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            s.set(x, y, scale_reference::window_pixel(at, pixel, x, y));
    return s;
}

// Between the paddles, where the ball may be.
constexpr Box midfield{40, 0, 700, 600};

struct Size {
    const char* name;
    int width, height;
};

// Larger, smaller by one pixel a side (what a 1-pixel border takes), and back.
constexpr Size resizes[] = {{"larger", 1000, 700}, {"smaller", 798, 598}, {"back", 800, 600}};

} // namespace

// Checks of the window at a given size, shared by the tests below.
class WindowView : public PlayerViewOn {
  protected:
    // The window's own size, 800x600 in points, in the screen's pixels.
    int own_width() const { return static_cast<int>(800 * on->scale()); }
    int own_height() const { return static_cast<int>(600 * on->scale()); }

    // A screenshot of the window at its own size on a dense screen, read at
    // the middle of each picture pixel, which at 1.5 and 2 lies in one
    // window pixel wholly within it: the picture's own 800x600.
    Shot own_picture(const Shot& s) const
    {
        const double k = on->scale();
        if (k == 1 || s.width() != own_width() || s.height() != own_height())
            return s;
        Shot picture(800, 600);
        for (int y = 0; y < 600; ++y)
            for (int x = 0; x < 800; ++x)
                picture.set(x, y, s.at(static_cast<int>((x + 0.5) * k), static_cast<int>((y + 0.5) * k)));
        return picture;
    }

    // A scaled picture may round a level of the screen's off what the art
    // gives: on a 16-bit screen the scaler's 8 bits a channel are cut to 5 or 6.
    int tolerance_at(int width, int height) const
    {
        const Box at = picture_in(width, height);
        const int fewest = std::min({bits.r, bits.g, bits.b});
        const int level = fewest >= 8 ? 1 : 255 / ((1 << fewest) - 1);
        return tolerance() + (at.w == 800 && at.h == 600 ? 0 : level);
    }

    bool start_screen_at(const Shot& s, int width, int height)
    {
        if (s.width() != width || s.height() != height)
            return false;
        const Box at = picture_in(width, height);
        return differing_outside(s, framed(expected().start_art, width, height),
                                 {moved(instructions, at), moved(robot_label, at), moved(speed_label, at)},
                                 tolerance_at(width, height)) == 0 &&
               count_of(s, moved(instructions, at), white) > 500;
    }

    // The start or a result screen: the texts and the banner left out.
    bool game_over_at(const Shot& s, int width, int height)
    {
        if (s.width() != width || s.height() != height)
            return false;
        const Box at = picture_in(width, height);
        return differing_outside(s, framed(expected().start_art, width, height),
                                 {moved(instructions, at), moved(banner, at), moved(robot_label, at),
                                  moved(speed_label, at)},
                                 tolerance_at(width, height)) == 0 &&
               count_of(s, moved(instructions, at), white) > 500;
    }

    bool court_at(const Shot& s, int width, int height)
    {
        return s.width() == width && s.height() == height &&
               differing_outside(s, framed(expected().court, width, height),
                                 {moved(midfield, picture_in(width, height))},
                                 tolerance_at(width, height)) == 0;
    }

    std::optional<Box> ball_at(const Shot& s, int width, int height)
    {
        if (!court_at(s, width, height))
            return std::nullopt;
        return differing_bounds(s, framed(expected().court, width, height),
                                moved(midfield, picture_in(width, height)), tolerance_at(width, height));
    }

    // The start screen whole at this size, and Return changing the robot
    // label there and back.
    void expect_live_start_screen(const std::string& name, int width, int height)
    {
        expect_live_labels(
            name, width, height, [&](const Shot& s) { return start_screen_at(s, width, height); },
            "the start screen at " + std::to_string(width) + "x" + std::to_string(height));
    }

    // The same for the start screen or a result screen, the banner left out.
    void expect_live_game_over(const std::string& name, int width, int height)
    {
        expect_live_labels(
            name, width, height, [&](const Shot& s) { return game_over_at(s, width, height); },
            "the start or a result screen at " + std::to_string(width) + "x" + std::to_string(height));
    }

    void expect_live_labels(const std::string& name, int width, int height,
                            const std::function<bool(const Shot&)>& screen, const std::string& what)
    {
        const auto base = wait_for(name, screen, what);
        ASSERT_TRUE(base);
        const Box label = moved(robot_label, picture_in(width, height));
        x->press("Return");
        ASSERT_TRUE(wait_for(
            name + "-robot-off", [&](const Shot& s) { return screen(s) && differing(s, *base, label) > 0; },
            "the robot label to change after Return"));
        x->press("Return");
        ASSERT_TRUE(wait_for(
            name + "-robot-on", [&](const Shot& s) { return screen(s) && differing(s, *base, label) == 0; },
            "the robot label back after a second Return"));
    }

    // Both paddles in the court, red and blue where they start.
    bool paddles_at(const Shot& s, int width, int height)
    {
        const Box at = picture_in(width, height);
        const Box red = moved(red_paddle, at), blue = moved(blue_paddle, at);
        const int red_area = red_paddle.w * red_paddle.h * at.w / 800 * at.h / 600;
        const int blue_area = blue_paddle.w * blue_paddle.h * at.w / 800 * at.h / 600;
        return count(s, red, [](Rgb c) { return c.r > c.g + 80 && c.r > c.b + 80; }) > red_area / 2 &&
               count(s, blue, [](Rgb c) { return c.b > c.r + 80 && c.b > c.g + 50; }) > blue_area / 2;
    }

    // The court whole at this size and the ball moving over it.
    void expect_live_rally(const std::string& name, int width, int height)
    {
        std::optional<Box> first;
        ASSERT_TRUE(wait_for(
            name, [&](const Shot& s) { return (first = ball_at(s, width, height)).has_value(); },
            "the court with the ball at " + std::to_string(width) + "x" + std::to_string(height)));
        ASSERT_TRUE(wait_for(
            name + "-later",
            [&](const Shot& s) {
                const auto now = ball_at(s, width, height);
                return now && (now->x != first->x || now->y != first->y);
            },
            "the ball to move"));
    }

    // A rally with Down held, so that the blue paddle dodges and player 1
    // wins; the result screen, or none (and a failure) if it does not come.
    std::optional<Shot> play_to_player_1_result(const std::string& name, const std::string& what)
    {
        x->key_down("Down");
        x->press("space");
        auto result = wait_for(
            name,
            [&](const Shot& shot) {
                const Shot s = own_picture(shot);
                return is_gameover_frame(s) && count_of(s, banner, pure_red) > 500;
            },
            what);
        x->key_up("Down");
        return result;
    }

    // A rally of about six seconds with both paddles still: the robot off and
    // the slowest ball, which passes the blue paddle on its first visit.
    // Speeds can only be set on a result screen, so a short rally comes first.
    void start_slow_rally()
    {
        ASSERT_TRUE(wait_for(
            "start", [&](const Shot& s) { return is_gameover_frame(own_picture(s)); }, "the start screen"));
        const auto result =
            play_to_player_1_result("first-result", "player 1's banner after the blue paddle dodged");
        ASSERT_TRUE(result);
        const Shot shown = own_picture(*result);
        for (int step = 0; step < 9; ++step)
            x->press("Down");
        x->press("Return");
        ASSERT_TRUE(wait_for(
            "slow", [&](const Shot& s) { return differing(own_picture(s), shown, speed_label) > 0; },
            "\"Speed 1\""));
        x->press("space");
    }
};

using PlainX = WindowView;
using Managed = WindowView;
using AnyDesktop = WindowView;

TEST_P(PlainX, ResizeFromOutsideKeepsThePictureWholeCentredAndLive)
{
    ASSERT_NO_FATAL_FAILURE(start());
    for (const Size& size : resizes) {
        SCOPED_TRACE(size.name);
        x->resize(window.id, size.width, size.height);
        ASSERT_TRUE(wait_for_size(size.width, size.height));
        ASSERT_NO_FATAL_FAILURE(
            expect_live_start_screen(std::string("start-") + size.name, size.width, size.height));
    }
    ASSERT_NO_FATAL_FAILURE(start_slow_rally());
    ASSERT_NO_FATAL_FAILURE(expect_live_rally("rally", 800, 600));
    for (const Size& size : resizes) {
        SCOPED_TRACE(size.name);
        x->resize(window.id, size.width, size.height);
        ASSERT_TRUE(wait_for_size(size.width, size.height));
        ASSERT_NO_FATAL_FAILURE(
            expect_live_rally(std::string("rally-") + size.name, size.width, size.height));
    }
}

TEST_P(PlainX, SizeGivenAtMapTimeShowsThePictureFromTheFirstFrame)
{
    // A manager that puts a 1-pixel border around every window takes 2 pixels
    // a side; a larger size is the other way a manager may go.
    for (const Size& size : {Size{"smaller", 798, 598}, Size{"larger", 1000, 700}}) {
        SCOPED_TRACE(size.name);
        case_name = size.name;
        {
            const SizeForcingManager manager(on->x_display(), size.width, size.height);
            window_width = size.width;
            window_height = size.height;
            ASSERT_NO_FATAL_FAILURE(start());
            ASSERT_NO_FATAL_FAILURE(expect_live_start_screen("start", size.width, size.height));
            x->press("Return");
            x->press("space");
            ASSERT_NO_FATAL_FAILURE(expect_live_rally("rally", size.width, size.height));
        }
        // Its own size again once the manager has gone: the picture at (0, 0).
        x->resize(window.id, 800, 600);
        ASSERT_TRUE(wait_for_size(800, 600));
        ASSERT_TRUE(wait_for(
            "own-size", [&](const Shot& s) { return court_at(s, 800, 600) || game_over_at(s, 800, 600); },
            "the court or a result screen at 800x600"));
        stop();
        window_width = 800;
        window_height = 600;
    }
}

TEST_P(Managed, FullscreenOnAndOffKeepsThePictureLive)
{
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(wait_for("start", is_gameover_frame, "the start screen"));
    const int full_width = on->fullscreen_width(), full_height = on->fullscreen_height();
    const WindowInfo windowed = x->info(window.id);
    auto fullscreen = [&] {
        x->set_fullscreen(window.id, true);
        return wait_for_window(
            [&](const WindowInfo& w) {
                return x->fullscreen(w.id) && w.x == 0 && w.y == 0 && w.width == full_width &&
                       w.height == full_height;
            },
            "the window fullscreen at (0, 0)");
    };
    auto windowed_again = [&] {
        x->set_fullscreen(window.id, false);
        return wait_for_window(
            [&](const WindowInfo& w) {
                return !x->fullscreen(w.id) && w.x == windowed.x && w.y == windowed.y && w.width == 800 &&
                       w.height == 600;
            },
            "the window back where it was");
    };

    ASSERT_TRUE(fullscreen());
    ASSERT_NO_FATAL_FAILURE(expect_live_start_screen("fullscreen-start", full_width, full_height));
    ASSERT_TRUE(windowed_again());
    ASSERT_NO_FATAL_FAILURE(expect_live_start_screen("windowed-start", 800, 600));

    ASSERT_NO_FATAL_FAILURE(start_slow_rally());
    ASSERT_TRUE(fullscreen());
    ASSERT_NO_FATAL_FAILURE(expect_live_rally("fullscreen-rally", full_width, full_height));
    ASSERT_TRUE(windowed_again());
    ASSERT_NO_FATAL_FAILURE(expect_live_rally("windowed-rally", 800, 600));
}

TEST_P(Managed, MinimiseAndRestoreLeaveItDrawing)
{
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(start_slow_rally());
    ASSERT_NO_FATAL_FAILURE(expect_live_rally("rally", 800, 600));
    const auto before = ball_at(grab("before-minimise"), 800, 600);

    on->minimise(*x, window.id);
    const auto give_up = std::chrono::steady_clock::now() + patience;
    while (x->info(window.id).viewable) {
        ASSERT_LT(std::chrono::steady_clock::now(), give_up) << "the window is still on the screen";
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(game->process().running()) << game->process().how() << "\n" << game->process().err();

    on->restore(*x, window.id);
    ASSERT_TRUE(wait_for(
        "restored",
        [&](const Shot& s) {
            const auto now = ball_at(s, 800, 600);
            return now && before && (now->x != before->x || now->y != before->y);
        },
        "the court again, with the ball on from where it was"));
    ASSERT_NO_FATAL_FAILURE(expect_live_rally("rally-restored", 800, 600));
}

TEST_P(AnyDesktop, CloseRequestEndsTheGameWithStatusZeroInEveryState)
{
    enum class State { start_screen, rally, result_screen };
    for (const State state : {State::start_screen, State::rally, State::result_screen}) {
        case_name = state == State::start_screen ? "start-screen"
                    : state == State::rally      ? "rally"
                                                 : "result-screen";
        SCOPED_TRACE(case_name);
        ASSERT_NO_FATAL_FAILURE(start());
        ASSERT_TRUE(wait_for("start", is_gameover_frame, "the start screen"));
        if (state == State::rally) {
            // The robot off makes the rally last a couple of seconds at least.
            x->press("Return");
            x->press("space");
            ASSERT_TRUE(wait_for("rally", court_shown(), "the rally"));
        }
        if (state == State::result_screen) {
            ASSERT_TRUE(play_to_player_1_result("result", "player 1's banner"));
        }
        expect_close_exits_with_zero();
        stop();
    }
}

// F11, the game's own fullscreen: the whole screen (on Wayland the whole
// output, title bar gone), the picture fitted and live, and back to exactly
// 800x600 where the window was (at scale 2, 1600x1200 of the output's
// pixels), on the start screen and in a rally.
using OwnFullscreen = WindowView;

TEST_P(OwnFullscreen, F11FillsTheScreenFittedAndLiveThenGivesBackTheWindowAt800x600)
{
    const int own_w = own_width(), own_h = own_height();
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(wait_for(
        "start", [&](const Shot& s) { return is_gameover_frame(own_picture(s)); }, "the start screen"));
    // On Wayland `window` is the compositor's output and `picture` the
    // game's part of it; on X the game's window itself.
    const WindowInfo windowed = on->wayland() ? WindowInfo{} : x->info(window.id);
    const Box windowed_picture = picture;
    const int full_width = on->wayland() ? window.width : on->screen_width();
    const int full_height = on->wayland() ? window.height : on->screen_height();

    auto fullscreen = [&] {
        x->press("F11");
        if (on->wayland()) {
            picture = {0, 0, full_width, full_height};
            return true; // what the output shows tells
        }
        return wait_for_window(
            [&](const WindowInfo& w) {
                return w.x == 0 && w.y == 0 && w.width == full_width && w.height == full_height;
            },
            "the window over the whole screen");
    };
    // The window's own frame around its 800x600 again: libdecor's title bar
    // above, or without one nothing of the game right of or below them.
    auto framed_as_before = [&](const Shot& output) {
        const Box p = windowed_picture;
        if (on->decorated())
            return p.y > 0 && output.at(p.x + 1, p.y - 1) != Desktop::compositor_background;
        const Box right{p.x + p.w, p.y, std::min(8, output.width() - p.x - p.w), p.h};
        const Box below{p.x, p.y + p.h, p.w, std::min(8, output.height() - p.y - p.h)};
        return count_of(output, right, Desktop::compositor_background) == right.w * right.h &&
               count_of(output, below, Desktop::compositor_background) == below.w * below.h;
    };
    auto windowed_again = [&] {
        x->press("F11");
        if (on->wayland()) {
            picture = windowed_picture;
            const auto give_up = std::chrono::steady_clock::now() + patience;
            while (std::chrono::steady_clock::now() < give_up) {
                const Shot output = x->grab(window.id);
                const Shot game = output.empty() ? output : x->grab(window.id, picture);
                if (!output.empty() &&
                    (start_screen_at(game, own_w, own_h) || court_at(game, own_w, own_h)) &&
                    framed_as_before(output))
                    return true;
                std::this_thread::sleep_for(10ms);
            }
            keep("output", x->grab(window.id));
            ADD_FAILURE() << "the game's " << own_w << "x" << own_h
                          << " did not come back where it was, and alone";
            return false;
        }
        return wait_for_window(
            [&](const WindowInfo& w) {
                return w.x == windowed.x && w.y == windowed.y && w.width == own_w && w.height == own_h;
            },
            "the window back where it was at its own size");
    };

    ASSERT_TRUE(fullscreen());
    ASSERT_NO_FATAL_FAILURE(expect_live_start_screen("f11-start", full_width, full_height));
    ASSERT_TRUE(windowed_again());
    ASSERT_NO_FATAL_FAILURE(expect_live_start_screen("f11-back-start", own_w, own_h));

    ASSERT_NO_FATAL_FAILURE(start_slow_rally());
    ASSERT_TRUE(fullscreen());
    ASSERT_NO_FATAL_FAILURE(expect_live_rally("f11-rally", full_width, full_height));
    ASSERT_TRUE(windowed_again());
    ASSERT_NO_FATAL_FAILURE(expect_live_rally("f11-back-rally", own_w, own_h));
}

// F11 back under a window manager slower than SDL's 100 ms wait for it:
// the manager held still from before the key until the game has read the
// key after it. The manager alone brings the window back, where it was and
// at its own size; a resize of the game's own, queued behind the request,
// would move it to where SDL last saw it, the screen's corner.
using SlowManager = WindowView;

TEST_P(SlowManager, F11BackPutsTheWindowWhereItWasAtItsSizeWhenTheManagerAnswersLate)
{
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(wait_for("start", is_gameover_frame, "the start screen"));
    const WindowInfo windowed = x->info(window.id);
    const int full_w = on->screen_width(), full_h = on->screen_height();
    x->press("F11");
    ASSERT_TRUE(wait_for_window(
        [&](const WindowInfo& w) { return w.x == 0 && w.y == 0 && w.width == full_w && w.height == full_h; },
        "the window over the whole screen"));
    const auto full = wait_for(
        "fullscreen", [&](const Shot& s) { return start_screen_at(s, full_w, full_h); },
        "the start screen over the whole screen");
    ASSERT_TRUE(full);

    struct Held {
        Desktop& on;
        explicit Held(Desktop& d) : on(d) { on.hold_manager(true); }
        ~Held() { on.hold_manager(false); }
    };
    {
        const Held held(*on);
        // The game reads its keys in order and draws only after them: once
        // the window shows anything new, Return's robot label at the least,
        // it is past F11 and all it asks of the manager there.
        x->press("F11");
        x->press("Return");
        ASSERT_TRUE(wait_for(
            "past-f11",
            [&](const Shot& s) {
                return s.width() == full_w && s.height() == full_h && differing(s, *full, s.frame()) > 0;
            },
            "the window to change after F11 and Return, the manager held"));
        const WindowInfo still = x->info(window.id);
        ASSERT_TRUE(still.x == 0 && still.y == 0 && still.width == full_w && still.height == full_h)
            << "the held manager moved the window: " << still.width << "x" << still.height << " at ("
            << still.x << ", " << still.y << ")";
    }
    // It reads its requests in order: once it has taken on a window mapped
    // now, it has done all the game asked before.
    const XWindow probe = x->map_probe();
    const auto give_up = std::chrono::steady_clock::now() + patience;
    while (!x->info(probe).viewable) {
        ASSERT_LT(std::chrono::steady_clock::now(), give_up) << "the manager did not go on after its hold";
        std::this_thread::sleep_for(10ms);
    }
    x->destroy(probe);
    const WindowInfo back = x->info(window.id);
    EXPECT_FALSE(x->fullscreen(window.id));
    EXPECT_TRUE(back.x == windowed.x && back.y == windowed.y && back.width == 800 && back.height == 600)
        << "the window is " << back.width << "x" << back.height << " at (" << back.x << ", " << back.y
        << "), not 800x600 at (" << windowed.x << ", " << windowed.y << ") as before F11";
    // The probe had the focus: the keys are the game's once the manager gives it back.
    while (x->focused() != window.id) {
        ASSERT_LT(std::chrono::steady_clock::now(), give_up) << "the manager gave the game no focus back";
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_NO_FATAL_FAILURE(expect_live_start_screen("back", 800, 600));
}

// On a dense screen the window keeps its size in points and has the
// screen's own pixels, the picture fitted to them as to any window of that
// many: on Wayland at scale 2, each pixel of the picture a whole 2x2 block
// (the compositor would blow up an 800x600 window, nearly half of the
// texts' pixels in-between shades); under Windows' 150 %, a 1200x900 window.
using DenseScreen = WindowView;

TEST_P(DenseScreen, TheWindowHasTheScreensPixelsAndShowsThePictureFittedCrispAndLive)
{
    const int w = own_width(), h = own_height(), k = static_cast<int>(on->scale());
    // Each pixel the same as the others of its block.
    const auto off_blocks = [&](const Shot& s) {
        int off = 0;
        for (int y = 0; y < s.height(); ++y)
            for (int x = 0; x < s.width(); ++x)
                off += s.at(x, y) == s.at(x - x % k, y - y % k) ? 0 : 1;
        return off;
    };
    const bool blocks = k > 1 && on->scale() == k;
    ASSERT_NO_FATAL_FAILURE(start()); // the window's size, or on Wayland the picture's, checked there
    const auto start_screen = wait_for(
        "start", [&](const Shot& s) { return start_screen_at(s, w, h); },
        "the start screen at " + std::to_string(w) + "x" + std::to_string(h));
    ASSERT_TRUE(start_screen);
    if (blocks) {
        EXPECT_EQ(off_blocks(*start_screen), 0)
            << "pixels of the start screen not in whole " << k << "x" << k << " blocks";
    }
    ASSERT_NO_FATAL_FAILURE(expect_live_start_screen("start-labels", w, h));
    ASSERT_NO_FATAL_FAILURE(start_slow_rally());
    std::optional<Box> first;
    const auto rally = wait_for(
        "rally", [&](const Shot& s) { return paddles_at(s, w, h) && (first = ball_at(s, w, h)).has_value(); },
        "the court with both paddles and the ball at " + std::to_string(w) + "x" + std::to_string(h));
    ASSERT_TRUE(rally);
    const auto later = wait_for(
        "rally-later",
        [&](const Shot& s) {
            const auto now = ball_at(s, w, h);
            return paddles_at(s, w, h) && now && (now->x != first->x || now->y != first->y);
        },
        "the ball to move");
    ASSERT_TRUE(later);
    if (blocks) {
        EXPECT_EQ(off_blocks(*rally), 0) << "pixels of the court not in whole " << k << "x" << k << " blocks";
        EXPECT_EQ(off_blocks(*later), 0) << "pixels of the court not in whole " << k << "x" << k << " blocks";
    }
}

INSTANTIATE_TEST_SUITE_P(Desktops, PlainX, ::testing::Values(DesktopKind::x11, DesktopKind::x11_16_bits),
                         desktop_name);
INSTANTIATE_TEST_SUITE_P(Desktops, Managed, ::testing::Values(DesktopKind::openbox, DesktopKind::i3),
                         desktop_name);
INSTANTIATE_TEST_SUITE_P(Desktops, AnyDesktop,
                         ::testing::ValuesIn(and_arm64(and_wine({DesktopKind::x11, DesktopKind::openbox,
                                                                 DesktopKind::i3}))),
                         desktop_name);
INSTANTIATE_TEST_SUITE_P(Desktops, OwnFullscreen,
                         ::testing::ValuesIn(and_wine({DesktopKind::openbox, DesktopKind::wayland,
                                                       DesktopKind::wayland_undecorated,
                                                       DesktopKind::wayland_scale_2})),
                         desktop_name);
INSTANTIATE_TEST_SUITE_P(Desktops, SlowManager, ::testing::Values(DesktopKind::openbox), desktop_name);
INSTANTIATE_TEST_SUITE_P(Desktops, DenseScreen,
                         ::testing::ValuesIn(*VANTU_WINDOWS_ZIP != '\0'
                                                 ? std::vector<DesktopKind>{DesktopKind::wayland_scale_2,
                                                                            DesktopKind::wine_144_dpi}
                                                 : std::vector<DesktopKind>{DesktopKind::wayland_scale_2}),
                         desktop_name);

// Which framebuffer the window gets, by what the program itself finds:
// X11's shared memory where the server has an image format for the screen's
// depth (16 and 24 bits), else SDL's default, whose renderer draws through
// OpenGL at many times the cost; SDL_FRAMEBUFFER_ACCELERATION still decides.
class WindowSurface : public ::testing::TestWithParam<DesktopKind> {};

TEST_P(WindowSurface, IsSharedMemoryWhereXHasItForTheDepthElseSDLsDefault)
{
    const DesktopKind kind = GetParam();
    const bool x_shared_memory = kind == DesktopKind::x11 || kind == DesktopKind::x11_16_bits;
    struct Case {
        std::string acceleration; // in the environment
        std::string framebuffer;
    };
    std::vector<Case> cases = {
        {"SDL_FRAMEBUFFER_ACCELERATION", x_shared_memory ? "shared memory" : "SDL's default"}};
    if (x_shared_memory)
        cases.push_back({"SDL_FRAMEBUFFER_ACCELERATION=1", "SDL's default"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.acceleration);
        std::vector<std::string> env = desktop(kind).game_env();
        env.push_back(c.acceleration);
        Child probe(Launch{{VANTU_SURFACE_PROBE}, fs::path(VANTU_ASSETS).parent_path().string(), env});
        const std::optional<int> status = probe.wait_exit(patience);
        const std::string err = probe.err();
        ASSERT_TRUE(status) << probe.how() << "; stderr:\n" << err;
        EXPECT_EQ(*status, 0) << err;
        std::string last;
        std::istringstream lines(err);
        for (std::string line; std::getline(lines, line);)
            last = line;
        EXPECT_EQ(last, "framebuffer: " + c.framebuffer) << "stderr:\n" << err;
    }
}

INSTANTIATE_TEST_SUITE_P(Desktops, WindowSurface,
                         ::testing::Values(DesktopKind::x11, DesktopKind::x11_16_bits,
                                           DesktopKind::x11_30_bits, DesktopKind::wayland),
                         desktop_name);

// On a 4K screen: sizes larger and smaller than the picture, whole factors
// and not, a window as tall as a laptop's half, the 1:1 range, the screen
// itself and back. Each shows the picture fitted and answers a key.
using LargeScreen = WindowView;

TEST_P(LargeScreen, ResizesFromOutsideShowThePictureFittedAndLive)
{
    struct Step {
        Size size;
        bool rally; // a rally with both paddles still, then its result
    };
    const Step steps[] = {
        {{"twice", 1600, 1200}, false},    {{"full-hd", 1920, 1080}, false},
        {{"laptop-half", 683, 768}, true}, {{"large-border", 816, 612}, false},
        {{"screen", 3840, 2160}, false},   {{"own", 800, 600}, false},
    };
    ASSERT_NO_FATAL_FAILURE(start());
    for (const Step& step : steps) {
        const int w = step.size.width, h = step.size.height;
        SCOPED_TRACE(step.size.name);
        case_name = step.size.name;
        x->resize(window.id, w, h);
        ASSERT_TRUE(wait_for_size(w, h));
        ASSERT_NO_FATAL_FAILURE(expect_live_game_over("game-over", w, h));
        if (!step.rally)
            continue;
        // The robot off and no key held: both paddles stay where they start.
        x->press("Return");
        x->press("space");
        std::optional<Box> first;
        ASSERT_TRUE(wait_for(
            "rally",
            [&](const Shot& s) { return paddles_at(s, w, h) && (first = ball_at(s, w, h)).has_value(); },
            "the court with both paddles and the ball"));
        ASSERT_TRUE(wait_for(
            "rally-later",
            [&](const Shot& s) {
                const auto now = ball_at(s, w, h);
                return paddles_at(s, w, h) && now && (now->x != first->x || now->y != first->y);
            },
            "the ball to move"));
        // The blue paddle dodges until the rally ends, whoever wins it.
        x->key_down("Down");
        const Box band = moved(banner, picture_in(w, h));
        const auto result = wait_for(
            "result",
            [&](const Shot& s) {
                return game_over_at(s, w, h) &&
                       (count_of(s, band, pure_red) > 200 || count_of(s, band, pure_blue) > 200);
            },
            "a result screen");
        x->key_up("Down");
        ASSERT_TRUE(result);
    }
}

// Without a compositing manager, a window that was covered has nothing in
// the uncovered part until the game presents again, and a still screen
// presents nothing of itself.
TEST_P(LargeScreen, AWindowMappedOverTheGameAndTakenAwayLeavesThePictureWhole)
{
    constexpr Rgb cover_colour{0, 255, 0};
    ASSERT_NO_FATAL_FAILURE(start());
    for (const Size& size : {Size{"own", 800, 600}, Size{"full-hd", 1920, 1080}}) {
        const int w = size.width, h = size.height;
        SCOPED_TRACE(size.name);
        case_name = size.name;
        x->resize(window.id, w, h);
        ASSERT_TRUE(wait_for_size(w, h));
        const auto start_screen = [&](const Shot& s) { return start_screen_at(s, w, h); };
        const auto before = wait_for("before", start_screen, "the start screen");
        ASSERT_TRUE(before);

        const WindowInfo at = x->info(window.id);
        const XWindow cover = x->map_cover(at.x, at.y, w, h, cover_colour);
        const Box place{at.x, at.y, w, h};
        const auto screen_give_up = std::chrono::steady_clock::now() + patience;
        Shot screen = x->grab_screen(place);
        while (count_of(screen, screen.frame(), cover_colour) != w * h &&
               std::chrono::steady_clock::now() < screen_give_up) {
            std::this_thread::sleep_for(10ms);
            screen = x->grab_screen(place);
        }
        keep("covered", screen);
        const bool covered = count_of(screen, screen.frame(), cover_colour) == w * h;
        x->unmap(cover);
        x->destroy(cover);
        ASSERT_TRUE(covered) << "our window does not show over the game's";
        ASSERT_TRUE(wait_for(
            "uncovered", [&](const Shot& s) { return differing(s, *before, s.frame()) == 0; },
            "the start screen whole again, as before"));
    }
}

INSTANTIATE_TEST_SUITE_P(Desktops, LargeScreen, ::testing::Values(DesktopKind::x11_4k), desktop_name);

// i3 on a 1366x768 laptop, the game tiled beside another window: its half
// is taller than wide for the picture, which fits its width.
using Laptop = WindowView;

TEST_P(Laptop, SideBySideWithAnotherWindowTheWholeCourtShowsInTheGamesHalf)
{
    const XWindow other = x->map_probe();
    const auto give_up = std::chrono::steady_clock::now() + patience;
    for (WindowInfo o = x->info(other); !o.viewable || o.width != 1366 || o.height != 768;
         o = x->info(other)) {
        ASSERT_LT(std::chrono::steady_clock::now(), give_up)
            << "i3 did not give the other window the screen: " << o.width << "x" << o.height;
        std::this_thread::sleep_for(10ms);
    }
    window_width = window_height = 0; // i3 may float it at its own size or tile it at once
    ASSERT_NO_FATAL_FAILURE(start());
    // A window of a fixed size floats; the player tiles it.
    on->i3_command("[id=" + std::to_string(window.id) + "] floating disable");
    ASSERT_TRUE(wait_for_window(
        [](const WindowInfo& w) { return w.x == 683 && w.y == 0 && w.width == 683 && w.height == 768; },
        "the right half of the screen"));
    const WindowInfo o = x->info(other);
    EXPECT_EQ(o.x, 0);
    EXPECT_EQ(o.width, 683) << "the other window has the left half";

    ASSERT_NO_FATAL_FAILURE(expect_live_start_screen("start", 683, 768));
    x->press("Return");
    x->press("space");
    std::optional<Box> first;
    ASSERT_TRUE(wait_for(
        "rally",
        [&](const Shot& s) { return paddles_at(s, 683, 768) && (first = ball_at(s, 683, 768)).has_value(); },
        "the court with both paddles and the ball"));
    ASSERT_TRUE(wait_for(
        "rally-later",
        [&](const Shot& s) {
            const auto now = ball_at(s, 683, 768);
            return paddles_at(s, 683, 768) && now && (now->x != first->x || now->y != first->y);
        },
        "the ball to move"));
    x->destroy(other);
}

INSTANTIATE_TEST_SUITE_P(Desktops, Laptop, ::testing::Values(DesktopKind::i3_laptop), desktop_name);
