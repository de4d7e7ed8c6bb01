#include "text/shown_name.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvane::text {
namespace {

TEST(ShownName, RemovesEveryControlAndNothingElse) {
    struct Case {
        const char *name;
        std::string text;
        std::string shown;
    };
    const std::vector<Case> cases = {
        {"right-to-left override",
         "\xE2\x80\xAE"
         "exe.evil",
         "exe.evil"},
        {"embeddings and pop",
         "\xE2\x80\xAA"
         "a\xE2\x80\xAB"
         "b\xE2\x80\xAC"
         "c\xE2\x80\xAD",
         "abc"},
        {"isolates",
         "\xE2\x81\xA6"
         "a\xE2\x81\xA7"
         "b\xE2\x81\xA8"
         "c\xE2\x81\xA9",
         "abc"},
        {"marks",
         "\xE2\x80\x8E"
         "a\xE2\x80\x8F"
         "b\xD8\x9C",
         "ab"},
        {"controls only", "\xE2\x80\xAE\xE2\x80\xAE", ""},
        // Neighbours of the controls in the code charts stay: zero-width joiner, narrow no-break
        // space, U+2065, U+2070, the Arabic semicolon and U+061D.
        {"neighbours kept", "\xE2\x80\x8D\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xB0\xD8\x9B\xD8\x9D",
         "\xE2\x80\x8D\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xB0\xD8\x9B\xD8\x9D"},
        {"right-to-left script kept", "\xD8\xB9\xD8\xB1\xD8\xA8\xD9\x8A",
         "\xD8\xB9\xD8\xB1\xD8\xA8\xD9\x8A"},
        {"truncated control kept as it is", "a\xE2\x80", "a\xE2\x80"},
        // The C0 controls, DEL and the C1 controls, at their edges.
        {"TAB", "a\tb", "ab"},
        {"NUL", std::string("a\0b", 3), "ab"},
        {"U+001F and line breaks", "a\x1F\r\nb", "ab"},
        {"ESC of a colour sequence", "a\x1B[31mb", "a[31mb"},
        {"DEL",
         "a\x7F"
         "b",
         "ab"},
        {"U+0080",
         "a\xC2\x80"
         "b",
         "ab"},
        {"U+0085 next line",
         "a\xC2\x85"
         "b",
         "ab"},
        {"U+009F",
         "a\xC2\x9F"
         "b",
         "ab"},
        {"controls around a name", "\t\x1B\xC2\x85tool\x7F\n", "tool"},
        // Just past the ranges: space, tilde, no-break space and the inverted exclamation mark,
        // and letters whose second byte is in 0x80 to 0x9F after another lead byte.
        {"neighbours of the C0 and C1 ranges kept", " ~\xC2\xA0\xC2\xA1", " ~\xC2\xA0\xC2\xA1"},
        {"continuation bytes of other letters kept", "\xC3\x80\xC3\x9F\xC4\x85",
         "\xC3\x80\xC3\x9F\xC4\x85"},
        {"ordinary text kept", "Text Editor 2.1 (x64)", "Text Editor 2.1 (x64)"},
        {"lone lead byte at the end kept", "a\xC2", "a\xC2"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(shown_name(c.text), c.shown) << c.name;
    }
}

} // namespace
} // namespace quorvane::text
