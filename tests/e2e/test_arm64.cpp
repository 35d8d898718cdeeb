// The arm64 build as a Raspberry Pi runs it, here under qemu-user: every
// still screen the same, pixel for pixel, as the build machine's own game
// shows it, and never more than 60 presents in any second. Emulation sets
// its speed, so no rate and no processor time is judged.
#include "player_view.h"
#include "scale_reference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <sstream>
#include <thread>
#include <utility>

namespace {

// A box of the picture where it shows in a window of this size, with a
// pixel to spare where scaling blends.
Box shown_at(const Box& b, int width, int height)
{
    const scale_reference::Placement at = scale_reference::place(width, height);
    const int x0 = b.x * at.w / 800 - 1, y0 = b.y * at.h / 600 - 1;
    const int x1 = ((b.x + b.w) * at.w + 799) / 800 + 1, y1 = ((b.y + b.h) * at.h + 599) / 600 + 1;
    return {at.x + x0, at.y + y0, x1 - x0, y1 - y0};
}

// The start or a result screen fitted to a window of this size, the texts
// and the banner aside. Right after a resize X may still show the old
// picture where it was, which a still screen alone does not rule out.
bool game_over_fitted(const Shot& s, int width, int height)
{
    if (s.width() != width || s.height() != height)
        return false;
    const scale_reference::Placement at = scale_reference::place(width, height);
    static std::map<std::pair<int, int>, Shot> framed;
    Shot& expected = framed[{width, height}];
    if (expected.empty()) {
        expected = Shot(width, height);
        const Shot& art = Expected::get().start_art;
        const auto pixel = [&art](int x, int y) { return art.at(x, y); };
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                expected.set(x, y, scale_reference::window_pixel(at, pixel, x, y));
    }
    const auto shown = [&](const Box& b) { return shown_at(b, width, height); };
    return differing_outside(s, expected,
                             {shown(instructions), shown(banner), shown(robot_label), shown(speed_label)},
                             tolerance(ChannelBits{}) + 1) == 0 &&
           count_of(s, shown(instructions), white) > 500;
}

bool shows_banner(const Shot& s)
{
    const Box at = shown_at(banner, s.width(), s.height());
    return count_of(s, at, pure_red) > 500 || count_of(s, at, pure_blue) > 500;
}

// A still screen the player reaches from the start screen.
struct Screen {
    const char* name;
    int width, height;               // the window resized from outside to this first
    std::vector<const char*> before; // keys pressed on the start screen
    const char* dodge;               // held through a rally to the result screen, if any
    std::vector<const char*> after;  // keys pressed on the result screen
};

// The game's screens without a rally's moving ball: the start screen, both
// result screens, the labels after each key that sets them, and the picture
// scaled up and down into other window sizes.
const Screen screens[] = {
    {"start", 800, 600, {}, nullptr, {}},           {"robot-off", 800, 600, {"Return"}, nullptr, {}},
    {"player-1-wins", 800, 600, {}, "Down", {}},    {"player-2-wins", 800, 600, {"Return"}, "w", {}},
    {"speed-11", 800, 600, {}, "Down", {"Up"}},     {"speed-9", 800, 600, {}, "Down", {"Down"}},
    {"start-1000x700", 1000, 700, {}, nullptr, {}}, {"player-1-wins-640x480", 640, 480, {}, "Down", {}},
};

} // namespace

using Arm64Game = PlayerViewOn;

// The build machine's game on its plain X server at 24 bits, and the arm64
// one on another such server, each taken to the same screens in turn.
TEST_P(Arm64Game, EachStillScreenIsTheBuildMachinesOwnPixelForPixel)
{
    Desktop* const arm64 = on;
    const auto screen_on = [this](Desktop& where, const Screen& screen, const std::string& side) -> Shot {
        on = &where;
        x = std::make_unique<XClient>(on->x_display());
        case_name = std::string(screen.name) + "-" + side;
        start();
        if (HasFatalFailure())
            return {};
        if (screen.width != 800 || screen.height != 600) {
            x->resize(window.id, screen.width, screen.height);
            if (!wait_for_size(screen.width, screen.height))
                return {};
        }
        const auto game_over = [&screen](const Shot& s) {
            return game_over_fitted(s, screen.width, screen.height);
        };
        auto still = wait_for_still("start", game_over, "the start screen, fitted to the window");
        // Each key's change shows before the next key.
        const auto keys = [&](const std::vector<const char*>& presses, const char* what) {
            if (!still || presses.empty())
                return;
            const Shot before = *still;
            for (const char* key : presses)
                x->press(key);
            still = wait_for_still(
                what, [&](const Shot& s) { return game_over(s) && differing(s, before, s.frame()) > 0; },
                "a label to change");
        };
        keys(screen.before, "labels");
        if (still && screen.dodge) {
            x->key_down(screen.dodge);
            x->press("space");
            still = wait_for_still(
                "result", [&](const Shot& s) { return game_over(s) && shows_banner(s); },
                "the result screen");
            x->key_up(screen.dodge);
        }
        keys(screen.after, "result-labels");
        return still ? *still : Shot();
    };
    for (const Screen& screen : screens) {
        SCOPED_TRACE(screen.name);
        const Shot native = screen_on(desktop(DesktopKind::x11), screen, "native");
        stop();
        ASSERT_FALSE(native.empty()) << "the build machine's game did not show it";
        const Shot emulated = screen_on(*arm64, screen, "arm64");
        ASSERT_FALSE(emulated.empty()) << "the arm64 game did not show it";
        expect_close_exits_with_zero();
        stop();
        ASSERT_EQ(emulated.width(), native.width());
        ASSERT_EQ(emulated.height(), native.height());
        const int differ = differing(emulated, native, native.frame());
        if (differ != 0) {
            keep("native", native);
            keep("arm64", emulated);
        }
        EXPECT_EQ(differ, 0) << "pixels differ from the build machine's game, of "
                             << native.width() * native.height();
    }
}

// From the game's own log of its presents (vantu_frame_log): however slow
// emulation makes a frame, a second never holds more than 60 presents.
TEST_P(Arm64Game, RalliesNeverPresentMoreThanSixtyFramesInAnySecond)
{
    arm64_program = VANTU_ARM64_FRAME_LOG;
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(wait_for("start", is_gameover_frame, "the start screen"));
    // 10 s of rallies with the robot on: Space five times a second starts
    // the next one when the last has ended and is ignored during one.
    using Clock = std::chrono::steady_clock;
    const auto from = Clock::now();
    while (Clock::now() < from + std::chrono::seconds(10)) {
        ASSERT_TRUE(game->process().running()) << game->process().err();
        x->press("space");
        std::this_thread::sleep_for(std::chrono::milliseconds(200)); // the pace of the key presses
    }
    const auto to = Clock::now();
    expect_close_exits_with_zero();

    // "frame <start ns> <present ns>", on the clock the tests read too.
    std::vector<Clock::time_point> presents;
    std::istringstream lines(game->process().err());
    for (std::string line; std::getline(lines, line);) {
        long long start_ns = 0, present_ns = 0;
        if (std::sscanf(line.c_str(), "frame %lld %lld", &start_ns, &present_ns) == 2) {
            const Clock::time_point present{std::chrono::nanoseconds(present_ns)};
            if (present >= from && present <= to)
                presents.push_back(present);
        }
    }
    ASSERT_FALSE(presents.empty()) << "no frame logged in the rallies; stderr:\n" << game->process().err();
    int most = 0;
    for (std::size_t i = 0, j = 0; i < presents.size(); ++i) {
        while (j < presents.size() && presents[j] - presents[i] <= std::chrono::seconds(1))
            ++j;
        most = std::max(most, static_cast<int>(j - i));
    }
    const double span = std::chrono::duration<double>(to - from).count();
    std::printf("arm64-frames: %zu presents in %.1f s, at most %d in a second\n", presents.size(), span,
                most);
    EXPECT_LE(most, 60) << "presents in one second";
}

INSTANTIATE_TEST_SUITE_P(Desktops, Arm64Game, ::testing::Values(DesktopKind::arm64), desktop_name);
