#include "game/game.h"

#include <cstdio>

int main(int, char**)
{
    try {
        Game game;
    } catch (const StartupError& e) {
        std::fprintf(stderr, "vantu: %s\n", e.what());
        return 1;
    }
    return 0; // not reached: the game ends the process when its window closes
}
