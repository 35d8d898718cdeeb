// The browser. The page (packaging/web/loader.js) has put the data files it fetched
// into the in-memory file system before the game starts, shows what the game
// prints to stderr, and holds the canvas that stands for the window.
#include "media/platform.h"

#include <emscripten.h>

#include <cmath>
#include <cstdio>

// Puts parts of a surface onto the canvas (platform_web.js).
extern "C" void vantu_put_on_canvas(const void* pixels, int pitch, int w, int h, const SDL_Rect* parts,
                                    int count);

namespace {

// Whether the game gave the browser its turn since the last present.
bool yielded = false;

} // namespace

void sleep_until(std::chrono::steady_clock::time_point deadline)
{
    // The browser runs its events and paints only while the game sleeps.
    // Its timers fire at their time or later, so round up.
    for (;;) {
        const std::chrono::duration<double, std::milli> left = deadline - std::chrono::steady_clock::now();
        if (left.count() <= 0)
            return;
        emscripten_sleep(static_cast<unsigned>(std::ceil(left.count())));
        yielded = true;
    }
}

bool x_server_listens(const std::string&)
{
    return false;
}

void report_fatal(const char* why)
{
    // The page shows this line where the picture was, and in the console.
    std::fprintf(stderr, "vantu: %s\n", why);
}

Uint32 window_flags()
{
    // So that SDL follows the canvas, which the page sizes to the browser window.
    return SDL_WINDOW_RESIZABLE;
}

bool show_window(SDL_Window*, SDL_Surface* surface, const SDL_Rect* parts, int count, bool whole)
{
    const SDL_Rect all{0, 0, surface->w, surface->h};
    if (whole) {
        parts = &all;
        count = 1;
    }
    vantu_put_on_canvas(surface->pixels, surface->pitch, surface->w, surface->h, parts, count);
    // A frame that found itself late does not sleep; the page would stop.
    if (!yielded)
        emscripten_sleep(0);
    yielded = false;
    return true;
}
