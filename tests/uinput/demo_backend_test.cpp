// The demo's answers to the choice of back end: a bad choice or setting, and
// a uinput back end without /dev/uinput.
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <string>

#include "support/process.h"

namespace {

TEST(DemoBackendChoice, AnswersEachChoice) {
    struct Case {
        std::map<std::string, std::string> settings;
        int status;
        std::string err;
    };
    const Case cases[] = {
        {{{"QUILLO_BACKEND", "simulated"}}, 0, ""},
        {{{"QUILLO_BACKEND", "wayland"}},
         2,
         "quillo: QUILLO_BACKEND: bad value \"wayland\" (expected simulated or uinput)\n"},
        {{{"QUILLO_BACKEND", "uinput"}, {"QUILLO_UINPUT_SCREEN", "1920x"}},
         2,
         "quillo: QUILLO_UINPUT_SCREEN: bad value \"1920x\" (expected WIDTHxHEIGHT with sizes "
         "of 1 to 65535)\n"},
        // Outside input reaches the terminal quoted, as the command line's values do.
        {{{"QUILLO_BACKEND", "\x1b[2J\xff\""}},
         2,
         "quillo: QUILLO_BACKEND: bad value \"\\x1b[2J\\xff\\\"\" (expected simulated or "
         "uinput)\n"},
        {{{"QUILLO_BACKEND", "uinput"}, {"QUILLO_UINPUT_SCREEN", "1\nx1"}},
         2,
         "quillo: QUILLO_UINPUT_SCREEN: bad value \"1\\nx1\" (expected WIDTHxHEIGHT with sizes "
         "of 1 to 65535)\n"},
        // Read before /dev/uinput is opened, so it is named even where there is none.
        {{{"QUILLO_BACKEND", "uinput"},
          {"QUILLO_UINPUT_SCREEN", "800x600"},
          {"QUILLO_UINPUT_SETTLE_MS", "2s"}},
         2,
         "quillo: QUILLO_UINPUT_SETTLE_MS: bad value \"2s\" (expected whole milliseconds from 0 "
         "to 60000)\n"},
    };
    const std::string demo = testsupport::besideThisProgram(QUILLO_DEMO_NAME);
    for (const Case& c : cases) {
        const auto run = testsupport::runProcess(demo, {"-fps", "20"}, c.settings);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_EQ(run.err, c.err);
    }
}

TEST(DemoBackendChoice, WithoutUinputSaysWhatToDo) {
    if (access("/dev/uinput", F_OK) == 0) GTEST_SKIP() << "this machine has a /dev/uinput";
    const auto run = testsupport::runProcess(
        testsupport::besideThisProgram(QUILLO_DEMO_NAME), {},
        {{"QUILLO_BACKEND", "uinput"}, {"QUILLO_UINPUT_SCREEN", "800x600"}});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err,
              "quillo-demo: cannot create the pen: cannot open /dev/uinput (No such file or "
              "directory): load the uinput module (modprobe uinput) and give this user read and "
              "write access to /dev/uinput\n");
}

}  // namespace
