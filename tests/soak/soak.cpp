// A long headless run of the real game, frame after frame without the
// limiter: random keys and random bounces from a fixed seed, many rallies.
// Fails on the first broken promise and prints its figures either way.
//
//   build/soak [FRAMES [SEED]]     from the folder that holds assets/
#include "harness.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <random>
#include <string>

namespace {

// With player 2 hitting at most `max_hits` times, and player 1 too when it
// is not the robot, a rally is at most 2 * (max_hits + 1) crossings; the
// ball's x moves by 1 to 25 each frame between hits, so a crossing takes at
// most 785 frames: 14,130 frames at 8 hits. The rest is room for spells of
// the ball caught in a paddle, which end as soon as vy outruns it.
constexpr int max_hits = 8;
constexpr long rally_bound = 50'000;
constexpr long baseline_frame = 1'000;
constexpr long growth_bound = 256 * 1024; // bytes

#ifdef __SANITIZE_ADDRESS__
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif

long resident_bytes()
{
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * 4096;
}

double mib(long bytes)
{
    return static_cast<double>(bytes) / (1024.0 * 1024.0);
}

template <typename T> bool number(const char* text, T& value)
{
    char* end = nullptr;
    errno = 0;
    const unsigned long long v = std::strtoull(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || text[0] == '-' ||
        v > static_cast<unsigned long long>(std::numeric_limits<T>::max()))
        return false;
    value = static_cast<T>(v);
    return true;
}

[[noreturn]] void fail(long frame, const std::string& why)
{
    std::printf("soak: FAILED at frame %ld: %s\n", frame, why.c_str());
    std::exit(1);
}

// A player who follows the ball with two keys until it has hit it `hits`
// times, then steers away and lets it pass.
struct Player {
    SDL_Scancode up, down;
    int hits = 0;

    void steer(std::array<bool, SDL_NUM_SCANCODES>& held, int paddle_y, int ball_y) const
    {
        held[up] = held[down] = false;
        if (hits <= 0) {
            held[up] = true;
            return;
        }
        const int gap = (ball_y + 7) - (paddle_y + 50);
        if (gap < -5)
            held[up] = true;
        else if (gap > 5)
            held[down] = true;
    }
};

} // namespace

int main(int argc, char** argv)
{
    long frames = 1'000'000;
    unsigned long seed = 1;
    if (argc > 3 || (argc > 1 && !number(argv[1], frames)) || (argc > 2 && !number(argv[2], seed)) ||
        frames <= baseline_frame) {
        std::fprintf(stderr, "usage: soak [FRAMES [SEED]], FRAMES a whole number above %ld\n",
                     baseline_frame);
        return 2;
    }
    setenv("SDL_VIDEODRIVER", "dummy", 1);

    std::mt19937_64 rng(seed);
    auto chance = [&](double p) { return std::uniform_real_distribution<double>(0, 1)(rng) < p; };
    auto roll = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };

    std::array<bool, SDL_NUM_SCANCODES> held{};
    Seam seam{
        [&](SDL_Scancode key) { return held[key]; },
        [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); },
    };

    try {
        Game game(seam);
        Player red{SDL_SCANCODE_W, SDL_SCANCODE_S};
        Player blue{SDL_SCANCODE_UP, SDL_SCANCODE_DOWN};
        const SDL_Keycode noise[] = {SDLK_UP, SDLK_DOWN, SDLK_RETURN, SDLK_SPACE,   SDLK_w,
                                     SDLK_s,  SDLK_a,    SDLK_LEFT,   SDLK_KP_ENTER};

        long rallies = 0, rally_frames = 0, longest = 0, rally_total = 0, hits = 0, wait = 0;
        long baseline = 0, highest = 0;
        int slowest = 25, fastest = 1, max_vy = 0;
        std::array<long, 26> rallies_at_speed{};

        const auto started = std::chrono::steady_clock::now();
        for (long frame = 1; frame <= frames; ++frame) {
            const bool was_playing = game.playing;
            const int vx_before = game.ball_accelaration.x;

            if (!game.playing) {
                // On the result screen: some speed and robot keys, repeats,
                // releases and others, then Space after a while (sometimes
                // in the very first frame, while the result is not drawn yet).
                held.fill(false);
                if (chance(0.3)) {
                    const SDL_Keycode key = noise[roll(0, static_cast<int>(std::size(noise)) - 1)];
                    const bool repeat = chance(0.2);
                    if (key != SDLK_SPACE || repeat)
                        push_key(key, repeat, chance(0.1) ? SDL_KEYUP : SDL_KEYDOWN);
                }
                if (chance(0.004)) {
                    // A burst that runs the speed into one of its limits.
                    const SDL_Keycode arrow = chance(0.5) ? SDLK_UP : SDLK_DOWN;
                    for (int i = 0; i < 30; ++i)
                        push_key(arrow);
                }
                if (wait-- <= 0) {
                    push_key(SDLK_SPACE);
                    wait = roll(0, 40);
                    red.hits = roll(0, max_hits);
                    blue.hits = roll(0, max_hits);
                }
            } else {
                if (chance(0.02))
                    push_key(noise[roll(0, static_cast<int>(std::size(noise)) - 1)]);
                red.steer(held, game.p1_pos.y, game.ball_pos.y);
                blue.steer(held, game.p2_pos.y, game.ball_pos.y);
                if (chance(0.01))
                    held[static_cast<std::size_t>(roll(0, 1) != 0 ? SDL_SCANCODE_UP : SDL_SCANCODE_W)] = true;
            }

            game.frame();

            const int vx = game.ball_accelaration.x;
            if (vx == 0 || vx < -25 || vx > 25)
                fail(frame, "horizontal speed " + std::to_string(vx));
            slowest = std::min(slowest, std::abs(vx));
            fastest = std::max(fastest, std::abs(vx));
            max_vy = std::max(max_vy, std::abs(game.ball_accelaration.y));

            if (game.playing && !was_playing) {
                ++rallies;
                rally_frames = 0;
                ++rallies_at_speed[static_cast<std::size_t>(std::abs(vx))];
            }
            if (was_playing || game.playing) {
                ++rally_frames;
                if (game.playing && was_playing && vx != vx_before) {
                    ++hits;
                    (game.ball_pos.x > 400 ? blue : red).hits -= 1;
                }
                if (rally_frames > rally_bound)
                    fail(frame, "a rally went on for more than " + std::to_string(rally_bound) + " frames");
            }
            if (was_playing && !game.playing) {
                if (game.ball_pos.x - vx > 0 && game.ball_pos.x - vx + 15 < 800)
                    fail(frame, "a rally ended away from the side edges");
                longest = std::max(longest, rally_frames);
                rally_total += rally_frames;
            }

            if (frame == baseline_frame)
                baseline = highest = resident_bytes();
            else if (frame > baseline_frame && frame % 1000 == 0)
                highest = std::max(highest, resident_bytes());
        }
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        const long final_rss = resident_bytes();
        highest = std::max(highest, final_rss);

        std::printf("soak: %ld frames in %.1f s (%.0f frames/s), seed %lu\n", frames, seconds,
                    static_cast<double>(frames) / seconds, seed);
        std::printf("soak: %ld rallies, longest %ld frames (bound %ld), mean %.0f; %ld paddle hits\n",
                    rallies, longest, rally_bound,
                    rallies > 0 ? static_cast<double>(rally_total) / rallies : 0.0, hits);
        std::printf("soak: horizontal speed %d to %d throughout; largest |vy| %d\n", slowest, fastest,
                    max_vy);
        std::printf("soak: rallies at speed 1: %ld, 2 to 24: %ld, 25: %ld\n", rallies_at_speed[1],
                    rallies - rallies_at_speed[1] - rallies_at_speed[25], rallies_at_speed[25]);
        std::printf(
            "soak: resident memory %.2f MiB after %ld frames, at most %.2f MiB later, %.2f MiB at the end\n",
            mib(baseline), baseline_frame, mib(highest), mib(final_rss));
        if (sanitized)
            std::printf("soak: resident memory not judged: AddressSanitizer holds freed memory back\n");
        else if (highest - baseline > growth_bound)
            fail(frames, "resident memory grew by " + std::to_string(highest - baseline) + " bytes");
        if (rallies < 10)
            fail(frames, "only " + std::to_string(rallies) + " rallies");
        std::printf("soak: passed\n");
    } catch (const FatalError& e) {
        std::fprintf(stderr, "soak: %s\n", e.what());
        return 1;
    }
    return 0;
}
