// The browser. The page (web/loader.js) has put the data files it fetched
// into the in-memory file system before the game starts, shows what the game
// prints to stderr, and holds the canvas that stands for the window.
#include "media/platform.h"

#include <emscripten.h>

#include <cmath>
#include <cstdio>

namespace {

// Whether the game gave the browser its turn since the last present.
bool yielded = false;

// Copies parts of the window's surface onto the canvas. SDL's own present
// converts and puts the whole canvas, whatever the parts. The surface holds
// red, green, blue and an unused byte in memory order, so each pixel needs
// only its alpha set.
EM_JS(void, put_on_canvas, (const void* pixels, int pitch, int w, int h, const SDL_Rect* parts, int count), {
    var canvas = Module['canvas'];
    var ctx = Module.vantuContext;
    if (!ctx || ctx.canvas !== canvas)
        ctx = Module.vantuContext = canvas.getContext('2d', {alpha : false});
    var image = Module.vantuImage;
    if (!image || image.width !== w || image.height !== h)
        image = Module.vantuImage = ctx.createImageData(w, h);
    var out = new Uint32Array(image.data.buffer);
    var from = HEAPU32;
    var stride = pitch >> 2;
    var base = pixels >> 2;
    for (var i = 0; i < count; i++) {
        var r = (parts >> 2) + 4 * i;
        var x = HEAP32[r], y = HEAP32[r + 1], pw = HEAP32[r + 2], ph = HEAP32[r + 3];
        for (var row = y; row < y + ph; row++) {
            var s = base + row * stride + x;
            var d = row * w + x;
            for (var end = d + pw; d < end; d++, s++)
                out[d] = from[s] | 0xff000000;
        }
        ctx.putImageData(image, 0, 0, x, y, pw, ph);
    }
});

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
    put_on_canvas(surface->pixels, surface->pitch, surface->w, surface->h, parts, count);
    // A frame that found itself late does not sleep; the page would stop.
    if (!yielded)
        emscripten_sleep(0);
    yielded = false;
    return true;
}
