// The option parser: command lines with their exact diagnostics, the integer
// grammar at its edges, and the quoting of values.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "cmdline/integer.h"
#include "cmdline/options.h"
#include "cmdline/quote.h"

namespace {

using cmdline::IntegerError;
using cmdline::OptionSet;
using Outcome = OptionSet::Outcome;

// Three table-driven tests cover the path from raw arguments to stored values and error text. The
// first feeds whole command lines to a fresh option set and compares the outcome, the values, the
// leftover arguments and the full diagnostics. The other two go straight to the integer parser and
// to the quoting function, whose results show up inside those diagnostics. The listing below is
// the exact text expected after a failure or a help request; it has duration before fps although
// the test registers fps first.
const std::string usage =
    "Usage of /path/to/prog:\n"
    "  -duration int\n"
    "    \tduration in seconds (default 1)\n"
    "  -fps int\n"
    "    \tframes per second (default 240)\n";

// One row of the table. Rows are filled by position and may stop early, so the defaults of the
// last three members must equal the defaults the test registers, 240 and 1. A row such as {"-fps",
// "120"} then also checks that duration stayed at 1.
struct CommandLine {
    std::vector<std::string> args;
    Outcome outcome;
    std::string message;  // the line before the usage listing on failure
    std::int64_t fps = 240;
    std::int64_t duration = 1;
    // Arguments left over once option parsing stops. A plain word or a lone "-" stops it and is
    // kept here, while the first "--" stops it and is dropped: "-duration 5 -- --" leaves a single
    // "--".
    std::vector<std::string> rest = {};
};

TEST(OptionSet, ParsesCommandLines) {
    const CommandLine cases[] = {
        {{}, Outcome::Parsed, ""},
        {{"-fps", "120"}, Outcome::Parsed, "", 120},
        {{"-fps=120"}, Outcome::Parsed, "", 120},
        {{"--fps=120"}, Outcome::Parsed, "", 120},
        {{"--fps", "120", "--duration", "3"}, Outcome::Parsed, "", 120, 3},
        {{"-fps", "-240", "-duration", "-1"}, Outcome::Parsed, "", -240, -1},
        {{"-fps", "1", "-fps=2", "--fps", "3"}, Outcome::Parsed, "", 3},
        {{"-fps=a=b"}, Outcome::Failed, "invalid value \"a=b\" for flag -fps: parse error"},
        {{"-fps", "1", "x", "-fps", "2"}, Outcome::Parsed, "", 1, 1, {"x", "-fps", "2"}},
        {{"-", "-fps", "2"}, Outcome::Parsed, "", 240, 1, {"-", "-fps", "2"}},
        {{"--", "-fps", "2"}, Outcome::Parsed, "", 240, 1, {"-fps", "2"}},
        {{"-duration", "5", "--", "--"}, Outcome::Parsed, "", 240, 5, {"--"}},
        {{"-fps", "", "x"}, Outcome::Failed, "invalid value \"\" for flag -fps: parse error"},
        {{"-h"}, Outcome::HelpRequested, ""},
        {{"-help"}, Outcome::HelpRequested, ""},
        {{"--h"}, Outcome::HelpRequested, ""},
        {{"--help"}, Outcome::HelpRequested, ""},
        {{"-h=1"}, Outcome::HelpRequested, ""},
        {{"--help=yes"}, Outcome::HelpRequested, ""},
        {{"-fps", "1", "-h", "-x"}, Outcome::HelpRequested, ""},
        {{"x", "-h"}, Outcome::Parsed, "", 240, 1, {"x", "-h"}},
        {{"-x"}, Outcome::Failed, "flag provided but not defined: -x"},
        {{"--verbose=1"}, Outcome::Failed, "flag provided but not defined: -verbose"},
        {{"-FPS", "1"}, Outcome::Failed, "flag provided but not defined: -FPS"},
        {{"-hh"}, Outcome::Failed, "flag provided but not defined: -hh"},
        {{"-fps"}, Outcome::Failed, "flag needs an argument: -fps"},
        {{"-fps", "1", "--duration"}, Outcome::Failed, "flag needs an argument: -duration"},
        {{"---fps"}, Outcome::Failed, "bad flag syntax: ---fps"},
        {{"---"}, Outcome::Failed, "bad flag syntax: ---"},
        {{"-=1"}, Outcome::Failed, "bad flag syntax: -=1"},
        {{"--=fps"}, Outcome::Failed, "bad flag syntax: --=fps"},
        // Names and arguments stand as given when printable; anything else is
        // escaped, so the message stays one line and reaches the terminal inert.
        {{"-a\"b\\c"}, Outcome::Failed, "flag provided but not defined: -a\"b\\c"},
        {{"-x\ny\x1b[2J\xff"},
         Outcome::Failed,
         "flag provided but not defined: -x\\ny\\x1b[2J\\xff"},
        {{"---\r"}, Outcome::Failed, "bad flag syntax: ---\\r"},
        {{"-fps="}, Outcome::Failed, "invalid value \"\" for flag -fps: parse error"},
        {{"-fps", "abc"}, Outcome::Failed, "invalid value \"abc\" for flag -fps: parse error"},
        {{"-fps", "-duration", "2"},
         Outcome::Failed,
         "invalid value \"-duration\" for flag -fps: parse error"},
        {{"-fps", " 5"}, Outcome::Failed, "invalid value \" 5\" for flag -fps: parse error"},
        {{"-duration=9223372036854775808"},
         Outcome::Failed,
         "invalid value \"9223372036854775808\" for flag -duration: value out of range"},
        {{"-fps", "\xc3\xa9"},
         Outcome::Failed,
         "invalid value \"\xc3\xa9\" for flag -fps: parse error"},
        {{"-fps", "a\"b\\\n\xff"},
         Outcome::Failed,
         "invalid value \"a\\\"b\\\\\\n\\xff\" for flag -fps: parse error"},
        {{"-fps", "0x10", "-duration", "010"}, Outcome::Parsed, "", 16, 8},
    };
    for (const CommandLine& c : cases) {
        // Brackets keep the argument boundaries visible in a failure, so an empty argument shows
        // as [] and " 5" keeps its space.
        std::string shown;
        for (const auto& a : c.args) shown += "[" + a + "]";
        SCOPED_TRACE(shown);
        // A new set for each row keeps values parsed in one row from leaking into the next.
        OptionSet options("/path/to/prog");
        // Both references are bound before parsing and read after it, so addInt must hand back
        // storage that parse updates and that stays in place when a second option is added.
        const auto& fps = options.addInt("fps", 240, "frames per second");
        const auto& duration = options.addInt("duration", 1, "duration in seconds");
        const OptionSet::Result result = options.parse(c.args);
        EXPECT_EQ(result.outcome, c.outcome);
        // The branch follows the expected outcome, since each outcome promises different things.
        // Option values and leftovers are compared only after a successful parse.
        switch (c.outcome) {
            case Outcome::Parsed:
                EXPECT_EQ(result.diagnostics, "");
                EXPECT_EQ(fps, c.fps);
                EXPECT_EQ(duration, c.duration);
                EXPECT_EQ(result.rest, c.rest);
                break;
            case Outcome::HelpRequested:
                // Help gives the listing alone, with no message before it, even when valid options
                // came first or when it carries a value, as in "-h=1".
                EXPECT_EQ(result.diagnostics, usage);
                break;
            case Outcome::Failed:
                // The comparison is for equality, so a failure must give exactly one message line
                // followed by the listing. In "-x -fps 1" style input the first bad argument
                // decides that line.
                EXPECT_EQ(result.diagnostics, c.message + "\n" + usage);
                break;
        }
    }
}

// The prefix picks the base: 0x, 0b and 0o in either case, and a bare leading 0 for octal, so
// "010" is 8 and "08" is an error. An underscore may stand between digits or right after a prefix,
// which makes "0_7" valid but "1__0", "1_" and "_1" not. The negative side reaches one further
// than the positive: "-9223372036854775808" parses, while the same digits without the sign are out
// of range.
TEST(ParseInteger, FollowsTheGrammarToItsEdges) {
    const struct {
        const char* text;
        IntegerError error;
        std::int64_t value;
    } cases[] = {
        {"0", IntegerError::None, 0},
        {"-0", IntegerError::None, 0},
        {"+7", IntegerError::None, 7},
        {"00", IntegerError::None, 0},
        {"010", IntegerError::None, 8},
        {"0777", IntegerError::None, 511},
        {"0o17", IntegerError::None, 15},
        {"0O17", IntegerError::None, 15},
        {"0x1F", IntegerError::None, 31},
        {"0XfF", IntegerError::None, 255},
        {"-0x10", IntegerError::None, -16},
        {"0b101", IntegerError::None, 5},
        {"0B1", IntegerError::None, 1},
        {"1_000", IntegerError::None, 1000},
        {"0x_f0", IntegerError::None, 240},
        {"0b_1_0", IntegerError::None, 2},
        {"0_7", IntegerError::None, 7},
        {"9223372036854775807", IntegerError::None, INT64_MAX},
        {"-9223372036854775808", IntegerError::None, INT64_MIN},
        {"0x7fff_ffff_ffff_ffff", IntegerError::None, INT64_MAX},
        {"-0x8000000000000000", IntegerError::None, INT64_MIN},
        {"-0o1000000000000000000000", IntegerError::None, INT64_MIN},
        {"", IntegerError::Syntax, 0},
        {"+", IntegerError::Syntax, 0},
        {"-", IntegerError::Syntax, 0},
        {"08", IntegerError::Syntax, 0},
        {"0x", IntegerError::Syntax, 0},
        {"0X", IntegerError::Syntax, 0},
        {"0b", IntegerError::Syntax, 0},
        {"0o", IntegerError::Syntax, 0},
        {"0x_", IntegerError::Syntax, 0},
        {"0x1g", IntegerError::Syntax, 0},
        {"0b2", IntegerError::Syntax, 0},
        {"0o8", IntegerError::Syntax, 0},
        {"0_x10", IntegerError::Syntax, 0},
        {"_1", IntegerError::Syntax, 0},
        {"1_", IntegerError::Syntax, 0},
        {"1__0", IntegerError::Syntax, 0},
        {"0__1", IntegerError::Syntax, 0},
        {"-_1", IntegerError::Syntax, 0},
        {" 1", IntegerError::Syntax, 0},
        {"1 ", IntegerError::Syntax, 0},
        {"1.0", IntegerError::Syntax, 0},
        {"1e3", IntegerError::Syntax, 0},
        {"--1", IntegerError::Syntax, 0},
        {"+-1", IntegerError::Syntax, 0},
        {"x10", IntegerError::Syntax, 0},
        {"\xd9\xa1", IntegerError::Syntax, 0},  // ARABIC-INDIC DIGIT ONE
        {"99999999999999999999x", IntegerError::Syntax, 0},
        {"9223372036854775808", IntegerError::Range, 0},
        {"-9223372036854775809", IntegerError::Range, 0},
        {"0x8000000000000000", IntegerError::Range, 0},
        {"-0x8000000000000001", IntegerError::Range, 0},
        {"18446744073709551616", IntegerError::Range, 0},
        {"99_999_999_999_999_999_999", IntegerError::Range, 0},
    };
    // Syntax errors win over range errors: "99999999999999999999x" is too large before the x is
    // reached, yet it must be reported as Syntax. The whole text therefore has to be examined
    // before Range is returned.
    for (const auto& c : cases) {
        const auto parsed = cmdline::parseInteger(c.text);
        EXPECT_EQ(parsed.error, c.error) << "[" << c.text << "]";
        // The 0 in the failing rows is only a filler; the value returned alongside an error is
        // left open.
        if (c.error == IntegerError::None) {
            EXPECT_EQ(parsed.value, c.value) << c.text;
        }
    }
}

TEST(Quote, EscapesWhatCannotBePrinted) {
    const struct {
        const char* text;
        const char* quoted;
    } cases[] = {
        {"", "\"\""},
        {"abc 123", "\"abc 123\""},
        {"a\"b", "\"a\\\"b\""},
        {"\\", "\"\\\\\""},
        {"\a\b\f\n\r\t\v", "\"\\a\\b\\f\\n\\r\\t\\v\""},
        {"\x01\x1f\x7f", "\"\\x01\\x1f\\x7f\""},
        {"\xc3\xa9\xe4\xb8\xad\xf0\x9f\x98\x80", "\"\xc3\xa9\xe4\xb8\xad\xf0\x9f\x98\x80\""},
        {"e\xcc\x81", "\"e\xcc\x81\""},           // combining acute accent
        {"\xef\xbf\xbd", "\"\xef\xbf\xbd\""},     // U+FFFD itself is printable
        {"\xc2\xa0", "\"\\u00a0\""},              // no-break space
        {"\xe3\x80\x80", "\"\\u3000\""},          // ideographic space
        {"\xe2\x80\xa8", "\"\\u2028\""},          // line separator
        {"\xef\xbb\xbf", "\"\\ufeff\""},          // byte order mark
        {"\xe2\x80\x8b", "\"\\u200b\""},          // zero width space
        {"\xc2\xad", "\"\\u00ad\""},              // soft hyphen
        {"\xc2\x85", "\"\\u0085\""},              // C1 control
        {"\xee\x80\x80", "\"\\ue000\""},          // private use
        {"\xcd\xb8", "\"\\u0378\""},              // unassigned
        {"\xf3\xb0\x80\x80", "\"\\U000f0000\""},  // supplementary private use
        {"\xf3\xa0\x80\x81", "\"\\U000e0001\""},  // language tag
        {"\xf4\x8f\xbf\xbf", "\"\\U0010ffff\""},  // noncharacter
        {"\xff", "\"\\xff\""},
        {"\x80", "\"\\x80\""},
        {"\xc0\x80", "\"\\xc0\\x80\""},                    // overlong NUL
        {"\xe0\x80\xaf", "\"\\xe0\\x80\\xaf\""},           // overlong '/'
        {"\xed\xa0\x80", "\"\\xed\\xa0\\x80\""},           // encoded surrogate
        {"\xf4\x90\x80\x80", "\"\\xf4\\x90\\x80\\x80\""},  // above U+10FFFF
        {"\xf5\x80\x80\x80", "\"\\xf5\\x80\\x80\\x80\""},  // lead bytes beyond F4
        {"\xf7\xbf\xbf\xbf", "\"\\xf7\\xbf\\xbf\\xbf\""},
        {"\xe4\xb8", "\"\\xe4\\xb8\""},  // truncated
        {"\xe4\xb8"
         "A",
         "\"\\xe4\\xb8"
         "A\""},
        {"a\xf0\x9f\x98", "\"a\\xf0\\x9f\\x98\""},
    };
    for (const auto& c : cases) EXPECT_EQ(cmdline::quote(c.text), c.quoted) << c.text;
    // The explicit length is needed because a C string would end at the zero byte, which is why
    // this case cannot be a table row.
    EXPECT_EQ(cmdline::quote(std::string("\0z", 2)), "\"\\x00z\"");
}

}  // namespace
