// The six data files: read whole and checked before the libraries see
// them, then decoded into pictures and fonts. Everything here throws
// FatalError naming the file and giving the reason.
#pragma once

#include "media/media.h"
#include "types.h"

#include <SDL_ttf.h>

#include <memory>
#include <string>
#include <vector>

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

// The whole file, or FatalError naming it: missing, unreadable, not a
// regular file (a directory, pipe, device or socket; never waited on),
// empty, or larger than SDL takes (INT_MAX bytes). A link to a file is fine.
std::vector<unsigned char> read_asset(const std::string& path);
