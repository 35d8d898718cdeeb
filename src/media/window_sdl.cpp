// The window where SDL shows it all itself: Linux and Windows.
#include "media/platform.h"

Uint32 window_flags()
{
    // A fixed size, which a window manager may still override. On a dense
    // screen the window keeps its size in points and gets the screen's
    // pixels, rather than being blown up by the compositor or Windows.
    return SDL_WINDOW_ALLOW_HIGHDPI;
}

void fit_window_to_screen(SDL_Window*)
{
    // The window system gives the window its pixels (SDL_GetWindowSizeInPixels).
}

bool show_window(SDL_Window* window, SDL_Surface*, const SDL_Rect* parts, int count, bool whole)
{
    if (whole)
        return SDL_UpdateWindowSurface(window) == 0;
    return count == 0 || SDL_UpdateWindowSurfaceRects(window, parts, count) == 0;
}
