// The setting of a new tablet's wait before its first frame.
#include "uinput/settle.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <variant>

namespace quillo::uinput {
namespace {

// Passes text to parseSettleSetting and expects a std::chrono::milliseconds for plain digits from
// 0 to 60000, both ends included and leading zeros read as decimal ("007" is 7), or a std::string
// naming the bad value for anything else.
TEST(UinputSettleSetting, WholeMillisecondsUpToAMinute) {
    const struct {
        const char* text;
        long long milliseconds;
    } cases[] = {{"0", 0}, {"2500", 2500}, {"60000", 60000}, {"007", 7}};
    for (const auto& c : cases) {
        const auto parsed = parseSettleSetting(c.text);
        ASSERT_TRUE(std::holds_alternative<std::chrono::milliseconds>(parsed)) << c.text;
        EXPECT_EQ(std::get<std::chrono::milliseconds>(parsed).count(), c.milliseconds) << c.text;
    }
}

TEST(UinputSettleSetting, AnythingElseIsNamed) {
    // 60001 is one past the limit. The last text, twenty nines, does not fit in 64 bits, so
    // overflow has to end in the same message and not in a wrapped number.
    for (const char* text :
         {"", "-1", "+5", " 5", "5 ", "5ms", "1.5", "60001", "abc", "99999999999999999999"}) {
        const auto parsed = parseSettleSetting(text);
        ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << text;
        EXPECT_EQ(std::get<std::string>(parsed),
                  "QUILLO_UINPUT_SETTLE_MS: bad value \"" + std::string(text) +
                      "\" (expected whole milliseconds from 0 to 60000)");
    }
}

}  // namespace
}  // namespace quillo::uinput
