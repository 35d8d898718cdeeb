// A private X server and a client of it that acts as player and window
// manager: it finds windows, focuses them, presses keys through the XTEST
// extension, asks windows to close and takes screenshots.
#pragma once

#include "process.h"
#include "shot.h"

#include <memory>
#include <string>
#include <vector>

// How long any one thing may take before the test gives up on it. Generous,
// because a busy 2-core machine builds and runs other tests meanwhile.
constexpr std::chrono::seconds patience = 20s;

// Xlib's macros (None, Bool, Status...) clash with GoogleTest's names, so
// its header stays in xsession.cpp.
struct _XDisplay;
using XWindow = unsigned long; // Xlib's Window

// Xvfb on a display number it picks itself; stopped with the guard.
class XServer {
  public:
    XServer(); // throws if it is not ready within `patience`
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    const std::string& display() const { return display_; } // ":N"

  private:
    std::unique_ptr<Child> process_;
    std::string display_;
};

struct WindowInfo {
    XWindow id = 0;
    std::string caption; // _NET_WM_NAME, else WM_NAME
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

    // Keyboard focus to the window, as a window manager would give it.
    void focus(XWindow id);
    void key_down(const char* keysym_name);
    void key_up(const char* keysym_name);
    void press(const char* keysym_name); // down, then up

    // The window manager's close request: WM_DELETE_WINDOW in a WM_PROTOCOLS
    // client message. False if the window does not take that protocol.
    bool close(XWindow id);
    bool takes_delete_window(XWindow id);

    // The window's contents as they are on the screen; empty if it is gone.
    Shot grab(XWindow id);

  private:
    void key(const char* keysym_name, bool down);
    _XDisplay* dpy_ = nullptr;
};
