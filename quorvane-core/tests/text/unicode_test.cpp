/*
 * Tests the lossy UTF-8 and UTF-16 decoders, the UTF-16 encoder and the helpers that trim white
 * space and take a code-point prefix, with both well-formed and malformed byte runs.
 */
#include "text/fields.hpp"
#include "text/unicode.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace quorvane::text {
namespace {

// The UTF-8 text that stands in for each invalid piece. The expected strings are built by
// concatenating it.
constexpr const char *fffd = "\xEF\xBF\xBD";

TEST(Utf8Decoding, ReplacesEachMaximalInvalidPiece) {
    struct Case {
        const char *name;
        std::string bytes;
        std::string text;
    };
    const std::string r = fffd;
    // A truncated but otherwise valid prefix becomes one replacement. The overlong, surrogate and
    // above-range sequences give one replacement per byte. An embedded NUL is data, not a
    // terminator.
    const std::vector<Case> cases = {
        {"ascii", "Core 0", "Core 0"},
        {"valid multi-byte", "\xC2\xB0\xE2\x82\xAC\xF0\x9F\x98\x80",
         "\xC2\xB0\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {"lone continuation", "a\x80z", "a" + r + "z"},
        {"truncated three-byte", "\xE2\x82z", r + "z"},
        {"truncated at end", "a\xF0\x9F\x98", "a" + r},
        {"overlong", "\xC0\xAF", r + r},
        {"surrogate", "\xED\xA0\x80", r + r + r},
        {"above U+10FFFF", "\xF4\x90\x80\x80", r + r + r + r},
        {"bad lead", "\xFF\xFE", r + r},
        {"NUL kept", std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const auto &c : cases)
        EXPECT_EQ(decode_utf8_lossy(c.bytes), c.text) << c.name;
}

TEST(Utf16Decoding, ReplacesUnpairedSurrogates) {
    const std::string r = fffd;
    EXPECT_EQ(decode_utf16_lossy(u"editor.exe"), "editor.exe");
    EXPECT_EQ(decode_utf16_lossy(u"\u00e9\U0001F600"), "\xC3\xA9\xF0\x9F\x98\x80");
    const char16_t lone_high[] = {u'a', 0xD83D, u'b', 0};
    EXPECT_EQ(decode_utf16_lossy(lone_high), "a" + r + "b");
    // A low surrogate with no high before it, then a high surrogate with nothing after, are each
    // unpaired.
    const char16_t lone_low[] = {0xDE00, 0xD83D, 0};
    EXPECT_EQ(decode_utf16_lossy(lone_low), r + r);
    EXPECT_EQ(encode_utf16("C:\\Tools\\\xC3\xA9\xF0\x9F\x98\x80"), u"C:\\Tools\\\u00e9\U0001F600");
}

TEST(WhiteSpace, TrimsUnicodeWhiteSpaceOnly) {
    EXPECT_EQ(trim_white_space("  Text Editor \t\r\n"), "Text Editor");
    // Multi-byte white space at either end is trimmed like ASCII blanks, while the space between
    // letters stays.
    EXPECT_EQ(trim_white_space("\xC2\xA0\xE3\x80\x80"
                               "a b\xE2\x80\xA8"),
              "a b");
    EXPECT_EQ(trim_white_space("   "), "");
    EXPECT_EQ(trim_white_space(std::string("\0a\0", 3)), std::string("\0a\0", 3));
    EXPECT_EQ(trim_white_space_start("  1a "), "1a ");
    // A multi-byte sequence counts as one code point, so three code points take four bytes here.
    // Asking for more code points than exist returns the whole text.
    EXPECT_EQ(first_code_points("\xC3\xA9"
                                "bcdef",
                                3),
              "\xC3\xA9"
              "bc");
    EXPECT_EQ(first_code_points("abc", 12), "abc");
}

// Bytes from outside (a chunk-size line, a label) reach the trimming and counting helpers
// undecoded: long runs of continuation bytes, truncated and overlong sequences.
TEST(WhiteSpace, InvalidUtf8IsNeverWhiteSpace) {
    const std::string continuations(40, '\x80');
    struct Case {
        const char *name;
        std::string text;
        std::string trimmed;
    };
    // Invalid bytes are never white space, so trimming stops at them even when a real blank lies
    // beyond.
    const std::vector<Case> cases = {
        {"forty continuation bytes", continuations, continuations},
        {"continuations after a blank", " " + continuations + " ", continuations},
        {"continuations then a space", "a" + continuations + "\xC2\xA0", "a" + continuations},
        {"overlong space", "\xC0\xA0x\xC0\xA0", "\xC0\xA0x\xC0\xA0"},
        {"truncated no-break space", "x\xC2", "x\xC2"},
        {"bare lead bytes", "\xE3\x80 \xF0", "\xE3\x80 \xF0"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(trim_white_space(c.text), c.trimmed) << c.name;

    // The truncated sequence counts as one code point, so a limit of 2 ends after "z".
    EXPECT_EQ(first_code_points("\xE2\x82z" + continuations, 2), "\xE2\x82z");
    EXPECT_EQ(first_code_points("\xFF", 5), "\xFF");
    // Each invalid piece becomes one U+FFFD unit.
    EXPECT_EQ(encode_utf16("a\xF0\x9Fz\x80"), u"a\uFFFDz\uFFFD");
}

} // namespace
} // namespace quorvane::text
