// Starts the game from the current folder on the display it is given and
// says, as its last line on stderr, which framebuffer the window got:
// "framebuffer: shared memory" (X11's, no renderer behind the window) or
// "framebuffer: SDL's default" (a renderer's texture, pixels in plain memory).
#include "game/game.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// Whether `p` lies in a System V shared memory segment of this process, as
// the pixels of an X image shared with the server do.
bool in_shared_segment(const void* p)
{
    const auto at = reinterpret_cast<std::uintptr_t>(p);
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        std::uintptr_t from = 0, to = 0;
        char dash = 0;
        std::istringstream fields(line);
        fields >> std::hex >> from >> dash >> to;
        if (at >= from && at < to)
            return line.find("/SYSV") != std::string::npos;
    }
    return false;
}

} // namespace

int main()
{
    try {
        Game game(Seam{[](SDL_Scancode) { return false; }, [](std::size_t) { return std::size_t{0}; }});
        game.frame();
        SDL_Window* window = game.window.get();
        const SDL_Surface* surface = SDL_GetWindowSurface(window);
        const bool renderer = SDL_GetRenderer(window) != nullptr;
        const bool shared = surface != nullptr && in_shared_segment(surface->pixels);
        if (!renderer && shared)
            std::fprintf(stderr, "framebuffer: shared memory\n");
        else if (renderer && !shared)
            std::fprintf(stderr, "framebuffer: SDL's default\n");
        else
            std::fprintf(stderr, "framebuffer: neither (a renderer: %s, pixels in shared memory: %s)\n",
                         renderer ? "yes" : "no", shared ? "yes" : "no");
        // Without SDL_Quit, which unloads the GL driver behind SDL's default
        // and leaves its memory to a sanitizer build's leak check, unnamed.
        // The game's own quit is checked elsewhere.
        std::_Exit(0);
    } catch (const FatalError& e) {
        std::fprintf(stderr, "vantu: %s\n", e.what());
    }
    return 1;
}
