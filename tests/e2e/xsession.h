// A private X server and a client of it that acts as player, tool and
// window manager: it finds windows, focuses, resizes and closes them, asks
// the running window manager for fullscreen and minimising, presses keys
// through the XTEST extension and takes screenshots.
#pragma once

#include "process.h"
#include "shot.h"

#include <memory>
#include <string>
#include <thread>
#include <vector>

// How long any one thing may take before the test gives up on it. Generous,
// because a busy 2-core machine builds and runs other tests meanwhile.
constexpr std::chrono::seconds patience = 20s;

// Xlib's macros (None, Bool, Status...) clash with GoogleTest's names, so
// its header stays in xsession.cpp.
struct _XDisplay;
using XWindow = unsigned long; // Xlib's Window

struct XServerOptions {
    int depth = 24; // of its one screen
    int width = 1024, height = 768;
    // With a file, only clients holding one of its cookies get in.
    std::string auth_file;
};

// Before any other Xlib call: the size-forcing manager serves from a thread.
void start_x_threads();

// Xvfb on a display number it picks itself; stopped with the guard.
class XServer {
  public:
    explicit XServer(const XServerOptions& options = {}); // throws if it is not ready within `patience`
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    const std::string& display() const { return display_; } // ":N"

  private:
    std::unique_ptr<Child> process_;
    std::string display_;
};

// Bits a channel in the screen's pixels.
struct ChannelBits {
    int r = 8, g = 8, b = 8;
};

struct WindowInfo {
    XWindow id = 0;
    std::string caption; // _NET_WM_NAME, else WM_NAME
    int x = 0, y = 0;    // on the root window
    int width = 0, height = 0;
    bool viewable = false;
    long pid = 0; // _NET_WM_PID, 0 if unset
};

class XClient {
  public:
    explicit XClient(const std::string& display); // throws if it cannot connect or lacks XTEST
    ~XClient();
    XClient(const XClient&) = delete;
    XClient& operator=(const XClient&) = delete;

    // Every window below the root, depth first.
    std::vector<WindowInfo> windows();
    // A window info for `id` as it stands now; id 0 if it is gone.
    WindowInfo info(XWindow id);

    ChannelBits channel_bits();

    // Keyboard focus to the window, as a window manager would give it.
    void focus(XWindow id);
    XWindow focused();
    void key_down(const char* keysym_name);
    void key_up(const char* keysym_name);
    void press(const char* keysym_name); // down, then up

    // The window manager's close request: WM_DELETE_WINDOW in a WM_PROTOCOLS
    // client message. False if the window does not take that protocol.
    bool close(XWindow id);
    bool takes_delete_window(XWindow id);

    // A resize from outside, as a tool or a window manager without regard
    // for the window's size hints does it; the window moves to (0, 0).
    void resize(XWindow id, int width, int height);

    // Requests to the running window manager, the way pagers and tools send
    // them: the fullscreen state, minimising, raising and focusing, closing.
    bool window_manager_running();
    // A small window of our own, mapped: it shows once a manager has taken it on.
    XWindow map_probe();
    void destroy(XWindow id);
    void set_fullscreen(XWindow id, bool on);
    bool fullscreen(XWindow id); // as the manager has marked it
    void minimise(XWindow id);
    void activate(XWindow id);
    void close_through_window_manager(XWindow id);

    // The window's contents as they are on the screen; empty if it is gone.
    Shot grab(XWindow id);
    // Only `part` of them, which must lie inside the window.
    Shot grab(XWindow id, const Box& part);
    // What the screen shows in `part`, whichever windows it comes from.
    Shot grab_screen(const Box& part);

    // The pointer to (x, y) on the root window; with a click of its first button there.
    void move_pointer(int x, int y);
    void click(int x, int y);

    // A window of our own, `colour` all over (on a 24-bit screen), mapped
    // above every other at the root's (x, y) without asking a window manager.
    XWindow map_cover(int x, int y, int width, int height, Rgb colour);
    void unmap(XWindow id);
    // Asks the window's owner to draw all of it again, as after a cover.
    void expose(XWindow id);

  private:
    void key(const char* keysym_name, bool down);
    void to_window_manager(XWindow id, const char* message, long a, long b = 0, long c = 0);
    _XDisplay* dpy_ = nullptr;
    unsigned last_released_ = 0; // keycode
};

// The test as the window manager: every window that maps gets the given
// size at (0, 0), whatever it asks for, as some tiling managers do. Serves requests on
// its own connection and thread until destroyed.
class SizeForcingManager {
  public:
    SizeForcingManager(const std::string& display, int width, int height); // throws if another manager runs
    ~SizeForcingManager();
    SizeForcingManager(const SizeForcingManager&) = delete;
    SizeForcingManager& operator=(const SizeForcingManager&) = delete;

  private:
    void serve();
    _XDisplay* dpy_ = nullptr;
    int width_, height_;
    int wake_[2] = {-1, -1};
    std::thread thread_;
};
