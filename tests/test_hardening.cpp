// The game under abuse: broken asset folders, no display and signals on the
// real binary; a flood of key events and values from very long runs on the
// game in this process.
#include "harness.h"
#include "process.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using ::testing::ContainsRegex;
using ::testing::MatchesRegex;
using ::testing::Not;
using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Long enough for a slow machine or a sanitizer build, short enough to
// catch a hang.
constexpr auto hang_guard = 15s;

Launch the_game(const std::string& dir, std::vector<std::string> env)
{
    return Launch{{VANTU_BINARY}, dir, std::move(env)};
}

// SDL's dummy driver writes each presented frame to the current folder when
// asked to; the first such file says that start-up is over and the frame
// cycle runs.
const std::vector<std::string> dummy_with_frames = {"SDL_VIDEODRIVER=dummy", "SDL_VIDEO_DUMMY_SAVE_FRAMES=1"};

bool frame_presented(const std::string& dir)
{
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir, ec))
        if (entry.path().filename().string().rfind("SDL_window", 0) == 0)
            return true;
    return false;
}

// Waits until the game has shown a frame, then asks it to end with `sig`.
// True if the frame came; the child is left to be waited for.
bool signal_once_running(Child& game, const std::string& dir, int sig)
{
    const auto give_up = Clock::now() + hang_guard;
    while (!frame_presented(dir)) {
        if (!game.running() || Clock::now() > give_up || game.wait(0s))
            return false;
        std::this_thread::sleep_for(5ms);
    }
    game.send(sig);
    return true;
}

// A fixture folder that another user may read and search.
void open_to_all(const AssetFolder& folder)
{
    using fs::perms;
    const perms dir =
        perms::owner_all | perms::group_read | perms::group_exec | perms::others_read | perms::others_exec;
    fs::permissions(folder.dir(), dir);
    fs::permissions(folder.dir() + "/assets", dir);
}

// ---- Broken asset folders -------------------------------------------------

const char* const asset_files[] = {"font.TTF", "background.jpg", "red.png",
                                   "blue.png", "ball.png",       "zorvi.png"};

enum class Damage {
    missing,
    empty,
    truncated,
    end_cut,
    garbled,
    random_bytes,
    directory,
    unreadable,
    other_format,
    named_pipe,
    socket,
    device,
    huge,
    trailing_newline,
    link,
    stray_bytes,
    reordered_end_cut,
};
const Damage all_damage[] = {
    Damage::missing,
    Damage::empty,
    Damage::truncated,
    Damage::end_cut,
    Damage::garbled,
    Damage::random_bytes,
    Damage::directory,
    Damage::unreadable,
    Damage::other_format,
    Damage::named_pipe,
    Damage::socket,
    Damage::device,
    Damage::huge,
    Damage::trailing_newline,
    Damage::link,
    Damage::stray_bytes,
    Damage::reordered_end_cut,
};

// 64 GiB, sparse: it costs no disk.
constexpr std::uintmax_t huge_size = std::uintmax_t{64} << 30;

const char* name(Damage how)
{
    switch (how) {
    case Damage::missing: return "missing";
    case Damage::empty: return "empty";
    case Damage::truncated: return "truncated halfway";
    case Damage::end_cut: return "without its last two bytes";
    case Damage::garbled: return "its first half, then random bytes";
    case Damage::random_bytes: return "random bytes";
    case Damage::directory: return "a directory";
    case Damage::unreadable: return "unreadable";
    case Damage::other_format: return "another format";
    case Damage::named_pipe: return "a named pipe";
    case Damage::socket: return "a socket";
    case Damage::device: return "a link to /dev/zero";
    case Damage::huge: return "a 64 GiB sparse file";
    case Damage::trailing_newline: return "followed by a newline";
    case Damage::link: return "a symbolic link to a copy elsewhere";
    case Damage::stray_bytes: return "with stray bytes before its end marker";
    case Damage::reordered_end_cut: return "its tables listed in file order, without its last two bytes";
    }
    return "?";
}

// Damage that only one format has a word for.
bool applies(const std::string& file, Damage how)
{
    switch (how) {
    case Damage::stray_bytes: return file == "background.jpg";
    case Damage::reordered_end_cut: return file == "font.TTF";
    default: return true;
    }
}

bool is_picture(const std::string& file)
{
    return file != "font.TTF";
}

bool is_png(const std::string& file)
{
    return file.size() > 4 && file.compare(file.size() - 4, 4, ".png") == 0;
}

// Damage that leaves the file whole as its decoder sees it: the game starts.
bool still_starts(const std::string& file, Damage how)
{
    switch (how) {
    case Damage::other_format: return is_picture(file); // decoding goes by content
    case Damage::trailing_newline:
    case Damage::link:
    // libjpeg skips them with a warning and decodes every row.
    case Damage::stray_bytes: return true;
    // The last two bytes are the end chunk's checksum, which libpng never
    // reads: every row of the picture is there.
    case Damage::end_cut: return is_png(file);
    default: return false;
    }
}

void make_socket(const std::string& path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(path.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    EXPECT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0)
        << std::strerror(errno);
    close(fd); // the socket file stays
}

void write_file(const std::string& path, const std::vector<unsigned char>& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Lists a font's tables in the order they lie in the file. The shipped font
// lists them by tag, the last one in the file first, so that a cut end breaks
// its first entry; now it breaks its last.
void list_tables_in_file_order(std::vector<unsigned char>& font)
{
    using Entry = std::array<unsigned char, 16>;
    auto offset = [](const Entry& e) {
        return std::uint32_t{e[8]} << 24 | std::uint32_t{e[9]} << 16 | std::uint32_t{e[10]} << 8 | e[11];
    };
    const std::size_t tables = std::size_t{font.at(4)} << 8 | font.at(5);
    std::vector<Entry> entries(tables);
    std::memcpy(entries.data(), &font.at(12), 16 * tables);
    std::sort(entries.begin(), entries.end(),
              [&](const Entry& a, const Entry& b) { return offset(a) < offset(b); });
    std::memcpy(&font.at(12), entries.data(), 16 * tables);
}

// A picture of the other format: the background (a JPEG) under a PNG's name,
// a PNG under the background's and the font's names.
std::string other_format_for(const std::string& file)
{
    return file == "background.jpg" || file == "font.TTF" ? "zorvi.png" : "background.jpg";
}

void damage(const AssetFolder& folder, const std::string& file, Damage how, std::mt19937& rng)
{
    const std::string path = folder.path(file);
    switch (how) {
    case Damage::missing: fs::remove(path); break;
    case Damage::empty: fs::resize_file(path, 0); break;
    case Damage::truncated: fs::resize_file(path, fs::file_size(path) / 2); break;
    case Damage::random_bytes: {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        std::uniform_int_distribution<int> byte(0, 255);
        for (int i = 0; i < 8192; ++i)
            out.put(static_cast<char>(byte(rng)));
        break;
    }
    case Damage::directory:
        fs::remove(path);
        fs::create_directory(path);
        break;
    case Damage::unreadable: fs::permissions(path, fs::perms::none); break;
    case Damage::other_format:
        fs::copy_file(folder.path(other_format_for(file)), path, fs::copy_options::overwrite_existing);
        break;
    case Damage::end_cut: fs::resize_file(path, fs::file_size(path) - 2); break;
    case Damage::garbled: {
        // The decoder takes it for its own and fails inside it.
        fs::resize_file(path, fs::file_size(path) / 2);
        std::ofstream out(path, std::ios::binary | std::ios::app);
        std::uniform_int_distribution<int> byte(0, 255);
        for (int i = 0; i < 8192; ++i)
            out.put(static_cast<char>(byte(rng)));
        break;
    }
    case Damage::named_pipe:
        fs::remove(path);
        ASSERT_EQ(mkfifo(path.c_str(), 0600), 0) << std::strerror(errno);
        break;
    case Damage::socket:
        fs::remove(path);
        make_socket(path);
        break;
    case Damage::device:
        fs::remove(path);
        fs::create_symlink("/dev/zero", path);
        break;
    case Damage::huge:
        fs::remove(path);
        std::ofstream(path).close();
        fs::resize_file(path, huge_size);
        break;
    case Damage::trailing_newline: std::ofstream(path, std::ios::binary | std::ios::app).put('\n'); break;
    case Damage::stray_bytes: {
        std::vector<unsigned char> bytes = read_asset(path);
        // More than libjpeg reads ahead into its bit buffer, so that it sees them.
        const std::string stray(16, 'v');
        bytes.insert(bytes.end() - 2, stray.begin(), stray.end()); // before the end marker, FF D9
        write_file(path, bytes);
        break;
    }
    case Damage::reordered_end_cut: {
        std::vector<unsigned char> bytes = read_asset(path);
        list_tables_in_file_order(bytes);
        bytes.resize(bytes.size() - 2);
        write_file(path, bytes);
        break;
    }
    case Damage::link: {
        // As the installed package links the font to the system's copy.
        const std::string elsewhere = folder.dir() + "/elsewhere";
        fs::create_directory(elsewhere);
        fs::rename(path, elsewhere + "/" + file);
        fs::create_symlink(elsewhere + "/" + file, path);
        break;
    }
    }
}

// The reason the game must give, where it is the game's own and not a
// decoder's; empty where any reason will do.
std::string expected_reason(const std::string& file, Damage how)
{
    switch (how) {
    case Damage::missing: return "No such file or directory";
    case Damage::empty: return "the file is empty";
    case Damage::directory: return "it is a directory";
    case Damage::unreadable: return "Permission denied";
    case Damage::named_pipe: return "it is a named pipe";
    case Damage::socket: return "it is a socket";
    case Damage::device: return "it is a device";
    case Damage::huge:
        return "the file is too large: " + std::to_string(huge_size) + " bytes, at most 2147483647";
    case Damage::truncated:
    case Damage::end_cut:
    case Damage::reordered_end_cut:
        if (file == "font.TTF")
            return "the font data ends early";
        if (file == "background.jpg")
            return "the JPEG data ends early";
        return "";
    default: return "";
    }
}

std::string quoted(const std::string& text)
{
    std::string out;
    for (char c : text)
        if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos)
            out += std::string("\\") + c;
        else
            out += c;
    return out;
}

// Root reads any file: the unreadable case runs as a user without rights.
std::vector<std::string> as_unprivileged()
{
    if (geteuid() != 0)
        return {};
    return {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "--"};
}

struct Timing {
    std::string what;
    double seconds;
};

void print_slowest(std::vector<Timing> runs, const char* title)
{
    std::sort(runs.begin(), runs.end(),
              [](const Timing& a, const Timing& b) { return a.seconds > b.seconds; });
    double total = 0;
    for (const Timing& t : runs)
        total += t.seconds;
    std::printf("[ figures  ] %s: %zu runs, %.3f s in all, slowest:", title, runs.size(), total);
    for (std::size_t i = 0; i < std::min<std::size_t>(3, runs.size()); ++i)
        std::printf(" %s %.3f s;", runs[i].what.c_str(), runs[i].seconds);
    std::printf("\n");
}

} // namespace

TEST(HardeningBinary, EveryBrokenAssetFileEndsStartUpWithOneLineAndStatusOne)
{
    std::mt19937 rng(20240611);
    std::vector<Timing> failing;
    for (const char* file : asset_files)
        for (Damage how : all_damage) {
            if (!applies(file, how))
                continue;
            const std::string what = std::string(file) + " " + name(how);
            SCOPED_TRACE(what);
            AssetFolder folder;
            damage(folder, file, how, rng);

            Launch launch = the_game(folder.dir(), dummy_with_frames);
            if (how == Damage::unreadable) {
                // The other user must reach the folder and the program.
                open_to_all(folder);
                const std::string binary = folder.dir() + "/vantu";
                fs::copy_file(VANTU_BINARY, binary);
                launch.argv = as_unprivileged();
                launch.argv.push_back(binary);
            }
            Child game(launch);

            if (still_starts(file, how)) {
                ASSERT_TRUE(signal_once_running(game, folder.dir(), SIGTERM)) << game.how() << "\n"
                                                                              << game.err();
                ASSERT_TRUE(game.wait(hang_guard));
                EXPECT_EQ(game.status(), 0) << game.how();
                EXPECT_THAT(game.err(), Not(ContainsRegex("vantu:")));
                continue;
            }

            ASSERT_TRUE(game.wait(hang_guard)) << "no end within " << hang_guard.count() << " s";
            failing.push_back({what, game.seconds()});
            EXPECT_EQ(game.status(), 1) << game.how();
            EXPECT_FALSE(frame_presented(folder.dir())) << "a frame was shown";
            const std::vector<std::string> lines = lines_of(game.err());
            ASSERT_FALSE(lines.empty());
            // A decoding library may have said something first; no more.
            EXPECT_LE(lines.size(), 2u) << game.err();
            const std::string reason = expected_reason(file, how);
            EXPECT_THAT(lines.back(), MatchesRegex("vantu: cannot load assets/" + quoted(file) + ": " +
                                                   (reason.empty() ? ".+" : quoted(reason))))
                << game.err();
        }
    print_slowest(failing, "broken asset files");
}

namespace {

// Takes the lower-case letters out of a TrueType font's Unicode map, so
// that most of the game's texts are drawn with the missing-glyph box.
// False if the map does not have the expected shape.
bool drop_lower_case(std::vector<unsigned char>& font)
{
    auto u16 = [&](std::size_t at) { return static_cast<unsigned>(font.at(at) << 8 | font.at(at + 1)); };
    auto u32 = [&](std::size_t at) { return u16(at) << 16 | u16(at + 2); };
    const unsigned tables = u16(4);
    std::size_t cmap = 0;
    for (unsigned i = 0; i < tables; ++i)
        if (std::memcmp(&font.at(12 + 16 * i), "cmap", 4) == 0)
            cmap = u32(12 + 16 * i + 8);
    if (cmap == 0)
        return false;
    bool changed = false;
    for (unsigned i = 0, n = u16(cmap + 2); i < n; ++i) {
        const std::size_t sub = cmap + u32(cmap + 4 + 8 * i + 4);
        if (u16(sub) != 4)
            continue;
        const unsigned segments = u16(sub + 6) / 2;
        for (unsigned s = 0; s < segments; ++s) {
            const std::size_t end = sub + 14 + 2 * s;
            const std::size_t start = sub + 16 + 2 * segments + 2 * s;
            if (u16(start) <= 'a' && u16(end) >= 'z' && u16(start) < 'a') {
                font.at(end) = 0;
                font.at(end + 1) = 'a' - 1; // the segment now stops before 'a'
                changed = true;
            }
        }
    }
    return changed;
}

// Spoils the outline of the glyph that a TrueType font maps `c` to, so that
// FreeType refuses to load it and any text holding `c` fails to render.
// False if the font does not have the expected shape.
bool break_glyph(std::vector<unsigned char>& font, char c)
{
    auto u16 = [&](std::size_t at) { return static_cast<unsigned>(font.at(at) << 8 | font.at(at + 1)); };
    auto u32 = [&](std::size_t at) { return u16(at) << 16 | u16(at + 2); };
    std::size_t cmap = 0, head = 0, loca = 0, glyf = 0;
    for (unsigned i = 0, tables = u16(4); i < tables; ++i) {
        const std::string tag(reinterpret_cast<const char*>(&font.at(12 + 16 * i)), 4);
        const std::size_t offset = u32(12 + 16 * i + 8);
        if (tag == "cmap")
            cmap = offset;
        else if (tag == "head")
            head = offset;
        else if (tag == "loca")
            loca = offset;
        else if (tag == "glyf")
            glyf = offset;
    }
    if (cmap == 0 || head == 0 || loca == 0 || glyf == 0)
        return false;
    const unsigned code = static_cast<unsigned char>(c);
    unsigned glyph = 0;
    for (unsigned i = 0, n = u16(cmap + 2); i < n && glyph == 0; ++i) {
        const std::size_t sub = cmap + u32(cmap + 4 + 8 * i + 4);
        if (u16(sub) != 4)
            continue;
        const unsigned segments = u16(sub + 6) / 2;
        for (unsigned s = 0; s < segments; ++s) {
            const std::size_t end = sub + 14 + 2 * s, start = end + 2 + 2 * segments;
            const std::size_t delta = start + 2 * segments, range = delta + 2 * segments;
            if (code < u16(start) || code > u16(end))
                continue;
            if (u16(range) == 0)
                glyph = (code + u16(delta)) & 0xFFFF;
            else
                glyph = u16(range + u16(range) + 2 * (code - u16(start)));
            break;
        }
    }
    if (glyph == 0)
        return false;
    const bool long_offsets = u16(head + 50) != 0;
    const std::size_t at = glyf + (long_offsets ? u32(loca + 4 * glyph) : 2 * u16(loca + 2 * glyph));
    const std::size_t next =
        glyf + (long_offsets ? u32(loca + 4 * glyph + 4) : 2 * u16(loca + 2 * glyph + 2));
    if (next <= at)
        return false; // an empty glyph has no outline to spoil
    // More contours than FreeType takes, and than the glyph's bytes hold.
    font.at(at) = 0x0F;
    font.at(at + 1) = 0xFF;
    return true;
}

} // namespace

TEST(HardeningBinary, AFontLackingGlyphsStillStarts)
{
    AssetFolder folder;
    std::vector<unsigned char> bytes = read_asset(folder.path("font.TTF"));
    ASSERT_TRUE(drop_lower_case(bytes));
    write_file(folder.path("font.TTF"), bytes);

    {
        Harness h;
        auto game = h.start();
        // The fixture does lack the glyphs, and the lines are drawn anyway.
        EXPECT_EQ(TTF_GlyphIsProvided32(game->font.get(), 'a'), 0);
        EXPECT_NE(TTF_GlyphIsProvided32(game->font.get(), 'P'), 0);
        EXPECT_GT(game->instructions1.width(), 0);
        game->frame();
        EXPECT_GT(count_not(*game, Rect{100, 20, 600, 30}, Rgb{0, 0, 0}), 0) << "the boxes are drawn";
    }

    Child game(the_game(folder.dir(), dummy_with_frames));
    ASSERT_TRUE(signal_once_running(game, folder.dir(), SIGTERM)) << game.how() << "\n" << game.err();
    ASSERT_TRUE(game.wait(hang_guard));
    EXPECT_EQ(game.status(), 0) << game.how() << "\n" << game.err();
}

// No fixed text holds a 9 or a 0, so start-up goes through and the speed
// label is the first text to fail, during the frame cycle.
TEST(HardeningBinary, ATextThatCannotBeRenderedInPlayEndsWithOneLineNamingIt)
{
    {
        AssetFolder folder;
        std::vector<unsigned char> bytes = read_asset(folder.path("font.TTF"));
        ASSERT_TRUE(break_glyph(bytes, '9'));
        write_file(folder.path("font.TTF"), bytes);
        Harness h;
        auto game = h.start();
        game->frame(); // "Speed 10"
        game->ball_rec = Rect{795, 300, 15, 15};
        game->ball_accelaration.x = 9;
        try {
            game->frame();
            ADD_FAILURE() << "\"Speed 9\" was drawn";
        } catch (const FatalError& e) {
            EXPECT_THAT(e.what(), MatchesRegex("cannot render \"Speed 9\" with assets/font\\.TTF: [^\n]+"));
        }
    }

    AssetFolder folder;
    std::vector<unsigned char> bytes = read_asset(folder.path("font.TTF"));
    ASSERT_TRUE(break_glyph(bytes, '0'));
    write_file(folder.path("font.TTF"), bytes);
    Child game(the_game(folder.dir(), dummy_with_frames));
    ASSERT_TRUE(game.wait(hang_guard));
    EXPECT_EQ(game.status(), 1) << game.how();
    EXPECT_FALSE(frame_presented(folder.dir())) << "the first frame was shown";
    EXPECT_THAT(game.err(),
                MatchesRegex("vantu: cannot render \"Speed 10\" with assets/font\\.TTF: [^\n]+\n"));
}

// The address space is cut so that the last picture no longer fits; the
// sanitizers need far more address space than that to run at all.
TEST(HardeningBinary, OutOfMemoryWhileLoadingEndsWithOneLineAndStatusOne)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer reserves terabytes of address space";
#endif
    AssetFolder folder;
    fs::resize_file(folder.path("zorvi.png"), std::uintmax_t{1536} << 20); // sparse, under SDL's limit
    Child game(Launch{
        {"prlimit", "--as=" + std::to_string(1u << 30), VANTU_BINARY}, folder.dir(), dummy_with_frames});
    ASSERT_TRUE(game.wait(hang_guard));
    EXPECT_EQ(game.status(), 1) << game.how();
    EXPECT_EQ(game.err(), "vantu: cannot load assets/zorvi.png: out of memory\n");
}

// Every C++ allocation of start-up fails in turn, one per run, until the
// game gets through; and the random device cannot be opened. The sanitizers'
// runtime must come first and brings its own allocator, so they skip this.
TEST(HardeningBinary, AnyFailingAllocationOrRandomDeviceEndsStartUpWithOneLineAndStatusOne)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer cannot have another library preloaded before it";
#endif
    AssetFolder folder;
    const std::string preload = std::string("LD_PRELOAD=") + VANTU_FAULTS;
    {
        Child game(the_game(folder.dir(), {"SDL_VIDEODRIVER=dummy", preload, "VANTU_FAIL_RANDOM_DEVICE=1"}));
        ASSERT_TRUE(game.wait(hang_guard));
        EXPECT_EQ(game.status(), 1) << game.how();
        EXPECT_THAT(game.err(), MatchesRegex("vantu: cannot seed the random numbers: [^\n]+\n"));
    }
    // In a window of the picture's size, and in one that scales it.
    for (const char* size : {"", "1920x1080"}) {
        SCOPED_TRACE(*size != '\0' ? size : "800x600");
        int failed = 0;
        for (int n = 1; n < 1000; ++n) {
            SCOPED_TRACE("allocation " + std::to_string(n));
            std::vector<std::string> env = dummy_with_frames;
            env.push_back(preload);
            env.push_back("VANTU_FAIL_NEW=" + std::to_string(n));
            if (*size != '\0')
                env.push_back(std::string("VANTU_WINDOW_SIZE=") + size);
            Child game(the_game(folder.dir(), env));
            if (signal_once_running(game, folder.dir(), SIGTERM)) {
                ASSERT_TRUE(game.wait(hang_guard));
                EXPECT_EQ(game.status(), 0) << game.how();
                break; // every allocation of start-up has failed once
            }
            ASSERT_TRUE(game.wait(hang_guard));
            EXPECT_EQ(game.status(), 1) << game.how();
            EXPECT_THAT(game.err(), MatchesRegex("vantu: (cannot load assets/[a-zA-Z.]+: )?out of memory\n"));
            ++failed;
        }
        EXPECT_GE(failed, 5) << "start-up makes that few allocations?";
        std::printf("[ figures  ] start-up in a %s window survived each of its %d allocations failing\n",
                    *size != '\0' ? size : "800x600", failed);
        for (const auto& entry : fs::directory_iterator(folder.dir()))
            if (entry.path().filename().string().rfind("SDL_window", 0) == 0)
                fs::remove(entry.path()); // the next size's runs wait for a frame of their own
    }
}

// A window of any other size than the picture's needs an off-screen copy
// of the picture, made as the window opens; the preload gives the window
// such a size, as a window manager may.
TEST(HardeningBinary, AnOffScreenCopyThatCannotBeMadeEndsWithOneLineAndStatusOne)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer cannot have another library preloaded before it";
#endif
    AssetFolder folder;
    for (const char* size : {"810x605", "800x700", "900x600", "1920x1080", "683x768"}) {
        SCOPED_TRACE(size);
        Child game(
            the_game(folder.dir(), {"SDL_VIDEODRIVER=dummy", std::string("LD_PRELOAD=") + VANTU_FAULTS,
                                    std::string("VANTU_WINDOW_SIZE=") + size, "VANTU_FAIL_SURFACE=800x600"}));
        ASSERT_TRUE(game.wait(hang_guard));
        EXPECT_EQ(game.status(), 1) << game.how();
        EXPECT_EQ(game.err(), "vantu: cannot make the drawing surface: Out of memory\n");
    }
}

TEST(HardeningBinary, WaylandPointingNowhereWithoutXGivesOneLineAndStatusOne)
{
    AssetFolder folder;
    const std::string runtime = folder.dir() + "/runtime";
    fs::create_directory(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    Child game(the_game(folder.dir(), {"SDL_VIDEODRIVER", "DISPLAY", "WAYLAND_DISPLAY=nowhere-0",
                                       "XDG_RUNTIME_DIR=" + runtime}));
    ASSERT_TRUE(game.wait(hang_guard));
    EXPECT_EQ(game.status(), 1) << game.how();
    const std::vector<std::string> lines = lines_of(game.err());
    ASSERT_FALSE(lines.empty());
    EXPECT_LE(lines.size(), 2u) << game.err();
    EXPECT_THAT(lines.back(), MatchesRegex("vantu: cannot open the window: .+"));
    std::printf("[ figures  ] no display: ended after %.3f s\n", game.seconds());
}

TEST(HardeningBinary, InterruptAndTerminateOnTheStartScreenEndWithStatusZero)
{
    std::vector<Timing> runs;
    for (int sig : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(strsignal(sig));
        AssetFolder folder;
        Child game(the_game(folder.dir(), dummy_with_frames));
        ASSERT_TRUE(signal_once_running(game, folder.dir(), sig)) << game.how() << "\n" << game.err();
        const auto sent = Clock::now();
        ASSERT_TRUE(game.wait(hang_guard));
        runs.push_back({strsignal(sig), seconds_since(sent)});
        EXPECT_EQ(game.status(), 0) << game.how();
        EXPECT_EQ(game.err(), "");
    }
    print_slowest(runs, "signal to exit on the start screen");
}

// A background or `nohup` start of the tests leaves SIGINT ignored, and a
// parent may block signals; exec keeps both, and SDL rightly keeps an ignored
// SIGINT ignored. The children must start clean all the same.
TEST(HardeningBinary, TheSignalTestPassesUnderAParentThatIgnoresInterruptAndBlocksTerminate)
{
    std::string self(4096, '\0');
    const ssize_t n = readlink("/proc/self/exe", self.data(), self.size());
    ASSERT_GT(n, 0);
    self.resize(static_cast<std::size_t>(n));
    TempFolder out;
    const std::string log = out.path() + "/log";
    // env sets the dispositions after our own reset, as a shell's `&` would.
    Child tests(
        Launch{{"sh", "-c", "exec env --ignore-signal=INT --block-signal=TERM \"$0\" \"$1\" >\"$2\"", self,
                "--gtest_filter=HardeningBinary.InterruptAndTerminateOnTheStartScreenEndWithStatusZero", log},
               "",
               {}});
    ASSERT_TRUE(tests.wait(4 * hang_guard)) << "no end within " << 4 * hang_guard.count() << " s";
    std::ifstream in(log);
    const std::string output((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(tests.status(), 0) << tests.how() << "\n" << output << tests.err();
    EXPECT_THAT(output, ContainsRegex("PASSED .*1 test")) << output;
}

// ---- Event floods -----------------------------------------------------------

namespace {

// The game-over keys as the rules state them, by `winner`, kept apart from
// the game's own code.
struct KeyRules {
    bool playing = false;
    bool ai = true;
    int vx = 10;
    int winner = 0; // none
    int handled = 0;

    void read(const SDL_Event& e)
    {
        if (playing || e.type != SDL_KEYDOWN || e.key.repeat != 0)
            return;
        ++handled;
        const SDL_Keycode key = e.key.keysym.sym;
        if (key == SDLK_SPACE) {
            playing = true;
        } else if (winner == 1) {
            if (key == SDLK_UP && vx < 25)
                vx = vx + 1;
            else if (key == SDLK_DOWN && vx > 1)
                vx = vx - 1;
        } else if (winner == 2) {
            if (key == SDLK_UP && -vx < 25)
                vx = vx - 1;
            else if (key == SDLK_DOWN && -vx > 1)
                vx = vx + 1;
        }
        if (key == SDLK_RETURN)
            ai = !ai;
    }
};

// `n` key events: mostly arrows, so that the speed runs into both of its
// limits many times and the result depends on the order; Return, other keys,
// repeats and releases among them. A Space press only at `space_at`.
std::vector<SDL_Event> flood(std::size_t n, std::optional<std::size_t> space_at, std::mt19937& rng)
{
    const SDL_Keycode others[] = {SDLK_a,    SDLK_w,     SDLK_s,        SDLK_ESCAPE,
                                  SDLK_LEFT, SDLK_RIGHT, SDLK_KP_ENTER, SDLK_1};
    std::uniform_int_distribution<int> percent(0, 99);
    std::vector<SDL_Event> events;
    for (std::size_t i = 0; i < n; ++i) {
        if (space_at && i == *space_at) {
            events.push_back(key_event(SDLK_SPACE, SDL_KEYDOWN, false));
            continue;
        }
        const int p = percent(rng);
        const bool repeat = p % 10 == 9; // a tenth are repeats
        const Uint32 type = p % 10 == 8 ? SDL_KEYUP : SDL_KEYDOWN;
        SDL_Keycode key = SDLK_UP;
        if (p < 38)
            key = SDLK_UP;
        else if (p < 76)
            key = SDLK_DOWN;
        else if (p < 86)
            key = SDLK_RETURN;
        else if (p < 90)
            key = SDLK_SPACE; // only ever repeated or released, below
        else
            key = others[static_cast<std::size_t>(p) % std::size(others)];
        if (key == SDLK_SPACE && type == SDL_KEYDOWN && !repeat)
            events.push_back(key_event(SDLK_SPACE, SDL_KEYUP, false));
        else
            events.push_back(key_event(key, type, repeat));
    }
    return events;
}

// A game whose last rally ended on the side given, its result drawn.
std::unique_ptr<Game> after_a_rally(Harness& h, int winner)
{
    auto game = h.start();
    push_key(SDLK_SPACE);
    game->frame();
    game->ball_accelaration.x = winner == 1 ? 10 : -10;
    game->ball_pos = winner == 1 ? Vec2i{790, 300} : Vec2i{0, 100};
    game->frame(); // the rally ends
    game->frame(); // the result is drawn
    return game;
}

double frame_ms(Game& game)
{
    const auto start = Clock::now();
    game.frame();
    return seconds_since(start) * 1000;
}

struct FrameTimes {
    double median, worst;
};

FrameTimes time_frames(Game& game, int n)
{
    std::vector<double> ms;
    ms.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        ms.push_back(frame_ms(game));
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms.back()};
}

int queued()
{
    return SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT);
}

} // namespace

TEST(HardeningFlood, TenThousandKeysInOneFrameAreAllHandledInOrder)
{
    struct Case {
        const char* name;
        int winner;
        std::optional<std::size_t> space_at;
    };
    for (const Case& c :
         {Case{"no Space, player 1 won", 1, std::nullopt}, Case{"no Space, player 2 won", 2, std::nullopt},
          Case{"Space at 7,000 of 10,000, player 2 won", 2, 7000}}) {
        SCOPED_TRACE(c.name);
        std::mt19937 rng(77 + static_cast<unsigned>(c.winner));
        Harness h;
        auto game = after_a_rally(h, c.winner);
        ASSERT_EQ(game->winner, c.winner);
        ASSERT_FALSE(game->playing);

        KeyRules rules;
        rules.winner = c.winner;
        rules.vx = game->ball_accelaration.x;
        rules.ai = game->ai;
        const FrameTimes before = time_frames(*game, 200);

        const std::vector<SDL_Event> events = flood(10000, c.space_at, rng);
        for (SDL_Event e : events) {
            ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
            rules.read(e);
        }
        ASSERT_EQ(queued(), 10000);
        const double flood_ms = frame_ms(*game);

        EXPECT_EQ(queued(), 0) << "all read in that one frame";
        EXPECT_EQ(game->playing, rules.playing);
        EXPECT_EQ(game->ai, rules.ai);
        EXPECT_EQ(game->ball_accelaration.x, rules.vx);
        if (rules.playing) {
            // The rally started in that frame and the ball took its first step.
            EXPECT_EQ(game->ball_pos, (Vec2i{385 + rules.vx, 286}));
            EXPECT_EQ(game->p2_pos, (Vec2i{760, 250}));
        }

        const FrameTimes after = time_frames(*game, 200);
        std::printf("[ figures  ] %s: %d keys handled; frames before %.3f ms median, %.3f worst; flood frame "
                    "%.3f ms; after %.3f median, %.3f worst\n",
                    c.name, rules.handled, before.median, before.worst, flood_ms, after.median, after.worst);
    }
}

// ---- Values that only very long runs reach ----------------------------------

TEST(HardeningLongRun, APaddleSteeredForWeeksStaysFarOutInsteadOfWrappingAround)
{
    using Paddle = Vec2i Game::*;
    struct Case {
        const char* name;
        bool ai;
        SDL_Scancode key;
        Paddle paddle;
        int from;
    };
    for (const Case& c : {Case{"blue up", true, SDL_SCANCODE_UP, &Game::p2_pos, INT_MIN + 5},
                          Case{"blue down", true, SDL_SCANCODE_DOWN, &Game::p2_pos, INT_MAX - 5},
                          Case{"red up", false, SDL_SCANCODE_W, &Game::p1_pos, INT_MIN + 5},
                          Case{"red down", false, SDL_SCANCODE_S, &Game::p1_pos, INT_MAX - 5}}) {
        SCOPED_TRACE(c.name);
        Harness h;
        auto game = h.start();
        game->ai = c.ai;
        ((*game).*c.paddle).y = c.from;
        h.held = {c.key};
        for (int i = 0; i < 3; ++i)
            game->frame();
        const int y = ((*game).*c.paddle).y;
        // Still a billion pixels out on the side it was steered to.
        if (c.from < 0)
            EXPECT_LT(y, -1'000'000'000);
        else
            EXPECT_GT(y, 1'000'000'000);
    }
}

TEST(HardeningLongRun, TheVerticalSpeedNeverWrapsAroundOnAPaddleHit)
{
    struct Case {
        int vy;
        std::size_t pick; // into 1, -1, -2, 1
    };
    for (const Case& c : {Case{INT_MAX, 0}, Case{INT_MIN + 1, 2}}) {
        SCOPED_TRACE(c.vy);
        Harness h;
        auto game = h.start();
        game->playing = true;
        game->ball_pos = {760, 300}; // on paddle 2
        game->ball_accelaration = {10, c.vy};
        h.picks = {c.pick};
        game->update_items();
        EXPECT_EQ(h.picks_taken, 1u);
        EXPECT_EQ(game->ball_accelaration.x, -10);
        // The same direction, still faster than any window is high.
        if (c.vy > 0)
            EXPECT_GT(game->ball_accelaration.y, 100'000);
        else
            EXPECT_LT(game->ball_accelaration.y, -100'000);
    }
}
