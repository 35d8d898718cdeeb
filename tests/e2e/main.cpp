// One private X server for the whole run, always stopped again: by the
// environment's TearDown, by the guard at exit, and by the kernel if this
// binary is killed (the server's parent-death signal).
#include "player_view.h"

#include <gtest/gtest.h>

#include <exception>
#include <memory>

namespace {

std::unique_ptr<XServer> server;

class XServerEnvironment : public ::testing::Environment {
  public:
    void SetUp() override
    {
        try {
            server = std::make_unique<XServer>();
        } catch (const std::exception& e) {
            FAIL() << e.what();
        }
    }
    void TearDown() override { server.reset(); }
};

} // namespace

const std::string& x_display()
{
    return server->display();
}

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new XServerEnvironment);
    return RUN_ALL_TESTS();
}
