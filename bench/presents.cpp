// The benchmark's own view of the game's presents: these take the place of
// SDL's for the game's calls, note the time of each and pass it on.
#include "presents.h"

#include <dlfcn.h>

namespace {

std::vector<bench::Clock::time_point> noted;
bool watching = false;

template <typename F> F real(const char* name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

} // namespace

std::vector<bench::Clock::time_point>& bench::presents()
{
    return noted;
}

void bench::watch_presents()
{
    watching = true;
}

extern "C" int SDL_UpdateWindowSurface(SDL_Window* window)
{
    static const auto update = real<int (*)(SDL_Window*)>("SDL_UpdateWindowSurface");
    const int result = update(window);
    if (watching)
        noted.push_back(bench::Clock::now());
    return result;
}

extern "C" int SDL_UpdateWindowSurfaceRects(SDL_Window* window, const SDL_Rect* rects, int n)
{
    static const auto update =
        real<int (*)(SDL_Window*, const SDL_Rect*, int)>("SDL_UpdateWindowSurfaceRects");
    const int result = update(window, rects, n);
    if (watching)
        noted.push_back(bench::Clock::now());
    return result;
}

// Where the window's surface lacks the screen's pixels the game presents
// through a texture of its own.
extern "C" void SDL_RenderPresent(SDL_Renderer* renderer)
{
    static const auto present = real<void (*)(SDL_Renderer*)>("SDL_RenderPresent");
    present(renderer);
    if (watching)
        noted.push_back(bench::Clock::now());
}
