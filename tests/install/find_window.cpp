// Waits for a mapped top-level window with the given title and prints its
// size; with --close it then asks the window to close the way a window
// manager does (WM_DELETE_WINDOW).
// Usage: find_window TITLE SECONDS [--close]   (on $DISPLAY)
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

// A window may vanish between listing and asking about it; that is no error here.
int ignore_errors(Display*, XErrorEvent*)
{
    return 0;
}

// Top-level windows are the root's children when no window manager runs.
Window find_window(Display* display, const std::string& title)
{
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
        return 0;
    Window found = 0;
    for (unsigned int i = 0; i < count && !found; ++i) {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable)
            continue;
        char* name = nullptr;
        if (XFetchName(display, children[i], &name) && name) {
            if (title == name)
                found = children[i];
            XFree(name);
        }
    }
    if (children)
        XFree(children);
    return found;
}

bool accepts_delete(Display* display, Window window, Atom wm_delete)
{
    Atom* protocols = nullptr;
    int count = 0;
    bool accepts = false;
    if (XGetWMProtocols(display, window, &protocols, &count)) {
        for (int i = 0; i < count; ++i)
            accepts = accepts || protocols[i] == wm_delete;
        XFree(protocols);
    }
    return accepts;
}

} // namespace

int main(int argc, char** argv)
{
    const bool close = argc == 4 && std::strcmp(argv[3], "--close") == 0;
    if (argc != 3 && !close) {
        std::fprintf(stderr, "usage: find_window TITLE SECONDS [--close]\n");
        return 2;
    }
    const std::string title = argv[1];
    const double seconds = std::atof(argv[2]);
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        const char* name = std::getenv("DISPLAY");
        std::fprintf(stderr, "find_window: cannot open display '%s'\n", name ? name : "");
        return 1;
    }
    XSetErrorHandler(ignore_errors);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    Window window = 0;
    while (!(window = find_window(display, title))) {
        if (std::chrono::steady_clock::now() > deadline) {
            std::fprintf(stderr, "find_window: no window titled '%s' within %gs\n", title.c_str(), seconds);
            XCloseDisplay(display);
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }

    XWindowAttributes attributes{};
    XGetWindowAttributes(display, window, &attributes);
    std::printf("%dx%d\n", attributes.width, attributes.height);
    if (!close) {
        XCloseDisplay(display);
        return 0;
    }

    const Atom wm_protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    const Atom wm_delete = XInternAtom(display, "WM_DELETE_WINDOW", False);
    if (!accepts_delete(display, window, wm_delete)) {
        std::fprintf(stderr, "find_window: '%s' does not take WM_DELETE_WINDOW\n", title.c_str());
        XCloseDisplay(display);
        return 1;
    }
    XEvent event;
    std::memset(&event, 0, sizeof event);
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = wm_protocols;
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(wm_delete);
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XSync(display, False);
    XCloseDisplay(display);
    return 0;
}
