#include "sdl_spy.h"

#include <dlfcn.h>

#include <cmath>

namespace {

std::vector<spy::Present> seen;
bool watching = false;
int fail_w = 0, fail_h = 0;
Uint32 fail_flags = 0;
double scale = 1;

// The game's texture as uploaded, and as last presented.
std::vector<spy::Present> texture_seen;
std::vector<SDL_Rect> updated;
SDL_Texture* uploaded_to = nullptr;
SDL_Surface* uploaded = nullptr;
SDL_Surface* shown = nullptr;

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
    texture_seen.clear();
}

void spy::pixels_per_point(double k)
{
    scale = k;
}

const std::vector<spy::Present>& spy::texture_presents()
{
    return texture_seen;
}

const SDL_Surface* spy::texture_shown()
{
    return shown;
}

extern "C" void SDL_GetWindowSizeInPixels(SDL_Window* window, int* w, int* h)
{
    static const auto get = real<void (*)(SDL_Window*, int*, int*)>("SDL_GetWindowSizeInPixels");
    get(window, w, h);
    if (scale == 1)
        return;
    SDL_GetWindowSize(window, w, h);
    *w = static_cast<int>(std::lround(*w * scale));
    *h = static_cast<int>(std::lround(*h * scale));
}

extern "C" int SDL_UpdateTexture(SDL_Texture* texture, const SDL_Rect* rect, const void* pixels, int pitch)
{
    static const auto update =
        real<int (*)(SDL_Texture*, const SDL_Rect*, const void*, int)>("SDL_UpdateTexture");
    Uint32 format = 0;
    int w = 0, h = 0;
    SDL_QueryTexture(texture, &format, nullptr, &w, &h);
    if (texture != uploaded_to || uploaded == nullptr || uploaded->w != w || uploaded->h != h) {
        SDL_FreeSurface(uploaded);
        uploaded = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, format);
        SDL_FillRect(uploaded, nullptr, SDL_MapRGB(uploaded->format, 255, 0, 255)); // nothing known yet
        uploaded_to = texture;
    }
    const SDL_Rect all{0, 0, w, h};
    const SDL_Rect part = rect != nullptr ? *rect : all;
    for (int y = 0; y < part.h; ++y)
        SDL_memcpy(static_cast<Uint8*>(uploaded->pixels) + (part.y + y) * uploaded->pitch + part.x * 4,
                   static_cast<const Uint8*>(pixels) + y * pitch, static_cast<std::size_t>(part.w) * 4);
    updated.push_back(part);
    return update(texture, rect, pixels, pitch);
}

extern "C" void SDL_RenderPresent(SDL_Renderer* renderer)
{
    static const auto present = real<void (*)(SDL_Renderer*)>("SDL_RenderPresent");
    present(renderer);
    if (uploaded != nullptr) {
        if (shown == nullptr || shown->w != uploaded->w || shown->h != uploaded->h) {
            SDL_FreeSurface(shown);
            shown = SDL_CreateRGBSurfaceWithFormat(0, uploaded->w, uploaded->h, 32, uploaded->format->format);
        }
        SDL_BlitSurface(uploaded, nullptr, shown, nullptr);
    }
    if (watching)
        texture_seen.push_back({false, updated});
    updated.clear();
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
