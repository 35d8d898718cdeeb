#include "sdl_spy.h"

#include <dlfcn.h>

namespace {

std::vector<spy::Present> seen;
bool watching = false;
int fail_w = 0, fail_h = 0;
Uint32 fail_flags = 0;

template <typename F> F real(const char* name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

} // namespace

const std::vector<spy::Present>& spy::presents()
{
    return seen;
}

void spy::watch_presents()
{
    watching = true;
    seen.clear();
}

void spy::fail_surfaces_of(int w, int h)
{
    fail_w = w;
    fail_h = h;
}

void spy::fail_subsystems(Uint32 flags)
{
    fail_flags = flags;
}

extern "C" int SDL_InitSubSystem(Uint32 flags)
{
    if ((flags & fail_flags) != 0)
        return SDL_SetError("this system has no such support (the test says)");
    static const auto init = real<int (*)(Uint32)>("SDL_InitSubSystem");
    return init(flags);
}

extern "C" int SDL_UpdateWindowSurface(SDL_Window* window)
{
    if (watching)
        seen.push_back({true, {}});
    static const auto update = real<int (*)(SDL_Window*)>("SDL_UpdateWindowSurface");
    return update(window);
}

extern "C" int SDL_UpdateWindowSurfaceRects(SDL_Window* window, const SDL_Rect* rects, int n)
{
    if (watching)
        seen.push_back({false, std::vector<SDL_Rect>(rects, rects + n)});
    static const auto update =
        real<int (*)(SDL_Window*, const SDL_Rect*, int)>("SDL_UpdateWindowSurfaceRects");
    return update(window, rects, n);
}

extern "C" SDL_Surface* SDL_CreateRGBSurfaceWithFormat(Uint32 flags, int w, int h, int depth, Uint32 format)
{
    if (w == fail_w && h == fail_h && w > 0) {
        SDL_OutOfMemory();
        return nullptr;
    }
    static const auto create =
        real<SDL_Surface* (*)(Uint32, int, int, int, Uint32)>("SDL_CreateRGBSurfaceWithFormat");
    return create(flags, w, h, depth, format);
}
