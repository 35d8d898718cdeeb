// Screenshots as plain RGB pixels, and the region checks made on them.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

struct Rgb {
    int r = 0, g = 0, b = 0;
    bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
    bool operator!=(const Rgb& o) const { return !(*this == o); }
};
std::ostream& operator<<(std::ostream& os, const Rgb& c);

constexpr Rgb black{0, 0, 0};
constexpr Rgb white{255, 255, 255};
constexpr Rgb pure_red{255, 0, 0};
constexpr Rgb pure_blue{0, 0, 255};

struct Box {
    int x = 0, y = 0, w = 0, h = 0;
    bool contains(int px, int py) const { return px >= x && px < x + w && py >= y && py < y + h; }
    bool overlaps(const Box& o) const { return x < o.x + o.w && o.x < x + w && y < o.y + o.h && o.y < y + h; }
};
std::ostream& operator<<(std::ostream& os, const Box& b);

class Shot {
  public:
    Shot() = default;
    Shot(int w, int h, Rgb fill = black) : w_(w), h_(h), px_(static_cast<std::size_t>(w * h), fill) {}

    int width() const { return w_; }
    int height() const { return h_; }
    Box frame() const { return {0, 0, w_, h_}; }
    bool empty() const { return px_.empty(); }
    Rgb at(int x, int y) const { return px_[static_cast<std::size_t>(y * w_ + x)]; }
    void set(int x, int y, Rgb c) { px_[static_cast<std::size_t>(y * w_ + x)] = c; }

    // Writes a PNG; false (and a message on stderr) if it cannot.
    bool save_png(const std::string& path) const;

  private:
    int w_ = 0, h_ = 0;
    std::vector<Rgb> px_;
};

// Writes a square PNG of clear pixels; false (and a message on stderr) if it cannot.
bool save_clear_png(const std::string& path, int size);

// A picture file with its alpha, for drawing expected screens.
struct Picture {
    int w = 0, h = 0;
    std::vector<std::uint8_t> rgba; // row-major, 4 bytes a pixel
};
Picture load_picture(const std::string& path); // throws with the file's name
Shot opaque(const Picture& p);                 // the picture as a shot, alpha ignored

// The shot as a screen with so many bits a channel shows it: each channel
// cut to its top bits, then scaled back to 0..255.
Shot quantise(const Shot& s, int r_bits, int g_bits, int b_bits);

// Blends `p` onto `s` with its top-left at (x, y), as the game draws it.
void draw(Shot& s, const Picture& p, int x, int y);

using PixelTest = std::function<bool(Rgb)>;

int count(const Shot& s, const Box& box, const PixelTest& test);
int count_of(const Shot& s, const Box& box, Rgb colour);
// The smallest box holding every pixel in `box` that passes the test.
std::optional<Box> bounds(const Shot& s, const Box& box, const PixelTest& test);

// Pixels in `box` where a channel differs by more than `tolerance`.
int differing(const Shot& a, const Shot& b, const Box& box, int tolerance = 0);
std::optional<Box> differing_bounds(const Shot& a, const Shot& b, const Box& box, int tolerance = 0);
// The same over the whole shot but for the boxes in `except`.
int differing_outside(const Shot& a, const Shot& b, const std::vector<Box>& except, int tolerance = 0);
