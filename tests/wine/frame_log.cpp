// The game as vantu.exe runs it, telling when each frame began and when it
// was presented: "frame <start ns> <present ns>" on stderr, read off the
// limiter's own clock. The Wine tests take the frame rate from it; the
// shipped game logs nothing.
#include "game/game.h"
#include "media/platform.h"

#include <chrono>
#include <cstdio>
#include <exception>

int main(int, char**)
{
    try {
        Game game(Seam::real());
        const auto ns = [] {
            const auto now = std::chrono::steady_clock::now().time_since_epoch();
            return static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
        };
        for (;;) { // Game::game_loop, with the log
            game.clock.wait();
            const long long start = ns();
            game.frame();
            std::fprintf(stderr, "frame %lld %lld\n", start, ns());
        }
    } catch (const std::exception& e) {
        report_fatal(e.what());
    }
    return 1;
}
