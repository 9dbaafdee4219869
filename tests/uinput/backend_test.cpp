// Choosing the back end, outside the virtual machine: the names, the uinput
// tablet's screens from its setting, and the message of a /dev/uinput that
// cannot be opened. Runs with QUILLO_UINPUT_SCREEN=800x600.
#include "quillo/backend.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "quillo/quillo.h"

namespace {

TEST(BackendChoice, SimulatedUntilUinputIsChosen) {
    EXPECT_EQ(quillo::BackendNames(), (std::vector<std::string>{"simulated", "uinput"}));
    EXPECT_EQ(quillo::BackendName(), "simulated");
    EXPECT_EQ(quillo::GetScreenSet().screens.at(0).width, 1920);

    EXPECT_EQ(quillo::SelectBackend("wayland").Text(),
              "unknown back end \"wayland\" (expected simulated or uinput)");
    EXPECT_EQ(quillo::BackendName(), "simulated");

    ASSERT_FALSE(quillo::SelectBackend("uinput"));
    EXPECT_EQ(quillo::BackendName(), "uinput");
    const quillo::_VScreensData screens = quillo::GetScreenSet();
    ASSERT_EQ(screens.count, 1);
    EXPECT_EQ(screens.screens.at(0).width, 800);
    EXPECT_EQ(screens.screens.at(0).height, 600);

    if (access("/dev/uinput", F_OK) == 0) GTEST_SKIP() << "this machine has a /dev/uinput";
    auto [pointer, err] = quillo::CreatePointerForScreen(0);
    EXPECT_EQ(pointer, nullptr);
    EXPECT_EQ(err.Text(),
              "cannot open /dev/uinput (No such file or directory): load the uinput module "
              "(modprobe uinput) and give this user read and write access to /dev/uinput");
    // Nothing was created, so the choice may still change.
    EXPECT_FALSE(quillo::SelectBackend("simulated"));
    EXPECT_EQ(quillo::GetScreenSet().screens.at(0).width, 1920);
}

}  // namespace
