// The window and what it shows. All drawing goes to one 800x600 surface,
// `screen()`. How the window shows it depends on the window's size:
//   - exactly 800x600 in the pictures' format: `screen()` is the window's
//     own surface, so that a frame costs no extra copy;
//   - within 2 % of that (a window manager's borders): an off-screen copy
//     put centred at 1:1, cropped evenly or bordered in black;
//   - any other size: the largest 4:3 area that fits, centred, black
//     around it, the copy scaled onto it (media/scaler.h).
// A frame tells what it changed (`damage`), and only that is copied,
// scaled and presented; a frame that changed nothing presents nothing.
#pragma once

#include "media/media.h"
#include "media/scaler.h"
#include "media/window_pixels.h"
#include "types.h"

#include <vector>

class Presenter {
  public:
    Presenter() = default;
    // Opens the window. The pictures are converted for `format`; unknown
    // means the window surface's own format at start-up.
    Presenter(int width, int height, Uint32 format);

    SDL_Window* get() const { return window_.get(); }

    // The surface all drawing goes to.
    SDL_Surface* screen() const { return direct_ ? surface_ : offscreen_.surface(); }

    // Seen in the event pass: a size change gives the window a new surface;
    // an uncovered window needs its picture shown again.
    void window_event(const SDL_WindowEvent& event);

    // F11: fullscreen on the desktop's own mode, or back to the window's
    // size before it. The picture is fitted as at any size.
    void toggle_fullscreen();

    // The surface for this frame, fetched anew when the window's was lost
    // since the last frame; `shown` then starts over, so it is drawn whole.
    // Throws FatalError if a copy the window's size needs cannot be made.
    SDL_Surface* begin_frame();

    // What this frame has changed on `screen()`, in its coordinates.
    void damage(const Rect& part);
    void damage_all() { damage({0, 0, width_, height_}); }

    // Makes what changed visible, or the whole window when it needs it (a
    // new surface, uncovered). A failed present is taken for a lost surface.
    void present();

    // Where the picture lies in the window, and at what size.
    SDL_Rect area() const { return area_; }

    // The picture's pixel under a point given in 0..1 of the window's width
    // and height, as SDL gives a finger's place; outside 0..799 x 0..599
    // over the black bars around the picture.
    Vec2i on_picture(float x, float y) const;

    // What `screen()` holds, so that a frame draws only what differs from
    // the last one (render/).
    struct Shown {
        enum class Kind {
            unknown,
            background, // this frame's background, the pictures still to come
            play_field, // the background with `pictures` over it
            gameover,   // the game-over screen with `banner` and `ai` below
        };
        Kind kind = Kind::unknown;
        Rect pictures[3];
        int banner = -1;
        bool ai = false;
    };
    Shown shown;

  private:
    enum class Fit { direct, one_to_one, scaled };
    struct Placement {
        Fit fit;
        SDL_Rect area;
    };

    // How the picture fits a window of this size, if not drawn on directly.
    Placement place(int w, int h) const;

    void fetch_surface();
    void make_copies();
    // Puts one part of `screen()` onto the window surface; the window's
    // pixels it changed, or an empty rectangle.
    SDL_Rect show(const SDL_Rect& part);

    Window window_;
    WindowPixels pixels_; // gone before the window
    int width_ = 0;
    int height_ = 0;
    Uint32 format_ = SDL_PIXELFORMAT_UNKNOWN;
    SDL_Surface* surface_ = nullptr; // the window's pixels, owned by `pixels_` or SDL; none while lost
    int window_w_ = 0;               // the window's size when the surface was fetched
    int window_h_ = 0;
    Image offscreen_; // made the first time it is needed
    bool direct_ = true;
    bool lost_ = false;
    Fit fit_ = Fit::direct;
    SDL_Rect area_{0, 0, 0, 0};
    int windowed_w_ = 0; // the window's size when it went fullscreen
    int windowed_h_ = 0;
    bool whole_ = true;   // the window surface is new: draw it all
    bool reshow_ = false; // present it all, as it is
    std::vector<SDL_Rect> damage_;
    std::vector<SDL_Rect> shown_rects_;

    // Scaling works in one 32-bit format: the window's when the scaler takes
    // it, else XRGB8888 with a copy on either side that SDL converts.
    Scaler scaler_;
    Image scale_from_; // the screen in that format, when it is another
    Image scale_to_;   // the area in that format, when the window's is another
};
