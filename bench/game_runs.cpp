// The measurements that run the real Game in this process.
#include "bench.h"
#include "presents.h"
#include "stats.h"

#include "game/game.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace bench {
namespace {

void detail(const std::string& line)
{
    std::printf("%s\n", line.c_str());
}

void result(const char* name, double value)
{
    std::printf("= %s %.6f\n", name, value);
}

std::string format(const char* fmt, double a, double b = 0, double c = 0, double d = 0)
{
    char buf[256];
    std::snprintf(buf, sizeof buf, fmt, a, b, c, d);
    return buf;
}

// Player 2 follows the ball, so that rallies last as they do between two
// players; the robot plays player 1. Random draws cycle through the choices.
struct BenchSeam {
    Game* game = nullptr;
    std::size_t draws = 0;
    // Called once inside the next frame's steering, to stall that frame.
    Clock::duration stall{};

    Seam seam()
    {
        return Seam{
            [this](SDL_Scancode key) { return held(key); },
            [this](std::size_t n) { return draws++ % n; },
        };
    }

    bool held(SDL_Scancode key)
    {
        if (stall != Clock::duration{}) {
            std::this_thread::sleep_for(stall);
            stall = {};
        }
        if (game == nullptr)
            return false;
        const int ball = game->ball_pos.y + 7, paddle = game->p2_pos.y + 50;
        if (key == SDL_SCANCODE_UP)
            return ball < paddle - 10;
        if (key == SDL_SCANCODE_DOWN)
            return ball > paddle + 10;
        return false;
    }
};

void push_key(SDL_Keycode key)
{
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.state = SDL_PRESSED;
    event.key.keysym.sym = key;
    event.key.keysym.scancode = SDL_GetScancodeFromKey(key);
    SDL_PushEvent(&event);
}

// A rally frame; a Space starts the next rally whenever one has ended.
void play_frame(Game& game)
{
    if (!game.playing)
        push_key(SDLK_SPACE);
    game.frame();
}

// A result-screen frame (the banner of the last rally, when there was one).
void gameover_frame(Game& game)
{
    game.playing = false;
    game.frame();
}

// A rally frame in which the ball leaves on the side where it did not leave
// last time, so that the next result screen has the other banner.
void after_the_other_side_won(Game& game)
{
    const bool right = !(game.ball_rec && game.ball_rec->x > 400);
    play_frame(game);
    game.ball_accelaration.x = right ? 10 : -10;
    game.ball_pos = right ? Vec2i{790, 300} : Vec2i{0, 100};
    play_frame(game);
}

// Whether the window surface's pixels lie in a System V shared memory
// segment, which is where SDL's X11 framebuffer puts them when MIT-SHM works.
bool pixels_in_shared_memory(const void* pixels)
{
    std::FILE* maps = std::fopen("/proc/self/maps", "r");
    if (maps == nullptr)
        return false;
    const auto at = reinterpret_cast<std::uintptr_t>(pixels);
    char line[512];
    bool shared = false;
    while (std::fgets(line, sizeof line, maps) != nullptr) {
        std::uintptr_t from = 0, to = 0;
        if (std::sscanf(line, "%" SCNxPTR "-%" SCNxPTR, &from, &to) == 2 && at >= from && at < to) {
            shared = std::strstr(line, "/SYSV") != nullptr;
            break;
        }
    }
    std::fclose(maps);
    return shared;
}

std::string framebuffer_path(const Game& game)
{
    const std::string driver = SDL_GetCurrentVideoDriver();
    const char* hint = SDL_GetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION);
    std::string path;
    SDL_RendererInfo info{};
    int w = 0, h = 0, pixels_w = 0, pixels_h = 0;
    SDL_GetWindowSize(game.window.get(), &w, &h);
    SDL_GetWindowSizeInPixels(game.window.get(), &pixels_w, &pixels_h);
    if (SDL_Renderer* renderer = SDL_GetRenderer(game.window.get());
        renderer != nullptr && SDL_GetRendererInfo(renderer, &info) == 0)
        path = (w == pixels_w && h == pixels_h ? std::string("a texture of SDL's hidden \"")
                                               : "the game's own texture of " + std::to_string(pixels_w) +
                                                     "x" + std::to_string(pixels_h) + " pixels on SDL's \"") +
               info.name + "\" renderer";
    else if (driver == "x11")
        path = pixels_in_shared_memory(game.screen->pixels) ? "the X11 framebuffer in MIT-SHM shared memory"
                                                            : "the X11 framebuffer sent with XPutImage";
    else
        path = "the " + driver + " driver's framebuffer in plain memory";
    return "framebuffer: " + path + " (driver " + driver + ", SDL_FRAMEBUFFER_ACCELERATION " +
           (hint != nullptr ? std::string("\"") + hint + "\"" : std::string("unset")) + ", pixels " +
           SDL_GetPixelFormatName(game.screen->format->format) + ")";
}

// The most presents that any closed one-second span holds.
int most_in_a_second(const std::vector<Clock::time_point>& presents)
{
    int most = 0;
    std::size_t first = 0;
    for (std::size_t last = 0; last < presents.size(); ++last) {
        while (presents[last] - presents[first] > std::chrono::seconds(1))
            ++first;
        most = std::max(most, static_cast<int>(last - first + 1));
    }
    return most;
}

// Gives the window another size and waits until the window system has
// made it so; the game's next frame then sees the change.
bool set_size(Game& game, int w, int h)
{
    SDL_SetWindowSize(game.window.get(), w, h);
    const auto give_up = Clock::now() + std::chrono::seconds(5);
    for (;;) {
        SDL_PumpEvents();
        int now_w = 0, now_h = 0;
        SDL_GetWindowSizeInPixels(game.window.get(), &now_w, &now_h);
        if (now_w == w && now_h == h)
            return true;
        if (Clock::now() > give_up)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// The game's window at this size, settled: its frames are at that size.
void resize_for_measuring(Game& game, int w, int h)
{
    if (w == 0)
        return;
    if (!set_size(game, w, h))
        throw std::runtime_error(format("the window did not take the size %.0fx%.0f", w, h));
    game.frame();
}

// User plus system seconds of another process so far, or NaN.
double cpu_seconds_of(long pid)
{
    if (pid <= 0)
        return NAN;
    std::FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
    if (f == nullptr)
        return NAN;
    char line[2048];
    const bool read = std::fgets(line, sizeof line, f) != nullptr;
    std::fclose(f);
    const char* after = read ? std::strrchr(line, ')') : nullptr; // the name may hold spaces
    unsigned long utime = 0, stime = 0;
    if (after == nullptr ||
        std::sscanf(after + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime) != 2)
        return NAN;
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

long x_server_pid()
{
    const char* pid = std::getenv("VANTU_BENCH_XSERVER_PID");
    return pid != nullptr ? std::atol(pid) : 0;
}

} // namespace

int path_mode()
{
    BenchSeam seam;
    Game game(seam.seam());
    detail(framebuffer_path(game));
    return 0;
}

int frames_mode(int cycles, int block, int w, int h)
{
    BenchSeam seam;
    Game game(seam.seam());
    seam.game = &game;
    detail(framebuffer_path(game));

    // The floor: an opaque full-window picture in the window's own format,
    // copied onto an 800x600 window surface and presented. At another size
    // the game's window cannot be that, so the floor gets a window of its own.
    SDL_Window* floor_window = game.window.get();
    Window own_floor;
    if (w != 0) {
        own_floor = open_window(800, 600);
        floor_window = own_floor.get();
    }
    SDL_Surface* screen = SDL_GetWindowSurface(floor_window);
    SDL_Surface* floor = SDL_CreateRGBSurfaceWithFormat(0, screen->w, screen->h, screen->format->BitsPerPixel,
                                                        screen->format->format);
    SDL_FillRect(floor, nullptr, SDL_MapRGB(floor->format, 40, 60, 80));
    SDL_SetSurfaceBlendMode(floor, SDL_BLENDMODE_NONE);
    const auto nothing = [] {};

    // The first frame after a size change, whole: fetched, scaled, presented.
    std::vector<double> first_frames;
    if (w != 0) {
        for (int i = 0; i < 7; ++i) {
            resize_for_measuring(game, 800, 600);
            if (!set_size(game, w, h))
                throw std::runtime_error("the window did not take its size");
            const auto start = Clock::now();
            game.frame();
            first_frames.push_back(micros(Clock::now() - start));
        }
        detail(format("the first frame after a change to %.0fx%.0f, whole: median %.1f us over 7", w, h,
                      median(first_frames)));
        resize_for_measuring(game, w, h);
    }

    struct Kind {
        const char* name;
        std::function<void()> prepare, frame; // only `frame` is timed
        std::vector<double> medians = {}, ratios = {};
    };
    Kind m0{"M0", nothing, [&] {
                SDL_BlitSurface(floor, nullptr, screen, nullptr);
                SDL_UpdateWindowSurface(floor_window);
            }};
    std::vector<Kind> kinds{
        {"play frame", nothing, [&] { play_frame(game); }},
        {"game-over frame, a key each frame", [] { push_key(SDLK_RETURN); }, [&] { gameover_frame(game); }},
        {"game-over frame at rest", nothing, [&] { gameover_frame(game); }},
        {"a rally's first frame", [&] { gameover_frame(game); }, [&] { play_frame(game); }},
        {"a result screen's first frame, new banner", [&] { after_the_other_side_won(game); },
         [&] { gameover_frame(game); }},
    };
    const auto time_block = [&](Kind& kind, std::vector<double>& into) {
        const int warm_up = block / 6;
        for (int i = 0; i < block; ++i) {
            kind.prepare();
            const auto start = Clock::now();
            kind.frame();
            const auto end = Clock::now();
            if (i >= warm_up)
                into.push_back(micros(end - start));
        }
    };

    // Settle caches, the allocator and the first rally's banner.
    for (int i = 0; i < 100; ++i)
        play_frame(game);
    for (int i = 0; i < 100; ++i)
        gameover_frame(game);

    for (int round = 1; round <= 3; ++round) {
        std::vector<double> floor_us;
        std::vector<std::vector<double>> us(kinds.size());
        for (int c = 0; c < cycles; ++c)
            for (std::size_t k = 0; k < kinds.size(); ++k) {
                time_block(m0, floor_us);
                time_block(kinds[k], us[k]);
            }
        const double f = median(floor_us);
        m0.medians.push_back(f);
        std::string line = format("round %.0f: M0 %.1f us", round, f);
        for (std::size_t k = 0; k < kinds.size(); ++k) {
            const double m = median(us[k]);
            kinds[k].medians.push_back(m);
            kinds[k].ratios.push_back(m / f);
            line += format("; %.1f us (%.3f)", m, m / f);
        }
        detail(line);
    }
    detail(format("M0, one opaque full-window blit with SDL plus one present: median %.1f us",
                  median(m0.medians)));
    for (const Kind& kind : kinds)
        detail(std::string(kind.name) +
               std::string(std::max<std::size_t>(44, std::strlen(kind.name)) - std::strlen(kind.name), ' ') +
               format("median %8.1f us, %.3f of M0", median(kind.medians), median(kind.ratios)));
    SDL_FreeSurface(floor);
    result("m0_us", median(m0.medians));
    result("play_us", median(kinds[0].medians));
    result("play_frame_ratio", median(kinds[0].ratios));
    result("gameover_us", median(kinds[1].medians));
    result("gameover_frame_ratio", median(kinds[1].ratios));
    result("gameover_rest_ratio", median(kinds[2].ratios));
    result("rally_start_ratio", median(kinds[3].ratios));
    result("result_start_ratio", median(kinds[4].ratios));
    if (!first_frames.empty())
        result("first_whole_frame_us", median(first_frames));
    return 0;
}

int pacing_mode(double seconds, Scene scene, int w, int h)
{
    BenchSeam seam;
    Game game(seam.seam());
    seam.game = &game;
    detail(framebuffer_path(game));
    resize_for_measuring(game, w, h);
    if (scene == Scene::result) {
        // A result screen with its banner, left alone from then on.
        after_the_other_side_won(game);
        gameover_frame(game);
    }

    // The game's own loop body, the limiter and then a frame, on the start
    // screen, a still result screen or in rallies. What counts is what the
    // player sees: each time is taken right after the frame, which presents
    // when it changed something (every frame of a rally), and every present
    // SDL was asked for from the first frame on is counted for the most in
    // a second.
    std::vector<Clock::time_point> starts, presents, every_present;
    const auto loop = [&](int frames) {
        for (int i = 0; i < frames; ++i) {
            game.clock.wait();
            starts.push_back(Clock::now());
            if (scene == Scene::rally)
                play_frame(game);
            else
                game.frame();
            presents.push_back(Clock::now());
            every_present.push_back(presents.back());
        }
    };
    bench::watch_presents(); // the set-up's frames are not paced
    loop(30);                // warm-up
    starts.clear();
    presents.clear();
    const std::size_t presented_before = bench::presents().size();
    const long server = x_server_pid();
    const double server_before = cpu_seconds_of(server);
    const double cpu_before = cpu_seconds();
    const auto wall_before = Clock::now();
    loop(static_cast<int>(seconds * 60) + 1);
    const double cpu = cpu_seconds() - cpu_before;
    const double server_cpu = cpu_seconds_of(server) - server_before;
    const double wall = std::chrono::duration<double>(Clock::now() - wall_before).count();
    const std::vector<Clock::time_point> shown(
        bench::presents().begin() + static_cast<std::ptrdiff_t>(presented_before), bench::presents().end());

    std::vector<double> intervals, work;
    for (std::size_t i = 1; i < presents.size(); ++i)
        intervals.push_back(micros(presents[i] - presents[i - 1]) / 1000);
    for (std::size_t i = 0; i < starts.size(); ++i)
        work.push_back(micros(presents[i] - starts[i]));
    const double span = std::chrono::duration<double>(presents.back() - presents.front()).count();
    const double n = static_cast<double>(presents.size());
    const double fps = fitted_rate(presents);

    detail(format("%.0f frames over %.3f s: %.5f fps (fitted; frames over the span %.5f)", n, span, fps,
                  (n - 1) / span));
    detail(format("between presents: mean %.4f ms, sd %.4f ms, p99 %.4f ms", mean(intervals),
                  stdev(intervals), percentile(intervals, 0.99)) +
           format(", min %.4f ms, max %.4f ms", *std::min_element(intervals.begin(), intervals.end()),
                  *std::max_element(intervals.begin(), intervals.end())));
    // A wake-up that comes late holds the frame a second later back as much
    // (no 61 in a second), and so costs the mean rate that much.
    int late_starts = 0;
    for (std::size_t i = 1; i < starts.size(); ++i)
        if (starts[i] - starts[i - 1] > game.clock.period + std::chrono::milliseconds(1))
            ++late_starts;
    detail(
        format("a frame's own work: median %.1f us, p99 %.1f us; %.0f frames started over 1 ms later than a "
               "period after the one before",
               median(work), percentile(work, 0.99), late_starts));
    detail(format("CPU %.3f s in %.2f s: %.2f %% of one core", cpu, wall, 100 * cpu / wall));
    if (server > 0)
        detail(format("the X server: CPU %.3f s, %.2f %% of one core; the game and the server %.2f %%",
                      server_cpu, 100 * server_cpu / wall, 100 * (cpu + server_cpu) / wall));
    detail(format("%.0f presents over those %.0f frames", static_cast<double>(shown.size()), n));
    if (shown.size() >= 10)
        result("present_fps", fitted_rate(shown));
    result("presents", static_cast<double>(shown.size()));
    if (server > 0) {
        result("x_cpu_pct", 100 * server_cpu / wall);
        result("total_cpu_pct", 100 * (cpu + server_cpu) / wall);
    }
    result("fps_mean", fps);
    result("fps_dev_pct", 100 * (fps - 60) / 60);
    result("interval_sd_ms", stdev(intervals));
    result("interval_p99_ms", percentile(intervals, 0.99));
    result("cpu_pct", 100 * cpu / wall);
    result("rss_kib", static_cast<double>(rss_kib()));

    // A stall of 200 ms inside one frame; the frames after it must not come
    // in a burst to catch up.
    starts.clear();
    presents.clear();
    loop(10);
    seam.stall = std::chrono::milliseconds(200);
    loop(61);
    // The eleventh frame stalls, so its present is the late one.
    const double stalled = micros(presents[10] - presents[9]) / 1000;
    double least = 1e9;
    for (std::size_t i = 11; i < presents.size(); ++i)
        least = std::min(least, micros(presents[i] - presents[i - 1]) / 1000);
    double least_61 = 1e9; // the shortest span of 61 presents in a row
    for (std::size_t i = 60; i < every_present.size(); ++i)
        least_61 = std::min(least_61, micros(every_present[i] - every_present[i - 60]) / 1000);
    const int most = most_in_a_second(every_present);
    detail(format("a 200 ms stall: the stalled interval %.2f ms, the least interval after it %.3f ms",
                  stalled, least));
    detail(
        format("%.0f presents in all, from the first frame on: at most %.0f in any second; 61 in a row span "
               "%.3f ms at the least",
               static_cast<double>(every_present.size()), most, least_61));
    result("stall_interval_ms", stalled);
    result("stall_min_interval_ms", least);
    result("max_frames_in_any_second", most);
    result("max_presents_in_any_second", most_in_a_second(bench::presents()));
    result("paced_s", std::chrono::duration<double>(every_present.back() - every_present.front()).count());
    return 0;
}

int memory_mode(long frames)
{
    BenchSeam seam;
    Game game(seam.seam());
    seam.game = &game;
    detail(framebuffer_path(game));

    long early = 0, late = 0, worst = 0;
    for (int i = 0; i < 100; ++i)
        play_frame(game);
    for (long i = 1; i <= frames; ++i) {
        play_frame(game);
        if (i == 1000)
            early = rss_kib();
    }
    late = rss_kib();
    worst = std::max(worst, late - early);
    detail(format("play frames: RSS %.0f KiB after 1,000, %.0f KiB after %.0f (%+.0f KiB)",
                  static_cast<double>(early), static_cast<double>(late), static_cast<double>(frames),
                  static_cast<double>(late - early)));
    result("rss_play_1k_kib", static_cast<double>(early));
    result("rss_play_kib", static_cast<double>(late));

    // The result screen with the keys at work: the speed label, the robot
    // label and (every so often) the banner change, so that what is made
    // anew each time must also be freed.
    const SDL_Keycode keys[] = {SDLK_UP, SDLK_RETURN, SDLK_DOWN, SDLK_RETURN};
    for (int i = 0; i < 100; ++i)
        gameover_frame(game);
    for (long i = 1; i <= frames; ++i) {
        if (i % 10 == 0)
            push_key(keys[(i / 10) % 4]);
        if (i % 1000 == 0 && game.ball_rec) {
            // The other side wins: the banner and the speed's sign flip.
            game.ball_rec->x = game.ball_rec->x > 400 ? -24 : 795;
            game.ball_accelaration.x = -game.ball_accelaration.x;
        }
        gameover_frame(game);
        if (i == 1000)
            early = rss_kib();
    }
    late = rss_kib();
    worst = std::max(worst, late - early);
    detail(format("game-over frames: RSS %.0f KiB after 1,000, %.0f KiB after %.0f (%+.0f KiB)",
                  static_cast<double>(early), static_cast<double>(late), static_cast<double>(frames),
                  static_cast<double>(late - early)));
    result("rss_gameover_1k_kib", static_cast<double>(early));
    result("rss_gameover_kib", static_cast<double>(late));
    result("rss_growth_kib", static_cast<double>(worst));
    return 0;
}

} // namespace bench
