// The release quillo-demo.exe as a user on a system without pen injection
// runs it (under Wine in CI): arguments in UTF-16, messages on standard
// error, the exit statuses.
#include <gtest/gtest.h>
#include <windows.h>

#include "support/process.h"
#include "support/wine.h"

namespace {

using testsupport::underWine;

// The path is built on the first call and kept until the program ends, so the returned reference
// stays valid.
const std::string& program() {
    static const std::string path = testsupport::besideThisProgram("quillo-demo.exe");
    return path;
}

// The text opens with the full path that the tests pass to runProcess, so the demo must name
// itself exactly as it was started.
std::string usage() {
    return "Usage of " + program() +
           ":\n  -duration int\n    \tduration in seconds (default 1)\n"
           "  -fps int\n    \tframes per second (default 240)\n";
}

TEST(WindowsProgram, StopsAtPenCreationWithoutPenInjection) {
    if (!underWine()) GTEST_SKIP() << "this system may have pen injection";
    // The second run shows that a frame rate of 0 gets past the command line: it ends with status
    // 1 at pen creation, not with status 2 as a rejected flag does.
    for (const auto& args : std::vector<std::vector<std::string>>{{}, {"-fps", "0"}}) {
        const auto run = testsupport::runProcess(program(), args);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err,
                  "quillo-demo: cannot create the pen: CreateSyntheticPointerDevice is not "
                  "available: synthetic pen input needs Windows 10 version 1809 or later\n");
    }
}

TEST(WindowsProgram, AnswersTheCommandLineAsOnEverySystem) {
    // Help ends with status 0 and an empty message, a rejected command line with 2. The value
    // 99999999999999999999 is a well-formed number but exceeds the 64-bit maximum of
    // 9223372036854775807, hence "out of range" and not "parse error".
    const struct {
        std::vector<std::string> args;
        int status;
        std::string message;
    } cases[] = {
        {{"-h"}, 0, ""},
        {{"--help=1"}, 0, ""},
        {{"-fps", "abc"}, 2, "invalid value \"abc\" for flag -fps: parse error\n"},
        // Arguments arrive in UTF-16 and are read as UTF-8: é stands unchanged.
        {{"-fps", "\xc3\xa9"}, 2, "invalid value \"\xc3\xa9\" for flag -fps: parse error\n"},
        {{"-fps", "a b\"c"}, 2, "invalid value \"a b\\\"c\" for flag -fps: parse error\n"},
        {{"-duration=99999999999999999999"},
         2,
         "invalid value \"99999999999999999999\" for flag -duration: value out of range\n"},
        {{"--\xe4\xb8\xad"}, 2, "flag provided but not defined: -\xe4\xb8\xad\n"},
        {{"-fps"}, 2, "flag needs an argument: -fps\n"},
        {{"---fps"}, 2, "bad flag syntax: ---fps\n"},
    };
    for (const auto& c : cases) {
        // Reads the first argument, so each case needs at least one.
        SCOPED_TRACE(c.args[0]);
        const auto run = testsupport::runProcess(program(), c.args);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.out, "");
        // Usage follows the message in each case and goes to standard error even for help, where
        // it is the entire output.
        EXPECT_EQ(run.err, c.message + usage());
    }
}

}  // namespace
