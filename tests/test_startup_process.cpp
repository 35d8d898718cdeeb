// Start-up failures as the player sees them: the real binary's last line and
// exit status. These start the game as a child process (fork), so they stay
// with the Linux build; the Windows build checks the same under Wine from
// the outside (tests/wine).
#include "harness.h"
#include "process.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using ::testing::MatchesRegex;

TEST(StartupFailure, TheProgramPrintsOneLineAndExitsWithStatusOne)
{
    AssetFolder folder;
    fs::resize_file(folder.path("ball.png"), fs::file_size(folder.path("ball.png")) / 2);
    const BinaryRun run = run_vantu(folder.dir(), {"SDL_VIDEODRIVER=dummy"});
    EXPECT_EQ(run.status, 1);
    // The decoder may have printed a line of its own first; ours is the last.
    EXPECT_THAT(run.err, MatchesRegex("([^\n]*\n)?vantu: cannot load assets/ball\\.png: [^\n]+\n"));
}

TEST(StartupFailure, NoWindowGivesOneLineAndStatusOne)
{
    AssetFolder folder;
    // Neither a driver that does not exist nor the quiet fallback on an
    // invisible window when no display answers.
    for (const std::vector<std::string>& env :
         {std::vector<std::string>{"SDL_VIDEODRIVER=nosuchdriver"},
          std::vector<std::string>{"SDL_VIDEODRIVER", "DISPLAY", "WAYLAND_DISPLAY"},
          std::vector<std::string>{"SDL_VIDEODRIVER", "DISPLAY=:999", "WAYLAND_DISPLAY=nowhere-0"}}) {
        SCOPED_TRACE(env.front());
        const BinaryRun run = run_vantu(folder.dir(), env);
        EXPECT_EQ(run.status, 1);
        // libwayland may say why on a line of its own first.
        EXPECT_THAT(run.err, MatchesRegex("([^\n]*\n)?vantu: cannot open the window: [^\n]+\n"));
    }
}
