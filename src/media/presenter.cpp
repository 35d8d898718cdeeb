#include "media/presenter.h"
#include "media/platform.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

namespace {

Image make_surface(int w, int h, Uint32 format, const char* what)
{
    Image made(SDL_CreateRGBSurfaceWithFormat(0, w, h, SDL_BITSPERPIXEL(format), format));
    if (!made)
        throw FatalError(std::string("cannot make ") + what + ": " + SDL_GetError());
    SDL_SetSurfaceBlendMode(made.surface(), SDL_BLENDMODE_NONE);
    return made;
}

int area_of(const SDL_Rect& r)
{
    return r.w * r.h;
}

// Parts that overlap much are shown as one, so that no pixel is scaled twice
// where it costs more than the pixels a union adds.
void merge(std::vector<SDL_Rect>& parts)
{
    for (bool merged = true; merged;) {
        merged = false;
        for (std::size_t i = 0; i < parts.size() && !merged; ++i)
            for (std::size_t j = i + 1; j < parts.size() && !merged; ++j) {
                SDL_Rect both{};
                SDL_UnionRect(&parts[i], &parts[j], &both);
                if (area_of(both) <= area_of(parts[i]) + area_of(parts[j])) {
                    parts[i] = both;
                    parts.erase(parts.begin() + static_cast<std::ptrdiff_t>(j));
                    merged = true;
                }
            }
    }
}

// SDL's drivers without a window system behind them.
bool window_system_restores_size()
{
    const char* driver = SDL_GetCurrentVideoDriver();
    return driver == nullptr || (SDL_strcmp(driver, "dummy") != 0 && SDL_strcmp(driver, "offscreen") != 0);
}

} // namespace

Presenter::Presenter(int width, int height, Uint32 format)
    : window_(open_window(width, height)), width_(width), height_(height), format_(format)
{
    fit_window_to_screen(window_.get());
    if (format_ == SDL_PIXELFORMAT_UNKNOWN)
        format_ = SDL_GetWindowSurface(window_.get())->format->format;
    fetch_surface();
}

void Presenter::window_event(const SDL_WindowEvent& event)
{
    switch (event.event) {
    case SDL_WINDOWEVENT_SIZE_CHANGED: lost_ = true; break;
    // Without a compositor, an uncovered window is empty until presented.
    case SDL_WINDOWEVENT_EXPOSED:
    // On Wayland, libdecor's title bar for the new state shows with our next commit.
    case SDL_WINDOWEVENT_FOCUS_GAINED:
    case SDL_WINDOWEVENT_FOCUS_LOST: reshow_ = true; break;
    default: break;
    }
}

void Presenter::toggle_fullscreen()
{
    SDL_Window* w = window_.get();
    // SDL may drop the window's surface at either change without a size
    // change or its event in time (SDL for Windows), so fetch it anew.
    lost_ = true;
    if ((SDL_GetWindowFlags(w) & SDL_WINDOW_FULLSCREEN) == 0) {
        SDL_GetWindowSize(w, &windowed_w_, &windowed_h_);
        SDL_SetWindowFullscreen(w, SDL_WINDOW_FULLSCREEN_DESKTOP);
        return;
    }
    SDL_SetWindowFullscreen(w, 0);
    // A window system gives the old size back by itself; SDL's dummy and
    // offscreen drivers, with none, keep the desktop's. Asking anyway would
    // do harm on X11: for a window of a fixed size SDL's resize also moves
    // it to where SDL last saw it, which is (0, 0) of the fullscreen until
    // the window manager answers, so a manager busier than SDL's 100 ms wait
    // puts the window in the corner. A failed toggle leaves the window as it was.
    if (windowed_w_ > 0 && windowed_h_ > 0 && !window_system_restores_size())
        SDL_SetWindowSize(w, windowed_w_, windowed_h_);
}

SDL_Surface* Presenter::begin_frame()
{
    fit_window_to_screen(window_.get());
    if (!lost_) {
        // A frame may present nothing, so a size change whose event has not
        // come yet would not show as a failed present: ask.
        int w = 0, h = 0;
        SDL_GetWindowSizeInPixels(window_.get(), &w, &h);
        lost_ = w != window_w_ || h != window_h_;
    }
    if (lost_)
        fetch_surface();
    return screen();
}

void Presenter::damage(const Rect& part)
{
    const SDL_Rect all{0, 0, width_, height_}, r{part.x, part.y, part.w, part.h};
    SDL_Rect in{};
    if (SDL_IntersectRect(&all, &r, &in) == SDL_TRUE)
        damage_.push_back(in);
}

void Presenter::present()
{
    if (lost_) {
        damage_.clear();
        return; // nothing to show on until a surface comes back
    }
    shown_rects_.clear();
    if (whole_) {
        if (!direct_) {
            // Black around the picture; under it the picture covers all.
            const SDL_Rect border[] = {
                {0, 0, surface_->w, area_.y},
                {0, area_.y + area_.h, surface_->w, surface_->h - area_.y - area_.h},
                {0, area_.y, area_.x, area_.h},
                {area_.x + area_.w, area_.y, surface_->w - area_.x - area_.w, area_.h}};
            SDL_FillRects(surface_, border, 4, SDL_MapRGB(surface_->format, 0, 0, 0));
            show({0, 0, width_, height_});
        }
    } else {
        merge(damage_);
        for (const SDL_Rect& part : damage_) {
            const SDL_Rect changed = show(part);
            if (changed.w > 0 && changed.h > 0)
                shown_rects_.push_back(changed);
        }
    }
    damage_.clear();
    const bool shown_ok = pixels_.show(window_.get(), surface_, shown_rects_.data(),
                                       static_cast<int>(shown_rects_.size()), whole_ || reshow_);
    whole_ = reshow_ = false;
    // The window system changed the window under us without an event the
    // event pass has seen yet.
    if (!shown_ok)
        lost_ = true;
}

SDL_Rect Presenter::show(const SDL_Rect& part)
{
    const SDL_Rect window{0, 0, surface_->w, surface_->h};
    SDL_Rect changed{0, 0, 0, 0};
    switch (fit_) {
    case Fit::direct: SDL_IntersectRect(&window, &part, &changed); break;
    case Fit::one_to_one: {
        SDL_Rect from = part;
        changed = {part.x + area_.x, part.y + area_.y, part.w, part.h};
        // The blit clips to the window and leaves in `changed` what it drew.
        if (SDL_BlitSurface(offscreen_.surface(), &from, surface_, &changed) != 0)
            changed = {0, 0, 0, 0};
        break;
    }
    case Fit::scaled: {
        const SDL_Rect out = scaler_.output_of(part);
        if (out.w == 0)
            break;
        SDL_Surface* from = offscreen_.surface();
        if (scale_from_) {
            SDL_Rect in = scaler_.input_of(out);
            SDL_Rect at = in;
            SDL_BlitSurface(from, &in, scale_from_.surface(), &at);
            from = scale_from_.surface();
        }
        SDL_Surface* to = scale_to_ ? scale_to_.surface() : surface_;
        const SDL_Point at = scale_to_ ? SDL_Point{0, 0} : SDL_Point{area_.x, area_.y};
        if (SDL_MUSTLOCK(to) && SDL_LockSurface(to) != 0)
            break;
        scaler_.scale(from, to, at, out);
        if (SDL_MUSTLOCK(to))
            SDL_UnlockSurface(to);
        changed = {area_.x + out.x, area_.y + out.y, out.w, out.h};
        if (scale_to_) {
            SDL_Rect source = out;
            SDL_Rect onto = changed;
            SDL_BlitSurface(scale_to_.surface(), &source, surface_, &onto);
        }
        break;
    }
    }
    return changed;
}

void Presenter::fetch_surface()
{
    shown = {};
    whole_ = true;
    damage_.clear();
    surface_ = pixels_.fetch(window_.get());
    lost_ = surface_ == nullptr;
    const int w = lost_ ? 0 : surface_->w, h = lost_ ? 0 : surface_->h;
    SDL_GetWindowSizeInPixels(window_.get(), &window_w_, &window_h_);
    direct_ = !lost_ && w == width_ && h == height_ && surface_->format->format == format_;
    if (direct_) {
        fit_ = Fit::direct;
        area_ = {0, 0, w, h};
        return;
    }
    const Placement placed = place(w, h);
    fit_ = placed.fit;
    area_ = placed.area;
    make_copies();
}

Presenter::Placement Presenter::place(int w, int h) const
{
    const int slack_w = width_ / 50, slack_h = height_ / 50;
    if (std::abs(w - width_) <= slack_w && std::abs(h - height_) <= slack_h) {
        // Centred, the odd pixel of a crop or a border right of / below it.
        return {Fit::one_to_one, {(w - width_) / 2, (h - height_) / 2, width_, height_}};
    }
    // The largest area of the picture's shape that fits, in whole pixels.
    const long long ww = w, wh = h, pw = std::max(width_, 1), ph = std::max(height_, 1);
    const bool by_width = ww * ph <= wh * pw;
    const int aw = by_width ? w : static_cast<int>(wh * pw / ph);
    const int ah = by_width ? static_cast<int>(ww * ph / pw) : h;
    return {Fit::scaled, {(w - aw) / 2, (h - ah) / 2, aw, ah}};
}

Vec2i Presenter::on_picture(float x, float y) const
{
    // The window as it is now: a size change earlier in this event pass has
    // not reached `area_` yet, but the finger was read on the new window.
    int w = 0, h = 0;
    SDL_GetWindowSizeInPixels(window_.get(), &w, &h);
    const SDL_Rect area = place(w, h).area;
    const auto along = [](float at, int window, int start, int length, int picture) {
        if (length <= 0 || !(at > -1 && at < 2))
            return -1; // no picture to be on, or no place SDL gives a finger
        // Floored, so that a finger over the bar left of or above the
        // picture is off it, not on its first pixel.
        return static_cast<int>(std::floor((double{at} * window - start) * picture / length));
    };
    return {along(x, w, area.x, area.w, width_), along(y, h, area.y, area.h, height_)};
}

void Presenter::make_copies()
{
    if (!offscreen_)
        offscreen_ = make_surface(width_, height_, format_, "the drawing surface");
    if (lost_ || fit_ != Fit::scaled) {
        scale_to_ = Image();
        return;
    }
    scaler_.resize(width_, height_, area_.w, area_.h);
    const Uint32 window_format = surface_->format->format;
    const Uint32 format =
        Scaler::handles(surface_->format) ? window_format : Uint32{SDL_PIXELFORMAT_XRGB8888};
    if (format_ == format)
        scale_from_ = Image();
    else if (!scale_from_ || scale_from_.surface()->format->format != format)
        scale_from_ = make_surface(width_, height_, format, "the scaling copy");
    scale_to_ = Image();
    if (window_format != format && area_.w > 0 && area_.h > 0)
        scale_to_ = make_surface(area_.w, area_.h, format, "the scaling copy");
}
