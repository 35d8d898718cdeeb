#include "media/assets.h"

#include "media/platform.h"

#include <SDL_image.h>

#include <climits>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

// After the C++ headers: jpeglib.h needs size_t and FILE declared.
#include <jpeglib.h>
// After jpeglib.h, which it needs.
#include <jerror.h>

namespace {

[[noreturn]] void fail_file(const std::string& path, const std::string& why)
{
    throw FatalError("cannot load " + path + ": " + why);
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

// libjpeg decodes a file cut short as far as it goes, greys out the rest and
// only warns; SDL_image keeps the warning to itself. A cut asset should stop
// start-up like any other broken one, so the whole scan is read here once
// (entropy decoding only, no pixels) for libjpeg's own verdict.
struct JpegErrors {
    jpeg_error_mgr mgr; // first: libjpeg hands the callbacks a pointer to it
    std::jmp_buf escape;
    bool ended_early;
    char message[JMSG_LENGTH_MAX];
};

void jpeg_failed(j_common_ptr cinfo)
{
    auto* errors = reinterpret_cast<JpegErrors*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, errors->message);
    std::longjmp(errors->escape, 1); // NOLINT(cert-err52-cpp): libjpeg's own way out, through C frames only
}

void jpeg_message(j_common_ptr cinfo, int level)
{
    if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF)
        reinterpret_cast<JpegErrors*>(cinfo->err)->ended_early = true;
}

// Reads the whole scan; false if libjpeg gave up, its reason in
// `errors.message`. What libjpeg changes lives in the caller, so that no
// local of the function calling setjmp changes before the longjmp.
bool read_whole_scan(jpeg_decompress_struct& cinfo, JpegErrors& errors,
                     const std::vector<unsigned char>& bytes)
{
    if (setjmp(errors.escape) != 0) // NOLINT(cert-err52-cpp)
        return false;
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, bytes.data(), bytes.size());
    jpeg_read_header(&cinfo, TRUE);
    jpeg_read_coefficients(&cinfo);
    jpeg_finish_decompress(&cinfo);
    return true;
}

// Why libjpeg refuses the data, or empty if it decodes whole.
std::string jpeg_fault(const std::vector<unsigned char>& bytes)
{
    jpeg_decompress_struct cinfo{};
    JpegErrors errors{};
    cinfo.err = jpeg_std_error(&errors.mgr);
    errors.mgr.error_exit = jpeg_failed;
    errors.mgr.emit_message = jpeg_message;
    const bool whole = read_whole_scan(cinfo, errors, bytes);
    jpeg_destroy_decompress(&cinfo); // also after a failed start: it checks
    if (!whole)
        return errors.message;
    return errors.ended_early ? "the JPEG data ends early" : "";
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

std::vector<unsigned char> read_asset(const std::string& path)
{
    try {
        InputFile file(path);
        if (file.size() == 0)
            fail_file(path, "the file is empty");
        // The libraries take the bytes through SDL_RWFromConstMem, whose size is an int.
        if (file.size() > INT_MAX)
            fail_file(path, "the file is too large: " + std::to_string(file.size()) + " bytes, at most " +
                                std::to_string(INT_MAX));
        std::vector<unsigned char> bytes;
        try {
            bytes.resize(static_cast<std::size_t>(file.size()));
        } catch (const std::bad_alloc&) {
            fail_file(path, "out of memory");
        }
        for (std::size_t got = 0; got < bytes.size();) {
            const std::size_t n = file.read(bytes.data() + got, bytes.size() - got);
            if (n == 0)
                fail_file(path, "the file changed while it was read");
            got += n;
        }
        return bytes;
    } catch (const FileFault& e) {
        fail_file(path, e.what());
    }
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
        throw FatalError("cannot render \"" + text + "\" with " + font.path() + ": " + TTF_GetError());
    // The colour key carries over, so only the glyphs are drawn; run-length
    // encoding lets the blit skip the empty runs between them.
    Image converted(SDL_ConvertSurface(glyphs.surface(), format, 0));
    if (!converted)
        throw FatalError("cannot convert \"" + text + "\" rendered with " + font.path() + ": " +
                         SDL_GetError());
    SDL_SetSurfaceRLE(converted.surface(), 1);
    return converted;
}

Image load_image(const std::string& path, const SDL_PixelFormat* format)
{
    const std::vector<unsigned char> bytes = read_asset(path);
    SDL_RWops* rw = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
    if (rw == nullptr)
        fail_file(path, SDL_GetError());
    if (IMG_isJPG(rw) != 0) {
        const std::string fault = jpeg_fault(bytes);
        if (!fault.empty()) {
            SDL_RWclose(rw);
            fail_file(path, fault);
        }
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
