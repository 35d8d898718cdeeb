#include "media/scaler.h"

#include <algorithm>
#include <cstring>

namespace {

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
    even_first.assign(static_cast<std::size_t>(to), 0);
    even_weights.assign(static_cast<std::size_t>(to) * static_cast<std::size_t>(most_taps), 0);
    for (std::size_t o = 0; o < static_cast<std::size_t>(to); ++o) {
        // Moved back where the picture's edge leaves no room after it.
        even_first[o] = std::min(first[o], from - most_taps);
        const int skip = first[o] - even_first[o];
        for (int t = 0; t < taps[o]; ++t)
            even_weights[o * static_cast<std::size_t>(most_taps) + static_cast<std::size_t>(skip + t)] =
                weights[static_cast<std::size_t>(offset[o] + t)];
    }
}

void Scaler::resize(int from_w, int from_h, int to_w, int to_h)
{
    x_.resize(from_w, to_w);
    y_.resize(from_h, to_h);
    // n / whole, rounded down, is (n * reciprocal) >> shift for every sum n
    // the filter makes (at most 256 whole): the reciprocal errs by at most
    // whole / 2^shift, and 2^shift is over 2^31 whole. The reciprocal is
    // then under 2^32, so that the product fits in 64 bits.
    const auto whole = static_cast<std::uint64_t>(x_.from) * static_cast<std::uint64_t>(y_.from);
    shift_ = 31;
    while (shift_ < 63 && (std::uint64_t{1} << (shift_ - 31)) <= whole)
        ++shift_;
    reciprocal_ = whole == 0 ? 0 : (std::uint64_t{1} << shift_) / whole + 1;
    rows_.assign(static_cast<std::size_t>(y_.most_taps) * static_cast<std::size_t>(x_.to) * 4, 0);
    channels_.assign(static_cast<std::size_t>(x_.from) * 4, 0);
    sums_.assign(static_cast<std::size_t>(x_.to) * 4, 0);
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
    const auto x_taps = static_cast<std::size_t>(x_.most_taps), y_taps = ring;
    // Across: one source row onto the output columns of `out`, each channel
    // the weighted sum (at most from_w * 255). The row is first spread out
    // a channel a word, so that the loops below are plain multiply-adds.
    const int span_first = x_.even_first[static_cast<std::size_t>(out.x)];
    const int span_end = x_.even_first[static_cast<std::size_t>(out.x + out.w - 1)] + x_.most_taps;
    const auto across = [&](int source_row) {
        const std::uint32_t* in = row_of(from, source_row);
        std::uint32_t* spread = channels_.data();
        for (int s = span_first; s < span_end; ++s) {
            const std::uint32_t v = in[s];
            std::uint32_t* c = spread + static_cast<std::size_t>(s) * 4;
            c[0] = v & 0xFFu, c[1] = v >> 8 & 0xFFu, c[2] = v >> 16 & 0xFFu, c[3] = v >> 24;
        }
        std::uint32_t* sums = &rows_[(static_cast<std::size_t>(source_row) % ring) * stride];
        for (int o = out.x; o < out.x + out.w; ++o, sums += 4) {
            const auto oi = static_cast<std::size_t>(o);
            const std::uint32_t* w = &x_.even_weights[oi * x_taps];
            const std::uint32_t* c = spread + static_cast<std::size_t>(x_.even_first[oi]) * 4;
            std::uint32_t s0 = 0, s1 = 0, s2 = 0, s3 = 0;
            for (std::size_t t = 0; t < x_taps; ++t, c += 4) {
                s0 += w[t] * c[0];
                s1 += w[t] * c[1];
                s2 += w[t] * c[2];
                s3 += w[t] * c[3];
            }
            sums[0] = s0, sums[1] = s1, sums[2] = s2, sums[3] = s3;
        }
    };

    const std::uint64_t half =
        (static_cast<std::uint64_t>(x_.from) * static_cast<std::uint64_t>(y_.from)) / 2;
    const std::uint64_t reciprocal = reciprocal_;
    const int shift = shift_;
    int next_row = y_.even_first[static_cast<std::size_t>(out.y)]; // the first row not yet filtered across
    int copied_from = -1; // the one source row the last output row read, if it read only one
    std::uint32_t* sums = sums_.data();
    for (int o = out.y; o < out.y + out.h; ++o) {
        const auto oi = static_cast<std::size_t>(o);
        std::uint32_t* dest = row_of(to, at.y + o) + at.x + out.x;
        if (y_.taps[oi] == 1 && y_.first[oi] == copied_from) {
            // A replicated row: the same as the one above it.
            std::memcpy(dest, row_of(to, at.y + o - 1) + at.x + out.x, static_cast<std::size_t>(out.w) * 4);
            continue;
        }
        const int r0 = y_.even_first[oi];
        for (next_row = std::max(next_row, r0); next_row < r0 + y_.most_taps; ++next_row)
            across(next_row);
        const std::uint32_t* w = &y_.even_weights[oi * y_taps];
        std::fill(sums, sums + stride, 0u);
        for (std::size_t t = 0; t < y_taps; ++t) {
            const std::uint32_t k = w[t];
            if (k == 0)
                continue;
            const std::uint32_t* row = &rows_[((static_cast<std::size_t>(r0) + t) % ring) * stride];
            for (std::size_t i = 0; i < stride; ++i)
                sums[i] += k * row[i];
        }
        for (std::size_t i = 0; i < stride; ++i)
            sums[i] = static_cast<std::uint32_t>(((sums[i] + half) * reciprocal) >> shift);
        for (std::size_t x = 0; x < static_cast<std::size_t>(out.w); ++x) {
            const std::uint32_t* c = sums + 4 * x;
            dest[x] = c[0] | c[1] << 8 | c[2] << 16 | c[3] << 24;
        }
        copied_from = y_.taps[oi] == 1 ? y_.first[oi] : -1;
    }
}
