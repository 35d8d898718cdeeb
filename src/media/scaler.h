// Scales a picture onto a larger or smaller area by the box filter: each
// output pixel is the average of the picture over the pixel's footprint,
// the picture taken as constant over each of its own pixels. Larger, that
// replicates every pixel and blends an edge over at most one output pixel
// (what sharp-bilinear does); at a whole factor each pixel is an exact
// block. Smaller, it is the average of the pixels each output pixel covers.
// The weights are whole numbers, so the result is exact up to the final
// rounding to 8 bits, and is the same for a part as for the whole.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <vector>

class Scaler {
  public:
    // The weights for a `from_w` x `from_h` picture onto `to_w` x `to_h`;
    // either may be empty.
    void resize(int from_w, int from_h, int to_w, int to_h);

    // Whether this scaler reads and writes surfaces of `format`: 32 bits a
    // pixel, every channel one byte. Bytes are filtered alike, so the order
    // of the channels does not matter.
    static bool handles(const SDL_PixelFormat* format);

    // The output pixels that the picture's pixels in `part` reach, and the
    // picture's pixels that the output pixels in `part` read.
    SDL_Rect output_of(const SDL_Rect& part) const;
    SDL_Rect input_of(const SDL_Rect& part) const;

    // Writes the output pixels in `part` to `to` with the area's top-left at
    // `at`, read from `from`; both in one format that `handles`.
    void scale(const SDL_Surface* from, SDL_Surface* to, SDL_Point at, const SDL_Rect& part);

  private:
    struct Axis {
        int from = 0, to = 0;
        std::vector<int> first;             // the first source pixel of each output pixel
        std::vector<int> taps;              // how many source pixels it reads
        std::vector<int> offset;            // where its weights start in `weights`
        std::vector<std::uint32_t> weights; // they sum to `from` for each output pixel
        std::vector<int> reach_first;       // the output pixels each source pixel reaches
        std::vector<int> reach_last;
        int most_taps = 0;
        // The same with `most_taps` taps for every output pixel, zeros added,
        // so that the loops over them have one length.
        std::vector<int> even_first;
        std::vector<std::uint32_t> even_weights;
        void resize(int from_size, int to_size);
    };
    Axis x_, y_;
    // The final division by from_w * from_h as a multiplication and a shift.
    std::uint64_t reciprocal_ = 0;
    int shift_ = 0;
    // Source rows filtered across, each 4 channels a pixel; a ring of the
    // rows an output row reads.
    std::vector<std::uint32_t> rows_;
    std::vector<std::uint32_t> channels_; // one source row, a channel a word
    std::vector<std::uint32_t> sums_;     // one output row's sums, a channel a word
};
