#include "xsession.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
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

void start_x_threads()
{
    XInitThreads();
}

XServer::XServer(const XServerOptions& options)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        throw std::runtime_error("cannot make a pipe: " + std::string(std::strerror(errno)));
    Launch launch;
    launch.argv = {"Xvfb",
                   "-displayfd",
                   std::to_string(fds[1]),
                   "-nolisten",
                   "tcp",
                   "-screen",
                   "0",
                   std::to_string(options.width) + "x" + std::to_string(options.height) + "x" +
                       std::to_string(options.depth),
                   "-noreset"};
    if (!options.auth_file.empty()) {
        launch.argv.emplace_back("-auth");
        launch.argv.push_back(options.auth_file);
    }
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
    Window child;
    XTranslateCoordinates(dpy_, id, DefaultRootWindow(dpy_), 0, 0, &w.x, &w.y, &child);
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

ChannelBits XClient::channel_bits()
{
    const Visual* v = DefaultVisual(dpy_, DefaultScreen(dpy_));
    auto bits = [](unsigned long mask) { return __builtin_popcountl(mask); };
    return {bits(v->red_mask), bits(v->green_mask), bits(v->blue_mask)};
}

void XClient::focus(XWindow id)
{
    XSetInputFocus(dpy_, id, RevertToPointerRoot, CurrentTime);
    XSync(dpy_, False);
}

XWindow XClient::focused()
{
    Window id = 0;
    int revert = 0;
    XGetInputFocus(dpy_, &id, &revert);
    return id;
}

void XClient::resize(XWindow id, int width, int height)
{
    // At the screen's corner, so that a larger window stays on the screen
    // whole: the server gives no picture of a window partly off it.
    XMoveResizeWindow(dpy_, id, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XSync(dpy_, False);
}

bool XClient::window_manager_running()
{
    // A manager names a window of its own on the root; it must still exist.
    const Atom check = XInternAtom(dpy_, "_NET_SUPPORTING_WM_CHECK", False);
    Atom type;
    int format;
    unsigned long items, after;
    unsigned char* data = nullptr;
    XWindow named = 0;
    if (XGetWindowProperty(dpy_, DefaultRootWindow(dpy_), check, 0, 1, False, XA_WINDOW, &type, &format,
                           &items, &after, &data) == Success &&
        data != nullptr && format == 32 && items == 1)
        named = *reinterpret_cast<const Window*>(data);
    if (data != nullptr)
        XFree(data);
    return named != 0 && info(named).id != 0;
}

XWindow XClient::map_probe()
{
    const Window id = XCreateSimpleWindow(dpy_, DefaultRootWindow(dpy_), 0, 0, 10, 10, 0, 0, 0);
    XMapWindow(dpy_, id);
    XSync(dpy_, False);
    return id;
}

void XClient::destroy(XWindow id)
{
    XDestroyWindow(dpy_, id);
    XSync(dpy_, False);
}

void XClient::to_window_manager(XWindow id, const char* message, long a, long b, long c)
{
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = id;
    ev.xclient.message_type = XInternAtom(dpy_, message, False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = a;
    ev.xclient.data.l[1] = b;
    ev.xclient.data.l[2] = c;
    ev.xclient.data.l[3] = 2; // from a pager or tool, which managers obey without second thoughts
    XSendEvent(dpy_, DefaultRootWindow(dpy_), False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
    XSync(dpy_, False);
}

bool XClient::fullscreen(XWindow id)
{
    const Atom state = XInternAtom(dpy_, "_NET_WM_STATE", False);
    const Atom full = XInternAtom(dpy_, "_NET_WM_STATE_FULLSCREEN", False);
    Atom type;
    int format;
    unsigned long items, after;
    unsigned char* data = nullptr;
    bool found = false;
    if (XGetWindowProperty(dpy_, id, state, 0, 64, False, XA_ATOM, &type, &format, &items, &after, &data) ==
            Success &&
        data != nullptr && format == 32)
        for (unsigned long i = 0; i < items; ++i)
            found = found || reinterpret_cast<const Atom*>(data)[i] == full;
    if (data != nullptr)
        XFree(data);
    return found;
}

void XClient::set_fullscreen(XWindow id, bool on)
{
    to_window_manager(id, "_NET_WM_STATE", on ? 1 : 0,
                      static_cast<long>(XInternAtom(dpy_, "_NET_WM_STATE_FULLSCREEN", False)));
}

void XClient::minimise(XWindow id)
{
    XIconifyWindow(dpy_, id, DefaultScreen(dpy_));
    XSync(dpy_, False);
}

void XClient::activate(XWindow id)
{
    to_window_manager(id, "_NET_ACTIVE_WINDOW", 2, CurrentTime);
}

void XClient::close_through_window_manager(XWindow id)
{
    to_window_manager(id, "_NET_CLOSE_WINDOW", CurrentTime, 2);
}

void XClient::key(const char* keysym_name, bool down)
{
    const KeySym sym = XStringToKeysym(keysym_name);
    const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(dpy_, sym);
    if (code == 0)
        throw std::runtime_error(std::string("the X server's keyboard has no key ") + keysym_name);
    // SDL takes a release and a press of the same key with the same time for
    // the keyboard's auto-repeat; the server stamps this press a few
    // milliseconds later.
    const unsigned long later = down && code == last_released_ ? 5 : 0;
    XTestFakeKeyEvent(dpy_, code, down ? True : False, later);
    XSync(dpy_, False);
    last_released_ = down ? 0 : code;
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
    return grab(id, {0, 0, a.width, a.height});
}

Shot XClient::grab(XWindow id, const Box& part)
{
    XWindowAttributes a;
    if (XGetWindowAttributes(dpy_, id, &a) == 0 || a.map_state != IsViewable)
        return {};
    XImage* image = XGetImage(dpy_, id, part.x, part.y, static_cast<unsigned>(part.w),
                              static_cast<unsigned>(part.h), AllPlanes, ZPixmap);
    if (image == nullptr)
        return {};
    Shot shot(part.w, part.h);
    if (image->bits_per_pixel == 32 && image->byte_order == LSBFirst && image->red_mask == 0xff0000 &&
        image->green_mask == 0xff00 && image->blue_mask == 0xff) {
        // The common 24-bit screen, read straight: a 4K window pixel by
        // pixel through XGetPixel takes a good part of a second.
        for (int y = 0; y < part.h; ++y) {
            const auto* row = reinterpret_cast<const unsigned char*>(image->data) + y * image->bytes_per_line;
            for (int x = 0; x < part.w; ++x)
                shot.set(x, y, {row[4 * x + 2], row[4 * x + 1], row[4 * x]});
        }
    } else {
        for (int y = 0; y < part.h; ++y)
            for (int x = 0; x < part.w; ++x) {
                const unsigned long p = XGetPixel(image, x, y);
                shot.set(x, y,
                         {channel(p, image->red_mask), channel(p, image->green_mask),
                          channel(p, image->blue_mask)});
            }
    }
    XDestroyImage(image);
    return shot;
}

Shot XClient::grab_screen(const Box& part)
{
    return grab(DefaultRootWindow(dpy_), part);
}

void XClient::move_pointer(int x, int y)
{
    XTestFakeMotionEvent(dpy_, -1, x, y, CurrentTime);
    XSync(dpy_, False);
}

void XClient::click(int x, int y)
{
    XTestFakeMotionEvent(dpy_, -1, x, y, CurrentTime);
    XTestFakeButtonEvent(dpy_, 1, True, CurrentTime);
    XTestFakeButtonEvent(dpy_, 1, False, CurrentTime);
    XSync(dpy_, False);
}

XWindow XClient::map_cover(int x, int y, int width, int height, Rgb colour)
{
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.background_pixel = (static_cast<unsigned long>(colour.r) << 16) |
                                  (static_cast<unsigned long>(colour.g) << 8) |
                                  static_cast<unsigned long>(colour.b);
    const Window root = DefaultRootWindow(dpy_);
    const Window id = XCreateWindow(dpy_, root, x, y, static_cast<unsigned>(width),
                                    static_cast<unsigned>(height), 0, CopyFromParent, InputOutput,
                                    CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
    XMapRaised(dpy_, id);
    XSync(dpy_, False);
    return id;
}

void XClient::unmap(XWindow id)
{
    XUnmapWindow(dpy_, id);
    XSync(dpy_, False);
}

void XClient::expose(XWindow id)
{
    XClearArea(dpy_, id, 0, 0, 0, 0, True);
    XSync(dpy_, False);
}

namespace {

bool refused = false;
int note_refusal(Display*, XErrorEvent* e)
{
    refused = refused || e->error_code == BadAccess;
    return 0;
}

} // namespace

SizeForcingManager::SizeForcingManager(const std::string& display, int width, int height)
    : width_(width), height_(height)
{
    dpy_ = XOpenDisplay(display.c_str());
    if (dpy_ == nullptr)
        throw std::runtime_error("cannot connect to the X server " + display);
    // Only one client may redirect the root's children: the manager.
    refused = false;
    XSetErrorHandler(note_refusal);
    XSelectInput(dpy_, DefaultRootWindow(dpy_), SubstructureRedirectMask | SubstructureNotifyMask);
    XSync(dpy_, False);
    XSetErrorHandler(ignore_x_error);
    if (refused || pipe2(wake_, O_CLOEXEC) != 0) {
        XCloseDisplay(dpy_);
        throw std::runtime_error(refused ? "another window manager runs on " + display
                                         : "cannot make a pipe: " + std::string(std::strerror(errno)));
    }
    thread_ = std::thread([this] { serve(); });
}

SizeForcingManager::~SizeForcingManager()
{
    const char stop = 1;
    if (write(wake_[1], &stop, 1) != 1)
        std::fprintf(stderr, "e2e: cannot wake the size-forcing manager\n");
    thread_.join();
    close(wake_[0]);
    close(wake_[1]);
    XCloseDisplay(dpy_); // the server hands the redirection back
}

void SizeForcingManager::serve()
{
    const auto w = static_cast<unsigned>(width_), h = static_cast<unsigned>(height_);
    for (;;) {
        while (XPending(dpy_) > 0) {
            XEvent ev;
            XNextEvent(dpy_, &ev);
            if (ev.type == MapRequest) {
                XMoveResizeWindow(dpy_, ev.xmaprequest.window, 0, 0, w, h);
                XMapWindow(dpy_, ev.xmaprequest.window);
            } else if (ev.type == ConfigureRequest) {
                const XConfigureRequestEvent& r = ev.xconfigurerequest;
                XWindowChanges c{};
                c.x = 0;
                c.y = 0;
                c.width = width_;
                c.height = height_;
                c.border_width = r.border_width;
                c.sibling = r.above;
                c.stack_mode = r.detail;
                XConfigureWindow(dpy_, r.window, static_cast<unsigned>(r.value_mask) | CWWidth | CWHeight,
                                 &c);
            }
        }
        XFlush(dpy_);
        pollfd p[2] = {{ConnectionNumber(dpy_), POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (poll(p, 2, -1) < 0 && errno != EINTR)
            return;
        if ((p[1].revents & POLLIN) != 0)
            return;
    }
}
