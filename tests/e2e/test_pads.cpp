// Game pads on the real binary, seen only on the screen. The pad driver
// (pad_driver.cpp), preloaded into the game, plugs virtual pads in inside
// it and works their buttons and sticks as the test writes to its pipe.
#include "player_view.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

// The named pipe the driver reads its lines from.
class PadPipe {
  public:
    PadPipe() : path_(folder_.path() + "/pads")
    {
        if (mkfifo(path_.c_str(), 0600) != 0)
            throw std::runtime_error("cannot make the pipe " + path_ + ": " + std::strerror(errno));
        // Open for reading too: a write then never waits for the game to
        // open its end, nor fails once the game has gone.
        fd_ = open(path_.c_str(), O_RDWR | O_CLOEXEC);
        if (fd_ < 0)
            throw std::runtime_error("cannot open the pipe " + path_ + ": " + std::strerror(errno));
    }
    ~PadPipe() { close(fd_); }
    PadPipe(const PadPipe&) = delete;
    PadPipe& operator=(const PadPipe&) = delete;

    const std::string& path() const { return path_; }

    // Shorter than PIPE_BUF, so each line arrives whole.
    bool write_line(const std::string& line)
    {
        const std::string text = line + "\n";
        return write(fd_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    }

  private:
    TempFolder folder_;
    std::string path_;
    int fd_ = -1;
};

std::size_t occurrences(const std::string& text, const std::string& part)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++n;
    return n;
}

constexpr Box left_strip{0, 0, 40, 600};
constexpr Box right_strip{740, 0, 60, 600};
constexpr Box midfield{40, 0, 700, 600};

bool reddish(Rgb c)
{
    return c.r > c.g + 80 && c.r > c.b + 80;
}
bool bluish(Rgb c)
{
    return c.b > c.r + 80 && c.b > c.g + 50;
}

enum class Side { red, blue };

int side_index(Side side)
{
    return static_cast<int>(side);
}

bool shows_banner(const Shot& s, Rgb colour)
{
    return is_gameover_frame(s) && count_of(s, banner, colour) > 500;
}

} // namespace

class PadPlayer : public PlayerViewOn {
  protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(PlayerViewOn::SetUp());
        pipe = std::make_unique<PadPipe>();
        extra_env = {std::string("LD_PRELOAD=") + VANTU_PAD_DRIVER, "VANTU_PAD_COMMANDS=" + pipe->path()};
#if defined(__SANITIZE_ADDRESS__)
        // The driver is built with the sanitizer too, which then need not come first.
        const char* asan = std::getenv("ASAN_OPTIONS");
        extra_env.push_back(std::string("ASAN_OPTIONS=") + (asan != nullptr ? asan : "") +
                            ":verify_asan_link_order=0");
#endif
        bare = expected().quantised(opaque(expected().background));
        for (const Side side : {Side::red, Side::blue})
            starts[side_index(side)] = *paddle(expected().court, side);
    }

    // Writes a line to the driver and waits until the game has carried it out.
    bool send(const std::string& line)
    {
        const std::string done = "pad driver: done: " + line + "\n";
        const std::size_t before = occurrences(game->process().err(), done);
        if (!pipe->write_line(line)) {
            ADD_FAILURE() << "cannot write \"" << line << "\" to the pad pipe: " << std::strerror(errno);
            return false;
        }
        const auto give_up = std::chrono::steady_clock::now() + patience;
        while (occurrences(game->process().err(), done) == before) {
            if (!game->process().running() || std::chrono::steady_clock::now() > give_up) {
                ADD_FAILURE() << "the game did not carry out \"" << line << "\" (" << game->process().how()
                              << "); stderr:\n"
                              << game->process().err();
                return false;
            }
            std::this_thread::sleep_for(5ms);
        }
        return true;
    }
    // Each in a pass of its own: down in one, up in a later one.
    bool press(int pad, const std::string& button)
    {
        return hold(pad, button, true) && hold(pad, button, false);
    }
    bool hold(int pad, const std::string& button, bool down = true)
    {
        return send("button " + std::to_string(pad) + " " + button + (down ? " 1" : " 0"));
    }

    // The light the game last set on a pad (SDL's player index), or -2 for none.
    int light(int pad) const
    {
        std::istringstream lines(game->process().err());
        const std::string prefix = "pad driver: pad " + std::to_string(pad) + " light ";
        int index = -2;
        for (std::string line; std::getline(lines, line);)
            if (line.rfind(prefix, 0) == 0)
                index = std::atoi(line.c_str() + prefix.size());
        return index;
    }

    // A paddle in its strip of a court frame: its colour where the bare
    // background is not.
    std::optional<Box> paddle(const Shot& s, Side side) const
    {
        const Box strip = side == Side::red ? left_strip : right_strip;
        const auto colour = side == Side::red ? reddish : bluish;
        int x0 = INT_MAX, y0 = INT_MAX, x1 = -1, y1 = -1, n = 0;
        for (int y = strip.y; y < strip.y + strip.h; ++y)
            for (int x = strip.x; x < strip.x + strip.w; ++x) {
                const Rgb c = s.at(x, y), b = bare.at(x, y);
                const bool changed = std::abs(c.r - b.r) > tolerance() || std::abs(c.g - b.g) > tolerance() ||
                                     std::abs(c.b - b.b) > tolerance();
                if (!changed || !colour(c))
                    continue;
                ++n;
                x0 = std::min(x0, x);
                y0 = std::min(y0, y);
                x1 = std::max(x1, x);
                y1 = std::max(y1, y);
            }
        if (n < 100)
            return std::nullopt;
        return Box{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
    }

    // Court frames where the paddle is where the rally put it.
    std::function<bool(const Shot&)> paddle_still(Side side) const
    {
        return [this, side](const Shot& s) {
            const auto p = paddle(s, side);
            const Box& at = starts[side_index(side)];
            return is_court(s, bits) && p && std::abs(p->y - at.y) <= 1 && std::abs(p->h - at.h) <= 2;
        };
    }
    // Court frames where it has moved at least two steps up (-1) or down
    // (1): by its edge on that side, which stays on the screen longest.
    std::function<bool(const Shot&)> paddle_moved(Side side, int direction) const
    {
        return [this, side, direction](const Shot& s) {
            const auto p = paddle(s, side);
            const Box& at = starts[side_index(side)];
            if (!is_court(s, bits) || !p)
                return false;
            return direction > 0 ? p->y - at.y >= 20 : (at.y + at.h) - (p->y + p->h) >= 20;
        };
    }

    std::optional<Box> ball(const Shot& s) const
    {
        if (!is_court(s, bits))
            return std::nullopt;
        return differing_bounds(s, expected().court, midfield, tolerance());
    }

    std::unique_ptr<PadPipe> pipe;
    Shot bare;     // the background alone, as the screen shows it
    Box starts[2]; // the paddles where a rally puts them, as the screen shows them, by side_index()
};

// A lone player with one pad, against the robot: the first pad plays blue.
// Its north button and Back switch the robot, south and Start start a rally,
// its d-pad steers the blue paddle and sets the speed on the result screen.
TEST_P(PadPlayer, OnePadStartsSteersBlueAndSetsUpRallies)
{
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(send("attach"));
    const auto start_screen = wait_for("start", is_gameover_frame, "the start screen");
    ASSERT_TRUE(start_screen);

    for (const char* button : {"y", "back"}) {
        SCOPED_TRACE(button);
        const Shot before = grab(std::string("before-") + button);
        ASSERT_TRUE(press(0, button));
        ASSERT_TRUE(wait_for(
            std::string("robot-") + button,
            [&](const Shot& s) { return is_gameover_frame(s) && differing(s, before, robot_label) > 0; },
            std::string("the robot label to change after ") + button));
    }

    // Held from before the rally, the d-pad takes the blue paddle out of the
    // ball's way from the first frame: player 1 wins.
    ASSERT_TRUE(hold(0, "dpdown"));
    ASSERT_TRUE(press(0, "a"));
    ASSERT_TRUE(wait_for("rally-down", paddle_moved(Side::blue, 1), "the blue paddle to go down"));
    const auto red_won = [](const Shot& s) { return shows_banner(s, pure_red); };
    const auto result = wait_for("result", red_won, "player 1's banner");
    ASSERT_TRUE(hold(0, "dpdown", false));
    ASSERT_TRUE(result);

    // Up and down on the d-pad: a step a press, as the arrow keys.
    const Shot base = grab("result-released"); // "Speed 10"
    auto text_end = [](const Shot& s) {
        const auto ink = bounds(s, speed_label, [](Rgb c) { return c == white; });
        return ink ? ink->x + ink->w : speed_label.x;
    };
    ASSERT_TRUE(press(0, "dpup"));
    const auto faster = wait_for(
        "speed-up", [&](const Shot& s) { return differing(s, base, speed_label) > 0; },
        "the speed label to change after d-pad up");
    ASSERT_TRUE(faster);
    EXPECT_NEAR(text_end(*faster), text_end(base), 8) << "\"Speed 11\", two digits as \"Speed 10\"";
    ASSERT_TRUE(press(0, "dpdown"));
    ASSERT_TRUE(wait_for(
        "speed-back", [&](const Shot& s) { return differing(s, base, speed_label) == 0; },
        "\"Speed 10\" again after d-pad down"));
    ASSERT_TRUE(press(0, "dpdown"));
    const auto slower = wait_for(
        "speed-down", [&](const Shot& s) { return differing(s, base, speed_label) > 0; },
        "the speed label to change after a second d-pad down");
    ASSERT_TRUE(slower);
    EXPECT_LT(text_end(*slower), text_end(base) - 12) << "\"Speed 9\", one digit fewer";

    // Start starts the next rally; the d-pad up this time.
    ASSERT_TRUE(hold(0, "dpup"));
    ASSERT_TRUE(press(0, "start"));
    ASSERT_TRUE(wait_for("rally-up", paddle_moved(Side::blue, -1), "the blue paddle to go up"));
    const auto second = wait_for(
        "second-result", [](const Shot& s) { return shows_banner(s, pure_red); }, "player 1's banner again");
    ASSERT_TRUE(hold(0, "dpup", false));
    ASSERT_TRUE(second);
    EXPECT_EQ(light(0), 1) << "the pad lit as player 2; stderr:\n" << game->process().err();
}

// Two players with two pads: the second plays red, by its d-pad or its
// stick, once the robot is off; the first, holding nothing, keeps blue
// where it is, the ball comes back and red has gone: player 2 wins. With
// the robot on, the second pad steers nothing.
TEST_P(PadPlayer, TwoPadsTheSecondSteersRedWithTheRobotOff)
{
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(send("attach"));
    ASSERT_TRUE(send("attach"));
    const auto start_screen = wait_for("start", is_gameover_frame, "the start screen");
    ASSERT_TRUE(start_screen);
    ASSERT_TRUE(press(1, "y"));
    ASSERT_TRUE(wait_for(
        "robot-off", [&](const Shot& s) { return differing(s, *start_screen, robot_label) > 0; },
        "\"Robot OFF\" after the second pad's north button"));

    struct Steer {
        const char* name;
        std::string hold, let_go; // the second pad's
        int direction;            // -1 up, 1 down
    };
    const Steer steers[] = {
        {"d-pad", "button 1 dpup 1", "button 1 dpup 0", -1},
        {"stick", "axis 1 lefty 20000", "axis 1 lefty 0", 1},
    };
    for (const Steer& steer : steers) {
        SCOPED_TRACE(steer.name);
        case_name = steer.name;
        ASSERT_TRUE(send(steer.hold));
        ASSERT_TRUE(press(0, "a"));
        const auto moved = paddle_moved(Side::red, steer.direction);
        const auto blue_still = paddle_still(Side::blue);
        ASSERT_TRUE(wait_for(
            "rally", [&](const Shot& s) { return moved(s) && blue_still(s); },
            "the red paddle to move, the blue one where it was"));
        const auto blue_won = [](const Shot& s) { return shows_banner(s, pure_blue); };
        const auto result = wait_for("result", blue_won, "player 2's banner");
        ASSERT_TRUE(send(steer.let_go));
        ASSERT_TRUE(result);
    }

    // The robot back on takes red over, and the second pad's d-pad, held,
    // moves it no more: red returns the ball, which starts towards it now,
    // and then stays where the robot left it while the ball goes right.
    case_name = "robot";
    ASSERT_TRUE(press(1, "y"));
    ASSERT_TRUE(wait_for(
        "robot-on",
        [&](const Shot& s) { return is_gameover_frame(s) && differing(s, *start_screen, robot_label) == 0; },
        "\"Robot ON\" after the second pad's north button"));
    ASSERT_TRUE(hold(1, "dpup"));
    ASSERT_TRUE(press(0, "a"));
    const auto returned = wait_for(
        "returned",
        [&](const Shot& s) {
            const auto b = ball(s);
            return (b && b->x >= 450) || !is_court(s, bits);
        },
        "red to return the ball");
    ASSERT_TRUE(returned);
    const auto ball_then = ball(*returned);
    const auto red_then = paddle(*returned, Side::red);
    ASSERT_TRUE(ball_then) << "no ball in the court: red, under the robot, missed it or went off";
    ASSERT_TRUE(red_then) << "red has left the screen";
    const auto later = wait_for(
        "later",
        [&](const Shot& s) {
            const auto b = ball(s);
            return (b && b->x >= ball_then->x + 30) || !is_court(s, bits);
        },
        "the ball to go on 30 pixels");
    ASSERT_TRUE(hold(1, "dpup", false));
    ASSERT_TRUE(later);
    ASSERT_TRUE(ball(*later)) << "the rally ended";
    const auto red_now = paddle(*later, Side::red);
    ASSERT_TRUE(red_now) << "red has left the screen: the second pad moved it";
    EXPECT_EQ(red_now->y, red_then->y) << "the second pad moved red";

    EXPECT_EQ(light(0), 1) << "the first pad lit as player 2; stderr:\n" << game->process().err();
    EXPECT_EQ(light(1), 0) << "the second pad lit as player 1; stderr:\n" << game->process().err();
}

// A pad unplugged with its d-pad held lets go of the paddle at once, and
// the next pad plugged in takes its side.
TEST_P(PadPlayer, UnplugMidRallyLetsGoOfThePaddleAndTheNextPadTakesItsSide)
{
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(send("attach"));
    ASSERT_TRUE(wait_for("start", is_gameover_frame, "the start screen"));
    // A slow rally, so that the paddle's moves are seen long before the
    // ball comes: speeds are set on a result screen.
    ASSERT_TRUE(hold(0, "dpdown"));
    ASSERT_TRUE(press(0, "a"));
    const auto red_won = [](const Shot& s) { return shows_banner(s, pure_red); };
    const auto result = wait_for("result", red_won, "player 1's banner");
    ASSERT_TRUE(hold(0, "dpdown", false));
    ASSERT_TRUE(result);
    for (int step = 0; step < 9; ++step)
        ASSERT_TRUE(press(0, "dpdown"));
    ASSERT_TRUE(wait_for(
        "slow", [&](const Shot& s) { return differing(s, *result, speed_label) > 0; }, "\"Speed 1\""));
    ASSERT_TRUE(press(0, "start"));
    ASSERT_TRUE(wait_for("rally", paddle_still(Side::blue), "the rally"));

    // Unplugged in the pass after the d-pad went down: a step or so, then no more.
    ASSERT_TRUE(pipe->write_line("button 0 dpdown 1"));
    ASSERT_TRUE(send("detach 0"));
    std::optional<Box> let_go, ball_then;
    ASSERT_TRUE(wait_for(
        "unplugged",
        [&](const Shot& s) {
            let_go = paddle(s, Side::blue);
            ball_then = ball(s);
            return let_go && ball_then;
        },
        "the court after the pad was unplugged"));
    EXPECT_GE(let_go->y, starts[side_index(Side::blue)].y + 10) << "the d-pad moved the paddle first";
    EXPECT_NEAR(let_go->h, starts[side_index(Side::blue)].h, 2) << "the paddle wholly on the screen";
    const auto later = wait_for(
        "later",
        [&](const Shot& s) {
            const auto b = ball(s);
            return b && b->x >= ball_then->x + 30;
        },
        "the ball to move on 30 pixels");
    ASSERT_TRUE(later);
    const auto now = paddle(*later, Side::blue);
    ASSERT_TRUE(now) << "the blue paddle has gone";
    EXPECT_EQ(now->y, let_go->y) << "the unplugged pad still holds the paddle";

    // The next pad plugged in plays blue.
    ASSERT_TRUE(send("attach"));
    ASSERT_TRUE(hold(1, "dpup"));
    ASSERT_TRUE(wait_for(
        "next-pad",
        [&](const Shot& s) {
            const auto p = paddle(s, Side::blue);
            return is_court(s, bits) && p && p->y <= let_go->y - 20;
        },
        "the next pad to steer the blue paddle"));
    ASSERT_TRUE(hold(1, "dpup", false));
    EXPECT_EQ(light(1), 1) << "the next pad lit as player 2; stderr:\n" << game->process().err();
}

INSTANTIATE_TEST_SUITE_P(Desktops, PadPlayer, ::testing::Values(DesktopKind::x11, DesktopKind::openbox),
                         desktop_name);
