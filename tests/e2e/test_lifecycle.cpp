// How the program ends: SIGINT and SIGTERM, the compositor going away, and
// a broken asset folder at start-up. The window manager's close request is
// tried with the window managers.
#include "player_view.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <unistd.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

using Signals = PlayerViewOn;

TEST_P(Signals, InterruptAndTerminateDuringARallyEndWithStatusZero)
{
    for (const int sig : {SIGINT, SIGTERM}) {
        case_name = sig == SIGINT ? "sigint" : "sigterm";
        SCOPED_TRACE(strsignal(sig));
        ASSERT_NO_FATAL_FAILURE(start());
        ASSERT_TRUE(wait_for("start", is_gameover_frame, "the start screen"));
        x->press("Return");
        x->press("space");
        ASSERT_TRUE(wait_for("rally", court_shown(), "the rally"));
        game->process().send(sig);
        const std::optional<int> status = game->process().wait_exit(patience);
        ASSERT_TRUE(status) << game->process().how() << "\n" << game->process().err();
        EXPECT_EQ(*status, 0) << game->process().err();
        stop();
    }
}

INSTANTIATE_TEST_SUITE_P(Desktops, Signals,
                         ::testing::ValuesIn(and_arm64({DesktopKind::x11, DesktopKind::wayland,
                                                        DesktopKind::wayland_undecorated})),
                         desktop_name);

using BrokenAssets = PlayerViewOn;

TEST_P(BrokenAssets, StopStartUpWithOneLineAndStatusOneNamingTheFile)
{
    struct Breakage {
        const char* file;
        const char* how;
        RunningGame::Prepare prepare;
    };
    const Breakage cases[] = {
        {"red.png", "missing", [](const fs::path& assets) { fs::remove(assets / "red.png"); }},
        {"zorvi.png", "corrupt",
         [](const fs::path& assets) {
             // A PNG signature with noise after it.
             std::ofstream out(assets / "zorvi.png", std::ios::binary | std::ios::trunc);
             out << "\x89PNG\r\n\x1a\n" << std::string(4000, '\x5a');
         }},
    };
    for (const Breakage& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + c.how);
        RunningGame broken(*on, on->game_env(), c.prepare);
        const std::optional<int> status = broken.process().wait_exit(patience);
        const std::string err = broken.process().err();
        ASSERT_TRUE(status) << "no exit of its own within " << patience.count() << " s; stderr:\n" << err;
        EXPECT_EQ(*status, 1) << err;
        // Libraries may have spoken first; the game's own line names the file.
        const std::string expected = std::string("vantu: cannot load assets/") + c.file + ": ";
        bool named = false;
        int ours = 0;
        std::istringstream lines(err);
        for (std::string line; std::getline(lines, line);) {
            named = named || (line.rfind(expected, 0) == 0 && line.size() > expected.size());
            ours += line.rfind("vantu:", 0) == 0 ? 1 : 0;
        }
        EXPECT_TRUE(named) << "no line \"" << expected << "<why>\" in stderr:\n" << err;
        EXPECT_EQ(ours, 1) << "stderr:\n" << err;
    }
}

INSTANTIATE_TEST_SUITE_P(Desktops, BrokenAssets, ::testing::ValuesIn(and_arm64(and_wine({DesktopKind::x11}))),
                         desktop_name);

using Compositor = PlayerViewOn;

// Weston sends its clients no close request of its own; it ends when its
// output window is closed, and its clients lose their display.
TEST_P(Compositor, ClosingTheCompositorEndsTheGameWithStatusZero)
{
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(wait_for("start", is_gameover_frame, "the start screen"));
    x->press("Return");
    x->press("space");
    ASSERT_TRUE(wait_for("rally", court_shown(), "the rally"));
    ASSERT_TRUE(x->close(on->compositor_window())) << "weston's window does not take WM_DELETE_WINDOW";
    if (on->kind() != DesktopKind::wayland_gtk) {
        expect_exit_with_zero("weston closed");
        return;
    }
    // libdecor's GTK plugin keeps a connection of GDK's own, and GDK ends
    // the process with status 1 when it breaks, before SDL sees its own go.
    Child& p = game->process();
    const std::optional<int> status = p.wait_exit(patience);
    ASSERT_TRUE(status) << "after weston closed: " << p.how() << "; stderr:\n" << p.err();
    EXPECT_TRUE(*status == 0 ||
                (*status == 1 && p.err().find("Error reading events from display") != std::string::npos))
        << "after weston closed: status " << *status << "; stderr:\n"
        << p.err();
}

TEST_P(Compositor, StartsAndTakesKeysWhenAskedForTheWaylandDriverByName)
{
    extra_env = {"SDL_VIDEODRIVER=wayland"};
    ASSERT_NO_FATAL_FAILURE(start());
    const auto base = wait_for("start", is_gameover_frame, "the start screen");
    ASSERT_TRUE(base);
    x->press("Return");
    ASSERT_TRUE(wait_for(
        "robot-off", [&](const Shot& s) { return differing(s, *base, robot_label) > 0; },
        "the robot label to change after Return"));
    game->process().send(SIGTERM);
    expect_exit_with_zero("SIGTERM");
}

INSTANTIATE_TEST_SUITE_P(Desktops, Compositor,
                         ::testing::ValuesIn(and_gtk_title_bar({DesktopKind::wayland,
                                                                DesktopKind::wayland_undecorated})),
                         desktop_name);

namespace {

// The close button's symbol: the rightmost run of columns in the title bar
// that hold anything but the bar's own colour.
std::optional<Box> close_symbol(const Shot& output, const Box& bar)
{
    const Rgb plain = output.at(bar.x + 1, bar.y + bar.h / 2);
    auto marked = [&](int x) {
        return count(output, {x, bar.y, 1, bar.h}, [&](Rgb c) { return c != plain; }) > 0;
    };
    int right = bar.x + bar.w - 1;
    while (right > bar.x + bar.w / 2 && !marked(right))
        --right;
    int left = right;
    while (left > bar.x + bar.w / 2 && marked(left - 1))
        --left;
    if (!marked(right))
        return std::nullopt;
    return bounds(output, {left, bar.y, right - left + 1, bar.h}, [&](Rgb c) { return c != plain; });
}

} // namespace

using TitleBar = PlayerViewOn;

TEST_P(TitleBar, ItsCloseButtonEndsTheGameWithStatusZero)
{
    for (const bool rally : {false, true}) {
        case_name = rally ? "rally" : "start-screen";
        SCOPED_TRACE(case_name);
        ASSERT_NO_FATAL_FAILURE(start());
        ASSERT_TRUE(wait_for("start", is_gameover_frame, "the start screen"));
        if (rally) {
            x->press("Return");
            x->press("space");
            ASSERT_TRUE(wait_for("rally", court_shown(), "the rally"));
        }
        const Shot output = x->grab(window.id);
        keep("output-before-click", output);
        const auto symbol = close_symbol(output, title_bar);
        ASSERT_TRUE(symbol) << "no buttons in the title bar " << title_bar;
        EXPECT_GT(symbol->x, title_bar.x + title_bar.w - 40) << "the rightmost symbol, at " << *symbol;
        EXPECT_LE(symbol->w, 24) << *symbol;
        // Weston follows the pointer from the moment it enters its output,
        // so it comes from the screen's corner beyond that; on the root
        // window, the output lies at `window`'s place.
        x->move_pointer(on->screen_width() - 1, on->screen_height() - 1);
        x->click(window.x + symbol->x + symbol->w / 2, window.y + symbol->y + symbol->h / 2);
        expect_exit_with_zero("a click on the close button");
        stop();
    }
}

INSTANTIATE_TEST_SUITE_P(Desktops, TitleBar, ::testing::Values(DesktopKind::wayland), desktop_name);

namespace {

// Runs the game where it can open no window; expects status 1 and, last,
// the line `expected` whole.
void expect_window_error(const std::vector<std::string>& env, const std::string& expected)
{
    RunningGame game(env, {});
    const std::optional<int> status = game.process().wait_exit(patience);
    const std::string err = game.process().err();
    ASSERT_TRUE(status) << game.process().how() << "; stderr:\n" << err;
    EXPECT_EQ(*status, 1) << err;
    std::string last;
    std::istringstream lines(err);
    for (std::string line; std::getline(lines, line);)
        last = line;
    EXPECT_EQ(last, expected) << "stderr:\n" << err;
}

// An X display number that no server holds: neither its socket nor its lock file exists.
std::string unused_x_display()
{
    for (int n = 600 + getpid() % 3000;; ++n)
        if (!fs::exists("/tmp/.X11-unix/X" + std::to_string(n)) &&
            !fs::exists("/tmp/.X" + std::to_string(n) + "-lock"))
            return ":" + std::to_string(n);
}

} // namespace

TEST(DisplayErrors, AnXServerThatRefusesTheGameIsNamed)
{
    // A server that lets in only holders of a cookie the game does not have,
    // as another user's display does.
    TempFolder folder;
    const std::string cookies = folder.path() + "/cookies";
    {
        std::ofstream out(cookies, std::ios::binary);
        auto field = [&](const std::string& bytes) {
            out.put(static_cast<char>(bytes.size() >> 8)).put(static_cast<char>(bytes.size() & 0xFF))
                << bytes;
        };
        out.put('\xFF').put('\xFF'); // any host
        field("");
        field("");
        field("MIT-MAGIC-COOKIE-1");
        field("vantu-test-cook!");
    }
    XServerOptions options;
    options.auth_file = cookies;
    const XServer server(options);
    // Every way of naming a display on this machine, with and without a screen number.
    for (const std::string& display : {server.display(), "unix" + server.display(), server.display() + ".0",
                                       "unix" + server.display() + ".0"}) {
        SCOPED_TRACE("DISPLAY=" + display);
        expect_window_error({"DISPLAY=" + display, "XAUTHORITY=" + folder.path() + "/none", "WAYLAND_DISPLAY",
                             "SDL_VIDEODRIVER"},
                            "vantu: cannot open the window: the X display refused the connection (DISPLAY=" +
                                display + ", WAYLAND_DISPLAY unset)");
    }
}

TEST(DisplayErrors, DisplaysThatDoNotAnswerAreNamed)
{
    TempFolder folder;
    const std::string runtime = folder.path() + "/runtime";
    fs::create_directory(runtime);
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    const std::string x = unused_x_display();
    const std::string wayland = "vantu-nowhere";
    std::string drivers;
    for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i)
        drivers += std::string(i == 0 ? "" : ", ") + SDL_GetVideoDriver(i);
    struct Case {
        const char* what;
        std::vector<std::string> env;
        std::string reason;
    };
    const Case cases[] = {
        {"X only",
         {"DISPLAY=" + x, "WAYLAND_DISPLAY"},
         "no display answered (DISPLAY=" + x + ", WAYLAND_DISPLAY unset)"},
        {"Wayland only",
         {"DISPLAY", "WAYLAND_DISPLAY=" + wayland},
         "no display answered (DISPLAY unset, WAYLAND_DISPLAY=" + wayland + ")"},
        {"both",
         {"DISPLAY=" + x, "WAYLAND_DISPLAY=" + wayland},
         "no display answered (DISPLAY=" + x + ", WAYLAND_DISPLAY=" + wayland + ")"},
        {"neither",
         {"DISPLAY", "WAYLAND_DISPLAY"},
         "no display answered (DISPLAY unset, WAYLAND_DISPLAY unset)"},
        // libwayland looks for a socket's name in XDG_RUNTIME_DIR, but not for a path.
        {"Wayland without XDG_RUNTIME_DIR",
         {"DISPLAY", "WAYLAND_DISPLAY=" + wayland, "XDG_RUNTIME_DIR"},
         "no display answered (DISPLAY unset, WAYLAND_DISPLAY=" + wayland + ", XDG_RUNTIME_DIR unset)"},
        {"Wayland by path without XDG_RUNTIME_DIR",
         {"DISPLAY", "WAYLAND_DISPLAY=" + runtime + "/" + wayland, "XDG_RUNTIME_DIR"},
         "no display answered (DISPLAY unset, WAYLAND_DISPLAY=" + runtime + "/" + wayland + ")"},
        {"X asked for by name",
         {"SDL_VIDEODRIVER=x11", "DISPLAY=" + x, "WAYLAND_DISPLAY=" + wayland},
         "no display answered (SDL_VIDEODRIVER=x11, DISPLAY=" + x + ")"},
        {"a driver this SDL lacks",
         {"SDL_VIDEODRIVER=nosuch", "DISPLAY=" + x},
         "SDL_VIDEODRIVER=nosuch names no video driver of this SDL (" + drivers + ")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> env = {"SDL_VIDEODRIVER", "XDG_RUNTIME_DIR=" + runtime};
        env.insert(env.end(), c.env.begin(), c.env.end());
        expect_window_error(env, "vantu: cannot open the window: " + c.reason);
    }
}
