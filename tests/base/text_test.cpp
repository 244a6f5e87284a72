/*
 * Tests UTF-16 and UTF-8 conversion, including replacement of invalid input, and white-space
 * trimming by the Unicode White_Space property.
 */
#include "base/text.h"

#include <gtest/gtest.h>

namespace brenvale {
namespace {

TEST(Utf16ToUtf8, ReplacesEachUnpairedSurrogate) {
    struct Case {
        std::u16string input;
        std::string expected;
    };
    // Each unpaired surrogate becomes a replacement sequence of its own. A high surrogate followed
    // by a low one becomes a single four-byte sequence.
    const Case cases[] = {
        {u"Brenvale", "Brenvale"},
        {u"caf\u00e9 \u2026", "caf\xc3\xa9 \xe2\x80\xa6"},
        {std::u16string{0xD83D, 0xDE00}, "\xf0\x9f\x98\x80"},                 // a pair
        {std::u16string{u'a', 0xD800, u'b'}, "a\xef\xbf\xbd" "b"},             // lone high
        {std::u16string{0xDC00, 0xD800}, "\xef\xbf\xbd\xef\xbf\xbd"},          // reversed pair
        {std::u16string{u'x', 0xD83D}, "x\xef\xbf\xbd"},                       // high at the end
    };
    for (const auto& c : cases) EXPECT_EQ(utf16_to_utf8(c.input), c.expected);
}

TEST(SanitizeUtf8, ReplacesEachInvalidSequence) {
    EXPECT_EQ(sanitize_utf8("plain"), "plain");
    EXPECT_EQ(sanitize_utf8("\xe2\x80\xa6"), "\xe2\x80\xa6");
    EXPECT_EQ(sanitize_utf8("a\xff" "b"), "a\xef\xbf\xbd" "b");
    // A truncated sequence is replaced once as a whole. The overlong and surrogate encodings below
    // are replaced byte by byte, giving two and three replacements.
    EXPECT_EQ(sanitize_utf8("\xe2\x80"), "\xef\xbf\xbd");             // cut short
    EXPECT_EQ(sanitize_utf8("\xc0\xaf"), "\xef\xbf\xbd\xef\xbf\xbd");  // overlong
    EXPECT_EQ(sanitize_utf8("\xed\xa0\x80"), "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd");  // encoded surrogate
}

TEST(Utf8ToUtf16, RoundTripsValidText) {
    const std::string text = "Brenvale \xe2\x80\xa6 \xf0\x9f\x98\x80";
    // Valid text survives a round trip through UTF-16 unchanged.
    EXPECT_EQ(utf16_to_utf8(utf8_to_utf16(text)), text);
    EXPECT_EQ(utf8_to_utf16("\xf0\x9f\x98\x80"), (std::u16string{0xD83D, 0xDE00}));
}

TEST(WhiteSpace, TrimsEveryUnicodeWhiteSpaceCharacterAtBothEnds) {
    EXPECT_EQ(trim_white_space(" 0.5.3 "), "0.5.3");
    // Only the ends are trimmed, so the space between 1 and 2 stays.
    EXPECT_EQ(trim_white_space("\t\n\v\f\r 1 2\xc2\x85"), "1 2");
    EXPECT_EQ(trim_white_space("\xe3\x80\x80" "x" "\xe2\x80\xa8"), "x");  // ideographic space, line separator
    // An empty string counts as blank.
    EXPECT_TRUE(is_blank(""));
    EXPECT_TRUE(is_blank("\xc2\xa0\xe2\x80\x80\xe2\x80\x8a"));  // no-break space, en quad, hair space
    EXPECT_FALSE(is_blank("\xe2\x80\x8b"));                     // zero width space is not White_Space
    EXPECT_FALSE(is_blank("\xef\xbb\xbf"));                     // nor the byte order mark
}

}  // namespace
}  // namespace brenvale
