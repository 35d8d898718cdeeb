#include "desktop.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace fs = std::filesystem;

namespace {

constexpr const char* wayland_socket = "vantu-test";
constexpr const char* clear_theme = "clear";
// Larger than the game's window with libdecor's title bar and shadow: it
// may place the window anywhere, and what the game draws beyond its window
// shows.
constexpr int output_width = 900, output_height = 700;

void write_file(const fs::path& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

void put32(std::string& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// A cursor theme whose pointers are one clear pixel. The compositor draws
// the pointer into its output, over the game, wherever it happens to be.
void write_clear_cursor_theme(const fs::path& icons, const std::string& theme)
{
    std::string file = "Xcur";
    put32(file, 16);      // header size
    put32(file, 0x10000); // version
    put32(file, 1);       // one image
    put32(file, 0xfffd0002);
    put32(file, 24); // nominal size
    put32(file, 28); // where the image starts
    for (std::uint32_t v : {36u, 0xfffd0002u, 24u, 1u, 1u, 1u, 0u, 0u, 0u, 0u})
        put32(file, v); // image header: 1x1, hot spot (0, 0), no delay; one clear pixel
    const fs::path cursors = icons / theme / "cursors";
    fs::create_directories(cursors);
    for (const char* name : {"left_ptr", "default", "arrow", "top_left_arrow", "text", "xterm"})
        write_file(cursors / name, file);
}

std::map<DesktopKind, std::unique_ptr<Desktop>>& running()
{
    static std::map<DesktopKind, std::unique_ptr<Desktop>> desktops;
    return desktops;
}

} // namespace

std::vector<DesktopKind> and_wine(std::vector<DesktopKind> kinds)
{
    if (*VANTU_WINDOWS_ZIP != '\0')
        kinds.push_back(DesktopKind::wine);
    return kinds;
}

std::vector<DesktopKind> and_arm64(std::vector<DesktopKind> kinds)
{
    if (*VANTU_ARM64_GAME != '\0')
        kinds.push_back(DesktopKind::arm64);
    return kinds;
}

std::vector<std::string> arm64_command(const std::string& program)
{
    return {VANTU_QEMU_AARCH64, "-L", "/", program};
}

namespace {

// libdecor's plugins as Debian installs them: each decorated desktop gets a
// folder with the one it is to use, whatever else is there.
const fs::path libdecor_plugins = VANTU_LIBDECOR_PLUGINS;
const char* libdecor_plugin(DesktopKind kind)
{
    return kind == DesktopKind::wayland_gtk ? "libdecor-gtk.so" : "libdecor-cairo.so";
}

} // namespace

std::vector<DesktopKind> and_gtk_title_bar(std::vector<DesktopKind> kinds)
{
    if (fs::exists(libdecor_plugins / libdecor_plugin(DesktopKind::wayland_gtk)))
        kinds.push_back(DesktopKind::wayland_gtk);
    return kinds;
}

std::string name_of(DesktopKind kind)
{
    switch (kind) {
    case DesktopKind::x11: return "X11At24Bits";
    case DesktopKind::x11_16_bits: return "X11At16Bits";
    case DesktopKind::x11_30_bits: return "X11At30Bits";
    case DesktopKind::x11_4k: return "X11At3840x2160";
    case DesktopKind::wayland: return "Wayland";
    case DesktopKind::wayland_gtk: return "WaylandGtk";
    case DesktopKind::wayland_undecorated: return "WaylandUndecorated";
    case DesktopKind::wayland_scale_2: return "WaylandAtScale2";
    case DesktopKind::openbox: return "Openbox";
    case DesktopKind::i3: return "I3";
    case DesktopKind::i3_laptop: return "I3Laptop";
    case DesktopKind::wine: return "Wine";
    case DesktopKind::wine_144_dpi: return "WineAt144Dpi";
    case DesktopKind::arm64: return "Arm64";
    }
    return "Unknown";
}

Desktop::Desktop(DesktopKind kind) : kind_(kind)
{
    if (kind == DesktopKind::x11_16_bits)
        options_.depth = 16;
    if (kind == DesktopKind::x11_30_bits)
        options_.depth = 30;
    if (kind == DesktopKind::x11_4k) {
        options_.width = 3840;
        options_.height = 2160;
    }
    // Room for the output's window at scale 2, and a laptop's screen at 150 %.
    if (kind == DesktopKind::wayland_scale_2) {
        options_.width = 1920;
        options_.height = 1440;
    }
    if (kind == DesktopKind::wine_144_dpi) {
        options_.width = 1920;
        options_.height = 1080;
    }
    if (kind == DesktopKind::i3_laptop) {
        options_.width = 1366;
        options_.height = 768;
    }
    server_ = std::make_unique<XServer>(options_);

    runtime_dir_ = folder_.path() + "/runtime";
    fs::create_directory(runtime_dir_);
    fs::permissions(runtime_dir_, fs::perms::owner_all, fs::perm_options::replace);
    const fs::path dir = folder_.path();
    Launch launch;
    // Nothing of the user's own set-up: a private runtime and configuration folder.
    launch.env = {"DISPLAY=" + x_display(),
                  "WAYLAND_DISPLAY",
                  "WAYLAND_SOCKET",
                  "XDG_RUNTIME_DIR=" + runtime_dir_,
                  "XDG_CONFIG_HOME=" + (dir / "config").string(),
                  "XCURSOR_PATH=" + (dir / "icons").string(),
                  std::string("XCURSOR_THEME=") + clear_theme};
    launch.death_signal = SIGTERM;
    switch (kind) {
    case DesktopKind::x11:
    case DesktopKind::x11_16_bits:
    case DesktopKind::x11_30_bits:
    case DesktopKind::x11_4k:
    case DesktopKind::arm64: return;
    case DesktopKind::wine:
    case DesktopKind::wine_144_dpi:
        // No window manager: Windows applies a window's size and place as
        // asked, and so does a bare X server. Between Wine and X, openbox may
        // answer Wine's request for the whole screen with the window's old
        // size, which Wine then takes for the window's size.
        unzip_windows_game();
        if (kind == DesktopKind::wine_144_dpi)
            copy_wine_prefix_at(144);
        return;
    case DesktopKind::openbox:
        launch.argv = {"openbox", "--sm-disable"};
        manager_ = std::make_unique<Child>(launch);
        wait_for_window_manager();
        return;
    case DesktopKind::i3:
    case DesktopKind::i3_laptop:
        // On the laptop, tiled windows share the screen exactly: halves of 683x768.
        write_file(dir / "i3.conf",
                   std::string("# i3 config file (v4)\n"
                               "font pango:monospace 8\n"
                               "focus_follows_mouse no\n") +
                       (kind == DesktopKind::i3_laptop ? "default_border none\ndefault_floating_border none\n"
                                                       : ""));
        launch.argv = {"i3", "-c", (dir / "i3.conf").string()};
        manager_ = std::make_unique<Child>(launch);
        wait_for_window_manager();
        return;
    case DesktopKind::wayland:
    case DesktopKind::wayland_gtk:
    case DesktopKind::wayland_undecorated:
    case DesktopKind::wayland_scale_2:
        fs::create_directory(dir / "plugins");
        if (decorated())
            fs::create_symlink(libdecor_plugins / libdecor_plugin(kind),
                               dir / "plugins" / libdecor_plugin(kind));
        write_clear_cursor_theme(dir / "icons", clear_theme);
        // No animations, no screen lock: nothing moves but the game. The
        // panel, of the background's colour with one clear launcher and no
        // clock, is there for its height: the shell places new windows below
        // it, so that the title bar libdecor draws above a window stays on the output.
        if (!save_clear_png((dir / "clear.png").string(), 24))
            throw std::runtime_error("cannot write the launcher's icon");
        write_file(dir / "weston.ini",
                   "[core]\nidle-time=0\n"
                   "[shell]\npanel-position=top\npanel-color=0xffff00ff\nclock-format=none\n"
                   "locking=false\n"
                   "background-image=\nbackground-color=0xffff00ff\n"
                   "animation=none\nclose-animation=none\nfocus-animation=none\n"
                   "startup-animation=none\n"
                   "[keyboard]\nkeymap_layout=us\n"
                   "[launcher]\nicon=" +
                       (dir / "clear.png").string() + "\npath=/bin/true\n");
        launch.argv = {"weston",
                       "--backend=x11-backend.so",
                       "--use-pixman",
                       "--width=" + std::to_string(output_width),
                       "--height=" + std::to_string(output_height),
                       "--scale=" + std::to_string(static_cast<int>(scale())),
                       std::string("--socket=") + wayland_socket,
                       "--config=" + (dir / "weston.ini").string()};
        manager_ = std::make_unique<Child>(launch);
        wait_for_compositor();
        return;
    }
}

Desktop::~Desktop()
{
    if (manager_) {
        manager_->send(SIGCONT); // a held one would not end on SIGTERM
        manager_->stop(SIGTERM, 10s);
    }
    server_.reset();
}

std::vector<std::string> Desktop::game_env() const
{
    // As from a desktop session: whatever the tests around us set.
    if (wayland()) {
        std::vector<std::string> env = {
            "DISPLAY", "SDL_VIDEODRIVER", "WAYLAND_DISPLAY=" + std::string(wayland_socket),
            "XDG_RUNTIME_DIR=" + runtime_dir_, "XCURSOR_PATH=" + folder_.path() + "/icons",
            std::string("XCURSOR_THEME=") + clear_theme,
            // libdecor looks for its plugins here: the one this desktop has, or none.
            "LIBDECOR_PLUGIN_DIR=" + folder_.path() + "/plugins"};
        // Under the sanitizers: libdecor and the GL driver SDL loads for
        // Wayland keep memory past SDL_Quit, and the driver is unloaded by
        // then, so no suppression can name it. The game's own memory is
        // checked on X, where it runs the same code.
        if (const char* asan = std::getenv("ASAN_OPTIONS"))
            env.push_back(std::string("ASAN_OPTIONS=") + asan + ":detect_leaks=0");
        return env;
    }
    std::vector<std::string> env = {"DISPLAY=" + x_display(), "SDL_VIDEODRIVER", "WAYLAND_DISPLAY"};
    if (wine())
        for (std::string& setting : wine_env(wine_prefix_))
            env.push_back(std::move(setting));
    return env;
}

void Desktop::unzip_windows_game()
{
    const fs::path into = fs::path(folder_.path()) / "unzipped";
    Launch launch;
    launch.argv = {"unzip", "-q", VANTU_WINDOWS_ZIP, "-d", into.string()};
    Child unzip(launch);
    const std::optional<int> status = unzip.wait_exit(patience);
    if (status != 0)
        throw std::runtime_error(std::string("cannot unzip ") + VANTU_WINDOWS_ZIP + ": " + unzip.how() +
                                 "\n" + unzip.err());
    // One folder, vantu-<version>-win64, holds it all.
    for (const auto& entry : fs::directory_iterator(into))
        if (fs::exists(entry.path() / "vantu.exe"))
            windows_game_ = entry.path().string();
    if (windows_game_.empty())
        throw std::runtime_error(std::string(VANTU_WINDOWS_ZIP) + " has no folder with vantu.exe");
}

void Desktop::copy_wine_prefix_at(int dpi)
{
    // Windows' scale is the registry's LogPixels, per prefix. The copy's
    // files are links to the prefix's where they can be, which Wine only
    // reads, but for the registry, which it replaces whole when it saves it.
    const fs::path from = VANTU_WINE_PREFIX, to = fs::path(folder_.path()) / "wine";
    fs::create_directory(to);
    for (const auto& entry : fs::directory_iterator(from)) {
        const fs::path name = entry.path().filename();
        if (name == "drive_c") {
            std::error_code linked;
            fs::copy(entry.path(), to / name,
                     fs::copy_options::recursive | fs::copy_options::create_hard_links |
                         fs::copy_options::copy_symlinks,
                     linked);
            if (linked) {
                // Links cannot cross file systems, e.g. into a /tmp on tmpfs.
                fs::remove_all(to / name);
                fs::copy(entry.path(), to / name,
                         fs::copy_options::recursive | fs::copy_options::copy_symlinks);
            }
        } else if (entry.is_directory())
            fs::copy(entry.path(), to / name, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        else if (name != "wineserver")
            fs::copy(entry.path(), to / name, fs::copy_options::copy_symlinks);
    }
    const fs::path user = to / "user.reg";
    std::ifstream in(user, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string key = "\n[Control Panel\\\\Desktop]";
    std::size_t at = text.find(key);
    if (at == std::string::npos)
        throw std::runtime_error(user.string() + " has no key Control Panel\\Desktop");
    at = text.find('\n', at + 1) + 1;
    while (text.compare(at, 1, "#") == 0)
        at = text.find('\n', at) + 1; // its time and class come first
    char value[64];
    std::snprintf(value, sizeof value, "\"LogPixels\"=dword:%08x\n", dpi);
    text.insert(at, value);
    write_file(user, text);
    wine_prefix_ = to.string();
}

std::vector<std::string> wine_env(const std::string& prefix)
{
    // No debug chatter on stderr, and no offer to install Mono or Gecko
    // should the prefix be made anew.
    return {"WINEPREFIX=" + prefix, "WINEDEBUG=-all", "WINEDLLOVERRIDES=mscoree,mshtml="};
}

void wait_for_wineserver(const std::string& prefix)
{
    Launch launch;
    launch.argv = {"wineserver", "-w"};
    launch.env = wine_env(prefix);
    Child server(launch);
    if (server.wait_exit(patience) != 0)
        throw std::runtime_error("wineserver -w: " + server.how() + "\n" + server.err());
}

void Desktop::wait_for_window_manager()
{
    XClient x(x_display());
    const auto give_up = std::chrono::steady_clock::now() + patience;
    // It names itself on the root early in its start-up, but openbox loses
    // the windows that map before it serves requests, and SDL waits for its
    // window to map without a limit. So: windows of ours, until it shows one.
    XWindow probe = 0;
    auto probed = std::chrono::steady_clock::now();
    while (probe == 0 || !x.info(probe).viewable) {
        if (probe != 0 && std::chrono::steady_clock::now() > probed + std::chrono::milliseconds(500)) {
            x.destroy(probe);
            probe = 0;
        }
        if (probe == 0 && x.window_manager_running()) {
            probe = x.map_probe();
            probed = std::chrono::steady_clock::now();
        }
        if (!manager_->running())
            throw std::runtime_error(name_of(kind_) + "'s window manager ended at start-up (" +
                                     manager_->how() + "); its stderr:\n" + manager_->err());
        if (std::chrono::steady_clock::now() > give_up)
            throw std::runtime_error(name_of(kind_) + "'s window manager did not take over within " +
                                     std::to_string(patience.count()) + " s; its stderr:\n" +
                                     manager_->err());
        std::this_thread::sleep_for(10ms);
    }
    x.destroy(probe);
}

void Desktop::wait_for_compositor()
{
    XClient x(x_display());
    const auto give_up = std::chrono::steady_clock::now() + patience;
    // Ready once its shell has drawn the background; the keys then go to its window.
    for (;;) {
        if (compositor_window_ == 0)
            for (const WindowInfo& w : x.windows())
                if (w.viewable && w.caption.rfind("Weston Compositor", 0) == 0 &&
                    w.width == output_width * scale() && w.height == output_height * scale())
                    compositor_window_ = w.id;
        if (compositor_window_ != 0) {
            const Shot s = x.grab(compositor_window_);
            if (!s.empty() && count_of(s, s.frame(), compositor_background) == s.width() * s.height())
                break;
        }
        if (!manager_->running())
            throw std::runtime_error("weston ended at start-up (" + manager_->how() + "); its stderr:\n" +
                                     manager_->err());
        if (std::chrono::steady_clock::now() > give_up)
            throw std::runtime_error("weston showed no background within " +
                                     std::to_string(patience.count()) + " s; its stderr:\n" +
                                     manager_->err());
        std::this_thread::sleep_for(10ms);
    }
    x.focus(compositor_window_);
}

void Desktop::i3_command(const std::string& command)
{
    Launch launch;
    launch.argv = {"i3-msg", "-q", command};
    launch.env = {"DISPLAY=" + x_display()};
    Child msg(launch);
    const std::optional<int> status = msg.wait_exit(patience);
    if (status != 0)
        throw std::runtime_error("i3-msg '" + command + "': " + msg.how() + "; stderr:\n" + msg.err());
}

void Desktop::minimise(XClient& x, XWindow id)
{
    // i3 has no minimised windows; its scratchpad hides them the same way.
    if (i3())
        i3_command("[id=" + std::to_string(id) + "] move scratchpad");
    else
        x.minimise(id);
}

void Desktop::restore(XClient& x, XWindow id)
{
    if (i3())
        i3_command("[id=" + std::to_string(id) + "] scratchpad show");
    else
        x.activate(id);
}

void Desktop::hold_manager(bool held)
{
    if (manager_)
        manager_->send(held ? SIGSTOP : SIGCONT);
}

bool Desktop::alive()
{
    return !manager_ || manager_->running();
}

Desktop& desktop(DesktopKind kind)
{
    auto& slot = running()[kind];
    if (slot && !slot->alive())
        slot.reset(); // a test closed it
    if (!slot)
        slot = std::make_unique<Desktop>(kind);
    return *slot;
}

void stop_desktops()
{
    running().clear();
}
