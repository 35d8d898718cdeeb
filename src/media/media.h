// The game's platform layer: the media library (SDL2, SDL2_image, SDL2_ttf)
// behind a few owning wrappers. Everything here throws StartupError, which
// names the file or the window and gives the library's reason.
#pragma once

#include "types.h"

#include <SDL_ttf.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

// The line the program prints before it ends with status 1; also thrown by
// a text that fails to render later, during play.
struct StartupError : std::runtime_error {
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

// A TrueType font at one size. FreeType reads the file lazily, so the font
// keeps the file's bytes for as long as it lives.
class Font {
  public:
    Font() = default;
    Font(const std::string& path, int size);

    // The same file at another size, without reading it again.
    Font at_size(int size) const;

    TTF_Font* get() const { return font_.get(); }
    const std::string& path() const { return path_; }

  private:
    void open(int size);

    std::string path_;
    struct Closer {
        void operator()(TTF_Font* f) const { TTF_CloseFont(f); }
    };
    std::shared_ptr<const std::vector<unsigned char>> bytes_;
    std::unique_ptr<TTF_Font, Closer> font_;
};

// One line of text without anti-aliasing and without a background, ready to
// blit onto a surface of `format`. A failure names the text and the font's file.
Image render_text(const Font& font, const std::string& text, SDL_Color colour, const SDL_PixelFormat* format);

// A picture converted for fast drawing onto a surface of `format`: in that very
// format when every pixel is opaque, else in the matching format with alpha.
Image load_image(const std::string& path, const SDL_PixelFormat* format);

// The whole file, or StartupError naming it: missing, unreadable, not a
// regular file (a directory, pipe, device or socket; never waited on),
// empty, or larger than SDL takes (INT_MAX bytes). A link to a file is fine.
std::vector<unsigned char> read_asset(const std::string& path);
