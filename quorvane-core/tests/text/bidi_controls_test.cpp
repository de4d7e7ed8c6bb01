/*
 * Tests without_bidi_controls, which removes bidirectional formatting controls from UTF-8 text and
 * leaves every other byte as it was. The cases cover each group of controls and the code points
 * next to them. They also cover ordinary right-to-left letters, a cut-off control sequence (which
 * is left in place) and an embedded NUL.
 */
#include "text/bidi_controls.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvane::text {
namespace {

TEST(WithoutBidiControls, RemovesEveryControlAndNothingElse) {
    struct Case {
        const char *name;
        std::string text;
        std::string shown;
    };
    // Each control is removed wherever it sits, whether at the start, between letters or at the
    // end, and text made only of controls comes out empty.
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
        {"NUL kept", std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(without_bidi_controls(c.text), c.shown) << c.name;
    }
}

} // namespace
} // namespace quorvane::text
