// How the 800x600 picture must look in a window of any size, worked out
// from first principles for the tests to compare the window with. Kept apart
// from the game's scaler on purpose: no weight tables, no separable passes,
// each pixel straight from its definition in exact whole-number maths.
//   - Within 2 % of 800x600 (784..816 x 588..612): 1:1, centred (the odd
//     pixel right of / below the middle), cropped or black around.
//   - Otherwise the largest area of 800 s x 600 s, s = min(w / 800, h / 600),
//     floored to whole pixels, centred, black around. Each of its pixels is
//     the mean of the picture over the pixel's footprint, the picture taken
//     as constant over each of its pixels, rounded to the nearest level.
// Header-only and free of the game's types, so that any test can use it.
#pragma once

#include <algorithm>
#include <cstdint>

namespace scale_reference {

constexpr int picture_w = 800, picture_h = 600;

struct Placement {
    int x = 0, y = 0, w = 0, h = 0; // the picture's area in the window
    bool one_to_one = false;
    bool contains(int px, int py) const { return px >= x && px < x + w && py >= y && py < y + h; }
};

inline Placement place(int window_w, int window_h)
{
    Placement p;
    if (window_w >= 784 && window_w <= 816 && window_h >= 588 && window_h <= 612) {
        p.one_to_one = true;
        p.w = picture_w;
        p.h = picture_h;
    } else if (std::int64_t{window_w} * picture_h <= std::int64_t{window_h} * picture_w) {
        // s = window_w / 800: the width fills.
        p.w = window_w;
        p.h = static_cast<int>(std::int64_t{window_w} * picture_h / picture_w);
    } else {
        p.h = window_h;
        p.w = static_cast<int>(std::int64_t{window_h} * picture_w / picture_h);
    }
    p.x = (window_w - p.w) / 2;
    p.y = (window_h - p.h) / 2;
    return p;
}

// The length that [a0, a1) and [b0, b1) share.
inline std::int64_t shared(std::int64_t a0, std::int64_t a1, std::int64_t b0, std::int64_t b1)
{
    return std::max<std::int64_t>(0, std::min(a1, b1) - std::max(a0, b0));
}

// The window's pixel (x, y), for a picture whose pixel (px, py) is
// `at(px, py)`: anything with int members r, g and b, default-constructed
// as black.
template <typename At> auto window_pixel(const Placement& p, const At& at, int x, int y) -> decltype(at(0, 0))
{
    using Colour = decltype(at(0, 0));
    if (!p.contains(x, y))
        return Colour{};
    const int i = x - p.x, j = y - p.y;
    if (p.one_to_one)
        return i < picture_w && j < picture_h ? at(i, j) : Colour{};
    // Measured in 1/(w h) of a picture pixel's side: the window pixel spans
    // [i * 800, (i + 1) * 800) across and [j * 600, (j + 1) * 600) down; the
    // picture's pixel (px, py) spans [px w, (px + 1) w) and [py h, (py + 1) h).
    const std::int64_t x0 = std::int64_t{i} * picture_w, x1 = x0 + picture_w;
    const std::int64_t y0 = std::int64_t{j} * picture_h, y1 = y0 + picture_h;
    std::int64_t r = 0, g = 0, b = 0;
    for (int py = static_cast<int>(y0 / p.h); py < picture_h && std::int64_t{py} * p.h < y1; ++py)
        for (int px = static_cast<int>(x0 / p.w); px < picture_w && std::int64_t{px} * p.w < x1; ++px) {
            const std::int64_t area = shared(x0, x1, std::int64_t{px} * p.w, std::int64_t{px + 1} * p.w) *
                                      shared(y0, y1, std::int64_t{py} * p.h, std::int64_t{py + 1} * p.h);
            const auto c = at(px, py);
            r += area * c.r;
            g += area * c.g;
            b += area * c.b;
        }
    // The footprint's area is 800 x 600 of these units; round half up.
    const std::int64_t whole = std::int64_t{picture_w} * picture_h;
    const auto level = [whole](std::int64_t sum) {
        return static_cast<int>((2 * sum + whole) / (2 * whole));
    };
    Colour c{};
    c.r = level(r);
    c.g = level(g);
    c.b = level(b);
    return c;
}

} // namespace scale_reference
