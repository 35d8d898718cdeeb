#include "types.h"

Rect Rect::centred(const Image& image, Vec2i centre)
{
    const int w = image.width();
    const int h = image.height();
    return {centre.x - w / 2, centre.y - h / 2, w, h};
}

Image& Image::operator=(Image&& o) noexcept
{
    if (this != &o) {
        SDL_FreeSurface(surface_);
        surface_ = o.surface_;
        o.surface_ = nullptr;
    }
    return *this;
}

void Image::draw(SDL_Surface* target, int x, int y) const
{
    SDL_Rect at{x, y, 0, 0}; // SDL clips this copy, not our position
    SDL_BlitSurface(surface_, nullptr, target, &at);
}
