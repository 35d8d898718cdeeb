// The desktop game's window as a PNG, for the page's tests to compare with
// what the browser shows: the real Game under SDL's dummy driver, at a
// window size and in a state given on the command line.
//   vantu_window_shot OUT.png WIDTH HEIGHT [STEP...]
// Steps, in order, each before a frame: "return" (the key), "result=1" or
// "result=2" (the ball just left on that side: the next frames show who
// won), "up", "down", "rally" (Space, then frames until the rally ends on
// the side the robot misses).
#include "harness.h"

#include <SDL_image.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

int fail(const std::string& why)
{
    std::fprintf(stderr, "vantu_window_shot: %s\n", why.c_str());
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 4)
        return fail("usage: vantu_window_shot OUT.png WIDTH HEIGHT [return|result=1|result=2|up|down]...");
    const int w = std::atoi(argv[2]), h = std::atoi(argv[3]);
    if (w <= 0 || h <= 0)
        return fail(std::string("not a window size: ") + argv[2] + "x" + argv[3]);
    SDL_setenv("SDL_VIDEODRIVER", "dummy", 1);
    try {
        Harness harness;
        auto game = harness.start();
        SDL_SetWindowSize(game->window.get(), w, h);
        game->frame();
        for (int i = 4; i < argc; ++i) {
            const std::string step = argv[i];
            if (step == "return")
                push_key(SDLK_RETURN);
            else if (step == "up")
                push_key(SDLK_UP);
            else if (step == "down")
                push_key(SDLK_DOWN);
            else if (step == "result=1" || step == "result=2") {
                push_key(SDLK_SPACE);
                game->frame();
                leave(step == "result=1" ? 1 : 2)(*game, harness);
                game->frame(); // the rally ends
                game->frame(); // the result is decided
            } else
                return fail("unknown step '" + step + "'");
            game->frame();
        }
        game->frame();
        SDL_Surface* window = SDL_GetWindowSurface(game->window.get());
        if (window == nullptr || window->w != w || window->h != h)
            return fail("the window did not take the size " + std::to_string(w) + "x" + std::to_string(h));
        SDL_Surface* rgb = SDL_ConvertSurfaceFormat(window, SDL_PIXELFORMAT_RGB24, 0);
        if (rgb == nullptr || IMG_SavePNG(rgb, argv[1]) != 0)
            return fail(std::string("cannot write ") + argv[1] + ": " + SDL_GetError());
        SDL_FreeSurface(rgb);
    } catch (const std::exception& e) {
        return fail(e.what());
    }
    return 0;
}
