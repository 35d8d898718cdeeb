#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv)
{
    // A driver that honours the framebuffer hint and needs no display.
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
