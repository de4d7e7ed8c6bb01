/*
 * Tests the text field helpers. trim, trim_start and trim_end strip only the characters named in a
 * blanks set from the ends of the text. split_fields cuts text at any run of those characters.
 */
#include "text/fields.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvane::text {
namespace {

TEST(Fields, TrimTakesOnlyTheGivenBlanks) {
    struct Case {
        const char *name;
        std::string text;
        std::string blanks;
        std::string trimmed;
    };
    // Vertical tab and form feed stay when they are not in the set, and NUL is not part of
    // ascii_white_space.
    const std::vector<Case> cases = {
        {"both ends", " \t 2600000 \r", " \t\r", "2600000"},
        {"inner blanks kept", "  a b  ", " ", "a b"},
        {"all blanks", " \t\r ", " \t\r", ""},
        {"empty", "", " ", ""},
        {"other white space kept", "\v1\f", " \t", "\v1\f"},
        {"NUL is no blank", std::string("\0x\0", 3), ascii_white_space.data(),
         std::string("\0x\0", 3)},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(trim(c.text, c.blanks), c.trimmed) << c.name;
    }
    // A line end ahead of the number is not a blank of a /sys attribute's start.
    EXPECT_EQ(trim_end(trim_start("\r 12 \r", " \t"), " \t\r"), "\r 12");
}

TEST(Fields, SplitMakesNoEmptyFields) {
    using Fields = std::vector<std::string_view>;
    // Runs of blanks collapse, so leading, repeated and trailing separators make no empty fields.
    // Blank-only or empty text gives an empty list.
    EXPECT_EQ(split_fields("   8   0 sda 10\t20\r", " \t\r"),
              (Fields{"8", "0", "sda", "10", "20"}));
    EXPECT_EQ(split_fields("one", " "), Fields{"one"});
    EXPECT_EQ(split_fields(" \t ", " \t"), Fields{});
    EXPECT_EQ(split_fields("", " "), Fields{});
}

} // namespace
} // namespace quorvane::text
