/*
 * Keeps a shared container list current: the polling loop lists the engine's containers without
 * the lock and swaps each listing into the mutex-guarded vector that readers copy out.
 */
#include "loop/docker_poll.hpp"

#include "cadences.hpp"
#include "docker/docker_client.hpp"
#include <utility>

namespace quorvane {

void refresh_container_list(ContainerList &shared, const ContainerLister &list) {
    std::vector<Container> listed = list();
    auto locked = shared.lock();
    if (locked.poisoned()) {
        return;
    }
    // The old containers are released after the lock, so the swap is all that it covers.
    locked->swap(listed);
}

void docker_poll_loop(std::shared_ptr<ContainerList> shared, ContainerLister list,
                      const PollPause &pause) {
    // A do-while, so the first listing happens before any pause.
    do {
        refresh_container_list(*shared, list);
    } while (pause(cadences::docker_period));
}

ContainerLister local_container_lister() {
    // The lambda is mutable so that the CPU history captured here carries over from one call to
    // the next.
    return [endpoint = local_docker_endpoint(), history = ContainerCpuHistory{}]() mutable {
        return list_containers(endpoint, history);
    };
}

void docker_poll_loop(std::shared_ptr<ContainerList> shared, const StopSignal &stop) {
    // Checked before the lister is built, so nothing, not even the endpoint, is set up once
    // stopped.
    if (stop.stopped()) {
        return;
    }
    docker_poll_loop(std::move(shared), local_container_lister(),
                     [&stop](std::chrono::nanoseconds period) { return stop.wait_for(period); });
}

std::vector<Container> read_shared_list(ContainerList::Guard &locked) { return *locked; }

std::vector<Container> shared_list_or_empty(ContainerList::Guard &&locked) {
    if (locked.poisoned()) {
        return {};
    }
    return read_shared_list(locked);
}

} // namespace quorvane
