// Starting SDL's video on a display the player can see, and opening the
// window on the cheapest framebuffer that works there.
#include "media/media.h"
#include "media/platform.h"

#include <cstddef>
#include <string>
#include <vector>

namespace {

[[noreturn]] void fail_window(const std::string& why)
{
    throw FatalError("cannot open the window: " + why);
}

// The names in SDL_VIDEODRIVER, a comma-separated list.
std::vector<std::string> drivers_asked()
{
    std::vector<std::string> names;
    const char* wanted = SDL_getenv("SDL_VIDEODRIVER");
    const std::string list = wanted != nullptr ? wanted : "";
    std::size_t start = 0;
    while (start < list.size()) {
        std::size_t end = list.find(',', start);
        if (end == std::string::npos)
            end = list.size();
        if (end > start)
            names.push_back(list.substr(start, end - start));
        start = end + 1;
    }
    return names;
}

// SDL 2.26 quietly falls back on its offscreen driver when no display answers,
// and the game would run unseen. Drivers without a screen count only when the
// environment asked for them by name, as the tests do.
bool asked_for(const char* driver)
{
    for (const std::string& name : drivers_asked())
        if (SDL_strcasecmp(name.c_str(), driver) == 0)
            return true;
    return false;
}

bool this_sdl_has(const std::string& driver)
{
    for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i)
        if (SDL_strcasecmp(SDL_GetVideoDriver(i), driver.c_str()) == 0)
            return true;
    return false;
}

// The reason when SDL found no display it could open: what the environment
// offered it to try.
std::string no_display_reason()
{
    const std::vector<std::string> asked = drivers_asked();
    // Unasked, SDL tries every driver it has.
    const bool any = asked.empty();
    bool known = any;
    bool x11 = any && this_sdl_has("x11");
    bool wayland = any && this_sdl_has("wayland");
    for (const std::string& name : asked) {
        known = known || this_sdl_has(name);
        x11 = x11 || SDL_strcasecmp(name.c_str(), "x11") == 0;
        wayland = wayland || SDL_strcasecmp(name.c_str(), "wayland") == 0;
    }
    if (!known) {
        std::string drivers;
        for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i)
            drivers += std::string(i == 0 ? "" : ", ") + SDL_GetVideoDriver(i);
        return "SDL_VIDEODRIVER=" + std::string(SDL_getenv("SDL_VIDEODRIVER")) +
               " names no video driver of this SDL (" + drivers + ")";
    }

    std::vector<std::string> tried;
    if (!asked.empty())
        tried.push_back("SDL_VIDEODRIVER=" + std::string(SDL_getenv("SDL_VIDEODRIVER")));
    bool refused = false;
    if (x11) {
        const char* display = SDL_getenv("DISPLAY");
        tried.push_back(display != nullptr ? std::string("DISPLAY=") + display : "DISPLAY unset");
        refused = display != nullptr && x_server_listens(display);
    }
    if (wayland) {
        const char* display = SDL_getenv("WAYLAND_DISPLAY");
        tried.push_back(display != nullptr ? std::string("WAYLAND_DISPLAY=") + display
                                           : "WAYLAND_DISPLAY unset");
        if (display != nullptr && display[0] != '/' && SDL_getenv("XDG_RUNTIME_DIR") == nullptr)
            tried.push_back("XDG_RUNTIME_DIR unset");
    }
    std::string why = refused ? "the X display refused the connection" : "no display answered";
    for (std::size_t i = 0; i < tried.size(); ++i)
        why += (i == 0 ? " (" : ", ") + tried[i];
    return tried.empty() ? why : why + ")";
}

// SDL's error, or at least which part of it gave none.
std::string sdl_reason()
{
    std::string why = SDL_GetError();
    if (why.empty())
        why = std::string("the ") + SDL_GetCurrentVideoDriver() + " video driver gave no reason";
    if (const char* chosen = SDL_getenv("SDL_FRAMEBUFFER_ACCELERATION"))
        why += std::string(" (SDL_FRAMEBUFFER_ACCELERATION=") + chosen + ")";
    return why;
}

// A window with its surface, or none and why not.
Window try_window(int width, int height, std::string& why)
{
    SDL_ClearError();
    Window window(
        SDL_CreateWindow("", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height, window_flags()));
    if (window && SDL_GetWindowSurface(window.get()) != nullptr)
        return window;
    why = sdl_reason();
    return nullptr;
}

} // namespace

void start_video()
{
    // Windows at 150 % would stretch a program that is not DPI aware. With
    // these the window is 800x600 in points and SDL gives it the monitor's
    // pixels, also after a move to another monitor. Other systems ignore them.
    SDL_SetHintWithPriority(SDL_HINT_WINDOWS_DPI_AWARENESS, "permonitorv2", SDL_HINT_NORMAL);
    SDL_SetHintWithPriority(SDL_HINT_WINDOWS_DPI_SCALING, "1", SDL_HINT_NORMAL);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        SDL_Quit();
        fail_window(no_display_reason());
    }
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver != nullptr &&
        (SDL_strcasecmp(driver, "offscreen") == 0 || SDL_strcasecmp(driver, "dummy") == 0) &&
        !asked_for(driver)) {
        SDL_Quit();
        fail_window(no_display_reason());
    }
}

Window open_window(int width, int height)
{
    // Without a GPU, SDL's default OpenGL-backed window surface costs far
    // more per present than X11's shared memory. Normal priority, so that
    // SDL_FRAMEBUFFER_ACCELERATION in the environment still decides.
    const char* driver = SDL_GetCurrentVideoDriver();
    if (SDL_strcasecmp(driver, "x11") == 0 || SDL_strcasecmp(driver, "offscreen") == 0)
        SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_NORMAL);
    std::string why;
    if (Window window = try_window(width, height, why))
        return window;
    if (SDL_getenv("SDL_FRAMEBUFFER_ACCELERATION") != nullptr ||
        SDL_GetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION) == nullptr)
        fail_window(why);

    // Not every depth of X has a framebuffer of its own (30 bits has none).
    // SDL settles its framebuffer once per start of its video, so start
    // that again with SDL's default, which draws through OpenGL.
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    SDL_ResetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION);
    start_video();
    std::string why_again;
    if (Window window = try_window(width, height, why_again))
        return window;
    fail_window(why + "; with SDL's default framebuffer: " + why_again);
}
