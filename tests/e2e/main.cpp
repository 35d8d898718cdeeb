// The desktops the tests ask for start on first use and are always stopped
// again: by the environment's TearDown, by the guards at exit, and by the
// kernel if this binary is killed (the servers' parent-death signal).
#include "desktop.h"
#include "player_view.h"

#include <gtest/gtest.h>

namespace {

class DesktopEnvironment : public ::testing::Environment {
  public:
    void TearDown() override { stop_desktops(); }
};

} // namespace

const std::string& x_display()
{
    return desktop(DesktopKind::x11).x_display();
}

int main(int argc, char** argv)
{
    start_x_threads();
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new DesktopEnvironment);
    return RUN_ALL_TESTS();
}
