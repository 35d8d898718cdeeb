// The game's platform layer: the media library (SDL2, SDL2_image, SDL2_ttf)
// and the window behind a few owning wrappers. Everything here throws
// FatalError, which names the window and gives the library's reason.
#pragma once

#include "types.h"

#include <memory>
#include <stdexcept>
#include <string>

// What ends the game with one line and status 1: a broken start-up, or a
// text that fails to render during play.
struct FatalError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Initialises all three libraries for as long as it lives.
class MediaLibrary {
  public:
    MediaLibrary();
    ~MediaLibrary() { shut_down(); }
    MediaLibrary(const MediaLibrary&) = delete;
    MediaLibrary& operator=(const MediaLibrary&) = delete;

    // Also the quit path's way out, where no destructor runs.
    static void shut_down();
};

// Starts SDL's video (again, after a stop) on a display that can be seen:
// SDL's drivers without a screen only when SDL_VIDEODRIVER names them.
void start_video();

struct WindowDeleter {
    void operator()(SDL_Window* w) const { SDL_DestroyWindow(w); }
};
using Window = std::unique_ptr<SDL_Window, WindowDeleter>;

// A window with its surface: X11's shared memory where it works, else
// SDL's default framebuffer, unless SDL_FRAMEBUFFER_ACCELERATION decides.
Window open_window(int width, int height);
