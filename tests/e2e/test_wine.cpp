// The Windows build's frame rate under Wine, from the game's own presents:
// vantu_frame_log.exe is the game with the start and present of each frame
// on stderr.
#include "player_view.h"
#include "stats.h" // the benchmark's fitted rate

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

struct Frame {
    Clock::time_point start, present;
};

std::vector<Frame> frames_in(const std::string& err)
{
    std::vector<Frame> frames;
    std::istringstream lines(err);
    for (std::string line; std::getline(lines, line);) {
        long long start = 0, present = 0;
        if (std::sscanf(line.c_str(), "frame %lld %lld", &start, &present) == 2)
            frames.push_back({Clock::time_point(std::chrono::nanoseconds(start)),
                              Clock::time_point(std::chrono::nanoseconds(present))});
    }
    return frames;
}

// User and system seconds of a running process, from /proc.
double cpu_seconds_of(long pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string skip;
    for (int i = 3; i < 14; ++i)
        fields >> skip;
    double user = 0, system = 0;
    fields >> user >> system;
    return (user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

} // namespace

using WineFrames = PlayerViewOn;

TEST_P(WineFrames, RalliesRunAtSixtyPresentsASecondAndNeverMore)
{
    windows_program = VANTU_WINDOWS_FRAME_LOG;
    // Ahead of the builds a busy machine runs meanwhile, as a game in the
    // foreground is on Windows: the Wine server starts with it and so
    // shares its priority. Without the right to it, nice says so and goes on.
    wine_launcher = {"nice", "-n", "-10"};
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(wait_for("start", is_gameover_frame, "the start screen"));

    // 20 s of rallies with the robot on: Space five times a second, which
    // starts the next one when the last has ended and is ignored during one.
    // A look at the window every 2 s shows that they run; screenshots of
    // the whole window are few, since each keeps the X server busy.
    const long pid = game->process().pid();
    const double cpu_from = cpu_seconds_of(pid);
    const auto from = Clock::now();
    const auto until = from + std::chrono::seconds(20);
    int rally_frames = 0, looks = 0;
    for (auto next_look = from; Clock::now() < until;) {
        ASSERT_TRUE(game->process().running()) << game->process().err();
        x->press("space");
        if (Clock::now() >= next_look) {
            const Shot s = look();
            rally_frames += !s.empty() && is_court(s, bits) ? 1 : 0;
            ++looks;
            next_look += std::chrono::seconds(2);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200)); // the pace of the key presses
    }
    const auto to = Clock::now();
    const double cpu = cpu_seconds_of(pid) - cpu_from;
    expect_close_exits_with_zero();

    const std::vector<Frame> logged = frames_in(game->process().err());
    std::vector<Clock::time_point> presents;
    std::vector<double> took; // from a frame's start to its present, in ms
    for (const Frame& f : logged)
        if (f.present >= from && f.present <= to) {
            presents.push_back(f.present);
            took.push_back(std::chrono::duration<double, std::milli>(f.present - f.start).count());
        }
    ASSERT_GT(presents.size(), 600u) << "frames logged: " << logged.size();
    int most = 0;
    for (std::size_t i = 0; i < presents.size(); ++i) {
        std::size_t j = i;
        while (j < presents.size() && presents[j] - presents[i] <= std::chrono::seconds(1))
            ++j;
        most = std::max(most, static_cast<int>(j - i));
    }
    const double rate = bench::fitted_rate(presents);
    const double span = std::chrono::duration<double>(to - from).count();
    std::printf("wine-frames: %zu presents in %.1f s, a rally in %d of %d looks\nwine-rate: %.3f frames/s\n"
                "wine-most-in-a-second: %d\nwine-cpu: %.1f %% of a core\n"
                "wine-frame-ms: median %.2f, 99th percentile %.2f, most %.2f\n",
                presents.size(), span, rally_frames, looks, rate, most, 100 * cpu / span, bench::median(took),
                bench::percentile(took, 0.99), *std::max_element(took.begin(), took.end()));
    RecordProperty("rate", std::to_string(rate));
    RecordProperty("cpu_percent", std::to_string(100 * cpu / span));
    EXPECT_LE(most, 60) << "presents in one second";
    EXPECT_GE(rate, 59.9);
    EXPECT_LE(rate, 60.0);
    EXPECT_GE(rally_frames, looks / 2) << "most of the time was not rallies";
}

INSTANTIATE_TEST_SUITE_P(Desktops, WineFrames, ::testing::Values(DesktopKind::wine), desktop_name);
