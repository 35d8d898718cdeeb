#include "media/window_pixels.h"
#include "media/media.h"
#include "media/platform.h"

#include <string>

SDL_Surface* WindowPixels::fetch(SDL_Window* window)
{
    int w = 0, h = 0, pixels_w = 0, pixels_h = 0;
    SDL_GetWindowSize(window, &w, &h);
    SDL_GetWindowSizeInPixels(window, &pixels_w, &pixels_h);
    if (w == pixels_w && h == pixels_h) {
        // Ours goes, so that SDL may make its own for the surface where it
        // needs one; SDL's own stays the window's.
        texture_.reset();
        pixels_ = Image();
        made_renderer_.reset();
        renderer_ = nullptr;
        return SDL_GetWindowSurface(window);
    }
    if (renderer_ == nullptr) {
        // SDL's window surface on Wayland is a texture of a renderer it made
        // for the window, and a window takes no second renderer.
        renderer_ = SDL_GetRenderer(window);
        if (renderer_ == nullptr) {
#if SDL_VERSION_ATLEAST(2, 28, 0)
            // Since 2.28 SDL makes no renderer for a window with a surface.
            SDL_DestroyWindowSurface(window);
#endif
            made_renderer_.reset(SDL_CreateRenderer(window, -1, 0));
            renderer_ = made_renderer_.get();
        }
        if (renderer_ == nullptr)
            throw FatalError(std::string("cannot make the window's renderer: ") + SDL_GetError());
    }
    // Anew at each fetch, after a size change or a failed present alike.
    constexpr Uint32 format = SDL_PIXELFORMAT_XRGB8888;
    pixels_ = Image();
    texture_.reset(SDL_CreateTexture(renderer_, format, SDL_TEXTUREACCESS_STREAMING, pixels_w, pixels_h));
    if (texture_)
        pixels_ = Image(SDL_CreateRGBSurfaceWithFormat(0, pixels_w, pixels_h, 32, format));
    if (!pixels_) {
        texture_.reset();
        throw FatalError(std::string("cannot make the window's pixels: ") + SDL_GetError());
    }
    return pixels_.surface();
}

bool WindowPixels::show(SDL_Window* window, SDL_Surface* surface, const SDL_Rect* parts, int count,
                        bool whole)
{
    if (!pixels_)
        return show_window(window, surface, parts, count, whole);
    SDL_Surface* from = pixels_.surface();
    const SDL_Rect all{0, 0, from->w, from->h};
    if (whole) {
        parts = &all;
        count = 1;
    }
    if (count == 0)
        return true;
    for (int i = 0; i < count; ++i) {
        const SDL_Rect& part = parts[i];
        const auto* at = static_cast<const Uint8*>(from->pixels) + part.y * from->pitch + part.x * 4;
        if (SDL_UpdateTexture(texture_.get(), &part, at, from->pitch) != 0)
            return false;
    }
    if (SDL_RenderCopy(renderer_, texture_.get(), nullptr, nullptr) != 0)
        return false;
    SDL_RenderPresent(renderer_);
    return true;
}
