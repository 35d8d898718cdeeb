#include "xsession.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace {

// Windows may vanish between two requests (the game exits); Xlib's default
// handler would end the whole test binary on the error that follows.
int ignore_x_error(Display*, XErrorEvent*)
{
    return 0;
}

long milliseconds_left(std::chrono::steady_clock::time_point until)
{
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    return left.count() > 0 ? left.count() : 0;
}

int channel(unsigned long pixel, unsigned long mask)
{
    if (mask == 0)
        return 0;
    int shift = 0;
    while (((mask >> shift) & 1) == 0)
        ++shift;
    const unsigned long max = mask >> shift;
    return static_cast<int>((((pixel & mask) >> shift) * 255 + max / 2) / max);
}

} // namespace

XServer::XServer()
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        throw std::runtime_error("cannot make a pipe: " + std::string(std::strerror(errno)));
    Launch launch;
    launch.argv = {"Xvfb",    "-displayfd", std::to_string(fds[1]), "-nolisten", "tcp",
                   "-screen", "0",          "1024x768x24",          "-noreset"};
    launch.keep_fd = fds[1];
    launch.death_signal = SIGTERM; // lets it remove its lock file
    try {
        process_ = std::make_unique<Child>(launch);
    } catch (...) {
        close(fds[0]);
        close(fds[1]);
        throw;
    }
    close(fds[1]);

    // It writes the display number once it accepts connections.
    std::string number;
    const auto give_up = std::chrono::steady_clock::now() + patience;
    bool ended = false;
    while (!ended && number.find('\n') == std::string::npos) {
        pollfd p{fds[0], POLLIN, 0};
        const int ready = poll(&p, 1, static_cast<int>(milliseconds_left(give_up)));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        char buf[32];
        const ssize_t n = read(fds[0], buf, sizeof buf);
        if (n <= 0)
            ended = true;
        else
            number.append(buf, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    if (number.find('\n') == std::string::npos) {
        process_->stop(SIGTERM, 5s);
        const std::string why =
            ended ? "Xvfb ended without giving a display number"
                  : "Xvfb gave no display number within " + std::to_string(patience.count()) + " s";
        throw std::runtime_error(why + "; its stderr:\n" + process_->err());
    }
    display_ = ":" + number.substr(0, number.find('\n'));
}

XServer::~XServer()
{
    process_->stop(SIGTERM, 10s);
}

XClient::XClient(const std::string& display)
{
    XSetErrorHandler(ignore_x_error);
    dpy_ = XOpenDisplay(display.c_str());
    if (dpy_ == nullptr)
        throw std::runtime_error("cannot connect to the X server " + display);
    int event_base, error_base, major, minor;
    if (!XTestQueryExtension(dpy_, &event_base, &error_base, &major, &minor)) {
        XCloseDisplay(dpy_);
        throw std::runtime_error("the X server " + display + " lacks the XTEST extension");
    }
}

XClient::~XClient()
{
    XCloseDisplay(dpy_);
}

WindowInfo XClient::info(XWindow id)
{
    WindowInfo w;
    XWindowAttributes a;
    if (XGetWindowAttributes(dpy_, id, &a) == 0)
        return w;
    w.id = id;
    w.width = a.width;
    w.height = a.height;
    w.viewable = a.map_state == IsViewable;

    Atom type;
    int format;
    unsigned long items, after;
    unsigned char* data = nullptr;
    const Atom net_name = XInternAtom(dpy_, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(dpy_, "UTF8_STRING", False);
    if (XGetWindowProperty(dpy_, id, net_name, 0, 1024, False, utf8, &type, &format, &items, &after, &data) ==
            Success &&
        data != nullptr && format == 8)
        w.caption.assign(reinterpret_cast<const char*>(data), items);
    if (data != nullptr)
        XFree(data);
    data = nullptr;
    if (w.caption.empty()) {
        char* name = nullptr;
        if (XFetchName(dpy_, id, &name) != 0 && name != nullptr) {
            w.caption = name;
            XFree(name);
        }
    }

    const Atom net_pid = XInternAtom(dpy_, "_NET_WM_PID", False);
    if (XGetWindowProperty(dpy_, id, net_pid, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after,
                           &data) == Success &&
        data != nullptr && format == 32 && items == 1)
        w.pid = *reinterpret_cast<const long*>(data);
    if (data != nullptr)
        XFree(data);
    return w;
}

std::vector<WindowInfo> XClient::windows()
{
    std::vector<WindowInfo> found;
    std::vector<Window> todo{DefaultRootWindow(dpy_)};
    while (!todo.empty()) {
        const Window parent = todo.back();
        todo.pop_back();
        Window root, up, *children = nullptr;
        unsigned int n = 0;
        if (XQueryTree(dpy_, parent, &root, &up, &children, &n) == 0)
            continue;
        for (unsigned int i = 0; i < n; ++i) {
            const WindowInfo w = info(children[i]);
            if (w.id != 0)
                found.push_back(w);
            todo.push_back(children[i]);
        }
        if (children != nullptr)
            XFree(children);
    }
    return found;
}

void XClient::focus(XWindow id)
{
    XSetInputFocus(dpy_, id, RevertToPointerRoot, CurrentTime);
    XSync(dpy_, False);
}

void XClient::key(const char* keysym_name, bool down)
{
    const KeySym sym = XStringToKeysym(keysym_name);
    const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(dpy_, sym);
    if (code == 0)
        throw std::runtime_error(std::string("the X server's keyboard has no key ") + keysym_name);
    XTestFakeKeyEvent(dpy_, code, down ? True : False, CurrentTime);
    XSync(dpy_, False);
}

void XClient::key_down(const char* keysym_name)
{
    key(keysym_name, true);
}
void XClient::key_up(const char* keysym_name)
{
    key(keysym_name, false);
}
void XClient::press(const char* keysym_name)
{
    key(keysym_name, true);
    key(keysym_name, false);
}

bool XClient::takes_delete_window(XWindow id)
{
    const Atom delete_window = XInternAtom(dpy_, "WM_DELETE_WINDOW", False);
    Atom* protocols = nullptr;
    int n = 0;
    bool takes = false;
    if (XGetWMProtocols(dpy_, id, &protocols, &n) != 0) {
        for (int i = 0; i < n; ++i)
            takes = takes || protocols[i] == delete_window;
        XFree(protocols);
    }
    return takes;
}

bool XClient::close(XWindow id)
{
    if (!takes_delete_window(id))
        return false;
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = id;
    ev.xclient.message_type = XInternAtom(dpy_, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy_, "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    const Status sent = XSendEvent(dpy_, id, False, NoEventMask, &ev);
    XSync(dpy_, False);
    return sent != 0;
}

Shot XClient::grab(XWindow id)
{
    XWindowAttributes a;
    if (XGetWindowAttributes(dpy_, id, &a) == 0 || a.map_state != IsViewable)
        return {};
    XImage* image = XGetImage(dpy_, id, 0, 0, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height),
                              AllPlanes, ZPixmap);
    if (image == nullptr)
        return {};
    Shot shot(a.width, a.height);
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) {
            const unsigned long p = XGetPixel(image, x, y);
            shot.set(
                x, y,
                {channel(p, image->red_mask), channel(p, image->green_mask), channel(p, image->blue_mask)});
        }
    XDestroyImage(image);
    return shot;
}
