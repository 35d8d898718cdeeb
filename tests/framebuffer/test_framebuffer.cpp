// The framebuffer choice at start-up. This program stands in for SDL's
// SDL_GetWindowSurface, so that a window can get no surface the way it gets
// none on a display without a framebuffer of its own (Wayland, 30-bit X):
// the game must start up on SDL's default framebuffer instead, unless the
// environment chose the framebuffer.
#include "harness.h"

#include <dlfcn.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

enum class Refuse { none, shared_memory, every_window };
Refuse refuse = Refuse::none;

// Like SDL, the framebuffer is settled by the hint as it stands at the
// first surface asked for after the video starts, and kept until it stops.
std::optional<std::string> settled;

struct Call {
    std::string framebuffer; // the hint that settled it
    bool given;
};
std::vector<Call> calls;

template <typename F> F real(const char* name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" DECLSPEC int SDLCALL SDL_Init(Uint32 flags)
{
    settled.reset();
    static const auto init = real<int (*)(Uint32)>("SDL_Init");
    return init(flags);
}

extern "C" DECLSPEC int SDLCALL SDL_InitSubSystem(Uint32 flags)
{
    settled.reset();
    static const auto init = real<int (*)(Uint32)>("SDL_InitSubSystem");
    return init(flags);
}

extern "C" DECLSPEC SDL_Surface* SDLCALL SDL_GetWindowSurface(SDL_Window* window)
{
    static const auto get = real<SDL_Surface* (*)(SDL_Window*)>("SDL_GetWindowSurface");
    if (!settled) {
        const char* hint = SDL_GetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION);
        settled = hint != nullptr ? hint : "unset";
    }
    if (refuse == Refuse::every_window || (refuse == Refuse::shared_memory && *settled == "0")) {
        SDL_ClearError(); // as Wayland's driver: no reason at all
        calls.push_back({*settled, false});
        return nullptr;
    }
    // SDL's default framebuffer draws through OpenGL; its plain one stands
    // in for it, so that no OpenGL driver runs in the tests.
    const char* hint = SDL_GetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION);
    const bool plain = hint != nullptr && std::string(hint) == "0";
    if (!plain)
        SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_OVERRIDE);
    SDL_Surface* surface = get(window);
    if (!plain) // back to the environment's value, or none
        SDL_ResetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION);
    calls.push_back({*settled, surface != nullptr});
    return surface;
}

namespace {

struct Case {
    const char* name;
    std::optional<std::string> environment; // SDL_FRAMEBUFFER_ACCELERATION
    Refuse refuse;
    bool starts;
    std::vector<std::string> hints_tried; // one per window opened
    const char* error;                    // the message when it does not start
};

} // namespace

TEST(Framebuffer, FallsBackToSDLsDefaultUnlessTheEnvironmentChose)
{
    using ::testing::MatchesRegex;
    const std::vector<Case> cases{
        {"shared memory works", std::nullopt, Refuse::none, true, {"0"}, ""},
        {"shared memory refused", std::nullopt, Refuse::shared_memory, true, {"0", "unset"}, ""},
        {"the environment asks for SDL's default", "1", Refuse::shared_memory, true, {"1"}, ""},
        {"the environment asks for what fails",
         "0",
         Refuse::shared_memory,
         false,
         {"0"},
         "cannot open the window: the offscreen video driver gave no reason "
         "\\(SDL_FRAMEBUFFER_ACCELERATION=0\\)"},
        {"no framebuffer at all",
         std::nullopt,
         Refuse::every_window,
         false,
         {"0", "unset"},
         "cannot open the window: the offscreen video driver gave no reason; with SDL's default "
         "framebuffer: the offscreen video driver gave no reason"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.environment)
            setenv("SDL_FRAMEBUFFER_ACCELERATION", c.environment->c_str(), 1);
        else
            unsetenv("SDL_FRAMEBUFFER_ACCELERATION");
        refuse = c.refuse;
        calls.clear();

        Harness h;
        std::unique_ptr<Game> game;
        std::string error;
        try {
            game = h.start();
        } catch (const StartupError& e) {
            error = e.what();
        }
        refuse = Refuse::none;

        // Each window asks for its surface first in opening: the framebuffer
        // it was opened with.
        std::vector<std::string> tried;
        for (std::size_t i = 0; i < calls.size(); ++i)
            if (i == 0 || !calls[i - 1].given)
                tried.push_back(calls[i].framebuffer);
        EXPECT_EQ(tried, c.hints_tried);
        if (!c.starts) {
            EXPECT_FALSE(game);
            EXPECT_THAT(error, MatchesRegex(c.error));
            continue;
        }
        ASSERT_TRUE(game) << error;
        // The window that was opened in the end is the game's, and it plays.
        EXPECT_STREQ(SDL_GetWindowTitle(game->window.get()), "Vantu");
        EXPECT_EQ(game->screen, SDL_GetWindowSurface(game->window.get()));
        push_key(SDLK_SPACE);
        game->frame();
        EXPECT_TRUE(game->playing) << "events reach the game after the restart";
        EXPECT_GT(pixel(*game, game->p1_pos.x + 5, game->p1_pos.y + 50).r, 128) << "the red paddle";
    }
    unsetenv("SDL_FRAMEBUFFER_ACCELERATION");
}
