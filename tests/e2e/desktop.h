// The desktops the game is tried on, as players have them: X servers at
// three colour depths and with a 4K screen, two window managers (i3 also on
// a laptop's screen), and a Wayland compositor whose output is a window on
// an X server, where the game's window has libdecor's title bar or none, also
// at scale 2; and, when the Windows build is there (scripts/build-windows
// --tests), the zip's vantu.exe under Wine, also at 144 DPI; and when the arm64
// build is there (scripts/build-arm64 --tests), its game under qemu-user.
// Each one starts the first time a test asks for it and stays up for the
// rest of the run.
#pragma once

#include "process.h"
#include "xsession.h"

#include <memory>
#include <ostream>
#include <string>
#include <vector>

enum class DesktopKind {
    x11,
    x11_16_bits,
    x11_30_bits,
    x11_4k,              // a 3840x2160 screen
    wayland,             // with libdecor's cairo plugin, Debian 12's: a title bar
    wayland_gtk,         // with its GTK plugin instead, Debian 13's default
    wayland_undecorated, // libdecor finds no plugin: no title bar
    wayland_scale_2,     // with the title bar, on an output at scale 2, as a dense laptop screen
    openbox,
    i3,
    i3_laptop,    // a 1366x768 screen, windows without borders
    wine,         // the Windows build, under Wine on a plain X server
    wine_144_dpi, // the same, with Windows' scale at 150 %
    arm64,        // the arm64 build, under qemu-user on a plain X server at 24 bits
};

// `kinds`, and Wine as well when the Windows build was given to CMake.
std::vector<DesktopKind> and_wine(std::vector<DesktopKind> kinds);
// `kinds`, and the arm64 build as well when it was given to CMake.
std::vector<DesktopKind> and_arm64(std::vector<DesktopKind> kinds);
// `kinds`, and Wayland with libdecor's GTK plugin where it is installed.
std::vector<DesktopKind> and_gtk_title_bar(std::vector<DesktopKind> kinds);

std::string name_of(DesktopKind kind); // "X11At24Bits", "Wayland", ... as test names want them
inline void PrintTo(DesktopKind kind, std::ostream* os)
{
    *os << name_of(kind);
}

class Desktop {
  public:
    explicit Desktop(DesktopKind kind); // throws if it is not ready within `patience`
    ~Desktop();
    Desktop(const Desktop&) = delete;
    Desktop& operator=(const Desktop&) = delete;

    DesktopKind kind() const { return kind_; }
    bool alive(); // its window manager or compositor still runs
    // The X server the test looks at, types into and sends requests to.
    const std::string& x_display() const { return server_->display(); }
    // How the game is told where to open its window.
    std::vector<std::string> game_env() const;
    // A window manager places the window, hands out the focus and answers requests.
    bool managed() const
    {
        return kind_ == DesktopKind::openbox || kind_ == DesktopKind::i3 || kind_ == DesktopKind::i3_laptop;
    }
    bool i3() const { return kind_ == DesktopKind::i3 || kind_ == DesktopKind::i3_laptop; }
    bool wayland() const
    {
        return kind_ == DesktopKind::wayland || kind_ == DesktopKind::wayland_gtk ||
               kind_ == DesktopKind::wayland_undecorated || kind_ == DesktopKind::wayland_scale_2;
    }
    // SDL draws a title bar above the picture through libdecor.
    bool decorated() const
    {
        return kind_ == DesktopKind::wayland || kind_ == DesktopKind::wayland_gtk ||
               kind_ == DesktopKind::wayland_scale_2;
    }
    // The screen's pixels to a point of the window's size (Wayland's output
    // scale, Windows' DPI over 96): the game's 800x600 window covers 800x600 times this.
    double scale() const
    {
        return kind_ == DesktopKind::wayland_scale_2 ? 2 : kind_ == DesktopKind::wine_144_dpi ? 1.5 : 1;
    }
    // The game is the Windows build, run by Wine from an unzipped copy of
    // the zip: `windows_game()`, the folder with vantu.exe.
    bool wine() const { return kind_ == DesktopKind::wine || kind_ == DesktopKind::wine_144_dpi; }
    const std::string& windows_game() const { return windows_game_; }
    // The game is the arm64 build, its programs run by qemu-user
    // (`arm64_command`), as on a Raspberry Pi.
    bool arm64() const { return kind_ == DesktopKind::arm64; }
    // The Wine prefix the game runs in: the tests' own, or at 144 DPI a copy of it.
    const std::string& wine_prefix() const { return wine_prefix_; }

    // The size a manager gives the game's window in fullscreen: openbox
    // keeps to the fixed size the window asks for, i3 fills the screen.
    int fullscreen_width() const { return i3() ? screen_width() : 800; }
    int fullscreen_height() const { return i3() ? screen_height() : 600; }
    int screen_width() const { return options_.width; }
    int screen_height() const { return options_.height; }

    // The manager's own way of hiding a window and showing it again.
    void minimise(XClient& x, XWindow id);
    void restore(XClient& x, XWindow id);
    // A command to i3, as a player types it at its prompt or binds it to a key.
    void i3_command(const std::string& command);

    // Holds the window manager still (SIGSTOP) or lets it go on (SIGCONT),
    // as a manager too busy to answer: what clients ask of it waits in the
    // X server meanwhile, to be read in order once it goes on.
    void hold_manager(bool held);

    // On Wayland: the compositor's output window, and the colour it fills in
    // where no client draws.
    XWindow compositor_window() const { return compositor_window_; }
    static constexpr Rgb compositor_background{255, 0, 255};
    // Rows at the top of the output that weston's panel covers, at scale 1;
    // new windows go below.
    static constexpr int panel_height = 32;

  private:
    void unzip_windows_game();
    void copy_wine_prefix_at(int dpi);
    void wait_for_window_manager();
    void wait_for_compositor();

    DesktopKind kind_;
    XServerOptions options_;
    TempFolder folder_; // configuration and the private runtime folder
    std::string runtime_dir_;
    std::unique_ptr<XServer> server_;
    std::unique_ptr<Child> manager_; // openbox, i3 or weston
    std::string windows_game_;
    std::string wine_prefix_ = VANTU_WINE_PREFIX;
    XWindow compositor_window_ = 0;
};

// What Wine needs in the environment: the prefix, the one in the Windows
// build folder unless named.
std::vector<std::string> wine_env(const std::string& prefix = VANTU_WINE_PREFIX);
// Returns once the Wine server of that prefix has ended, and with it every
// program of the last case; throws if it does not within `patience`.
void wait_for_wineserver(const std::string& prefix = VANTU_WINE_PREFIX);

// The command that runs an arm64 program under qemu-user, from the multiarch
// root, where Debian installs the arm64 loader and libraries.
std::vector<std::string> arm64_command(const std::string& program = VANTU_ARM64_GAME);

// The desktop of this kind, started on first use.
Desktop& desktop(DesktopKind kind);
void stop_desktops();
