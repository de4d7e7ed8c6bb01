/*
 * Tests lower_case, which lower-cases UTF-8 text with full mappings, so one character may become
 * several or change byte length. It applies the context rule for the Greek final sigma and turns
 * invalid bytes into replacement characters. A separate check holds that the shorter path taken
 * for pure ASCII gives the same bytes as the general path.
 */
#include "text/lower_case.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvane::text {
namespace {

struct LowerCase {
    std::string name;
    std::string input;
    std::string expected;
};

TEST(LowerCase, FullMappings) {
    const std::vector<LowerCase> cases = {
        {"ascii", "VmmemWSL", "vmmemwsl"},
        {"digits and marks untouched", "Setup-2.0_x64", "setup-2.0_x64"},
        {"latin-1", "\xC3\x84\xC3\x96\xC3\x9C", "\xC3\xA4\xC3\xB6\xC3\xBC"},
        {"latin extended-a alternating pairs", "\xC4\x80\xC4\x81\xC5\xBD",
         "\xC4\x81\xC4\x81\xC5\xBE"},
        {"dotted capital I grows to i and a combining dot", "\xC4\xB0x", "i\xCC\x87x"},
        {"kelvin sign", "\xE2\x84\xAA", "k"},
        {"roman numeral (a cased number)", "\xE2\x85\xAB", "\xE2\x85\xBB"},
        {"cyrillic", "\xD0\x9F\xD0\xA0\xD0\x9E", "\xD0\xBF\xD1\x80\xD0\xBE"},
        {"four-byte deseret", "\xF0\x90\x90\x80", "\xF0\x90\x90\xA8"},
        {"capital already lower elsewhere", "\xC3\x9F", "\xC3\x9F"},
    };
    for (const LowerCase &c : cases) {
        EXPECT_EQ(lower_case(c.input), c.expected) << c.name;
    }
}

// Plain ASCII takes a shorter way than text with other characters: both agree on every byte.
TEST(LowerCase, AsciiAloneAndWithinOtherTextAgree) {
    const std::string other = "\xC3\x84"; // Ä, which lower-cases to ä
    for (int byte = 0; byte < 0x80; ++byte) {
        // Prefixing a two-byte letter forces the general path. Its lower form is also two bytes,
        // so substr(2) isolates the ASCII byte's result.
        const std::string ascii(1, static_cast<char>(byte));
        const std::string mixed = lower_case(other + ascii);
        EXPECT_EQ(lower_case(ascii), mixed.substr(2)) << byte;
    }
    EXPECT_EQ(lower_case("ABCxyz-09 Z@[`{"), "abcxyz-09 z@[`{");
}

TEST(LowerCase, FinalSigma) {
    const std::string sigma = "\xCE\xA3";
    const std::string small = "\xCF\x83";
    const std::string final = "\xCF\x82";
    // Capital sigma takes the final form only when a cased letter comes before it and no cased
    // letter follows, skipping case-ignorables such as the apostrophe. A digit is not cased, so
    // after 1 it stays small.
    const std::vector<LowerCase> cases = {
        {"alone", sigma, small},
        {"word end", "\xCE\x9F\xCE\x94\xCE\x9F" + sigma, "\xCE\xBF\xCE\xB4\xCE\xBF" + final},
        {"word start and end", sigma + "A" + sigma, small + "a" + final},
        {"followed by a letter", "A" + sigma + "B", "a" + small + "b"},
        {"before a space", "A" + sigma + " B", "a" + final + " b"},
        {"apostrophe is case-ignorable", "A'" + sigma, "a'" + final},
        {"ignorable then letter after", "A" + sigma + "'B", "a" + small + "'b"},
        {"after a digit", "1" + sigma, "1" + small},
    };
    for (const LowerCase &c : cases) {
        EXPECT_EQ(lower_case(c.input), c.expected) << c.name;
    }
}

TEST(LowerCase, InvalidBytesBecomeReplacementCharacters) {
    const std::string fffd = "\xEF\xBF\xBD";
    // A cut-off but well-started sequence becomes one replacement character. Bytes that can never
    // begin a valid sequence, such as an overlong form, a surrogate or a value past the last code
    // point, give one replacement per byte.
    const std::vector<LowerCase> cases = {
        {"stray continuation",
         "A\x80"
         "B",
         "a" + fffd + "b"},
        {"truncated at end", "A\xE2\x84", "a" + fffd},
        {"overlong encoding", "\xC0\xAF", fffd + fffd},
        {"surrogate", "\xED\xA0\x80", fffd + fffd + fffd},
        {"above U+10FFFF", "\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},
        {"invalid lead", "\xFF", fffd},
    };
    for (const LowerCase &c : cases) {
        EXPECT_EQ(lower_case(c.input), c.expected) << c.name;
    }
}

} // namespace
} // namespace quorvane::text
