/*
 * Checks that append_shortest_number writes both exponent-sign forms and that each text parses
 * back to the exact double.
 */
#include "text/shortest_number.hpp"

#include <gtest/gtest.h>

#include <charconv>
#include <string>
#include <vector>

namespace quorvane::text {
namespace {

// Appends to an empty string, so the result is the number's text alone.
std::string written(double value, ExponentSign sign) {
    std::string out;
    append_shortest_number(out, value, sign);
    return out;
}

// The two forms differ only in a positive exponent's sign, and both read back exactly.
TEST(ShortestNumber, SignFormsDifferOnlyInPositiveExponents) {
    struct Case {
        double value;
        std::string minus_only;
        std::string always;
    };
    // Only some magnitudes take an exponent: 1e-5 is written out in full while 5e-6 uses an
    // exponent. Negative exponents and integral values ending in ".0" are the same in both forms.
    const std::vector<Case> cases = {
        {1.25e16, "1.25e16", "1.25e+16"},
        {-1e300, "-1e300", "-1e+300"},
        {9999999999999998.0, "9999999999999998.0", "9999999999999998.0"},
        {1e-5, "0.00001", "0.00001"},
        {5e-6, "5e-6", "5e-6"},
        {0.0004, "0.0004", "0.0004"},
        {4.0, "4.0", "4.0"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(written(c.value, ExponentSign::minus_only), c.minus_only);
        EXPECT_EQ(written(c.value, ExponentSign::always), c.always);
        for (const std::string &text : {c.minus_only, c.always}) {
            double back = 0.0;
            // EXPECT_EQ with no tolerance means the shortest digits must still round-trip bit for
            // bit.
            std::from_chars(text.data(), text.data() + text.size(), back);
            EXPECT_EQ(back, c.value) << text;
        }
    }
}

} // namespace
} // namespace quorvane::text
