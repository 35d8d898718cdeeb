// How the program ends: SIGINT and SIGTERM, the compositor going away, and
// a broken asset folder at start-up. The window manager's close request is
// tried with the window managers.
#include "player_view.h"

#include <gtest/gtest.h>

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

INSTANTIATE_TEST_SUITE_P(Desktops, Signals, ::testing::Values(DesktopKind::x11, DesktopKind::wayland),
                         desktop_name);

TEST_F(PlayerView, BrokenAssetStopsStartUpWithStatusOneNamingTheFile)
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
        RunningGame broken(c.prepare);
        const std::optional<int> status = broken.process().wait_exit(patience);
        const std::string err = broken.process().err();
        ASSERT_TRUE(status) << "no exit of its own within " << patience.count() << " s; stderr:\n" << err;
        EXPECT_EQ(*status, 1) << err;
        // Libraries may have spoken first; the game's own line names the file.
        const std::string expected = std::string("vantu: cannot load assets/") + c.file + ": ";
        bool named = false;
        std::istringstream lines(err);
        for (std::string line; std::getline(lines, line);)
            named = named || (line.rfind(expected, 0) == 0 && line.size() > expected.size());
        EXPECT_TRUE(named) << "no line \"" << expected << "<why>\" in stderr:\n" << err;
    }
}
