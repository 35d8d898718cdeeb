// The player's view of the real game: the binary started from a folder
// holding assets/, on a private X server, seen only through screenshots and
// touched only through key presses and the window manager's close request.
#pragma once

#include "desktop.h"
#include "process.h"
#include "shot.h"
#include "xsession.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// The display of the plain X server at 24 bits, without a window manager.
const std::string& x_display();

// The game in a fresh folder with a copy of the repository's assets/, which
// `prepare` may break first; on the plain X server unless `env` says otherwise.
// On Wine, the folder is a copy of the unzipped zip, and the game `program`
// there (vantu.exe unless named), started through `launcher` (a command and
// its arguments before wine's); when it ends, the next case waits for the
// Wine server to end too. On arm64, `program` (the arm64 game unless named)
// runs under qemu-user.
class RunningGame {
  public:
    using Prepare = std::function<void(const std::filesystem::path& assets)>;
    explicit RunningGame(const Prepare& prepare = {});
    RunningGame(const std::vector<std::string>& env, const Prepare& prepare);
    RunningGame(const Desktop& on, const std::vector<std::string>& env, const Prepare& prepare,
                const std::string& program = {}, const std::vector<std::string>& launcher = {});
    ~RunningGame();
    RunningGame(const RunningGame&) = delete;
    RunningGame& operator=(const RunningGame&) = delete;
    Child& process() { return *process_; }

  private:
    void start_native(const std::vector<std::string>& env, const Prepare& prepare,
                      const std::vector<std::string>& argv);

    TempFolder folder_; // outlives the process
    std::unique_ptr<Child> process_;
    std::string wine_prefix_; // under Wine, whose server is waited for
};

// What the screen must show, drawn from the asset files themselves, and
// quantised to a screen with `bits` a channel.
struct Expected {
    Picture background, red, blue, ball, zorvi;
    Box zorvi_box;  // centred on (400, 370)
    Shot start_art; // black with the picture: the game-over screen without its texts
    Shot court;     // the background with both paddles at their start positions
    ChannelBits bits;

    Shot quantised(const Shot& s) const { return quantise(s, bits.r, bits.g, bits.b); }
    static const Expected& get(const ChannelBits& bits = {});
};
// How far a channel may stray from the quantised picture: the game blends
// at the screen's precision, the expectation blends before rounding.
int tolerance(const ChannelBits& bits);

constexpr Box red_paddle{10, 250, 10, 100};
constexpr Box blue_paddle{760, 250, 10, 100};
constexpr Box instructions{100, 20, 700, 105}; // three lines, 30 apart, from (100, 20)
constexpr Box banner{0, 120, 800, 85};         // centred on y 160
constexpr Box robot_label{200, 550, 195, 50};
constexpr Box speed_label{400, 550, 400, 50};

bool is_gameover_frame(const Shot& s); // black where only the court has colour
bool is_court(const Shot& s, const ChannelBits& bits = {});
// Where the ball lies in a court frame: the one blob that differs from the court.
std::optional<Box> ball_blob(const Shot& s, const ChannelBits& bits = {});

class PlayerView : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Starts the game and waits until its window is on the screen at
    // `window_size`, focused. Fatal failure if no window captioned "Vantu"
    // appears; on Wayland, if no picture appears in the compositor's output.
    void start(const RunningGame::Prepare& prepare = {});
    void stop(); // kills the game (if it still runs) and forgets its window

    // What the player sees of the game: its window on X, the part of the
    // compositor's output that the game covers on Wayland.
    Shot look();
    // The same, kept under `name` for failure reports.
    Shot grab(const std::string& name);
    // Polls screenshots until `ready` holds; none (and a failure) if it does
    // not within `patience` or the window goes away.
    std::optional<Shot> wait_for(const std::string& name, const std::function<bool(const Shot&)>& ready,
                                 const std::string& what);
    // The same for a still screen, held until the next look shows it
    // unchanged: one look may catch a present half shown (Wine puts a
    // window's picture on X in parts).
    std::optional<Shot> wait_for_still(const std::string& name, const std::function<bool(const Shot&)>& ready,
                                       const std::string& what);

    // Polls until the window system reports the game's window as `ready`
    // wants it, e.g. at a size.
    bool wait_for_window(const std::function<bool(const WindowInfo&)>& ready, const std::string& what);
    bool wait_for_size(int width, int height);

    // Sends the close request and waits for the exit status: through the
    // window manager where one runs, else straight to the window as one would.
    void expect_close_exits_with_zero();
    // Waits for the game to end by itself, then expects status 0.
    void expect_exit_with_zero(const std::string& after);

    void keep(const std::string& name, const Shot& s);

    const Expected& expected() const { return Expected::get(bits); }
    std::function<bool(const Shot&)> court_shown() const
    {
        return [b = bits](const Shot& s) { return is_court(s, b); };
    }
    int tolerance() const { return ::tolerance(bits); }

    Desktop* on = nullptr; // where the game runs; the plain X server unless set before SetUp
    std::unique_ptr<XClient> x;
    ChannelBits bits; // of the screen the game draws on
    std::unique_ptr<RunningGame> game;
    WindowInfo window;                           // the game's window; on Wayland the compositor's
    Box picture;                                 // on Wayland, where in `window` the game's 800x600 lie
    Box title_bar;                               // on Wayland with decorations, where in `window` it lies
    int window_width = 800, window_height = 600; // what start() expects, in pixels; 0 for any size
    std::vector<std::string> extra_env;          // for the game, after the desktop's own
    std::string windows_program;                 // on Wine, a program to run instead of vantu.exe
    std::string arm64_program;                   // on arm64, a program to run instead of the game
    std::vector<std::string> wine_launcher;      // on Wine, what starts wine, e.g. nice
    std::string case_name;                       // prefix for kept shots when a test runs a table of cases

  private:
    const std::string& program() const; // windows_program or arm64_program, as `on` runs programs
    // Fatal failure if no start screen shows; with `may_start_again`, only
    // sets `misplaced_` if it shows with no room above it for a title bar.
    void find_picture(bool may_start_again);
    bool misplaced_ = false;
    bool decorations_drawn(const Shot& output, const Box& picture) const;
    void check_decorations(const Shot& output);
    std::vector<std::pair<std::string, Shot>> shots_;
};

// The same tests on every desktop.
class PlayerViewOn : public PlayerView, public ::testing::WithParamInterface<DesktopKind> {
  protected:
    void SetUp() override;
};
std::string desktop_name(const ::testing::TestParamInfo<DesktopKind>& info);
