// Start-up, reset and the ways start-up can fail.
#include "harness.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <SDL_image.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using ::testing::ThrowsMessage;

TEST(Startup, StartsOnTheGameOverScreenWithTheStartValues)
{
    Harness h;
    auto game = h.start();

    int w = 0, hgt = 0;
    SDL_GetWindowSize(game->window.get(), &w, &hgt);
    EXPECT_EQ(w, 800);
    EXPECT_EQ(hgt, 600);
    EXPECT_EQ(game->screen->w, 800);
    EXPECT_EQ(game->screen->h, 600);
    EXPECT_STREQ(SDL_GetWindowTitle(game->window.get()), "Vantu");
    EXPECT_EQ(SDL_GetWindowFlags(game->window.get()) & SDL_WINDOW_RESIZABLE, 0u);

    EXPECT_FALSE(game->playing);
    EXPECT_TRUE(game->ai);
    EXPECT_FALSE(game->winner.has_value());
    EXPECT_FALSE(game->ball_rec.has_value());
    EXPECT_EQ(game->p1_pos, (Vec2i{10, 250}));
    EXPECT_EQ(game->p2_pos, (Vec2i{760, 250}));
    EXPECT_EQ(game->ball_pos, (Vec2i{385, 285}));
    EXPECT_EQ(game->ball_accelaration, (Vec2i{10, 1}));
    EXPECT_EQ(game->player_accelaration, (Vec2i{0, 10}));
}

TEST(Startup, PlacesBannersAndPictureByTheirCentres)
{
    Harness h;
    auto game = h.start();
    for (const auto& [image, rec, cx, cy] : {std::tuple{&game->player1win, game->player1win_rec, 400, 160},
                                             std::tuple{&game->player2win, game->player2win_rec, 400, 160},
                                             std::tuple{&game->zorvi, game->zorvi_rec, 400, 370}}) {
        EXPECT_EQ(rec.w, image->width());
        EXPECT_EQ(rec.h, image->height());
        EXPECT_EQ(rec.x, cx - image->width() / 2);
        EXPECT_EQ(rec.y, cy - image->height() / 2);
    }
}

TEST(Startup, ResetPutsThePlayFieldBackAndKeepsTheHorizontalSpeed)
{
    struct Case {
        Vec2i velocity, expected;
    };
    for (const Case& c : {Case{{-12, -7}, {-12, 1}}, Case{{10, 1}, {10, 1}}, Case{{25, 40}, {25, 1}}}) {
        Harness h;
        auto game = h.start();
        game->p1_pos = {10, -50};
        game->p2_pos = {760, 900};
        game->ball_pos = {-24, 13};
        game->ball_accelaration = c.velocity;
        game->ball_rec = Rect{-24, 13, 15, 15};
        game->winner = 2;
        game->ai = false;

        game->reset();

        EXPECT_EQ(game->p1_pos, (Vec2i{10, 250}));
        EXPECT_EQ(game->p2_pos, (Vec2i{760, 250}));
        EXPECT_EQ(game->ball_pos, (Vec2i{385, 285}));
        EXPECT_EQ(game->ball_accelaration, c.expected);
        EXPECT_FALSE(game->playing);
        EXPECT_EQ(game->winner, 2);
        EXPECT_FALSE(game->ai);
        EXPECT_EQ(game->ball_rec, (Rect{-24, 13, 15, 15}));
    }
}

// ---- Broken asset folders -------------------------------------------------

namespace {

const char* const asset_files[] = {"font.TTF", "background.jpg", "red.png",
                                   "blue.png", "ball.png",       "zorvi.png"};

enum class Damage { missing, empty, truncated, garbage, directory };

void damage(const AssetFolder& folder, const std::string& file, Damage how)
{
    const std::string path = folder.path(file);
    switch (how) {
    case Damage::missing: fs::remove(path); break;
    case Damage::empty: fs::resize_file(path, 0); break;
    case Damage::truncated: fs::resize_file(path, fs::file_size(path) / 2); break;
    case Damage::garbage: {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        for (int i = 0; i < 4096; ++i)
            out.put(static_cast<char>((i * 7919 + 13) % 251));
        break;
    }
    case Damage::directory:
        fs::remove(path);
        fs::create_directory(path);
        break;
    }
}

const char* name(Damage how)
{
    switch (how) {
    case Damage::missing: return "missing";
    case Damage::empty: return "empty";
    case Damage::truncated: return "truncated";
    case Damage::garbage: return "garbage";
    case Damage::directory: return "directory";
    }
    return "?";
}

} // namespace

TEST(StartupFailure, EachBrokenFileStopsStartUpNamingIt)
{
    for (const char* file : asset_files)
        for (Damage how :
             {Damage::missing, Damage::empty, Damage::truncated, Damage::garbage, Damage::directory}) {
            SCOPED_TRACE(std::string(file) + " " + name(how));
            AssetFolder folder;
            damage(folder, file, how);
            Harness h;
            try {
                h.start();
                ADD_FAILURE() << "start-up went on";
            } catch (const FatalError& e) {
                EXPECT_THAT(e.what(), StartsWith(std::string("cannot load assets/") + file + ": "));
                EXPECT_THAT(e.what(), Not(HasSubstr("\n")));
            }
            // Everything start-up had made is gone again: SDL is down.
            EXPECT_EQ(SDL_WasInit(0), 0u);
        }
}

TEST(StartupFailure, StopsAtTheFirstBrokenStepInStartUpOrder)
{
    AssetFolder folder;
    damage(folder, "zorvi.png", Damage::missing);
    damage(folder, "red.png", Damage::missing);
    Harness h;
    EXPECT_THAT([&] { h.start(); }, ThrowsMessage<FatalError>(HasSubstr("assets/red.png")));
}

// The font's header is 12 bytes and its table directory 16 a table after
// it (316 in all for the shipped font's 19): FreeType would open a font cut
// among its tables and fail only at the first text, and one cut inside its
// directory with its own "Couldn't load font file".
TEST(StartupFailure, AFontCutAnywhereSaysItsDataEndsEarly)
{
    for (const std::uintmax_t size : {4, 12, 40, 200, 310, 316, 1000}) {
        SCOPED_TRACE(std::to_string(size) + " bytes");
        AssetFolder folder;
        fs::resize_file(folder.path("font.TTF"), size);
        Harness h;
        EXPECT_THAT([&] { h.start(); },
                    ThrowsMessage<FatalError>("cannot load assets/font.TTF: the font data ends early"));
    }
}

TEST(StartupFailure, DecodesByContentNotByName)
{
    // A PNG under the background's name is still a picture.
    AssetFolder folder;
    // Removed first: GCC 12's copy_file cannot overwrite on Windows.
    fs::remove(folder.path("background.jpg"));
    fs::copy_file(folder.path("zorvi.png"), folder.path("background.jpg"));
    Harness h;
    EXPECT_NO_THROW(h.start());
}

// The bytes as they are, on every system: no text mode that turns CR LF
// into LF or stops at ^Z, and not cut at a NUL.
TEST(AssetFiles, AreReadWholeByteForByte)
{
    AssetFolder folder;
    const std::string bytes("PNG\r\n\x1a\n\0\r\r\n\x1a tail\n", 18);
    std::ofstream(folder.path("odd.bin"), std::ios::binary) << bytes;
    const std::vector<unsigned char> got = read_asset(folder.path("odd.bin"));
    EXPECT_EQ(std::string(got.begin(), got.end()), bytes);
}

// SDL takes the bytes with an int for their size; a larger file is refused
// before anything is read (this one is sparse: nothing is on the disk).
TEST(AssetFiles, LargerThanSdlTakesAreRefusedUnread)
{
    AssetFolder folder;
    std::ofstream(folder.path("huge.bin"), std::ios::binary).put('x');
    fs::resize_file(folder.path("huge.bin"), std::uintmax_t{1} << 31);
    EXPECT_THAT([&] { read_asset(folder.path("huge.bin")); },
                ThrowsMessage<FatalError>(
                    HasSubstr(": the file is too large: 2147483648 bytes, at most 2147483647")));
}

// A device reads forever or blocks; a folder is no file. Neither is waited on.
TEST(AssetFiles, ThatAreNoRegularFileAreRefusedByKind)
{
#ifdef _WIN32
    const std::string device = "NUL"; // a device in every folder
#else
    const std::string device = "/dev/null";
#endif
    AssetFolder folder;
    EXPECT_THAT([&] { read_asset(device); },
                ThrowsMessage<FatalError>("cannot load " + device + ": it is a device"));
    EXPECT_THAT([&] { read_asset(folder.dir() + "/assets"); },
                ThrowsMessage<FatalError>("cannot load " + folder.dir() + "/assets: it is a directory"));
}

// Judging a JPEG whole reads its scan once more, but the picture shown is
// still SDL_image's own decoding, also with bytes after the end marker and
// with stray bytes before it, which libjpeg skips with a warning (more of
// them than it reads ahead into its bit buffer, so that it sees them).
TEST(StartupFailure, TheBackgroundIsSdlImagesDecodingEvenWithBytesAroundItsEnd)
{
    struct Case {
        const char* name;
        std::string before_end, after_end;
    };
    auto differing = [](SDL_Surface* a, SDL_Surface* b) {
        int n = 0;
        const Locked la(a), lb(b);
        for (int y = 0; y < b->h; ++y)
            for (int x = 0; x < b->w; ++x)
                n += pixel_of(a, x, y) == pixel_of(b, x, y) ? 0 : 1;
        return n;
    };
    SDL_Surface* shipped = IMG_Load("assets/background.jpg");
    ASSERT_NE(shipped, nullptr) << IMG_GetError();
    for (const Case& c : {Case{"as shipped", "", ""}, Case{"a newline after the end marker", "", "\n"},
                          Case{"stray bytes before the end marker", std::string(16, 'v'), ""}}) {
        SCOPED_TRACE(c.name);
        AssetFolder folder;
        {
            std::ifstream in(folder.path("background.jpg"), std::ios::binary);
            std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            ASSERT_EQ(bytes.substr(bytes.size() - 2), "\xFF\xD9");
            bytes.insert(bytes.size() - 2, c.before_end);
            bytes += c.after_end;
            std::ofstream(folder.path("background.jpg"), std::ios::binary | std::ios::trunc) << bytes;
        }
        Harness h;
        auto game = h.start();
        SDL_Surface* want = IMG_Load("assets/background.jpg");
        ASSERT_NE(want, nullptr) << IMG_GetError();
        SDL_Surface* got = game->background.surface();
        ASSERT_EQ(got->w, want->w);
        ASSERT_EQ(got->h, want->h);
        EXPECT_EQ(differing(got, want), 0);
        // Decoded whole: the fixture spoils no pixel.
        EXPECT_EQ(differing(want, shipped), 0);
        SDL_FreeSurface(want);
    }
    SDL_FreeSurface(shipped);
}
