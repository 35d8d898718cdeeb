// A system where SDL's game controller support cannot start: no pads, and
// the keyboard game as ever.
#include "harness.h"
#include "sdl_spy.h"

#include <gtest/gtest.h>

namespace {

struct NoPadSupport : ::testing::Test {
    void SetUp() override { spy::fail_subsystems(SDL_INIT_GAMECONTROLLER | SDL_INIT_JOYSTICK); }
    void TearDown() override { spy::fail_subsystems(0); }
};

} // namespace

TEST_F(NoPadSupport, TheKeyboardGameGoesOn)
{
    Harness h;
    std::unique_ptr<Game> game;
    ASSERT_NO_THROW(game = h.start());
    EXPECT_FALSE(game->pads.available());
    EXPECT_EQ(SDL_WasInit(SDL_INIT_GAMECONTROLLER), 0U);

    // Pad events that come anyway (pushed by anyone) find no pad.
    SDL_Event e{};
    e.type = SDL_CONTROLLERDEVICEADDED;
    e.cdevice.which = 0;
    SDL_PushEvent(&e);
    e = {};
    e.type = SDL_CONTROLLERBUTTONDOWN;
    e.cbutton.button = SDL_CONTROLLER_BUTTON_A;
    SDL_PushEvent(&e);
    game->frame();
    EXPECT_FALSE(game->playing);

    push_key(SDLK_RETURN);
    push_key(SDLK_SPACE);
    h.held = {SDL_SCANCODE_W, SDL_SCANCODE_DOWN};
    game->frame();
    EXPECT_TRUE(game->playing);
    EXPECT_FALSE(game->ai);
    game->frame();
    EXPECT_EQ(game->p1_pos.y, 250 - 20);
    EXPECT_EQ(game->p2_pos.y, 250 + 20);
}
