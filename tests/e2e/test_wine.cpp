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

struct Measured {
    std::size_t presents = 0;
    double span = 0;                                     // seconds
    int most = 0;                                        // presents in one second at most
    double rate = 0;                                     // frames a second, fitted
    double cpu_percent = 0;                              // of a core, the game's own process
    double took_median = 0, took_p99 = 0, took_most = 0; // ms from a frame's start to its present
    int rally_looks = 0, looks = 0;
};

class WineFrames : public PlayerViewOn {
  protected:
    void play_twenty_seconds(Measured& m);
};

void WineFrames::play_twenty_seconds(Measured& m)
{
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
    for (auto next_look = from; Clock::now() < until;) {
        ASSERT_TRUE(game->process().running()) << game->process().err();
        x->press("space");
        if (Clock::now() >= next_look) {
            const Shot s = look();
            m.rally_looks += !s.empty() && is_court(s, bits) ? 1 : 0;
            ++m.looks;
            next_look += std::chrono::seconds(2);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200)); // the pace of the key presses
    }
    const auto to = Clock::now();
    const double cpu = cpu_seconds_of(pid) - cpu_from;
    expect_close_exits_with_zero();

    const std::vector<Frame> logged = frames_in(game->process().err());
    std::vector<Clock::time_point> presents;
    std::vector<double> took;
    for (const Frame& f : logged)
        if (f.present >= from && f.present <= to) {
            presents.push_back(f.present);
            took.push_back(std::chrono::duration<double, std::milli>(f.present - f.start).count());
        }
    // Ten frames a second at least: frames that stop, not a slow machine.
    ASSERT_GT(presents.size(), 200u) << "frames logged: " << logged.size();
    for (std::size_t i = 0; i < presents.size(); ++i) {
        std::size_t j = i;
        while (j < presents.size() && presents[j] - presents[i] <= std::chrono::seconds(1))
            ++j;
        m.most = std::max(m.most, static_cast<int>(j - i));
    }
    m.presents = presents.size();
    m.rate = bench::fitted_rate(presents);
    m.span = std::chrono::duration<double>(to - from).count();
    m.cpu_percent = 100 * cpu / m.span;
    m.took_median = bench::median(took);
    m.took_p99 = bench::percentile(took, 0.99);
    m.took_most = *std::max_element(took.begin(), took.end());
}

// Only what a busy machine cannot break is asserted: at most 60 presents in
// any second, and bounds that only a broken game misses (frames that stop,
// a sleep that spins). The rate and the frame times are reported; a machine
// busy with other builds pushes them down for a while, the game's frames
// waiting on the Wine and X servers.
TEST_P(WineFrames, RalliesRunAtSixtyPresentsASecondAndNeverMore)
{
    windows_program = VANTU_WINDOWS_FRAME_LOG;
    // Ahead of the builds a busy machine runs meanwhile, as a game in the
    // foreground is on Windows: the Wine server starts with it and so
    // shares its priority. Without the right to it, nice says so and goes on.
    wine_launcher = {"nice", "-n", "-10"};
    Measured m;
    ASSERT_NO_FATAL_FAILURE(play_twenty_seconds(m));
    std::printf("wine-frames: %zu presents in %.1f s, a rally in %d of %d looks\nwine-rate: %.3f frames/s\n"
                "wine-most-in-a-second: %d\nwine-cpu: %.1f %% of a core\n"
                "wine-frame-ms: median %.2f, 99th percentile %.2f, most %.2f\n",
                m.presents, m.span, m.rally_looks, m.looks, m.rate, m.most, m.cpu_percent, m.took_median,
                m.took_p99, m.took_most);
    RecordProperty("rate", std::to_string(m.rate));
    RecordProperty("cpu_percent", std::to_string(m.cpu_percent));
    EXPECT_LE(m.most, 60) << "presents in one second";
    EXPECT_GE(m.rally_looks, m.looks / 2) << "most of the time was not rallies";
    // A few per cent of a core as a rule; a sleep that spins takes about 40.
    EXPECT_LE(m.cpu_percent, 20.0) << "of a core, in rallies";
}

// With nothing to draw the game only sleeps between its frames: a still
// screen costs next to nothing, at most a tenth of a core, on a busy
// machine too (it makes the wake-ups late, not the sleeps dearer).
TEST_P(WineFrames, AStillScreenCostsAtMostATenthOfACore)
{
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(wait_for("start", is_gameover_frame, "the start screen"));
    const long pid = game->process().pid();
    const double cpu_from = cpu_seconds_of(pid);
    const auto from = Clock::now();
    // Polled, so that an ended game shows at once; no screenshots meanwhile.
    while (Clock::now() < from + std::chrono::seconds(5)) {
        ASSERT_TRUE(game->process().running()) << game->process().err();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    const double cpu = cpu_seconds_of(pid) - cpu_from;
    const double span = std::chrono::duration<double>(Clock::now() - from).count();
    std::printf("wine-still-cpu: %.1f %% of a core\n", 100 * cpu / span);
    RecordProperty("still_cpu_percent", std::to_string(100 * cpu / span));
    EXPECT_LE(100 * cpu / span, 10.0) << "of a core, on the still start screen";
    ASSERT_TRUE(wait_for("start-still", is_gameover_frame, "the start screen, still"));
    expect_close_exits_with_zero();
}

INSTANTIATE_TEST_SUITE_P(Desktops, WineFrames, ::testing::Values(DesktopKind::wine), desktop_name);
