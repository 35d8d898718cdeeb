// The three small types every part of the game shares.
#pragma once

#include <SDL.h>

#include <string>

struct Vec2i {
    int x = 0;
    int y = 0;

    int& operator[](int i) { return i == 0 ? x : y; }
    int operator[](int i) const { return i == 0 ? x : y; }

    Vec2i operator+(Vec2i o) const { return {x + o.x, y + o.y}; }
    Vec2i operator-(Vec2i o) const { return {x - o.x, y - o.y}; }
    Vec2i operator*(Vec2i o) const { return {x * o.x, y * o.y}; }
    Vec2i& operator+=(Vec2i o) { return *this = *this + o; }
    Vec2i& operator*=(Vec2i o) { return *this = *this * o; }
    bool operator==(Vec2i o) const { return x == o.x && y == o.y; }
    bool operator!=(Vec2i o) const { return !(*this == o); }
};

class Image;

struct Rect {
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;

    // An odd size puts the extra pixel right of / below the centre.
    static Rect centred(const Image& image, Vec2i centre);

    bool operator==(const Rect& o) const { return x == o.x && y == o.y && w == o.w && h == o.h; }
};

// A picture or a rendered line of text. Owns its surface; move-only, so it is
// freed exactly once.
class Image {
  public:
    Image() = default;
    explicit Image(SDL_Surface* surface) : surface_(surface) {}
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;
    Image(Image&& o) noexcept : surface_(o.surface_) { o.surface_ = nullptr; }
    Image& operator=(Image&& o) noexcept;
    ~Image() { SDL_FreeSurface(surface_); }

    int width() const { return surface_ ? surface_->w : 0; }
    int height() const { return surface_ ? surface_->h : 0; }
    SDL_Surface* surface() const { return surface_; }
    explicit operator bool() const { return surface_ != nullptr; }

    // Top-left corner at (x, y), own size, blended by its alpha.
    void draw(SDL_Surface* target, int x, int y) const;
    void draw(SDL_Surface* target, Vec2i pos) const { draw(target, pos.x, pos.y); }
    void draw(SDL_Surface* target, const Rect& at) const { draw(target, at.x, at.y); }

  private:
    SDL_Surface* surface_ = nullptr;
};
