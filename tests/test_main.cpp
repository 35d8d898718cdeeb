#include <gtest/gtest.h>

#include <SDL.h>

#ifndef VANTU_DEATH_TEST_STYLE
#define VANTU_DEATH_TEST_STYLE "threadsafe"
#endif

int main(int argc, char** argv)
{
    // No display needed; the game accepts the dummy driver because it is
    // asked for by name.
    SDL_setenv("SDL_VIDEODRIVER", "dummy", 1);
    // The dummy driver's window never has the keyboard focus, and SDL drops
    // pad presses meant for a window without it.
    SDL_setenv("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1", 1);
    ::testing::InitGoogleTest(&argc, argv);
    // Death tests re-run the test in a fresh process instead of forking one
    // with SDL already started, where the program can be run again.
    GTEST_FLAG_SET(death_test_style, VANTU_DEATH_TEST_STYLE);
    return RUN_ALL_TESTS();
}
