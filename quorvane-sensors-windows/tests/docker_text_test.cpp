/*
 * Tests for the text functions behind the engine client, with no connection involved. They cover
 * the exact request bytes and the escaping of ids in paths, and how the status line decides a
 * response's body, with chunked decoding and replacement of invalid bytes. They also cover reading
 * the engine's API version, turning a host value into a socket path, and splitting a JSON array
 * into top-level objects by braces. The rest covers extracting string and number fields by key and
 * computing a container's processor share, from the engine's previous numbers or from an earlier
 * reading.
 */
#include "docker/docker_text.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace quorvane {
namespace {

TEST(DockerRequest, ExactBytesAndPaths) {
    // HTTP/1.1 with a fixed Host of docker and Connection: close, so the engine ends the stream
    // after its answer. Paths carry the v1.43 prefix.
    EXPECT_EQ(docker_request(container_list_path()),
              "GET /v1.43/containers/json HTTP/1.1\r\nHost: docker\r\n"
              "Accept: application/json\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(container_stats_path("4f1a9c0e2b7d"),
              "/v1.43/containers/4f1a9c0e2b7d/stats?stream=false&one-shot=true");
    // Text from the engine cannot add header lines or reshape the path.
    EXPECT_EQ(container_stats_path("a b\r\nX: y/../?#%"),
              "/v1.43/containers/a%20b%0D%0AX%3A%20y%2F..%2F%3F%23%25/"
              "stats?stream=false&one-shot=true");
}

// Only the first line's 200 counts. The body is everything after the first blank line, whatever
// Content-Length says. Chunked decoding needs the Transfer-Encoding header with a blank after the
// colon, in any letter case.
TEST(DockerResponse, StatusLineAndChunkedHeaderDecideTheBody) {
    struct Case {
        const char *name;
        std::string response;
        std::optional<std::string> body;
    };
    // One 4-byte chunk followed by the closing zero-size chunk.
    const std::string chunked_body = "4\r\n[{}]\r\n0\r\n\r\n";
    const std::vector<Case> cases = {
        {"plain 200", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n[]", "[]"},
        {"Content-Length is not consulted", "HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\n[]", "[]"},
        {"404", "HTTP/1.1 404 Not Found\r\n\r\n{\"message\":\"no\"}", std::nullopt},
        {"200 only in a later line", "HTTP/1.1 500 Oops\r\nX: 200\r\n\r\n[]", std::nullopt},
        {"no empty line", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n[]", std::nullopt},
        {"nothing", "", std::nullopt},
        {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + chunked_body, "[{}]"},
        {"chunked in any case",
         "HTTP/1.1 200 OK\r\ntRANSFER-eNCODING: CHUNKED\r\n\r\n" + chunked_body, "[{}]"},
        {"no blank after the colon is not chunked",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding:chunked\r\n\r\n" + chunked_body, chunked_body},
        {"invalid bytes become U+FFFD", "HTTP/1.1 200 OK\r\n\r\n[\"\xFF\"]", "[\"\xEF\xBF\xBD\"]"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(docker_response_body(c.response), c.body) << c.name;
}

TEST(DockerVersion, LowerOfOursAndTheEngines) {
    struct Case {
        std::string header;
        std::optional<std::string> version;
    };
    // The engine's version is capped at 1.43 and given with a v prefix. Letter case and the blank
    // after the colon do not matter, and a trailing blank is allowed. A missing dot, non-digits,
    // an overflowing minor number or an empty value gives nullopt, as does a header name that only
    // ends in Api-Version.
    const std::vector<Case> cases = {
        {"Api-Version: 1.41", "v1.41"},
        {"API-VERSION:1.24 ", "v1.24"},
        {"Api-Version: 1.43", "v1.43"},
        {"Api-Version: 1.44", "v1.43"},
        {"Api-Version: 2.0", "v1.43"},
        {"Api-Version: 1.4x", std::nullopt},
        {"Api-Version: 141", std::nullopt},
        {"Api-Version: 1.99999999999999999999999", std::nullopt},
        {"Api-Version: ", std::nullopt},
        {"X-Api-Version: 1.41", std::nullopt},
        {"Server: Docker", std::nullopt},
    };
    for (const auto &c : cases) {
        // The Api-Version line placed after the blank line must not be read, so the search ends
        // with the header.
        const std::string response = "HTTP/1.1 400 Bad Request\r\n" + c.header +
                                     "\r\nContent-Length: 0\r\n\r\nApi-Version: 1.10\r\n";
        EXPECT_EQ(negotiated_api_version(response), c.version) << c.header;
    }
    // A 400 counts as a refusal and a 404 does not.
    EXPECT_TRUE(docker_request_refused("HTTP/1.1 400 Bad Request\r\n\r\n"));
    EXPECT_FALSE(docker_request_refused("HTTP/1.1 404 Not Found\r\n\r\n"));
}

TEST(DockerHost, SocketPathFromTheVariable) {
    struct Case {
        const char *value;
        std::optional<std::string> socket;
    };
    const std::vector<Case> cases = {
        {nullptr, "/var/run/docker.sock"},
        {"", "/var/run/docker.sock"},
        {"unix:///tmp/engine.sock", "/tmp/engine.sock"},
        {"unix://", std::nullopt},
        {"tcp://127.0.0.1:2375", std::nullopt},
        {"/tmp/engine.sock", std::nullopt},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(docker_host_socket(c.value, "/var/run/docker.sock"), c.socket)
            << (c.value ? c.value : "unset");
    }
}

TEST(DockerChunked, DecodesUntilTheFramingEnds) {
    struct Case {
        const char *name;
        std::string body;
        std::string decoded;
    };
    // Sizes are hex, with blanks, a plus sign and a ; extension allowed around them. Size 0 ends
    // the body and trailers are ignored. A chunk longer than what remains, data not followed by CR
    // LF, or an unreadable, empty or 17-digit size ends decoding with what came before. Data is
    // taken by length, so CR LF inside it is kept. Invalid bytes are replaced after the chunks are
    // joined, so a character split across chunks survives.
    const std::vector<Case> cases = {
        {"two chunks and the end", "3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n", "abcde"},
        {"extension and blanks", " 1a;name=value \r\nabcdefghijklmnopqrstuvwxyz\r\n0\r\n\r\n",
         "abcdefghijklmnopqrstuvwxyz"},
        {"upper-case hex with plus", "+A\r\n0123456789\r\n0\r\n", "0123456789"},
        {"size line 0 ends the body", "0\r\n\r\n5\r\nlater\r\n", ""},
        {"a chunk longer than what remains", "2\r\nab\r\n9\r\nabc\r\n", "ab"},
        {"missing CR LF after data ends it", "2\r\nabXX3\r\ncde\r\n", "ab"},
        {"trailers ignored", "2\r\nab\r\n0\r\nTrailer: x\r\n\r\n", "ab"},
        {"unreadable size", "zz\r\nab\r\n", ""},
        {"empty size", "\r\nab\r\n", ""},
        {"size beyond 64 bits", "10000000000000000\r\nab\r\n", ""},
        {"no CR LF at all", "abc", ""},
        {"data with CR LF inside", "4\r\na\r\nb\r\n0\r\n\r\n", "a\r\nb"},
        {"character split between chunks", "1\r\n\xC3\r\n1\r\n\xA9\r\n0\r\n\r\n", "\xC3\xA9"},
        {"chunk ends inside a character", "1\r\n\xC3\r\n1\r\nx\r\n0\r\n\r\n", "\xEF\xBF\xBDx"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(decode_chunked(c.body), c.decoded) << c.name;
}

TEST(DockerObjects, SplitsTopLevelObjectsByBraces) {
    using List = std::vector<std::string>;
    struct Case {
        const char *name;
        std::string text;
        List objects;
    };
    // The cases fit a depth counter that skips string contents and escaped quotes, and that emits
    // an object when it closes back to depth 0. A stray close drops the depth below zero. In the
    // recovery case, depth goes -1, 0, 1, back to 0 where {"a":1} is emitted, then -1. An object
    // left open at the end is dropped.
    const std::vector<Case> cases = {
        {"array of two",
         R"([{"Id":"a"},{"Id":"b","x":{"y":1}}])",
         {R"({"Id":"a"})", R"({"Id":"b","x":{"y":1}})"}},
        {"empty array", "[]", {}},
        {"braces inside strings",
         R"([{"L":"}{"},{"M":"a\"}"}])",
         {R"({"L":"}{"})", R"({"M":"a\"}"})"}},
        {"backslash outside strings has no effect", R"(\{"a":1})", {R"({"a":1})"}},
        {"left open at the end", R"([{"Id":"a"},{"Id":"b")", {R"({"Id":"a"})"}},
        {"unmatched close then a later object", R"(}{"a":1}{"b":2})", {}},
        {"unmatched close recovers after a start at depth 0", R"(}{{"a":1}})", {R"({"a":1})"}},
        {"nested", R"({"a":{"b":{}}})", {R"({"a":{"b":{}}})"}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(split_json_objects(c.text), c.objects) << c.name;
}

TEST(DockerFields, StringFieldsAndNames) {
    struct Case {
        const char *name;
        std::string object;
        std::optional<std::string> id;
        std::optional<std::string> container;
    };
    // The key is matched as "Key": with no blank before the colon, and its first occurrence
    // anywhere wins, even inside Labels. The value must be a string and is taken raw up to the
    // next quote, so a\"b gives a\. The name is the first entry of Names with all leading slashes
    // stripped, and an empty list gives nullopt.
    const std::vector<Case> cases = {
        {"usual", R"({"Id":"abc123","Names":["/web"]})", "abc123", "web"},
        {"blanks after the colon", "{\"Id\":  \t\"abc\",\"Names\": [ \"//web\" ]}", "abc", "web"},
        {"blank before the colon", R"({"Id" :"abc","Names" :["/web"]})", std::nullopt,
         std::nullopt},
        {"not a string", R"({"Id":12,"Names":null})", std::nullopt, std::nullopt},
        {"empty list", R"({"Id":"","Names":[]})", "", std::nullopt},
        {"unterminated", R"({"Id":"abc)", std::nullopt, std::nullopt},
        {"escapes not interpreted", R"({"Id":"a\"b","Names":["/a\"b"]})", "a\\", "a\\"},
        {"only slashes", R"({"Names":["///"]})", std::nullopt, ""},
        {"first occurrence wins", R"({"Labels":{"Id":"x"},"Id":"y"})", "x", std::nullopt},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(json_string_field(c.object, "Id"), c.id) << c.name;
        EXPECT_EQ(container_name(c.object), c.container) << c.name;
    }
}

TEST(DockerFields, NumbersAfterASectionKey) {
    struct Case {
        const char *name;
        std::string text;
        const char *section;
        const char *key;
        std::optional<std::uint64_t> value;
    };
    // The key is searched for anywhere after the section key, past the section's end. Only leading
    // digits count, so 12.5 gives 12. A sign, null, a quoted value or true gives nullopt, as does
    // a value one above the largest 64-bit number. cpu_usage_total_usage reads total_usage inside
    // cpu_usage, skipping the one directly in cpu_stats.
    const std::vector<Case> cases = {
        {"usage", R"({"memory_stats":{"usage":104857600,"limit":0}})", "memory_stats", "usage",
         104857600},
        {"blanks before the digits", R"({"memory_stats":{"usage":  42}})", "memory_stats", "usage",
         42},
        {"fraction stops the digits", R"({"m":{"v":12.5}})", "m", "v", 12},
        {"negative", R"({"m":{"v":-3}})", "m", "v", std::nullopt},
        {"null", R"({"m":{"v":null}})", "m", "v", std::nullopt},
        {"quoted", R"({"m":{"v":"7"}})", "m", "v", std::nullopt},
        {"true", R"({"m":{"v":true}})", "m", "v", std::nullopt},
        {"largest", R"({"m":{"v":18446744073709551615}})", "m", "v", 18446744073709551615ULL},
        {"beyond 64 bits", R"({"m":{"v":18446744073709551616}})", "m", "v", std::nullopt},
        {"no section", R"({"v":1})", "m", "v", std::nullopt},
        {"key before the section is not seen", R"({"v":1,"m":{}})", "m", "v", std::nullopt},
        {"scope runs past the section", R"({"m":{},"n":{"v":5}})", "m", "v", 5},
        {"through cpu_usage", R"({"cpu_stats":{"total_usage":1,"cpu_usage":{"total_usage":9}}})",
         "cpu_stats", "cpu_usage_total_usage", 9},
        {"cpu_usage missing", R"({"cpu_stats":{"total_usage":1}})", "cpu_stats",
         "cpu_usage_total_usage", std::nullopt},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(json_number_field(c.text, c.section, c.key), c.value) << c.name;
    }
}

// Builds cpu_stats and precpu_stats, each with a cpu_usage total_usage and a system_cpu_usage.
std::string stats(std::uint64_t total, std::uint64_t pre_total, std::uint64_t system,
                  std::uint64_t pre_system) {
    return "{\"cpu_stats\":{\"cpu_usage\":{\"total_usage\":" + std::to_string(total) +
           "},\"system_cpu_usage\":" + std::to_string(system) +
           "},\"precpu_stats\":{\"cpu_usage\":{\"total_usage\":" + std::to_string(pre_total) +
           "},\"system_cpu_usage\":" + std::to_string(pre_system) + "}}";
}

TEST(DockerFields, ContainerProcessorShare) {
    struct Case {
        const char *name;
        std::string stats;
        float percent;
    };
    // The share is the growth in total over the growth in system time, times 100 and capped at
    // 100. For example, 100,000,000 / 1,000,000,000 gives 10. It is 0 when the previous total or
    // previous system time is 0, when system time did not grow, when the total went back, or when
    // numbers are missing.
    const std::vector<Case> cases = {
        {"ten percent", stats(200'000'000, 100'000'000, 2'000'000'000, 1'000'000'000), 10.0F},
        {"previous total 0", stats(200'000'000, 0, 2'000'000'000, 1'000'000'000), 0.0F},
        {"equal system numbers", stats(200'000'000, 100'000'000, 1'000, 1'000), 0.0F},
        {"total went back", stats(100'000'000, 200'000'000, 2'000'000'000, 1'000'000'000), 0.0F},
        {"capped at 100", stats(5'000, 1'000, 2'000, 1'000), 100.0F},
        {"previous system 0", stats(200, 100, 2'000, 0), 0.0F},
        {"numbers missing", R"({"cpu_stats":{"cpu_usage":{"total_usage":5}}})", 0.0F},
    };
    for (const auto &c : cases)
        EXPECT_FLOAT_EQ(container_cpu_percent(c.stats), c.percent) << c.name;
}

// One-shot stats as a real engine sends them: the previous numbers are zeros or missing.
std::string one_shot_stats(std::uint64_t total, std::uint64_t system) {
    return R"({"cpu_stats":{"cpu_usage":{"total_usage":)" + std::to_string(total) +
           R"(},"system_cpu_usage":)" + std::to_string(system) +
           R"(},"precpu_stats":{"cpu_usage":{"total_usage":0}},"memory_stats":{"usage":1}})";
}

TEST(DockerFields, ProcessorShareFromAnEarlierReading) {
    using Reading = ContainerCpuReading;
    struct Case {
        const char *name;
        std::string stats;
        std::optional<Reading> earlier;
        float cpu;
    };
    const std::string full =
        R"({"cpu_stats":{"cpu_usage":{"total_usage":200},"system_cpu_usage":2000},)"
        R"("precpu_stats":{"cpu_usage":{"total_usage":100},"system_cpu_usage":1000}})";
    // The earlier reading, as total then system, stands in when the stats lack previous numbers.
    // The engine's own previous numbers win when present. For example, (300 - 100) / (3000 - 1000)
    // gives 10. No growth in system time, an earlier total of 0 or a falling total gives 0. A
    // growth of 8900 against 2000 is capped at 100.
    const std::vector<Case> cases = {
        {"one-shot without an earlier reading", one_shot_stats(300, 3000), std::nullopt, 0.0F},
        {"one-shot after an earlier reading", one_shot_stats(300, 3000), Reading{100, 1000},
         10.0F},
        {"the engine's own previous numbers win", full, Reading{0, 1}, 10.0F},
        {"the machine's time did not grow", one_shot_stats(300, 3000), Reading{100, 3000}, 0.0F},
        {"an earlier reading of zero", one_shot_stats(300, 3000), Reading{0, 1000}, 0.0F},
        {"the container's time went back", one_shot_stats(50, 3000), Reading{100, 1000}, 0.0F},
        {"more than the whole machine", one_shot_stats(9000, 3000), Reading{100, 1000}, 100.0F},
    };
    for (const auto &c : cases)
        EXPECT_FLOAT_EQ(container_cpu_percent(c.stats, c.earlier), c.cpu) << c.name;
    // The reading takes the current cpu_stats numbers. An empty cpu_stats gives none.
    EXPECT_EQ(container_cpu_reading(one_shot_stats(300, 3000))->system, 3000U);
    EXPECT_FALSE(container_cpu_reading(R"({"cpu_stats":{}})").has_value());
}

} // namespace
} // namespace quorvane
