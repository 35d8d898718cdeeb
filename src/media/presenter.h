// The window and what it shows. All drawing goes to one 800x600 surface,
// `screen()`: the window's own surface while the window has that size and
// the pictures' format, so that a frame costs no extra copy; otherwise an
// off-screen copy that each present puts centred onto the window at 1:1,
// cropped evenly when the window is smaller, black around it when larger.
#pragma once

#include "media/media.h"
#include "types.h"

class Presenter {
  public:
    Presenter() = default;
    // Opens the window. The pictures are converted for `format`; unknown
    // means the window surface's own format at start-up.
    Presenter(int width, int height, Uint32 format);

    SDL_Window* get() const { return window_.get(); }

    // The surface all drawing goes to.
    SDL_Surface* screen() const { return direct_ ? surface_ : offscreen_.surface(); }

    // Seen in the event pass: a size change gives the window a new surface.
    void window_event(const SDL_WindowEvent& event);

    // The surface for this frame, fetched anew when the window's was lost
    // since the last frame; `shown` then starts over, so it is drawn whole.
    // Throws FatalError if the off-screen copy is needed and cannot be made.
    SDL_Surface* begin_frame();

    // Makes the frame visible. A failed present is taken for a lost surface.
    void present();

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
    void fetch_surface();

    Window window_;
    int width_ = 0;
    int height_ = 0;
    Uint32 format_ = SDL_PIXELFORMAT_UNKNOWN;
    SDL_Surface* surface_ = nullptr; // the window's, owned by it; none while lost
    Image offscreen_;                // made the first time it is needed
    bool direct_ = true;
    bool lost_ = false;
};
