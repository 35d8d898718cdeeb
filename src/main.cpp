#include "game/game.h"

#include <cstdio>
#include <exception>
#include <new>

int main(int, char**)
{
    // Whatever ends start-up or the frame cycle early becomes one line and
    // status 1, never an abort. By the time a handler runs, the game and
    // with it the media library are gone.
    try {
        Game game;
    } catch (const StartupError& e) {
        std::fprintf(stderr, "vantu: %s\n", e.what());
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "vantu: out of memory\n");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vantu: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "vantu: an unknown error\n");
    }
    return 1; // the game ends the process itself when its window closes
}
