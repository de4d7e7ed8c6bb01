// The Docker thread's listing and the running list against a real engine that the test starts
// itself (see engine.sh beside this file). Where no engine can start here, the test says why and
// is skipped.

#include "cadences.hpp"
#include "loop/docker_poll.hpp"
#include "platform/logical_processors.hpp"
#include "processes/process_sampler.hpp"
#include "shared/shared_section.hpp"
#include "texts/running_list.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

namespace quorvane {
namespace {

// code stays -1 when popen fails or the command did not exit normally.
struct CommandResult {
    int code = -1;
    std::string output;
};

CommandResult run_command(const std::string &command) {
    CommandResult result;
    // Folding stderr into output lets a failed start report why.
    FILE *pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr)
        return result;
    char piece[512];
    // fgets reads at most 511 characters a time, so long lines arrive in pieces that are joined
    // here.
    while (std::fgets(piece, sizeof piece, pipe) != nullptr)
        result.output += piece;
    const int status = pclose(pipe);
    // A command ended by a signal gives -1, not a status.
    result.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// The engine's folder in the build tree, beside this test program; stopped and removed with this
// object.
class TestEngine {
  public:
    // The folder name carries the process id so concurrent runs do not share an engine. The script
    // path resolves against the working directory, which must contain docker/engine.sh.
    TestEngine()
        : folder_(std::filesystem::canonical("/proc/self/exe").parent_path() /
                  ("docker-engine-" + std::to_string(getpid()))),
          script_(std::filesystem::absolute("docker/engine.sh")) {
        const CommandResult started = run_command(command("start"));
        if (started.code == 0)
            started_ = true;
        else
            reason_ = started.output.substr(0, started.output.find('\n'));
    }
    // Stop runs even when start failed, so a half-started engine is torn down.
    ~TestEngine() { run_command(command("stop")); }
    TestEngine(const TestEngine &) = delete;
    TestEngine &operator=(const TestEngine &) = delete;

    bool started() const { return started_; }
    const std::string &reason() const { return reason_; }
    std::string docker_host() const { return "unix://" + (folder_ / "engine.sock").string(); }

  private:
    std::string command(const char *mode) const {
        // Both paths are single-quoted so spaces stay inside one argument.
        return "bash '" + script_.string() + "' " + mode + " '" + folder_.string() + "'";
    }

    std::filesystem::path folder_;
    std::filesystem::path script_;
    bool started_ = false;
    std::string reason_;
};

const Container *named(const std::vector<Container> &containers, const std::string &name) {
    const auto found = std::find_if(containers.begin(), containers.end(),
                                    [&name](const Container &c) { return c.name == name; });
    // nullptr when no container has that name, which the assertions below check.
    return found == containers.end() ? nullptr : &*found;
}

TEST(DockerEngine, ListsTheContainersAndShowsThemUnderDocker) {
    const TestEngine engine;
    if (!engine.started())
        GTEST_SKIP() << "no Docker engine here: " << engine.reason();
    // Points the lister at this engine's socket, overwriting any DOCKER_HOST already set.
    ASSERT_EQ(setenv("DOCKER_HOST", engine.docker_host().c_str(), 1), 0);

    // The polling thread's own lister, one round after another until the busy container's
    // processor share shows (the engine's one-shot stats need the round before).
    ContainerList shared(std::vector<Container>{});
    ContainerLister lister = local_container_lister();
    std::vector<Container> containers;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
        refresh_container_list(shared, lister);
        containers = shared_list_or_empty(shared.lock());
        const Container *busy = named(containers, "quorvane-busy");
        // Stops once the busy container shows more than 1.0 processor share, or after 30 seconds
        // of 500 ms rounds.
        if ((busy != nullptr && busy->cpu > 1.0F) || std::chrono::steady_clock::now() > give_up)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    // Unset before any assertion can end the test, so a failed check never leaves it pointing at a
    // stopped engine.
    unsetenv("DOCKER_HOST");

    const Container *busy = named(containers, "quorvane-busy");
    const Container *idle = named(containers, "quorvane-idle");
    ASSERT_NE(busy, nullptr);
    ASSERT_NE(idle, nullptr);
    EXPECT_GT(busy->cpu, 1.0F);
    EXPECT_LT(idle->cpu, 1.0F);
    EXPECT_GT(busy->memory, 0U);
    EXPECT_GT(idle->memory, 0U);

    // The machine's processes, the containers' among them, sampled twice for their shares.
    ProcessSampler sampler = new_process_sampler(
        logical_processor_count(reported_logical_processors()), cadences::share_period);
    // The first sample only sets a baseline; the shares come from the change over the 500 ms that
    // follow.
    sample_processes(sampler, tick_ms());
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    Snapshot snapshot;
    snapshot.processes = sample_processes(sampler, tick_ms());
    snapshot.containers = containers;
    const std::vector<Culprit> list =
        build_running_list(snapshot, Classification{Tier::Braced, cause_pressure, 0});

    const auto docker = std::find_if(list.begin(), list.end(), [](const Culprit &row) {
        return row.name == "Docker" && !row.is_container;
    });
    ASSERT_NE(docker, list.end());
    std::vector<std::string> under;
    // Container rows follow the Docker row directly; the loop stops at the first row that is not a
    // container.
    for (auto row = docker + 1; row != list.end() && row->is_container; ++row)
        under.push_back(row->name);
    EXPECT_EQ(under, (std::vector<std::string>{"quorvane-busy", "quorvane-idle"}));
    EXPECT_GT(docker->cpu, 1.0F) << "the busy container's processes count for Docker";
    // The engine's own process is folded into Docker, not listed by itself.
    EXPECT_EQ(std::count_if(list.begin(), list.end(),
                            [](const Culprit &row) { return row.name == "dockerd"; }),
              0);
}

} // namespace
} // namespace quorvane
