#include "loop/docker_poll.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace quorvane {
namespace {

std::vector<std::string> names(const std::vector<Container> &containers) {
    std::vector<std::string> out;
    for (const Container &c : containers) {
        out.push_back(c.name);
    }
    return out;
}

Container container(std::string name) { return Container{name + "-id", name, 1 << 20, {}, 1.0F}; }

TEST(DockerPoll, EachListingReplacesTheWholeList) {
    ContainerList shared({container("old-a"), container("old-b")});
    std::vector<Container> next = {container("web")};
    const ContainerLister list = [&next] { return next; };

    refresh_container_list(shared, list);
    EXPECT_EQ(names(shared_list_or_empty(shared.lock())), (std::vector<std::string>{"web"}));

    // An engine that cannot be reached lists nothing, and the containers vanish.
    next.clear();
    refresh_container_list(shared, list);
    EXPECT_TRUE(shared_list_or_empty(shared.lock()).empty());
}

TEST(DockerPoll, TheListingRunsWithoutTheLock) {
    ContainerList shared({container("kept")});
    std::vector<std::string> seen;
    refresh_container_list(shared, [&shared, &seen] {
        // Locking here would never return if the poller held the lock while listing.
        seen = names(shared_list_or_empty(shared.lock()));
        return std::vector<Container>{container("new")};
    });
    EXPECT_EQ(seen, (std::vector<std::string>{"kept"}));
    EXPECT_EQ(names(shared_list_or_empty(shared.lock())), (std::vector<std::string>{"new"}));
}

TEST(DockerPoll, APoisonedListKeepsItsContentsAndReadsAsEmpty) {
    ContainerList shared({container("kept")});
    shared.lock().poison();

    refresh_container_list(shared, [] { return std::vector<Container>{container("dropped")}; });
    EXPECT_TRUE(shared_list_or_empty(shared.lock()).empty());
    {
        auto locked = shared.lock();
        EXPECT_EQ(names(read_shared_list(locked)), (std::vector<std::string>{"kept"}));
    }
    // The reader released the lock: it can be taken again.
    EXPECT_TRUE(shared.lock().poisoned());
}

// The engine is asked at once and then again ten seconds after each listing, until a pause ends
// with the stop; the pauses are the test's, so no time passes.
TEST(DockerPoll, TheEngineIsAskedAgainTenSecondsAfterEachListing) {
    std::vector<std::string> events;
    const ContainerLister list = [&events] {
        events.emplace_back("listing");
        return std::vector<Container>{container("web")};
    };
    const PollPause pause = [&events](std::chrono::nanoseconds period) {
        events.push_back(
            "pause " +
            std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(period).count()) +
            " ms");
        return events.size() < 6; // the third pause ends with the stop
    };

    docker_poll_loop(std::make_shared<ContainerList>(std::vector<Container>{}), list, pause);
    EXPECT_EQ(events, (std::vector<std::string>{"listing", "pause 10000 ms", "listing",
                                                "pause 10000 ms", "listing", "pause 10000 ms"}));
}

} // namespace
} // namespace quorvane
