#include "shot.h"

#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>

std::ostream& operator<<(std::ostream& os, const Rgb& c)
{
    return os << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}

std::ostream& operator<<(std::ostream& os, const Box& b)
{
    return os << "(" << b.x << ", " << b.y << ", " << b.w << "x" << b.h << ")";
}

bool Shot::save_png(const std::string& path) const
{
    std::vector<std::uint8_t> bytes;
    bytes.reserve(px_.size() * 3);
    for (const Rgb& c : px_) {
        bytes.push_back(static_cast<std::uint8_t>(c.r));
        bytes.push_back(static_cast<std::uint8_t>(c.g));
        bytes.push_back(static_cast<std::uint8_t>(c.b));
    }
    std::unique_ptr<SDL_Surface, decltype(&SDL_FreeSurface)> surface(
        SDL_CreateRGBSurfaceWithFormatFrom(bytes.data(), w_, h_, 24, w_ * 3, SDL_PIXELFORMAT_RGB24),
        SDL_FreeSurface);
    if (!surface || IMG_SavePNG(surface.get(), path.c_str()) != 0) {
        std::fprintf(stderr, "e2e: cannot save %s: %s\n", path.c_str(), SDL_GetError());
        return false;
    }
    return true;
}

bool save_clear_png(const std::string& path, int size)
{
    std::unique_ptr<SDL_Surface, decltype(&SDL_FreeSurface)> surface(
        SDL_CreateRGBSurfaceWithFormat(0, size, size, 32, SDL_PIXELFORMAT_RGBA32), SDL_FreeSurface);
    if (!surface || SDL_FillRect(surface.get(), nullptr, 0) != 0 ||
        IMG_SavePNG(surface.get(), path.c_str()) != 0) {
        std::fprintf(stderr, "e2e: cannot save %s: %s\n", path.c_str(), SDL_GetError());
        return false;
    }
    return true;
}

Picture load_picture(const std::string& path)
{
    std::unique_ptr<SDL_Surface, decltype(&SDL_FreeSurface)> loaded(IMG_Load(path.c_str()), SDL_FreeSurface);
    if (!loaded)
        throw std::runtime_error("cannot load " + path + ": " + SDL_GetError());
    std::unique_ptr<SDL_Surface, decltype(&SDL_FreeSurface)> rgba(
        SDL_ConvertSurfaceFormat(loaded.get(), SDL_PIXELFORMAT_RGBA32, 0), SDL_FreeSurface);
    if (!rgba)
        throw std::runtime_error("cannot convert " + path + ": " + SDL_GetError());
    Picture p;
    p.w = rgba->w;
    p.h = rgba->h;
    p.rgba.resize(static_cast<std::size_t>(p.w * p.h * 4));
    for (int y = 0; y < p.h; ++y) {
        const auto* row = static_cast<const std::uint8_t*>(rgba->pixels) + y * rgba->pitch;
        std::copy(row, row + p.w * 4, p.rgba.begin() + y * p.w * 4);
    }
    return p;
}

Shot opaque(const Picture& p)
{
    Shot s(p.w, p.h);
    for (int y = 0; y < p.h; ++y)
        for (int x = 0; x < p.w; ++x) {
            const std::uint8_t* q = &p.rgba[static_cast<std::size_t>((y * p.w + x) * 4)];
            s.set(x, y, {q[0], q[1], q[2]});
        }
    return s;
}

Shot quantise(const Shot& s, int r_bits, int g_bits, int b_bits)
{
    auto cut = [](int v, int bits) {
        if (bits >= 8)
            return v; // finer than the picture: read back as it was
        const int max = (1 << bits) - 1;
        return ((v >> (8 - bits)) * 255 + max / 2) / max;
    };
    Shot q(s.width(), s.height());
    for (int y = 0; y < s.height(); ++y)
        for (int x = 0; x < s.width(); ++x) {
            const Rgb c = s.at(x, y);
            q.set(x, y, {cut(c.r, r_bits), cut(c.g, g_bits), cut(c.b, b_bits)});
        }
    return q;
}

void draw(Shot& s, const Picture& p, int x0, int y0)
{
    for (int y = 0; y < p.h; ++y)
        for (int x = 0; x < p.w; ++x) {
            const int sx = x0 + x, sy = y0 + y;
            if (sx < 0 || sy < 0 || sx >= s.width() || sy >= s.height())
                continue;
            const std::uint8_t* q = &p.rgba[static_cast<std::size_t>((y * p.w + x) * 4)];
            const int a = q[3];
            const Rgb d = s.at(sx, sy);
            auto mix = [a](int src, int dst) { return (src * a + dst * (255 - a) + 127) / 255; };
            s.set(sx, sy, {mix(q[0], d.r), mix(q[1], d.g), mix(q[2], d.b)});
        }
}

namespace {

// `box` cut to the shot, so that checks near the edges cannot read outside.
Box clip(const Shot& s, const Box& box)
{
    const int x0 = std::max(box.x, 0), y0 = std::max(box.y, 0);
    const int x1 = std::min(box.x + box.w, s.width()), y1 = std::min(box.y + box.h, s.height());
    return {x0, y0, std::max(x1 - x0, 0), std::max(y1 - y0, 0)};
}

bool differs(Rgb a, Rgb b, int tolerance)
{
    return std::abs(a.r - b.r) > tolerance || std::abs(a.g - b.g) > tolerance ||
           std::abs(a.b - b.b) > tolerance;
}

template <typename At> std::optional<Box> bounds_where(const Box& box, At hit)
{
    int x0 = box.x + box.w, y0 = box.y + box.h, x1 = box.x - 1, y1 = box.y - 1;
    for (int y = box.y; y < box.y + box.h; ++y)
        for (int x = box.x; x < box.x + box.w; ++x)
            if (hit(x, y)) {
                x0 = std::min(x0, x);
                y0 = std::min(y0, y);
                x1 = std::max(x1, x);
                y1 = std::max(y1, y);
            }
    if (x1 < x0)
        return std::nullopt;
    return Box{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

} // namespace

int count(const Shot& s, const Box& box, const PixelTest& test)
{
    const Box b = clip(s, box);
    int n = 0;
    for (int y = b.y; y < b.y + b.h; ++y)
        for (int x = b.x; x < b.x + b.w; ++x)
            n += test(s.at(x, y)) ? 1 : 0;
    return n;
}

int count_of(const Shot& s, const Box& box, Rgb colour)
{
    return count(s, box, [colour](Rgb c) { return c == colour; });
}

std::optional<Box> bounds(const Shot& s, const Box& box, const PixelTest& test)
{
    return bounds_where(clip(s, box), [&](int x, int y) { return test(s.at(x, y)); });
}

int differing(const Shot& a, const Shot& b, const Box& box, int tolerance)
{
    const Box c = clip(a, clip(b, box));
    int n = 0;
    for (int y = c.y; y < c.y + c.h; ++y)
        for (int x = c.x; x < c.x + c.w; ++x)
            n += differs(a.at(x, y), b.at(x, y), tolerance) ? 1 : 0;
    return n;
}

std::optional<Box> differing_bounds(const Shot& a, const Shot& b, const Box& box, int tolerance)
{
    return bounds_where(clip(a, clip(b, box)),
                        [&](int x, int y) { return differs(a.at(x, y), b.at(x, y), tolerance); });
}

int differing_outside(const Shot& a, const Shot& b, const std::vector<Box>& except, int tolerance)
{
    const Box c = clip(a, b.frame());
    int n = 0;
    for (int y = c.y; y < c.y + c.h; ++y)
        for (int x = c.x; x < c.x + c.w; ++x) {
            bool skipped = false;
            for (const Box& e : except)
                skipped = skipped || e.contains(x, y);
            n += !skipped && differs(a.at(x, y), b.at(x, y), tolerance) ? 1 : 0;
        }
    return n;
}
