#include "media/presenter.h"

#include <string>

Presenter::Presenter(int width, int height, Uint32 format)
    : window_(open_window(width, height)), width_(width), height_(height), format_(format)
{
    if (format_ == SDL_PIXELFORMAT_UNKNOWN)
        format_ = SDL_GetWindowSurface(window_.get())->format->format;
    fetch_surface();
}

void Presenter::window_event(const SDL_WindowEvent& event)
{
    if (event.event == SDL_WINDOWEVENT_SIZE_CHANGED)
        lost_ = true;
}

SDL_Surface* Presenter::begin_frame()
{
    if (lost_)
        fetch_surface();
    return screen();
}

void Presenter::present()
{
    if (lost_)
        return; // nothing to show on until a surface comes back
    if (!direct_) {
        // Centred, the odd pixel of a crop or a border right of / below it;
        // the blit clips what lies outside the window.
        SDL_Rect at{(surface_->w - width_) / 2, (surface_->h - height_) / 2, width_, height_};
        SDL_BlitSurface(offscreen_.surface(), nullptr, surface_, &at);
    }
    if (SDL_UpdateWindowSurface(window_.get()) != 0) {
        // The window system changed the window under us without an event
        // the event pass has seen yet.
        lost_ = true;
    }
}

void Presenter::fetch_surface()
{
    shown = {};
    surface_ = SDL_GetWindowSurface(window_.get());
    lost_ = surface_ == nullptr;
    direct_ =
        !lost_ && surface_->w == width_ && surface_->h == height_ && surface_->format->format == format_;
    if (direct_)
        return;
    if (!offscreen_) {
        offscreen_ =
            Image(SDL_CreateRGBSurfaceWithFormat(0, width_, height_, SDL_BITSPERPIXEL(format_), format_));
        if (!offscreen_)
            throw FatalError(std::string("cannot make the drawing surface: ") + SDL_GetError());
        SDL_SetSurfaceBlendMode(offscreen_.surface(), SDL_BLENDMODE_NONE);
    }
    if (!lost_) // the copy never touches the border: black it once
        SDL_FillRect(surface_, nullptr, SDL_MapRGB(surface_->format, 0, 0, 0));
}
