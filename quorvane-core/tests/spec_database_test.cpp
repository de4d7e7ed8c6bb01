/*
 * Tests the CPU spec database reader. builtin_spec_database_text holds the built-in JSON,
 * parse_spec_database parses it, and parse_spec_database_text parses any text into a list of
 * CpuSpec or a SpecDatabaseError. The top level must be an object with exactly one "entries" array
 * of objects. Unknown keys at either level are skipped, while known keys are checked for type and
 * range and may not repeat. Errors carry a kind, a message naming the key or text concerned, and
 * the line and column where reading stopped.
 */
#include "spec_database.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

namespace quorvane {
namespace {

using namespace std::string_literals;

// Source text shared by all three built-in entries and compared exactly.
const std::string source =
    "UNVERIFIED. Added 2026-08-14 without a recorded source. Check against the vendor product "
    "page before relying on it.";

TEST(SpecDatabase, BuiltInTextIsFixedAndParsesIntoTheThreeEntries) {
    const std::string_view text = builtin_spec_database_text();
    // Pins the built-in text's exact size, its ASCII-only bytes and its CRLF line ends, so any
    // edit to it shows up here.
    EXPECT_EQ(text.size(), 2455U);
    EXPECT_TRUE(text.ends_with("}\r\n"));
    for (std::size_t i = 0; i < text.size(); ++i) {
        ASSERT_LT(static_cast<unsigned char>(text[i]), 0x80U) << "non-ASCII byte at " << i;
        if (text[i] == '\n') {
            ASSERT_TRUE(i > 0 && text[i - 1] == '\r') << "bare line feed at " << i;
        }
    }

    const auto parsed = parse_spec_database();
    ASSERT_TRUE(parsed.has_value()) << parsed.error().text();
    // CpuSpec aggregates in field order: vendor, family, model, stepping, name, base MHz, boost
    // MHz, TDP, cTDP floor and ceiling, TjMax, cores, threads, source. The third entry has no cTDP
    // band.
    const std::vector<CpuSpec> expected = {
        {CpuVendor::Amd, 23, 96, 1, "AMD Ryzen 7 4980U", 2000, 4400, 15, 10, 25, 105.0F, 8, 16,
         source},
        {CpuVendor::Intel, 6, 140, 1, "Intel Core i7-1185G7", 3000, 4800, 28, 12, 28, 100.0F, 4, 8,
         source},
        {CpuVendor::Amd, 25, 33, 2, "AMD Ryzen 7 5800X", 3800, 4700, 105, std::nullopt,
         std::nullopt, 90.0F, 8, 16, source},
    };
    EXPECT_EQ(parsed->entries, expected);
}

// A database of one entry whose fields are given as JSON text, with the top-level keys around.
std::string with_entry(const std::string &entry_fields, const std::string &top = "") {
    // A non-empty top must end in a comma and a space, since it sits directly before the entries
    // key.
    return "{" + top + "\"entries\": [{" + entry_fields + "}]}";
}

// The nine keys every entry must have. No value contains a comma followed by a space, which
// with_field relies on to find where a value ends.
const std::string required =
    "\"vendor\": \"Intel\", \"family\": 6, \"model\": 140, \"stepping\": 1, \"name\": \"X\", "
    "\"base_mhz\": 3000, \"tdp_watts\": 28, \"cores\": 4, \"threads\": 8";

// The required fields with one key's value replaced, or the key added when it is not among them.
std::string with_field(const std::string &key, const std::string &value) {
    std::string fields = required;
    const std::size_t at = fields.find("\"" + key + "\": ");
    if (at == std::string::npos) {
        return with_entry(fields + ", \"" + key + "\": " + value);
    }
    // Skips the two quotes around the key plus the colon and space. For vendor, 6 + 4 puts start
    // just past the space.
    const std::size_t start = at + key.size() + 4;
    // The last field has no separator after it, so npos is capped at the string's length.
    const std::size_t end = std::min(fields.find(", ", start), fields.size());
    fields.replace(start, end - start, value);
    return with_entry(fields);
}

CpuSpec parse_one(const std::string &text) {
    const auto parsed = parse_spec_database_text(text);
    // Uses ADD_FAILURE rather than ASSERT, since gtest's fatal assertions only compile in
    // functions returning void. Returning a default spec lets the test go on.
    if (!parsed) {
        ADD_FAILURE() << parsed.error().text() << " in " << text;
        return {};
    }
    if (parsed->entries.size() != 1) {
        ADD_FAILURE() << "expected one entry in " << text;
        return {};
    }
    return parsed->entries.front();
}

TEST(SpecDatabase, AcceptedForms) {
    // Absent optional fields read as empty, and an absent source reads as an empty string.
    const CpuSpec minimal = parse_one(with_entry(required));
    EXPECT_EQ(minimal, (CpuSpec{CpuVendor::Intel, 6, 140, 1, "X", 3000, std::nullopt, 28,
                                std::nullopt, std::nullopt, std::nullopt, 4, 8, ""}));

    const CpuSpec nulls = parse_one(with_entry(
        required + ", \"boost_mhz\": null, \"ctdp_min_watts\": null, \"ctdp_max_watts\": null, "
                   "\"tjmax_c\": null"));
    EXPECT_EQ(nulls, minimal);

    // Keys may come in any order. The edges accepted are threads 255, a family at the largest
    // 32-bit unsigned value, -0 read as 0, and cores 0. An integer TjMax is read as a float, and
    // JSON escapes are decoded to UTF-8.
    const CpuSpec full = parse_one(
        with_entry("\"source\": \"a \\\"b\\\" \\u00e9\", \"tjmax_c\": 100, \"threads\": 255, "
                   "\"cores\": 0, \"family\": 4294967295, \"model\": -0, \"stepping\": 0, "
                   "\"vendor\": \"Other\", \"name\": \"N\", \"base_mhz\": 1, \"tdp_watts\": 2, "
                   "\"boost_mhz\": 3, \"ctdp_min_watts\": 4, \"ctdp_max_watts\": 5"));
    EXPECT_EQ(full, (CpuSpec{CpuVendor::Other, 4294967295U, 0, 0, "N", 1, 3, 2, 4, 5, 100.0F, 0,
                             255, "a \"b\" \xC3\xA9"}));

    EXPECT_EQ(parse_one(with_field("tjmax_c", "97.5e0")).tjmax_c, 97.5F);
    // A value too large for a float becomes infinity rather than an error.
    EXPECT_EQ(parse_one(with_field("tjmax_c", "1e300")).tjmax_c,
              std::numeric_limits<float>::infinity());
}

TEST(SpecDatabase, SkipsWhatItDoesNotRead) {
    // Unknown top-level keys are skipped however deeply nested, even one holding an entries key
    // inside, and an unknown key may repeat.
    const std::string skipped_values =
        "\"version\": {\"a\": [1, {\"entries\": 2}]}, \"note\": null, \"how_to_add\": [[], {}], "
        "\"extra\": true, \"note\": 3, ";
    const CpuSpec plain = parse_one(with_entry(required));
    EXPECT_EQ(parse_one(with_entry(required, skipped_values)), plain);
    // Key matching is case-sensitive, so Vendor is just another unknown key.
    EXPECT_EQ(parse_one(with_entry(required + ", \"Vendor\": {\"x\": [1, 2]}, \"notes\": [[]], "
                                              "\"other\": \"x\"")),
              plain);

    // White space around the document, including CR and tab, is allowed, and an empty array gives
    // no entries.
    const auto empty = parse_spec_database_text(" \t\r\n{\"entries\": []} \r\n\t ");
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->entries.empty());

    const auto two =
        parse_spec_database_text("{\"entries\": [{" + required + "}, {" + required + "}]}");
    ASSERT_TRUE(two.has_value());
    EXPECT_EQ(two->entries.size(), 2U);
}

struct Rejected {
    std::string name;
    std::string text;
    // A piece that the message must contain: the key or text concerned.
    std::string mentions;
};

TEST(SpecDatabase, RejectedInputs) {
    // Removes a key and the separator after it. Removing the last key leaves a trailing separator,
    // which is then cut.
    const auto without = [](const std::string &key) {
        std::string fields = required;
        const std::size_t at = fields.find("\"" + key + "\"");
        const std::size_t end = fields.find(", ", at);
        fields.erase(at, end == std::string::npos ? std::string::npos : end - at + 2);
        if (fields.ends_with(", ")) {
            fields.resize(fields.size() - 2);
        }
        return with_entry(fields);
    };
    // Every rejection is of kind Parse. Beyond syntax errors, the cases pin these rules: vendor
    // names are case-sensitive, and threads top out at 255. Whole-number fields refuse fractions
    // and exponents even when the value is integral. null is allowed only for the optional
    // numbers, not for required fields or source. A NUL anywhere is refused, even inside a skipped
    // string.
    const std::vector<Rejected> cases = {
        {"empty text", "", "parse error"},
        {"syntax error", "{\"entries\": [}", "parse error"},
        {"text after the value", with_entry(required) + " x", "parse error"},
        {"second value", with_entry(required) + " {}", "parse error"},
        {"comment", with_entry(required) + " // c", "parse error"},
        {"not an object", "[]", "object"},
        {"entries missing", "{\"version\": 2}", "\"entries\""},
        {"entries repeated", "{\"entries\": [], \"entries\": []}", "\"entries\""},
        {"entries not an array", "{\"entries\": {}}", "\"entries\""},
        {"entry not an object", "{\"entries\": [1]}", "object"},
        {"vendor missing", without("vendor"), "\"vendor\""},
        {"threads missing", without("threads"), "\"threads\""},
        {"stepping missing", without("stepping"), "\"stepping\""},
        {"repeated key", with_entry(required + ", \"family\": 6"), "\"family\""},
        {"repeated optional key", with_entry(required + ", \"tjmax_c\": 1, \"tjmax_c\": 2"),
         "\"tjmax_c\""},
        {"vendor in lower case", with_field("vendor", "\"intel\""), "intel"},
        {"vendor not a string", with_field("vendor", "1"), "\"vendor\""},
        {"threads 256", with_field("threads", "256"), "\"threads\""},
        {"base with a fraction", with_field("base_mhz", "2000.0"), "\"base_mhz\""},
        {"base with an exponent", with_field("base_mhz", "2e3"), "\"base_mhz\""},
        {"negative u32", with_field("boost_mhz", "-1"), "\"boost_mhz\""},
        {"u32 too large", with_field("ctdp_max_watts", "4294967296"), "\"ctdp_max_watts\""},
        {"number as a string", with_field("ctdp_min_watts", "\"10\""), "\"ctdp_min_watts\""},
        {"required null", with_field("tdp_watts", "null"), "\"tdp_watts\""},
        {"source null", with_field("source", "null"), "\"source\""},
        {"name a number", with_field("name", "5"), "\"name\""},
        {"field an array", with_field("cores", "[4]"), "\"cores\""},
        {"tjmax a string", with_field("tjmax_c", "\"100\""), "\"tjmax_c\""},
        {"tjmax true", with_field("tjmax_c", "true"), "\"tjmax_c\""},
        {"invalid utf-8 in a string", with_field("source", "\"\xFF\""), "parse error"},
        // The JSON reader ends its input at a NUL, so text behind one would go unread.
        {"NUL then text after the value", "{\"entries\": []}"s + '\0' + "trailing", "NUL"},
        {"NUL alone after the value", with_entry(required) + '\0', "NUL"},
        {"NUL inside a skipped value", "{\"note\": \"a"s + '\0' + "b\", \"entries\": []}", "NUL"},
    };
    for (const Rejected &c : cases) {
        const auto parsed = parse_spec_database_text(c.text);
        ASSERT_FALSE(parsed.has_value()) << c.name;
        EXPECT_EQ(parsed.error().kind, SpecDatabaseError::Kind::Parse) << c.name;
        EXPECT_NE(parsed.error().message.find(c.mentions), std::string::npos)
            << c.name << ": " << parsed.error().message;
    }
}

TEST(SpecDatabase, ErrorsSayWhereReadingStopped) {
    const auto syntax = parse_spec_database_text("{\r\n  \"entries\": [\r\n    x\r\n");
    ASSERT_FALSE(syntax.has_value());
    EXPECT_EQ(syntax.error().line, 3U);
    EXPECT_EQ(syntax.error().column, 5U);
    EXPECT_NE(syntax.error().text().find("at line 3, column 5"), std::string::npos)
        << syntax.error().text();

    // Column 19 is the brace just after the closing quote of intel, where the vendor value ended.
    const auto vendor = parse_spec_database_text("{\n\"entries\": [\n{\"vendor\": \"intel\"}]}");
    ASSERT_FALSE(vendor.has_value());
    EXPECT_EQ(vendor.error().line, 3U);
    EXPECT_EQ(vendor.error().column, 19U);

    // The NUL is reported at its own position: the two spaces after the closing brace put it in
    // column 4.
    const auto nul = parse_spec_database_text("{\r\n\"entries\": []\r\n}  "s + '\0' + "x");
    ASSERT_FALSE(nul.has_value());
    EXPECT_EQ(nul.error().line, 3U);
    EXPECT_EQ(nul.error().column, 4U);
}

} // namespace
} // namespace quorvane
