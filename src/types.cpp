#include "types.h"

#include <cstring>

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

namespace {

// Whether drawing `src` onto `dst` is a plain copy of its bytes: the same
// format, no blending, colour key, modulation or run-length encoding.
bool is_plain_copy(SDL_Surface* src, const SDL_Surface* dst)
{
    SDL_BlendMode mode = SDL_BLENDMODE_NONE;
    Uint8 r = 0, g = 0, b = 0, a = 0;
    SDL_GetSurfaceBlendMode(src, &mode);
    SDL_GetSurfaceColorMod(src, &r, &g, &b);
    SDL_GetSurfaceAlphaMod(src, &a);
    return src->format->format == dst->format->format && !SDL_ISPIXELFORMAT_INDEXED(src->format->format) &&
           mode == SDL_BLENDMODE_NONE && SDL_HasColorKey(src) == SDL_FALSE && (r & g & b & a) == 255 &&
           !SDL_MUSTLOCK(src) && !SDL_MUSTLOCK(dst);
}

} // namespace

void Image::draw(SDL_Surface* target, int x, int y) const
{
    if (surface_ != nullptr && target != nullptr && is_plain_copy(surface_, target)) {
        // SDL copies with non-temporal stores, which leave the whole window
        // out of the cache just before the small pictures are blended onto
        // it; plain row copies keep it there and give the same bytes.
        const SDL_Rect own{x, y, surface_->w, surface_->h};
        SDL_Rect to{};
        if (SDL_IntersectRect(&own, &target->clip_rect, &to) == SDL_FALSE)
            return;
        const int bpp = target->format->BytesPerPixel;
        const auto* from =
            static_cast<const Uint8*>(surface_->pixels) + (to.y - y) * surface_->pitch + (to.x - x) * bpp;
        auto* into = static_cast<Uint8*>(target->pixels) + to.y * target->pitch + to.x * bpp;
        for (int row = 0; row < to.h; ++row)
            std::memcpy(into + row * target->pitch, from + row * surface_->pitch,
                        static_cast<std::size_t>(to.w) * bpp);
        return;
    }
    SDL_Rect at{x, y, 0, 0}; // SDL clips this copy, not our position
    SDL_BlitSurface(surface_, nullptr, target, &at);
}
