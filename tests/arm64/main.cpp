// The unit tests' main for the arm64 build, which ctest runs under
// qemu-user: as test_main.cpp, but for the death tests' style. qemu-user
// cannot exec an arm64 program, this one included, so they fork instead.
#include <gtest/gtest.h>

#include <SDL.h>

int main(int argc, char** argv)
{
    SDL_setenv("SDL_VIDEODRIVER", "dummy", 1);
    SDL_setenv("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1", 1);
    ::testing::InitGoogleTest(&argc, argv);
    GTEST_FLAG_SET(death_test_style, "fast");
    return RUN_ALL_TESTS();
}
