#include "docker/docker_client.hpp"
#include "docker/docker_text.hpp"
#include "support/fake_engine.hpp"

#include <gtest/gtest.h>

namespace quorvane {
namespace {

using testing::FakeEngine;

const std::string web_id = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
const std::string db_id = "fedcba9876543210fedcba9876543210fedcba9876543210fedcba9876543210";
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

const std::string web_stats =
    R"({"read":"2026-12-15T10:00:00Z","cpu_stats":{"cpu_usage":{"total_usage":200000000,)"
    R"("usage_in_kernelmode":1},"system_cpu_usage":2000000000,"online_cpus":8},)"
    R"("precpu_stats":{"cpu_usage":{"total_usage":100000000},"system_cpu_usage":1000000000},)"
    R"("memory_stats":{"usage":104857600,"stats":{"cache":1},"limit":0}})";

const std::string db_stats =
    R"({"cpu_stats":{"cpu_usage":{"total_usage":5},"system_cpu_usage":9},)"
    R"("precpu_stats":{"cpu_usage":{"total_usage":0},"system_cpu_usage":0},)"
    R"("memory_stats":{"usage":52428800,"limit":2147483648}})";

std::string request_for(const std::string &path) { return docker_request(path); }

std::map<std::string, std::string> engine_with(std::string list_response) {
    return {{container_list_path(), std::move(list_response)},
            {container_stats_path(web_id), testing::ok_response(web_stats)},
            {container_stats_path(db_id), testing::chunked_response(db_stats, 16)}};
}

DockerEndpoint endpoint_of(const FakeEngine &engine) { return {engine.address()}; }

TEST(DockerClient, ListsContainersWithTheirStats) {
    FakeEngine engine(engine_with(testing::ok_response(container_list)));
    const auto containers = list_containers(endpoint_of(engine));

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

TEST(DockerClient, ResponsesUpToFourMebibytesAreRead) {
    const std::size_t cap = 4'194'304;
    FakeEngine engine({{"/exact", response_of_size(cap)}, {"/over", response_of_size(cap + 1)}});
    const auto exact = docker_get("/exact", endpoint_of(engine));
    ASSERT_TRUE(exact.has_value());
    EXPECT_EQ(exact->size(), cap - (response_of_size(cap).find("\r\n\r\n") + 4));
    EXPECT_EQ(docker_get("/over", endpoint_of(engine)), std::nullopt);
}

TEST(DockerClient, SilentEngineMakesTheExchangeAbsent) {
    FakeEngine engine({}, true);
    DockerEndpoint endpoint = endpoint_of(engine);
    endpoint.exchange_limit = std::chrono::milliseconds(300);
    EXPECT_EQ(docker_get(container_list_path(), endpoint), std::nullopt);
    EXPECT_TRUE(list_containers(endpoint).empty());
}

TEST(DockerClient, NoEngineGivesAnEmptyList) {
    FakeEngine gone({});
    const DockerEndpoint endpoint{gone.address() + "-absent"};
    EXPECT_TRUE(list_containers(endpoint).empty());
    EXPECT_EQ(docker_get(container_list_path(), endpoint), std::nullopt);
}

} // namespace
} // namespace quorvane
