#include "media/media.h"

#include <SDL_image.h>

#include <strings.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

[[noreturn]] void fail_file(const std::string& path, const std::string& why)
{
    throw StartupError("cannot load " + path + ": " + why);
}

bool has_transparency(SDL_Surface* s)
{
    if (SDL_HasColorKey(s) == SDL_TRUE || s->format->Amask != 0)
        return true;
    const SDL_Palette* palette = s->format->palette;
    if (palette != nullptr)
        for (int i = 0; i < palette->ncolors; ++i)
            if (palette->colors[i].a != SDL_ALPHA_OPAQUE)
                return true;
    return false;
}

// The 32-bit format with the window's colour layout plus an alpha channel, so
// that blending onto the window needs no channel shuffling.
Uint32 alpha_format_like(const SDL_PixelFormat* f)
{
    if (f->BytesPerPixel == 4) {
        const Uint32 rgb = f->Rmask | f->Gmask | f->Bmask;
        const Uint32 format = SDL_MasksToPixelFormatEnum(32, f->Rmask, f->Gmask, f->Bmask, ~rgb);
        if (format != SDL_PIXELFORMAT_UNKNOWN)
            return format;
    }
    return SDL_PIXELFORMAT_ARGB8888;
}

bool every_pixel_opaque(SDL_Surface* argb)
{
    const Uint32 amask = argb->format->Amask;
    SDL_LockSurface(argb);
    bool opaque = true;
    for (int y = 0; y < argb->h && opaque; ++y) {
        const auto* row =
            reinterpret_cast<const Uint32*>(static_cast<const Uint8*>(argb->pixels) + y * argb->pitch);
        for (int x = 0; x < argb->w; ++x)
            if ((row[x] & amask) != amask) {
                opaque = false;
                break;
            }
    }
    SDL_UnlockSurface(argb);
    return opaque;
}

// libjpeg decodes a file cut short as far as it goes and greys out the rest
// without an error; a cut asset should stop start-up like any other broken one.
bool jpeg_is_complete(const std::vector<unsigned char>& bytes)
{
    std::size_t end = bytes.size();
    while (end > 0 && bytes[end - 1] == 0) // some writers pad after the end marker
        --end;
    return end >= 2 && bytes[end - 2] == 0xFF && bytes[end - 1] == 0xD9;
}

std::uint32_t big_endian(const std::vector<unsigned char>& b, std::size_t at, int bytes)
{
    std::uint32_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v = v << 8 | b[at + static_cast<std::size_t>(i)];
    return v;
}

// FreeType opens a font cut short and only fails on the glyphs that are gone,
// mid-game. Every table the font lists must lie inside the file.
bool font_is_complete(const std::vector<unsigned char>& bytes)
{
    if (bytes.size() < 12)
        return false;
    const std::uint32_t version = big_endian(bytes, 0, 4);
    if (version != 0x00010000 && version != 0x4F54544F /* OTTO */ && version != 0x74727565 /* true */)
        return true; // not a plain sfnt: leave the verdict to FreeType
    const std::size_t tables = big_endian(bytes, 4, 2);
    if (bytes.size() < 12 + 16 * tables)
        return false;
    for (std::size_t i = 0; i < tables; ++i) {
        const std::uint64_t offset = big_endian(bytes, 12 + 16 * i + 8, 4);
        const std::uint64_t length = big_endian(bytes, 12 + 16 * i + 12, 4);
        if (offset + length > bytes.size())
            return false;
    }
    return true;
}

} // namespace

MediaLibrary::MediaLibrary()
{
    start_video();
    const int image_formats = IMG_INIT_JPG | IMG_INIT_PNG;
    if ((IMG_Init(image_formats) & image_formats) != image_formats) {
        const std::string why = IMG_GetError();
        SDL_Quit();
        throw StartupError("cannot start the picture decoders: " + why);
    }
    if (TTF_Init() != 0) {
        const std::string why = TTF_GetError();
        IMG_Quit();
        SDL_Quit();
        throw StartupError("cannot start the font renderer: " + why);
    }
}

void MediaLibrary::shut_down()
{
    TTF_Quit();
    IMG_Quit();
    SDL_Quit();
}

std::vector<unsigned char> read_asset(const std::string& path)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        fail_file(path, std::strerror(errno));
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> closer(file, &std::fclose);

    struct stat info {};
    if (fstat(fileno(file), &info) != 0)
        fail_file(path, std::strerror(errno));
    if (S_ISDIR(info.st_mode))
        fail_file(path, "it is a directory");
    if (!S_ISREG(info.st_mode))
        fail_file(path, "it is not a regular file");
    if (info.st_size == 0)
        fail_file(path, "the file is empty");

    std::vector<unsigned char> bytes(static_cast<std::size_t>(info.st_size));
    if (std::fread(bytes.data(), 1, bytes.size(), file) != bytes.size())
        fail_file(path, std::ferror(file) ? std::strerror(errno) : "the file changed while it was read");
    return bytes;
}

Font::Font(const std::string& path, int size)
    : path_(path), bytes_(std::make_shared<const std::vector<unsigned char>>(read_asset(path)))
{
    if (!font_is_complete(*bytes_))
        fail_file(path, "the font data ends early");
    open(size);
}

Font Font::at_size(int size) const
{
    Font other;
    other.path_ = path_;
    other.bytes_ = bytes_;
    other.open(size);
    return other;
}

void Font::open(int size)
{
    SDL_RWops* rw = SDL_RWFromConstMem(bytes_->data(), static_cast<int>(bytes_->size()));
    font_.reset(TTF_OpenFontRW(rw, 1, size));
    if (!font_)
        fail_file(path_, TTF_GetError());
}

Image render_text(const Font& font, const std::string& text, SDL_Color colour, const SDL_PixelFormat* format)
{
    Image glyphs(TTF_RenderUTF8_Solid(font.get(), text.c_str(), colour));
    if (!glyphs)
        fail_file(font.path(), "cannot render \"" + text + "\": " + TTF_GetError());
    // The colour key carries over, so only the glyphs are drawn; run-length
    // encoding lets the blit skip the empty runs between them.
    Image converted(SDL_ConvertSurface(glyphs.surface(), format, 0));
    if (!converted)
        fail_file(font.path(), "cannot convert \"" + text + "\": " + SDL_GetError());
    SDL_SetSurfaceRLE(converted.surface(), 1);
    return converted;
}

Image load_image(const std::string& path, const SDL_PixelFormat* format)
{
    const std::vector<unsigned char> bytes = read_asset(path);
    SDL_RWops* rw = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
    if (IMG_isJPG(rw) != 0 && !jpeg_is_complete(bytes)) {
        SDL_RWclose(rw);
        fail_file(path, "the JPEG data ends early");
    }
    Image decoded(IMG_Load_RW(rw, 1));
    if (!decoded)
        fail_file(path, IMG_GetError());

    if (has_transparency(decoded.surface())) {
        Image with_alpha(SDL_ConvertSurfaceFormat(decoded.surface(), alpha_format_like(format), 0));
        if (!with_alpha)
            fail_file(path, SDL_GetError());
        if (!every_pixel_opaque(with_alpha.surface())) {
            SDL_SetSurfaceBlendMode(with_alpha.surface(), SDL_BLENDMODE_BLEND);
            return with_alpha;
        }
    }
    // Opaque: a plain copy gives the same pixels as blending, at a fraction of the cost.
    Image opaque(SDL_ConvertSurface(decoded.surface(), format, 0));
    if (!opaque)
        fail_file(path, SDL_GetError());
    SDL_SetSurfaceBlendMode(opaque.surface(), SDL_BLENDMODE_NONE);
    return opaque;
}
