// The window where SDL shows it all itself: Linux and Windows.
#include "media/platform.h"

Uint32 window_flags()
{
    return 0; // a fixed size; a window manager may still impose another
}

void fit_window_to_screen(SDL_Window*)
{
    // The window system's size is in the screen's pixels already.
}

bool show_window(SDL_Window* window, SDL_Surface*, const SDL_Rect* parts, int count, bool whole)
{
    if (whole)
        return SDL_UpdateWindowSurface(window) == 0;
    return count == 0 || SDL_UpdateWindowSurfaceRects(window, parts, count) == 0;
}
