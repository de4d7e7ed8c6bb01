/*
 * Checks serialize_status, which writes a Status as one JSON object with a fixed key order, and
 * the appenders it builds on, append_json_string and append_json_number. Exact-text cases pin the
 * layout. Parsing with nlohmann::json checks that the output is accepted and reads back to the
 * original values. Strings escape control characters and replace invalid UTF-8. Non-finite numbers
 * become null. Finite numbers use the shortest text that reads back at their own precision.
 * list_of cuts one list's text out of the record so list layout can be compared without the whole
 * object.
 */
#include "status/status_json.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "status/json_text.hpp"

namespace quorvane {
namespace {

constexpr float nan_f = std::numeric_limits<float>::quiet_NaN();
constexpr float inf_f = std::numeric_limits<float>::infinity();
constexpr double nan_d = std::numeric_limits<double>::quiet_NaN();

// Wraps the appender so a float or double can be compared as a returned string.
template <typename Float> std::string number(Float value) {
    std::string out;
    append_json_number(out, value);
    return out;
}

std::string json_string(std::string_view text) {
    std::string out;
    append_json_string(out, text);
    return out;
}

// The text between `"key":` and the next key of the same object, for one list-valued key.
std::string list_of(const std::string &json, const std::string &key, const std::string &next) {
    // Matching the key with its colon, and the next key with its leading comma, leaves exactly the
    // value text; for "history" and "running" that is everything between "history": and
    // ,"running":.
    const std::string open = "\"" + key + "\":";
    const std::string close = ",\"" + next + "\":";
    const auto begin = json.find(open);
    // If the opening key is absent, begin is npos and this search starts past the end, so it also
    // yields npos and the single check below covers both.
    const auto end = json.find(close, begin);
    if (begin == std::string::npos || end == std::string::npos) {
        return "<missing " + key + ">";
    }
    // The value starts right after the opening marker, so both the start and the length subtract
    // its size.
    return json.substr(begin + open.size(), end - begin - open.size());
}

TEST(SerializeStatus, DefaultRecordExactText) {
    // Optional fields with no value write null, float fields always carry a decimal part such as
    // 0.0, integer fields such as cores and logical are bare, and empty lists write [].
    EXPECT_EQ(serialize_status(status_default()),
              "{\"tier\":\"Easy\",\"brand\":null,\"cores\":0,\"threads\":0,\"base_mhz\":null,"
              "\"tdp_watts\":null,\"mhz\":null,\"logical\":1,\"utilization\":0.0,\"watts\":null,"
              "\"ctdp_min_watts\":0,\"queue\":0.0,\"available_mb\":0.0,\"total_mb\":0.0,"
              "\"hard_faults\":0.0,\"disk_ms\":0.0,\"disk_queue\":0.0,\"stall_cpu\":0.0,"
              "\"stall_memory\":0.0,\"stall_io\":null,\"verdicts\":[],\"driver\":\"\","
              "\"reason\":\"Starting up.\",\"history\":[],\"running\":[],"
              "\"temp_available\":false,\"temp_offerable\":false,\"temp_zones\":[],"
              "\"temp_reason\":\"\"}");
}

TEST(SerializeStatus, FilledRecordParsesWithKeysInOrder) {
    Status status = status_default();
    status.tier = "Strained";
    status.brand = "Example CPU @ 3.00GHz";
    status.cores = 8;
    status.threads = 16;
    status.base_mhz = 3000;
    status.tdp_watts = 28;
    // The largest 32-bit unsigned value, checked below to come back unchanged as an integer.
    status.mhz = 4294967295U;
    status.logical = 16;
    status.utilization = 97.25;
    status.watts = 28.07F;
    status.stall_io = 0.5F;
    status.verdicts = {{"Close to the temperature limit", "Degraded", "d", "b", "Docker",
                        "Close it if you are not using it."}};
    status.history = {{1.0F, 0.5F, 0.25F, 0.125F, Tier::Strained}};
    status.running = {{"Docker", 12.5F, 1.5, false, std::nullopt}};
    status.temp_zones = {{"Core 0", 71.5F, "normal"}};
    status.temp_available = true;

    // ordered_json keeps keys in the order they appear in the text, so items() yields them as
    // written.
    const auto parsed = nlohmann::ordered_json::parse(serialize_status(status));
    const std::vector<std::string> keys = {"tier",         "brand",          "cores",
                                           "threads",      "base_mhz",       "tdp_watts",
                                           "mhz",          "logical",        "utilization",
                                           "watts",        "ctdp_min_watts", "queue",
                                           "available_mb", "total_mb",       "hard_faults",
                                           "disk_ms",      "disk_queue",     "stall_cpu",
                                           "stall_memory", "stall_io",       "verdicts",
                                           "driver",       "reason",         "history",
                                           "running",      "temp_available", "temp_offerable",
                                           "temp_zones",   "temp_reason"};
    std::vector<std::string> seen;
    for (const auto &item : parsed.items()) {
        seen.push_back(item.key());
    }
    EXPECT_EQ(seen, keys);
    EXPECT_EQ(parsed["mhz"], 4294967295U);
    EXPECT_EQ(parsed["brand"], "Example CPU @ 3.00GHz");
    // The parsed double narrowed to float must equal the original, so the text holds the float's
    // shortest digits rather than its full double expansion.
    EXPECT_EQ(static_cast<float>(parsed["watts"].get<double>()), 28.07F);
    EXPECT_EQ(parsed["verdicts"][0]["cause"], "Docker");
    // Tier is written as a number: Strained gives 2 here, and Braced gives 1 in the next case.
    EXPECT_EQ(parsed["history"][0]["tier"], 2);
    EXPECT_EQ(parsed["temp_zones"][0]["band"], "normal");
}

TEST(SerializeStatus, HistoryPointOfTheExample) {
    Status status = status_default();
    // An absent io value becomes null, and 0.0F is written with its decimal part as 0.0.
    status.history = {{12.5F, 0.25F, 0.0F, std::nullopt, Tier::Braced}};
    EXPECT_EQ(list_of(serialize_status(status), "history", "running"),
              "[{\"utilization\":12.5,\"cpu\":0.25,\"memory\":0.0,\"io\":null,\"tier\":1}]");
}

TEST(SerializeStatus, NonFiniteMeasuresAreNull) {
    Status status = status_default();
    status.stall_cpu = nan_f;
    status.stall_memory = -inf_f;
    status.stall_io = nan_f;
    status.watts = inf_f;
    status.utilization = nan_d;
    const std::string json = serialize_status(status);
    // NaN and both infinities become null whatever their sign, and the whole record still parses
    // as JSON.
    EXPECT_NE(json.find("\"utilization\":null,\"watts\":null,"), std::string::npos) << json;
    EXPECT_NE(json.find("\"stall_cpu\":null,\"stall_memory\":null,\"stall_io\":null,"),
              std::string::npos)
        << json;
    EXPECT_TRUE(nlohmann::json::accept(json));
}

TEST(SerializeStatus, RunningRowsWithAndWithoutLimit) {
    Status status = status_default();
    status.running = {
        {"Docker", 3.5F, 1.5, false, std::nullopt},
        {"web", 0.1F, 512.0, true, 2048.0},
        {"db", 0.0F, 100.25, true, std::nullopt},
    };
    // limit_mb is null without a limit, and whole values such as 512.0 and 2048.0 keep their
    // decimal part.
    EXPECT_EQ(list_of(serialize_status(status), "running", "temp_available"),
              "[{\"name\":\"Docker\",\"cpu\":3.5,\"memory_mb\":1.5,\"is_container\":false,"
              "\"limit_mb\":null},"
              "{\"name\":\"web\",\"cpu\":0.1,\"memory_mb\":512.0,\"is_container\":true,"
              "\"limit_mb\":2048.0},"
              "{\"name\":\"db\",\"cpu\":0.0,\"memory_mb\":100.25,\"is_container\":true,"
              "\"limit_mb\":null}]");
}

TEST(SerializeStatus, FindingWithoutCauseAndZoneWithoutBand) {
    Status status = status_default();
    status.verdicts = {
        {"Running below the promised speed", "OutOfSpec", "d", "b", std::nullopt, std::nullopt}};
    status.temp_zones = {{"Package", 40.0F, std::nullopt}};
    const std::string json = serialize_status(status);
    // A verdict with no cause and no action writes null for both, and a zone without a band writes
    // band as null.
    EXPECT_EQ(list_of(json, "verdicts", "driver"),
              "[{\"kind\":\"Running below the promised speed\",\"severity\":\"OutOfSpec\","
              "\"detail\":\"d\",\"basis\":\"b\",\"cause\":null,\"action\":null}]");
    EXPECT_EQ(list_of(json, "temp_zones", "temp_reason"),
              "[{\"label\":\"Package\",\"celsius\":40.0,\"band\":null}]");
}

TEST(SerializeStatus, ProcessNameWithQuoteAndControlCharacterStaysOneString) {
    Status status = status_default();
    status.running = {{"say \"hi\"\x01\n", 0.0F, 0.0, false, std::nullopt}};
    const std::string json = serialize_status(status);
    EXPECT_NE(json.find("\"name\":\"say \\\"hi\\\"\\u0001\\n\""), std::string::npos) << json;
    EXPECT_EQ(nlohmann::json::parse(json)["running"][0]["name"], "say \"hi\"\x01\n");
}

TEST(JsonString, Escapes) {
    struct Case {
        std::string text;
        std::string json;
    };
    const std::vector<Case> cases = {
        {"", "\"\""},
        {"plain", "\"plain\""},
        {"a\"b", "\"a\\\"b\""},
        {"back\\slash", "\"back\\\\slash\""},
        {"\b\t\n\f\r", "\"\\b\\t\\n\\f\\r\""},
        {std::string("\x00\x01\x0b\x1f", 4), "\"\\u0000\\u0001\\u000b\\u001f\""},
        {"a/b", "\"a/b\""},
        {"\x20\x7f", "\"\x20\x7f\""},
        {"caf\xc3\xa9 \xe2\x80\xa8 \xf0\x9f\x94\xa5",
         "\"caf\xc3\xa9 \xe2\x80\xa8 \xf0\x9f\x94\xa5\""},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(json_string(c.text), c.json) << c.json;
    }
}

// Texts from outside (a container name from the engine, a process description) may hold
// invalid UTF-8; the writer replaces each invalid piece and keeps valid text byte for byte.
TEST(JsonString, InvalidUtf8BecomesReplacementCharacters) {
    // The UTF-8 bytes of the replacement character that stands in for each invalid piece.
    const std::string r = "\xEF\xBF\xBD";
    struct Case {
        const char *name;
        std::string text;
        std::string inside;
    };
    // A truncated sequence at the end gives one replacement. One cut short by a quote gives one
    // replacement and then the escaped quote, so the quote is not swallowed. The overlong pair
    // gives one replacement per byte, the surrogate three, and each bad lead byte one. Valid
    // four-byte text and a real replacement character are kept byte for byte.
    const std::vector<Case> cases = {
        {"lone continuation", "a\x80z", "a" + r + "z"},
        {"truncated at the end", "web\xF0\x9F\x98", "web" + r},
        {"truncated before a quote", "\xE2\x82\"", r + "\\\""},
        {"overlong solidus", "\xC0\xAF", r + r},
        {"surrogate", "\xED\xA0\x80", r + r + r},
        {"bad leads", "\xFF\xFE", r + r},
        {"valid kept", "\xEF\xBF\xBD\xF4\x8F\xBF\xBF", "\xEF\xBF\xBD\xF4\x8F\xBF\xBF"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(json_string(c.text), "\"" + c.inside + "\"") << c.name;
    }

    Status status = status_default();
    // A lone lead byte at the end of a name is replaced inside serialize_status as well.
    status.running = {{"db\xC3", 0.0F, 0.0, true, std::nullopt}};
    const std::string json = serialize_status(status);
    // A strict parser throws on invalid UTF-8.
    EXPECT_EQ(nlohmann::json::parse(json)["running"][0]["name"], "db" + r);
}

TEST(JsonNumber, SinglePrecisionLayout) {
    struct Case {
        float value;
        std::string json;
    };
    // Integral values keep ".0". Values are written plainly up to 1e15 and with an exponent from
    // 1e16. Small values stay plain down to 0.00001 and switch to an exponent by 1.5e-6. Exponents
    // carry no plus sign or padding. Digits are the shortest that read back, so 28.07 rather than
    // its longer binary expansion. Negative zero keeps its sign, and the smallest subnormal is
    // 1e-45.
    const std::vector<Case> cases = {
        {0.0F, "0.0"},
        {-0.0F, "-0.0"},
        {0.1F, "0.1"},
        {12.5F, "12.5"},
        {100.0F, "100.0"},
        {-3.0F, "-3.0"},
        {28.07F, "28.07"},
        {123456.7F, "123456.7"},
        {16777216.0F, "16777216.0"},
        {1.0e15F, "1000000000000000.0"},
        {1.0e16F, "1e16"},
        {1.0e20F, "1e20"},
        {3.4028235e38F, "3.4028235e38"},
        {0.00001F, "0.00001"},
        {0.000123F, "0.000123"},
        {1.5e-6F, "1.5e-6"},
        {-2.5e-7F, "-2.5e-7"},
        {1.0e-45F, "1e-45"},
        {nan_f, "null"},
        {-nan_f, "null"},
        {inf_f, "null"},
        {-inf_f, "null"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(number(c.value), c.json) << c.json;
    }
}

TEST(JsonNumber, DoublePrecisionLayout) {
    struct Case {
        double value;
        std::string json;
    };
    // The same layout holds for doubles. A float widened to double prints all the digits its
    // double value needs, which shows that the precision follows the argument's type.
    // 9007199254740993 is not representable and is stored as ...992. 0.000001 already uses an
    // exponent, matching the float threshold.
    const std::vector<Case> cases = {
        {0.0, "0.0"},
        {0.1, "0.1"},
        {1.5, "1.5"},
        {2048.0, "2048.0"},
        {static_cast<double>(0.1F), "0.10000000149011612"},
        {9007199254740993.0, "9007199254740992.0"},
        {1.0e16, "1e16"},
        {1.25e300, "1.25e300"},
        {5.0e-324, "5e-324"},
        {0.00001, "0.00001"},
        {0.000001, "1e-6"},
        {nan_d, "null"},
        {std::numeric_limits<double>::infinity(), "null"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(number(c.value), c.json) << c.json;
    }
}

// Any finite value reads back to itself at its own precision, as JSON a reader accepts.
TEST(JsonNumber, ReadsBackExactly) {
    // The fixed seed keeps the run repeatable, while raw bit patterns reach subnormals, extreme
    // exponents and both signs.
    std::mt19937 random(20261215);
    for (int i = 0; i < 20000; ++i) {
        const std::uint32_t bits32 = random();
        float f = 0.0F;
        std::memcpy(&f, &bits32, sizeof f);
        // Two 32-bit draws joined into one 64-bit pattern for the double.
        const std::uint64_t bits64 = (static_cast<std::uint64_t>(random()) << 32) | random();
        double d = 0.0;
        std::memcpy(&d, &bits64, sizeof d);
        if (std::isfinite(f)) {
            const auto parsed = nlohmann::json::parse(number(f));
            // nlohmann reads the text as a double, and narrowing it must give back the exact
            // float.
            ASSERT_EQ(static_cast<float>(parsed.get<double>()), f) << number(f);
        }
        if (std::isfinite(d)) {
            const auto parsed = nlohmann::json::parse(number(d));
            ASSERT_EQ(parsed.get<double>(), d) << number(d);
        }
    }
}

} // namespace
} // namespace quorvane
