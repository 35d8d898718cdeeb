#include "media/scaler.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int shift = 48; // of the reciprocal: exact for every sum the filter makes

bool byte_mask(Uint32 mask)
{
    return mask == 0xFFu || mask == 0xFF00u || mask == 0xFF0000u || mask == 0xFF000000u;
}

SDL_Rect clipped(const SDL_Rect& r, int w, int h)
{
    const int x0 = std::max(r.x, 0), y0 = std::max(r.y, 0);
    const int x1 = std::min(r.x + r.w, w), y1 = std::min(r.y + r.h, h);
    if (x1 <= x0 || y1 <= y0)
        return {0, 0, 0, 0};
    return {x0, y0, x1 - x0, y1 - y0};
}

const std::uint32_t* row_of(const SDL_Surface* s, int y)
{
    return static_cast<const std::uint32_t*>(s->pixels) + static_cast<std::ptrdiff_t>(y) * (s->pitch / 4);
}

std::uint32_t* row_of(SDL_Surface* s, int y)
{
    return static_cast<std::uint32_t*>(s->pixels) + static_cast<std::ptrdiff_t>(y) * (s->pitch / 4);
}

} // namespace

void Scaler::Axis::resize(int from_size, int to_size)
{
    from = std::max(from_size, 0);
    to = std::max(to_size, 0);
    first.assign(static_cast<std::size_t>(to), 0);
    taps.assign(static_cast<std::size_t>(to), 0);
    offset.assign(static_cast<std::size_t>(to), 0);
    weights.clear();
    reach_first.assign(static_cast<std::size_t>(from), -1);
    reach_last.assign(static_cast<std::size_t>(from), -1);
    most_taps = 0;
    if (from == 0 || to == 0)
        return;
    // In units of 1/to of a source pixel, output pixel o covers
    // [o * from, (o + 1) * from) and source pixel s covers [s * to, (s + 1) * to).
    const long long f = from, t = to;
    for (int o = 0; o < to; ++o) {
        const long long begin = o * f, end = (o + 1) * f;
        const int s0 = static_cast<int>(begin / t);
        const int s1 = static_cast<int>((end - 1) / t);
        const auto at = static_cast<std::size_t>(o);
        first[at] = s0;
        taps[at] = s1 - s0 + 1;
        offset[at] = static_cast<int>(weights.size());
        most_taps = std::max(most_taps, taps[at]);
        for (int s = s0; s <= s1; ++s) {
            const long long overlap = std::min(end, (s + 1) * t) - std::max(begin, s * t);
            weights.push_back(static_cast<std::uint32_t>(overlap));
            const auto si = static_cast<std::size_t>(s);
            if (reach_first[si] < 0)
                reach_first[si] = o;
            reach_last[si] = o;
        }
    }
}

void Scaler::resize(int from_w, int from_h, int to_w, int to_h)
{
    x_.resize(from_w, to_w);
    y_.resize(from_h, to_h);
    const auto whole = static_cast<std::uint64_t>(x_.from) * static_cast<std::uint64_t>(y_.from);
    reciprocal_ = whole == 0 ? 0 : (std::uint64_t{1} << shift) / whole + 1;
    rows_.assign(static_cast<std::size_t>(y_.most_taps) * static_cast<std::size_t>(x_.to) * 4, 0);
    tap_rows_.assign(static_cast<std::size_t>(y_.most_taps), nullptr);
}

bool Scaler::handles(const SDL_PixelFormat* format)
{
    return format->BytesPerPixel == 4 && byte_mask(format->Rmask) && byte_mask(format->Gmask) &&
           byte_mask(format->Bmask) && format->Rmask != format->Gmask && format->Gmask != format->Bmask &&
           format->Rmask != format->Bmask;
}

SDL_Rect Scaler::output_of(const SDL_Rect& part) const
{
    const SDL_Rect in = clipped(part, x_.from, y_.from);
    if (in.w == 0 || x_.to == 0 || y_.to == 0)
        return {0, 0, 0, 0};
    const auto xs = static_cast<std::size_t>(in.x), xe = static_cast<std::size_t>(in.x + in.w - 1);
    const auto ys = static_cast<std::size_t>(in.y), ye = static_cast<std::size_t>(in.y + in.h - 1);
    return {x_.reach_first[xs], y_.reach_first[ys], x_.reach_last[xe] - x_.reach_first[xs] + 1,
            y_.reach_last[ye] - y_.reach_first[ys] + 1};
}

SDL_Rect Scaler::input_of(const SDL_Rect& part) const
{
    const SDL_Rect out = clipped(part, x_.to, y_.to);
    if (out.w == 0 || x_.from == 0 || y_.from == 0)
        return {0, 0, 0, 0};
    const auto xs = static_cast<std::size_t>(out.x), xe = static_cast<std::size_t>(out.x + out.w - 1);
    const auto ys = static_cast<std::size_t>(out.y), ye = static_cast<std::size_t>(out.y + out.h - 1);
    const int x0 = x_.first[xs], x1 = x_.first[xe] + x_.taps[xe];
    const int y0 = y_.first[ys], y1 = y_.first[ye] + y_.taps[ye];
    return {x0, y0, x1 - x0, y1 - y0};
}

void Scaler::scale(const SDL_Surface* from, SDL_Surface* to, SDL_Point at, const SDL_Rect& part)
{
    const SDL_Rect out = clipped(part, x_.to, y_.to);
    if (out.w == 0 || reciprocal_ == 0)
        return;
    const std::size_t stride = static_cast<std::size_t>(out.w) * 4;
    const auto ring = static_cast<std::size_t>(y_.most_taps);
    // Across: one source row onto the output columns of `out`, each channel
    // the weighted sum (at most from_w * 255).
    const auto across = [&](int source_row) {
        const std::uint32_t* in = row_of(from, source_row);
        std::uint32_t* sums = &rows_[(static_cast<std::size_t>(source_row) % ring) * stride];
        for (int o = out.x; o < out.x + out.w; ++o, sums += 4) {
            const auto oi = static_cast<std::size_t>(o);
            const std::uint32_t* w = &x_.weights[static_cast<std::size_t>(x_.offset[oi])];
            const std::uint32_t* p = in + x_.first[oi];
            std::uint32_t c0 = 0, c1 = 0, c2 = 0, c3 = 0;
            for (int t = 0; t < x_.taps[oi]; ++t) {
                const std::uint32_t v = p[t], k = w[t];
                c0 += k * (v & 0xFFu);
                c1 += k * (v >> 8 & 0xFFu);
                c2 += k * (v >> 16 & 0xFFu);
                c3 += k * (v >> 24);
            }
            sums[0] = c0, sums[1] = c1, sums[2] = c2, sums[3] = c3;
        }
    };

    const std::uint64_t half =
        (static_cast<std::uint64_t>(x_.from) * static_cast<std::uint64_t>(y_.from)) / 2;
    const auto divide = [&](std::uint32_t sum) {
        return static_cast<std::uint32_t>(((sum + half) * reciprocal_) >> shift);
    };
    int next_row = y_.first[static_cast<std::size_t>(out.y)]; // the first row not yet filtered across
    int copied_from = -1; // the one source row the last output row read, if it read only one
    for (int o = out.y; o < out.y + out.h; ++o) {
        const auto oi = static_cast<std::size_t>(o);
        const int r0 = y_.first[oi], n = y_.taps[oi];
        std::uint32_t* dest = row_of(to, at.y + o) + at.x + out.x;
        if (n == 1 && r0 == copied_from) {
            // A replicated row: the same as the one above it.
            std::memcpy(dest, row_of(to, at.y + o - 1) + at.x + out.x, static_cast<std::size_t>(out.w) * 4);
            continue;
        }
        for (next_row = std::max(next_row, r0); next_row < r0 + n; ++next_row)
            across(next_row);
        const std::uint32_t* w = &y_.weights[static_cast<std::size_t>(y_.offset[oi])];
        for (int t = 0; t < n; ++t)
            tap_rows_[static_cast<std::size_t>(t)] =
                &rows_[(static_cast<std::size_t>(r0 + t) % ring) * stride];
        for (std::size_t i = 0; i < stride; i += 4) {
            std::uint32_t c0 = 0, c1 = 0, c2 = 0, c3 = 0;
            for (int t = 0; t < n; ++t) {
                const std::uint32_t* s = tap_rows_[static_cast<std::size_t>(t)] + i;
                c0 += w[t] * s[0];
                c1 += w[t] * s[1];
                c2 += w[t] * s[2];
                c3 += w[t] * s[3];
            }
            *dest++ = divide(c0) | divide(c1) << 8 | divide(c2) << 16 | divide(c3) << 24;
        }
        copied_from = n == 1 ? r0 : -1;
    }
}
