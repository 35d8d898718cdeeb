// Draws the game's pictures from code, so they can be regenerated and tweaked
// without an image editor.  Usage: make_assets [output-folder]
// The icons, the desktop's and the page's, go into the folder's icons/ subfolder.
#define SDL_MAIN_HANDLED
#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr float kPi = 3.14159265f;

struct Rgba {
    float r, g, b, a;
};

Rgba rgb(int r, int g, int b, float a = 1.0f)
{
    return {r / 255.0f, g / 255.0f, b / 255.0f, a};
}

float clamp01(float v)
{
    return std::min(1.0f, std::max(0.0f, v));
}

float smoothstep(float e0, float e1, float x)
{
    float t = clamp01((x - e0) / (e1 - e0));
    return t * t * (3.0f - 2.0f * t);
}

Rgba mix(Rgba p, Rgba q, float t)
{
    return {p.r + (q.r - p.r) * t, p.g + (q.g - p.g) * t, p.b + (q.b - p.b) * t, p.a + (q.a - p.a) * t};
}

Rgba scaled(Rgba c, float k)
{
    return {c.r * k, c.g * k, c.b * k, c.a};
}
Rgba withAlpha(Rgba c, float a)
{
    return {c.r, c.g, c.b, a};
}

// Premultiplied floats: compositing stays simple and exact until the final conversion.
struct Canvas {
    int w, h;
    std::vector<Rgba> px;
    Canvas(int width, int height) : w(width), h(height), px(size_t(width) * height, Rgba{0, 0, 0, 0}) {}
    Rgba& at(int x, int y) { return px[size_t(y) * w + x]; }
};

void blend(Rgba& dst, Rgba src, float coverage)
{
    float a = clamp01(src.a * coverage);
    dst = {src.r * a + dst.r * (1 - a), src.g * a + dst.g * (1 - a), src.b * a + dst.b * (1 - a),
           a + dst.a * (1 - a)};
}

// Shapes are signed distances in pixels (negative inside); the one-pixel ramp
// across the edge is the anti-aliasing.
template <class Dist, class Shade> void paint(Canvas& c, Dist dist, Shade shade)
{
    for (int y = 0; y < c.h; ++y)
        for (int x = 0; x < c.w; ++x) {
            float fx = x + 0.5f, fy = y + 0.5f;
            float cov = clamp01(0.5f - dist(fx, fy));
            if (cov > 0)
                blend(c.at(x, y), shade(fx, fy), cov);
        }
}

template <class Dist> void fill(Canvas& c, Dist dist, Rgba color)
{
    paint(c, dist, [color](float, float) { return color; });
}

// A soft halo outside a shape, fading to nothing over `radius` pixels.
template <class Dist, class Shade> void glow(Canvas& c, Dist dist, Shade shade, float radius)
{
    for (int y = 0; y < c.h; ++y)
        for (int x = 0; x < c.w; ++x) {
            float fx = x + 0.5f, fy = y + 0.5f;
            float t = 1.0f - smoothstep(0.0f, radius, dist(fx, fy));
            if (t > 0)
                blend(c.at(x, y), shade(fx, fy), t * t);
        }
}

auto disc(float cx, float cy, float r)
{
    return [=](float x, float y) { return std::hypot(x - cx, y - cy) - r; };
}

auto ring(float cx, float cy, float r, float width)
{
    return [=](float x, float y) { return std::fabs(std::hypot(x - cx, y - cy) - r) - width / 2; };
}

auto roundRect(float x0, float y0, float x1, float y1, float rad)
{
    return [=](float x, float y) {
        float qx = std::fabs(x - (x0 + x1) / 2) - ((x1 - x0) / 2 - rad);
        float qy = std::fabs(y - (y0 + y1) / 2) - ((y1 - y0) / 2 - rad);
        float outside = std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f));
        return outside + std::min(std::max(qx, qy), 0.0f) - rad;
    };
}

// Part of a ring with round caps, leaving out `gap` radians around straight up
// and straight down, so it splits into a left and a right half.
auto splitRing(float cx, float cy, float r, float width, float gap, bool left)
{
    return [=](float x, float y) {
        float dx = x - cx, dy = y - cy;
        float ang = std::atan2(std::fabs(dx), dy); // 0 = down, pi = up, same on both sides
        bool sideOk = left ? dx <= 0 : dx >= 0;
        float lo = gap / 2, hi = kPi - gap / 2;
        if (sideOk && ang >= lo && ang <= hi)
            return std::fabs(std::hypot(dx, dy) - r) - width / 2;
        float s = left ? -1.0f : 1.0f;
        float endA = std::hypot(dx - s * r * std::sin(lo), dy - r * std::cos(lo));
        float endB = std::hypot(dx - s * r * std::sin(hi), dy - r * std::cos(hi));
        return std::min(endA, endB) - width / 2;
    };
}

// Lit like a rounded bar: dark rims, a bright stripe left of centre, a little
// darker towards the bottom.
auto paddleShade(Rgba base, float x0, float x1, float y0, float y1)
{
    return [=](float x, float y) {
        float u = (x - x0) / (x1 - x0), v = (y - y0) / (y1 - y0);
        float n = (u - 0.5f) * 2;
        float body = 0.62f + 0.45f * std::sqrt(std::max(0.0f, 1 - n * n)) - 0.12f * v;
        float stripe = std::exp(-std::pow((u - 0.33f) / 0.11f, 2.0f)) * 0.55f;
        return mix(scaled(base, body), rgb(255, 255, 255), stripe * (1 - 0.5f * v));
    };
}

// A lit sphere: warm shadow side, pale lit side and a small specular spot.
auto sphereShade(float cx, float cy, float r)
{
    return [=](float x, float y) {
        float nx = (x - cx) / r, ny = (y - cy) / r;
        float nz = std::sqrt(std::max(0.0f, 1 - nx * nx - ny * ny));
        const float lx = -0.45f, ly = -0.55f, lz = 0.70f; // roughly unit length, from top left
        float diffuse = clamp01(nx * lx + ny * ly + nz * lz);
        float hx = lx, hy = ly, hz = lz + 1, hl = std::sqrt(hx * hx + hy * hy + hz * hz);
        float shine = std::pow(clamp01((nx * hx + ny * hy + nz * hz) / hl), 30.0f);
        Rgba c = mix(rgb(196, 178, 128), rgb(255, 250, 226), diffuse);
        return mix(c, rgb(255, 255, 255), shine * 0.9f);
    };
}

// Cheap repeatable noise, so gradients do not band and every run is identical.
float hashNoise(int x, int y)
{
    uint32_t h = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return float((h ^ (h >> 16)) & 0xffff) / 65535.0f - 0.5f;
}

Canvas makeBackground()
{
    Canvas c(800, 600);
    for (int y = 0; y < c.h; ++y)
        for (int x = 0; x < c.w; ++x) {
            float dx = (x + 0.5f - 400) / 400, dy = (y + 0.5f - 300) / 300;
            float r = std::sqrt(dx * dx * 0.8f + dy * dy);
            Rgba col = mix(rgb(17, 47, 62), rgb(5, 15, 25), smoothstep(0.15f, 1.35f, r));
            float band = ((x / 80) % 2) ? 1.035f : 1.0f; // faint stripes of a well-kept court
            col = scaled(col, band + hashNoise(x, y) * 0.06f);
            c.at(x, y) = col;
        }
    Rgba line = rgb(196, 224, 232, 0.30f);
    const auto border = [b = roundRect(5, 5, 795, 595, 6)](float x, float y) {
        return std::fabs(b(x, y)) - 1.0f;
    };
    fill(c, border, line);
    fill(c, ring(400, 300, 68, 2.5f), scaled(line, 0.85f));
    fill(c, disc(400, 300, 3.5f), line);
    // Dashes are laid out from the middle so the line looks the same at top and bottom.
    for (int k = -9; k <= 9; ++k) {
        float cy = 300 + k * 32.0f;
        if (cy - 9 < 10 || cy + 9 > 590)
            continue;
        fill(c, roundRect(398, cy - 9, 402, cy + 9, 1.5f), line);
    }
    return c;
}

Canvas makePaddle(Rgba base)
{
    Canvas c(10, 100);
    paint(c, roundRect(0, 0, 10, 100, 5), paddleShade(base, 0, 10, 0, 100));
    return c;
}

Canvas makeBall()
{
    Canvas c(15, 15);
    paint(c, disc(7.5f, 7.5f, 7.2f), sphereShade(7.5f, 7.5f, 7.2f));
    return c;
}

// The emblem is laid out on a 288x280 grid; `s` scales it and (ox, oy) places
// the grid's corner, so the same drawing serves the picture and the icons.
void drawEmblem(Canvas& c, float ox, float oy, float s)
{
    const float cx = ox + 144 * s, cy = oy + 140 * s;
    const Rgba red = rgb(226, 52, 58), blue = rgb(52, 120, 236);

    const float gap = 0.55f;
    glow(
        c, splitRing(cx, cy, 120 * s, 12 * s, gap, true), [&](float, float) { return withAlpha(red, 0.45f); },
        16 * s);
    glow(
        c, splitRing(cx, cy, 120 * s, 12 * s, gap, false),
        [&](float, float) { return withAlpha(blue, 0.45f); }, 16 * s);
    paint(c, disc(cx, cy, 114 * s), [&](float x, float y) {
        float r = std::hypot(x - cx, y - cy) / (114 * s);
        return mix(rgb(20, 48, 66), rgb(7, 19, 30), smoothstep(0.0f, 1.0f, r));
    });
    fill(c, ring(cx, cy, 106 * s, 1.5f * s), rgb(196, 224, 232, 0.22f));
    for (int k = -3; k <= 3; ++k)
        fill(c, roundRect(cx - 1.5f * s, cy + (k * 28 - 8) * s, cx + 1.5f * s, cy + (k * 28 + 8) * s, 1 * s),
             rgb(196, 224, 232, 0.22f));

    // The two halves of the rim belong to the two players.
    auto rimShade = [&](Rgba base) {
        return [=](float x, float y) {
            float d = (std::hypot(x - cx, y - cy) - 120 * s) / (6 * s); // -1 inner edge .. 1 outer edge
            float lit = 0.75f + 0.35f * std::sqrt(std::max(0.0f, 1 - d * d)) - 0.15f * (y - cy) / (120 * s);
            return mix(scaled(base, lit), rgb(255, 255, 255),
                       0.25f * std::exp(-std::pow((d + 0.3f) / 0.3f, 2.0f)));
        };
    };
    paint(c, splitRing(cx, cy, 120 * s, 11 * s, gap, true), rimShade(red));
    paint(c, splitRing(cx, cy, 120 * s, 11 * s, gap, false), rimShade(blue));

    struct Bar {
        float x0, y0, x1, y1;
        Rgba col;
    };
    for (Bar b : {Bar{58, 88, 74, 192, red}, Bar{214, 88, 230, 192, blue}}) {
        float x0 = ox + b.x0 * s, y0 = oy + b.y0 * s, x1 = ox + b.x1 * s, y1 = oy + b.y1 * s;
        glow(
            c, roundRect(x0, y0, x1, y1, 8 * s), [&](float, float) { return withAlpha(b.col, 0.6f); },
            10 * s);
        paint(c, roundRect(x0, y0, x1, y1, 8 * s), paddleShade(b.col, x0, x1, y0, y1));
    }

    // A tapering streak from the red paddle up to the ball.
    const float ax = ox + 76 * s, ay = oy + 170 * s, bx = ox + 160 * s, by = oy + 110 * s, br = 12 * s;
    auto t_of = [=](float x, float y) {
        float vx = bx - ax, vy = by - ay;
        return clamp01(((x - ax) * vx + (y - ay) * vy) / (vx * vx + vy * vy));
    };
    paint(
        c,
        [=](float x, float y) {
            float t = t_of(x, y);
            return std::hypot(x - (ax + (bx - ax) * t), y - (ay + (by - ay) * t)) -
                   br * 0.85f * std::pow(t, 0.6f);
        },
        [=](float x, float y) {
            float t = t_of(x, y);
            return rgb(255, 236, 170, 0.7f * t * t);
        });
    const auto warm = [](float, float) { return rgb(255, 240, 190, 0.5f); };
    glow(c, disc(bx, by, br), warm, 12 * s);
    paint(c, disc(bx, by, br), sphereShade(bx, by, br));
}

Canvas makeEmblem()
{
    Canvas c(288, 280);
    drawEmblem(c, 0, 0, 1);
    return c;
}

// The emblem cut down to what survives a menu's or task bar's few pixels:
// the two-coloured rim, both paddles and the ball, with no glow, court lines
// or streak. Laid out on a 16x16 grid, on whole pixels at 16.
void drawSmallEmblem(Canvas& c, float s)
{
    const Rgba red = rgb(226, 52, 58), blue = rgb(52, 120, 236);
    fill(c, disc(8 * s, 8 * s, 7.5f * s), rgb(12, 30, 44));
    fill(c, splitRing(8 * s, 8 * s, 6.5f * s, 2 * s, 0.7f, true), red);
    fill(c, splitRing(8 * s, 8 * s, 6.5f * s, 2 * s, 0.7f, false), blue);
    fill(c, roundRect(4 * s, 5 * s, 6 * s, 11 * s, 0.5f * s), scaled(red, 1.15f));
    fill(c, roundRect(10 * s, 5 * s, 12 * s, 11 * s, 0.5f * s), scaled(blue, 1.15f));
    fill(c, disc(8 * s, 7.5f * s, 1.4f * s), rgb(255, 244, 200));
}

// The desktop icon: the emblem centred on a transparent square, simplified
// where its fine parts would blur into each other.
Canvas makeIcon(int size)
{
    Canvas c(size, size);
    if (size < 32) {
        drawSmallEmblem(c, size / 16.0f);
    } else {
        const float s = size / 288.0f;
        drawEmblem(c, 0, 4 * s, s);
    }
    return c;
}

bool save(const Canvas& c, const std::string& path, bool jpeg)
{
    std::unique_ptr<SDL_Surface, void (*)(SDL_Surface*)> s(
        SDL_CreateRGBSurfaceWithFormat(0, c.w, c.h, 32, SDL_PIXELFORMAT_RGBA32), SDL_FreeSurface);
    if (!s)
        return false;
    for (int y = 0; y < c.h; ++y) {
        auto* row = static_cast<uint8_t*>(s->pixels) + y * s->pitch;
        for (int x = 0; x < c.w; ++x) {
            Rgba p = c.px[size_t(y) * c.w + x];
            float inv = p.a > 0 ? 1.0f / p.a : 0.0f;
            float ch[4] = {p.r * inv, p.g * inv, p.b * inv, p.a};
            for (int i = 0; i < 4; ++i)
                row[x * 4 + i] = uint8_t(std::lround(clamp01(ch[i]) * 255));
        }
    }
    return (jpeg ? IMG_SaveJPG(s.get(), path.c_str(), 90) : IMG_SavePNG(s.get(), path.c_str())) == 0;
}

} // namespace

int main(int argc, char** argv)
{
    std::string dir = argc > 1 ? argv[1] : "assets";
    IMG_Init(IMG_INIT_PNG | IMG_INIT_JPG);
    struct Item {
        const char* name;
        Canvas canvas;
    };
    const Item items[] = {
        {"background.jpg", makeBackground()},
        {"red.png", makePaddle(rgb(222, 48, 52))},
        {"blue.png", makePaddle(rgb(46, 112, 232))},
        {"ball.png", makeBall()},
        {"zorvi.png", makeEmblem()},
        {"icons/vantu-16.png", makeIcon(16)},
        {"icons/vantu-24.png", makeIcon(24)},
        {"icons/vantu-32.png", makeIcon(32)},
        {"icons/vantu-48.png", makeIcon(48)},
        {"icons/vantu-64.png", makeIcon(64)},
        {"icons/vantu-128.png", makeIcon(128)},
        {"icons/vantu-192.png", makeIcon(192)},
        {"icons/vantu-256.png", makeIcon(256)},
        {"icons/vantu-512.png", makeIcon(512)},
    };
    std::error_code error;
    std::filesystem::create_directories(dir + "/icons", error);
    if (error) {
        std::fprintf(stderr, "make_assets: cannot create %s/icons: %s\n", dir.c_str(),
                     error.message().c_str());
        IMG_Quit();
        return 1;
    }
    for (const Item& it : items) {
        std::string path = dir + "/" + it.name;
        bool jpeg = path.size() > 4 && path.compare(path.size() - 4, 4, ".jpg") == 0;
        if (!save(it.canvas, path, jpeg)) {
            std::fprintf(stderr, "make_assets: cannot write %s: %s\n", path.c_str(), IMG_GetError());
            IMG_Quit();
            return 1;
        }
        std::printf("wrote %s (%dx%d)\n", path.c_str(), it.canvas.w, it.canvas.h);
    }
    IMG_Quit();
    return 0;
}
