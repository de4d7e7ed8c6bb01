#include "loop/docker_poll.hpp"

#include <gtest/gtest.h>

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

} // namespace
} // namespace quorvane
