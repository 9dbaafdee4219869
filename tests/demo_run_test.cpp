// The demo's run called more than once in one process: each run starts from
// the options' own defaults, whatever an earlier run was given.
#include <gtest/gtest.h>

#include <string>

#include "demo.h"

namespace {

const std::string usage =
    "Usage of quillo-demo:\n"
    "  -duration int\n"
    "    \tduration in seconds (default 1)\n"
    "  -fps int\n"
    "    \tframes per second (default 240)\n";

TEST(DemoRunTwice, TheSecondRunShowsTheLiteralDefaults) {
    // No frames; whether a pen exists here does not matter.
    testing::internal::CaptureStderr();
    (void)quillo::demo::runDemo("quillo-demo", {"-fps", "7", "-duration", "0"});
    (void)testing::internal::GetCapturedStderr();

    testing::internal::CaptureStderr();
    EXPECT_EQ(quillo::demo::runDemo("quillo-demo", {"-h"}), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), usage);
}

}  // namespace
