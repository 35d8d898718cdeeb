// The browser. The page (packaging/web/loader.js) has put the data files it fetched
// into the in-memory file system before the game starts, shows what the game
// prints to stderr, and holds the canvas that stands for the window.
#include "media/platform.h"

#include <emscripten.h>
#include <emscripten/html5.h>

#include <cmath>
#include <cstdio>

// The canvas's size on the screen, in the screen's pixels (platform_web.js).
extern "C" void vantu_canvas_on_screen(int* w, int* h);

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

void fit_window_to_screen(SDL_Window* window)
{
    static bool own_resize = false;
    if (!own_resize) {
        // SDL's own answer to a resize gives the canvas its CSS size in
        // pixels, which the browser then paints blown up and blank until
        // the next frame; the check here before each frame takes its place.
        // It also sees a move to a screen of another density, which the
        // browser tells of with no resize.
        emscripten_set_resize_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, 0, nullptr);
        own_resize = true;
    }
    // A fullscreen canvas is sized by SDL and the browser.
    if ((SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) != 0)
        return;
    int w = 0, h = 0, now_w = 0, now_h = 0;
    vantu_canvas_on_screen(&w, &h);
    SDL_GetWindowSize(window, &now_w, &now_h);
    // SDL's window, its surface and the canvas then have the screen's pixels;
    // a finger's place, in 0..1 of the canvas, holds at any size.
    if (w != now_w || h != now_h)
        SDL_SetWindowSize(window, w, h);
}

Uint32 window_flags()
{
    // So that SDL opens the window at the canvas's size, which the page sizes
    // to the browser window.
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
