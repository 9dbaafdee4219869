// quillo-pen check on the uinput back end inside the virtual machine: the
// script performed on its own tablet and touchscreen and read back from
// their event nodes arrives as sent; and with X mapping the tablet onto a
// root window larger than the tablet spans (QUILLO_UINPUT_SCREEN set
// smaller), the check reports the misplaced positions and ends with 1.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

#include "uinput/pen_process.h"

namespace {

using quillo::uinput::vm::PenProcess;

struct CheckRun {
    int status = -1;
    std::string output;
};

CheckRun runCheck(const std::vector<std::string>& args) {
    PenProcess pen(args, "0");
    EXPECT_TRUE(pen.started());
    EXPECT_TRUE(pen.await(std::chrono::seconds(60))) << pen.output();
    const int status = WIFEXITED(pen.status()) ? WEXITSTATUS(pen.status()) : -1;
    return {status, pen.output()};
}

TEST(CheckInVm, EverythingArrivesAsSent) {
    if (PenProcess::program() == nullptr) GTEST_SKIP() << "QUILLO_VM_PEN names no quillo-pen";
    const CheckRun run = runCheck({"check", "--backend", "uinput"});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output.rfind("quillo-pen check on the uinput back end: an area of 400 x 300 at "
                               "40,40 of the flat desktop\n",
                               0),
              0U)
        << run.output;
    EXPECT_NE(run.output.find("\n3     the pen touches, pressure 128  pen down 100,150 pressure "
                              "128"),
              std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("\nsummary: 32 of 32 events arrived as sent: the check passed\n"),
              std::string::npos)
        << run.output;
    std::printf("%s", run.output.c_str());
}

TEST(CheckInVm, ATabletMappedWrongIsReported) {
    if (PenProcess::program() == nullptr) GTEST_SKIP() << "QUILLO_VM_PEN names no quillo-pen";
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') GTEST_SKIP() << "no X server maps the tablet";
    // Half the X server's 1280 x 800: every position lands twice as far
    // from the corner.
    setenv("QUILLO_UINPUT_SCREEN", "640x400", 1);
    const CheckRun run = runCheck({"check", "--backend", "uinput", "--json"});
    unsetenv("QUILLO_UINPUT_SCREEN");
    EXPECT_EQ(run.status, 1) << run.output;
    const auto json = nlohmann::json::parse(run.output, nullptr, false);
    ASSERT_FALSE(json.is_discarded()) << run.output;
    EXPECT_EQ(json["cause"]["name"], "tablet-mapping") << run.output;
    EXPECT_EQ(json["system"]["the display maps the tablet onto"],
              "the X server's root window, 1280 x 800 at 0,0");
    EXPECT_EQ(json["system"]["the tablet spans"], "640 x 400 at 0,0");
    // The first hover at 60,150 of the area at 40,40: sent at 100,190,
    // landing at 200,380.
    const auto& first = json["rows"][0];
    EXPECT_EQ(first["arrived"]["x"], 160);
    EXPECT_EQ(first["arrived"]["y"], 340);
    EXPECT_EQ(first["differences"][0], "at 160,340, off by 100,190");
    EXPECT_EQ(json["asSent"], 2);  // the two leaves, whose place is not compared
}

}  // namespace
