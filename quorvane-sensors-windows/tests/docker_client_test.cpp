/*
 * Tests for list_containers and docker_get against FakeEngine, which serves fixed raw HTTP
 * responses keyed by request path and records each request's bytes. list_containers first fetches
 * the container list, then one stats response per container in list order, reading memory, limit
 * and processor share from each. When the engine refuses the default API version with a 400, the
 * client takes the engine's version from the refusal or from a ping and repeats under that
 * version's paths. Other tests cover the response size cap, the per-exchange and per-round
 * deadlines, a missing engine, the cap on containers per round, and ContainerCpuHistory carried
 * between rounds.
 */
#include "docker/docker_client.hpp"
#include "docker/docker_text.hpp"
#include "support/fake_engine.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>

namespace quorvane {
namespace {

using testing::FakeEngine;

// Full 64-character ids, since the stats paths are built from the whole id.
const std::string web_id = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
const std::string db_id = "fedcba9876543210fedcba9876543210fedcba9876543210fedcba9876543210";
// engine_with has no stats entry for this id, so the test treats its stats answer as a 404. Its
// Names list is empty, so its name falls back to the id.
const std::string bare_id = "aaaabbbbccccddddeeeeffff00001111222233334444555566667777888899990";

// A list as the engine sends it, with braces and quotes inside strings and an object without Id.
const std::string container_list =
    R"([{"Id":")" + web_id +
    R"(","Names":["/web"],"Image":"nginx","Command":"nginx -g 'daemon off;'",)"
    R"("Labels":{"note":"a } brace \" and quote"},"State":"running"},)"
    R"({"Id":")" +
    db_id +
    R"(","Names":["//db"],"Labels":{}},)"
    R"({"Names":["/orphan"],"Image":"no-id"},)"
    R"({"Id":")" +
    bare_id + R"(","Names":[]}])";

// CPU totals grow by 100,000,000 against a system growth of 1,000,000,000, which gives 10 percent.
// online_cpus of 8 does not scale that result. Memory is 104,857,600 bytes, and a limit of 0 is
// reported as no limit. Extra keys sit beside the wanted ones so the reader must pick fields by
// key.
const std::string web_stats =
    R"({"read":"2026-12-15T10:00:00Z","cpu_stats":{"cpu_usage":{"total_usage":200000000,)"
    R"("usage_in_kernelmode":1},"system_cpu_usage":2000000000,"online_cpus":8},)"
    R"("precpu_stats":{"cpu_usage":{"total_usage":100000000},"system_cpu_usage":1000000000},)"
    R"("memory_stats":{"usage":104857600,"stats":{"cache":1},"limit":0}})";

// A previous total of 0 makes the share 0. The 2 GiB limit is reported. It is served in 16-byte
// chunks.
const std::string db_stats =
    R"({"cpu_stats":{"cpu_usage":{"total_usage":5},"system_cpu_usage":9},)"
    R"("precpu_stats":{"cpu_usage":{"total_usage":0},"system_cpu_usage":0},)"
    R"("memory_stats":{"usage":52428800,"limit":2147483648}})";

// The exact bytes the client is expected to send for a path.
std::string request_for(const std::string &path) { return docker_request(path); }

// The list answer is passed in raw so each test can swap it. The web stats come plain and the db
// stats chunked.
std::map<std::string, std::string> engine_with(std::string list_response) {
    return {{container_list_path(), std::move(list_response)},
            {container_stats_path(web_id), testing::ok_response(web_stats)},
            {container_stats_path(db_id), testing::chunked_response(db_stats, 16)}};
}

// Only the address is set, so exchange_limit, round_limit and most_containers keep their defaults.
DockerEndpoint endpoint_of(const FakeEngine &engine) { return {engine.address()}; }

TEST(DockerClient, ListsContainersWithTheirStats) {
    FakeEngine engine(engine_with(testing::ok_response(container_list)));
    const auto containers = list_containers(endpoint_of(engine));

    // The object without an Id is dropped, which leaves three containers.
    ASSERT_EQ(containers.size(), 3U);
    EXPECT_EQ(containers[0].id, web_id);
    EXPECT_EQ(containers[0].name, "web");
    EXPECT_EQ(containers[0].memory, 104857600U);
    EXPECT_EQ(containers[0].limit, std::nullopt);
    EXPECT_FLOAT_EQ(containers[0].cpu, 10.0F);

    EXPECT_EQ(containers[1].name, "db");
    EXPECT_EQ(containers[1].memory, 52428800U);
    EXPECT_EQ(containers[1].limit, 2147483648U);
    EXPECT_FLOAT_EQ(containers[1].cpu, 0.0F) << "previous total 0";

    // No readable name: the first 12 characters of the id; its stats are a 404.
    EXPECT_EQ(containers[2].name, "aaaabbbbcccc");
    EXPECT_EQ(containers[2].memory, 0U);
    EXPECT_EQ(containers[2].limit, std::nullopt);
    EXPECT_FLOAT_EQ(containers[2].cpu, 0.0F);

    // One connection each, in order, with exactly the request bytes.
    EXPECT_EQ(engine.requests(), (std::vector<std::string>{
                                     request_for(container_list_path()),
                                     request_for(container_stats_path(web_id)),
                                     request_for(container_stats_path(db_id)),
                                     request_for(container_stats_path(bare_id)),
                                 }));
}

// 100-byte chunks split the list inside ids and strings, and the decoded list must match the plain
// one field by field.
TEST(DockerClient, ChunkedListGivesTheSameContainers) {
    FakeEngine plain(engine_with(testing::ok_response(container_list)));
    FakeEngine chunked(engine_with(testing::chunked_response(container_list, 100)));
    const auto expected = list_containers(endpoint_of(plain));
    const auto got = list_containers(endpoint_of(chunked));
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].id, expected[i].id);
        EXPECT_EQ(got[i].name, expected[i].name);
        EXPECT_EQ(got[i].memory, expected[i].memory);
    }
}

// A 404, an empty array, a closed connection and a header with no blank line all give an empty
// list.
TEST(DockerClient, UnusableAnswersGiveAnEmptyList) {
    struct Case {
        const char *name;
        std::string list_response;
    };
    const std::vector<Case> cases = {
        {"404", "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"},
        {"empty array", testing::ok_response("[]")},
        {"closed without an answer", ""},
        {"header never ends", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n"},
    };
    for (const auto &c : cases) {
        FakeEngine engine(engine_with(c.list_response));
        EXPECT_TRUE(list_containers(endpoint_of(engine)).empty()) << c.name;
        // One request in each case: an unusable list leads to no stats or ping requests.
        EXPECT_EQ(engine.requests().size(), 1U) << c.name;
    }
}

// A response of `total` bytes in all, header included.
std::string response_of_size(std::size_t total) {
    std::string header;
    for (std::size_t body = total;;) {
        header = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body) + "\r\n\r\n";
        if (header.size() + body == total)
            break;
        body = total - header.size();
    }
    return header + std::string(total - header.size(), ' ');
}

// The cap of 4 MiB covers the whole response, header included. Exactly the cap is read, and the
// body is the cap minus the header. One byte more gives no body.
TEST(DockerClient, ResponsesUpToFourMebibytesAreRead) {
    const std::size_t cap = 4'194'304;
    FakeEngine engine({{"/exact", response_of_size(cap)}, {"/over", response_of_size(cap + 1)}});
    const auto exact = docker_get("/exact", endpoint_of(engine));
    ASSERT_TRUE(exact.has_value());
    EXPECT_EQ(exact->size(), cap - (response_of_size(cap).find("\r\n\r\n") + 4));
    EXPECT_EQ(docker_get("/over", endpoint_of(engine)), std::nullopt);
}

TEST(DockerClient, SilentEngineMakesTheExchangeAbsent) {
    // The engine here never answers. With a 300 ms exchange limit, docker_get gives nullopt and
    // the list is empty instead of waiting.
    FakeEngine engine({}, true);
    DockerEndpoint endpoint = endpoint_of(engine);
    endpoint.exchange_limit = std::chrono::milliseconds(300);
    EXPECT_EQ(docker_get(container_list_path(), endpoint), std::nullopt);
    EXPECT_TRUE(list_containers(endpoint).empty());
}

// A request far larger than the connection's buffers, to an engine that never reads it: the
// write must give up at the exchange's deadline rather than wait for the engine.
TEST(DockerClient, WriteToAnEngineThatNeverReadsEndsAtTheDeadline) {
    FakeEngine engine({}, false, true);
    DockerEndpoint endpoint = endpoint_of(engine);
    endpoint.exchange_limit = std::chrono::milliseconds(300);
    const auto started = std::chrono::steady_clock::now();
    // A 16 MiB path makes the request far larger than any connection buffer.
    EXPECT_EQ(docker_get("/" + std::string(16 * 1024 * 1024, 'a'), endpoint), std::nullopt);
    // Generous against a loaded machine; without a write deadline the call never returns.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
}

TEST(DockerClient, NoEngineGivesAnEmptyList) {
    FakeEngine gone({});
    // Nothing listens at the changed address, so the connection fails. The list is empty and the
    // get gives nullopt.
    const DockerEndpoint endpoint{gone.address() + "-absent"};
    EXPECT_TRUE(list_containers(endpoint).empty());
    EXPECT_EQ(docker_get(container_list_path(), endpoint), std::nullopt);
}

// An engine of API 1.41 refuses every 1.43 path with a 400 and answers in its own version.
std::string too_new_response(bool with_version_header) {
    const std::string body =
        R"({"message":"client version 1.43 is too new. Maximum supported API version is 1.41"})";
    return "HTTP/1.1 400 Bad Request\r\n" +
           std::string(with_version_header ? "Api-Version: 1.41\r\n" : "") +
           "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
}

// A 200 whose only version information is the Api-Version header.
std::string ping_response(const std::string &version) {
    return "HTTP/1.1 200 OK\r\nApi-Version: " + version + "\r\nContent-Length: 2\r\n\r\nOK";
}

// Default-version paths get the refusal, v1.41 paths serve the list and the stats, and the ping
// answers 1.41. bare_id has no v1.41 stats entry.
std::map<std::string, std::string> older_engine(bool with_version_header) {
    return {{container_list_path(), too_new_response(with_version_header)},
            {container_list_path("v1.41"), testing::ok_response(container_list)},
            {container_stats_path(web_id, "v1.41"), testing::ok_response(web_stats)},
            {container_stats_path(db_id, "v1.41"), testing::ok_response(db_stats)},
            {std::string(docker_ping_path), ping_response("1.41")}};
}

// The same containers from an engine as it speaks each version; a 1.43 engine gets exactly the
// requests of a client that never negotiates.
std::map<std::string, std::string> current_engine() {
    auto responses = engine_with(testing::ok_response(container_list));
    // The db stats are swapped for a plain response before the version header goes in.
    responses[container_stats_path(db_id)] = testing::ok_response(db_stats);
    for (auto &[path, response] : responses)
        response.insert(response.find("\r\n") + 2, "Api-Version: 1.43\r\n");
    // Set after the loop so the ping, which already names 1.43, gets no second header.
    responses[std::string(docker_ping_path)] = ping_response("1.43");
    return responses;
}

TEST(DockerClient, EngineVersionDecidesThePaths) {
    struct Case {
        const char *name;
        std::map<std::string, std::string> responses;
        std::vector<std::string> paths_before_stats;
        std::string version;
    };
    const std::vector<Case> cases = {
        {"1.41, version in the refusal",
         older_engine(true),
         {container_list_path(), container_list_path("v1.41")},
         "v1.41"},
        {"1.41, version from the ping",
         older_engine(false),
         {container_list_path(), std::string(docker_ping_path), container_list_path("v1.41")},
         "v1.41"},
        {"1.43", current_engine(), {container_list_path()}, "v1.43"},
    };
    for (const auto &c : cases) {
        FakeEngine engine(c.responses);
        const auto containers = list_containers(endpoint_of(engine));
        ASSERT_EQ(containers.size(), 3U) << c.name;
        EXPECT_EQ(containers[0].name, "web") << c.name;
        EXPECT_EQ(containers[0].memory, 104857600U) << c.name;
        EXPECT_FLOAT_EQ(containers[0].cpu, 10.0F) << c.name;
        EXPECT_EQ(containers[1].limit, 2147483648U) << c.name;

        std::vector<std::string> expected;
        for (const auto &path : c.paths_before_stats)
            expected.push_back(request_for(path));
        // The ids in list order. bare_id is requested even though no response is set for it.
        for (const auto *id : {&web_id, &db_id, &bare_id})
            expected.push_back(request_for(container_stats_path(*id, c.version)));
        EXPECT_EQ(engine.requests(), expected) << c.name;
    }
}

// A ping naming 1.43, naming an unreadable version or naming none leaves nothing to retry with.
// After the list request and the ping the client stops with an empty list.
TEST(DockerClient, RefusalWithoutAUsableVersionGivesAnEmptyList) {
    struct Case {
        const char *name;
        std::string ping;
        std::size_t requests;
    };
    const std::vector<Case> cases = {
        {"engine claims our own version", ping_response("1.43"), 2},
        {"unreadable version", ping_response("one.41"), 2},
        {"no version header", testing::ok_response("OK"), 2},
    };
    for (const auto &c : cases) {
        auto responses = older_engine(false);
        responses[std::string(docker_ping_path)] = c.ping;
        FakeEngine engine(responses);
        EXPECT_TRUE(list_containers(endpoint_of(engine)).empty()) << c.name;
        EXPECT_EQ(engine.requests().size(), c.requests) << c.name;
    }
}

// A list of `count` containers with distinct hexadecimal ids.
std::string many_containers(std::size_t count) {
    std::string list = "[";
    for (std::size_t i = 0; i < count; ++i) {
        char id[17];
        std::snprintf(id, sizeof id, "%016zx", i);
        list += std::string(i == 0 ? "" : ",") + R"({"Id":")" + id + R"(","Names":["/c)" +
                std::to_string(i) + R"("]})";
    }
    return list + "]";
}

TEST(DockerClient, OneRoundReadsAtMostTheCountOfContainers) {
    FakeEngine engine(std::map<std::string, std::string>{
        {container_list_path(), testing::ok_response(many_containers(5000))}});
    DockerEndpoint endpoint = endpoint_of(engine);
    const auto containers = list_containers(endpoint);
    // Of 5000 listed, only most_containers are kept, in list order, so the last kept name is c
    // followed by most_containers - 1.
    ASSERT_EQ(containers.size(), endpoint.most_containers);
    const std::string last = std::to_string(endpoint.most_containers - 1);
    EXPECT_EQ(containers.back().name, std::string("c").append(last));
    // The list request plus one stats request per kept container. None are sent for the dropped
    // ones.
    EXPECT_EQ(engine.requests().size(), endpoint.most_containers + 1);
}

// A real engine's one-shot stats carry no previous numbers: the round before gives them, for the
// containers of that round only.
TEST(DockerClient, ProcessorShareFollowsTheRoundBefore) {
    // The stats' previous total is 0 and they have no previous system time, so the share can only
    // come from the history.
    const auto engine_at = [](std::uint64_t total, std::uint64_t system) {
        const std::string stats =
            R"({"cpu_stats":{"cpu_usage":{"total_usage":)" + std::to_string(total) +
            R"(},"system_cpu_usage":)" + std::to_string(system) +
            R"(},"precpu_stats":{"cpu_usage":{"total_usage":0}},"memory_stats":{"usage":7}})";
        return std::make_unique<FakeEngine>(std::map<std::string, std::string>{
            {container_list_path(), testing::ok_response(container_list)},
            {container_stats_path(web_id), testing::ok_response(stats)}});
    };
    ContainerCpuHistory history;
    const auto first = engine_at(1000, 10000);
    EXPECT_FLOAT_EQ(list_containers(endpoint_of(*first), history)[0].cpu, 0.0F);
    // The db and bare ids have no stats entries on this engine, so only the web reading is stored.
    EXPECT_EQ(history.size(), 1U) << "only the container whose stats had readings";

    const auto second = engine_at(1500, 12000);
    const auto containers = list_containers(endpoint_of(*second), history);
    // (1500 - 1000) / (12000 - 10000) = 500 / 2000, which is 25 percent, using the reading the
    // first round stored.
    EXPECT_FLOAT_EQ(containers[0].cpu, 25.0F);
    EXPECT_EQ(containers[0].memory, 7U);
    // The history now holds this round's total, ready for a third round.
    EXPECT_EQ(history.at(web_id).total, 1500U);
}

TEST(DockerClient, HangingStatsCostOneRoundInAll) {
    constexpr std::size_t count = 30;
    std::map<std::string, std::string> responses = {
        {container_list_path(), testing::ok_response(many_containers(count))}};
    for (std::size_t i = 0; i < count; ++i) {
        char id[17];
        std::snprintf(id, sizeof id, "%016zx", i);
        // Every stats path is set to no_answer, so every stats exchange hangs until its deadline.
        responses[container_stats_path(id)] = testing::no_answer;
    }
    FakeEngine engine(responses);
    DockerEndpoint endpoint = endpoint_of(engine);
    endpoint.exchange_limit = std::chrono::milliseconds(300);
    // The round limit of 900 ms allows only a few 300 ms stats exchanges to start before the rest
    // are skipped.
    endpoint.round_limit = std::chrono::milliseconds(900);

    const auto started = std::chrono::steady_clock::now();
    const auto containers = list_containers(endpoint);
    const auto took = std::chrono::steady_clock::now() - started;

    // Every container is still listed, without stats. Exchange by exchange the round would take
    // 30 x 300 ms; the bound is generous against a loaded machine, not a timing target.
    ASSERT_EQ(containers.size(), count);
    // Containers after the round ran out keep zero memory.
    EXPECT_EQ(containers.back().memory, 0U);
    EXPECT_LT(took, std::chrono::seconds(6));
    EXPECT_LE(engine.requests().size(), 6U);
}

} // namespace
} // namespace quorvane
