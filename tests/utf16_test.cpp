// The UTF-16 and UTF-8 conversions of the Windows command line and console.
#include "cmdline/utf16.h"

#include <gtest/gtest.h>

namespace {

using cmdline::utf16ToUtf8;
using cmdline::utf8ToUtf16;

TEST(Utf, ConvertsBothWaysAndReplacesWhatIsBroken) {
    const struct {
        std::u16string utf16;
        std::string utf8;
    } roundTrips[] = {
        {u"", ""},
        {u"-fps", "-fps"},
        {u"\u00e9\u4e2d", "\xc3\xa9\xe4\xb8\xad"},
        {u"\U0001F600", "\xf0\x9f\x98\x80"},
        {u"\uFFFD", "\xef\xbf\xbd"},
    };
    // U+1F600 sets a surrogate pair against four UTF-8 bytes, and U+FFFD shows that a genuine
    // replacement character passes through unchanged.
    for (const auto& c : roundTrips) {
        EXPECT_EQ(utf16ToUtf8(c.utf16), c.utf8);
        EXPECT_EQ(utf8ToUtf16(c.utf8), c.utf16);
    }
    // Unpaired surrogates become U+FFFD.
    EXPECT_EQ(utf16ToUtf8(std::u16string{u'a', char16_t{0xD800}, u'b'}),
              "a\xef\xbf\xbd"
              "b");
    EXPECT_EQ(utf16ToUtf8(std::u16string{char16_t{0xDC00}}), "\xef\xbf\xbd");
    // A high surrogate as the last unit: the string ends where its partner should be.
    EXPECT_EQ(utf16ToUtf8(std::u16string{char16_t{0xD83D}}), "\xef\xbf\xbd");
    // Invalid UTF-8 bytes become U+FFFD each.
    EXPECT_EQ(utf8ToUtf16("\xff"
                          "a"),
              u"\uFFFDa");
    // An overlong form of U+0000, which UTF-8 forbids.
    EXPECT_EQ(utf8ToUtf16("\xc0\x80"), u"\uFFFD\uFFFD");
    // These bytes would spell the surrogate U+D800, which UTF-8 may not encode.
    EXPECT_EQ(utf8ToUtf16("\xed\xa0\x80"), u"\uFFFD\uFFFD\uFFFD");
    // U+4E2D without its third byte.
    EXPECT_EQ(utf8ToUtf16("\xe4\xb8"), u"\uFFFD\uFFFD");
}

}  // namespace
