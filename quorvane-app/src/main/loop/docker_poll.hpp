#pragma once
// The Docker-polling thread and the container list it keeps current for the sampling thread.

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "analysis_records.hpp"
#include "status/poisonable_mutex.hpp"
#include "worker_threads.hpp"

namespace quorvane {

using ContainerList = PoisonableMutex<std::vector<Container>>;

// The containers of the engine; empty when it cannot be reached or the listing fails.
using ContainerLister = std::function<std::vector<Container>()>;

// One listing, made without the lock, then swapped in whole. A poisoned list keeps its old
// contents and the new listing is dropped.
void refresh_container_list(ContainerList &shared, const ContainerLister &list);

// Waits for the period unless the stop comes first; false once the stop has come.
using PollPause = std::function<bool(std::chrono::nanoseconds)>;

// The polling thread's body: a listing at once, then one a Docker period after the last update,
// until a pause ends with the stop.
void docker_poll_loop(std::shared_ptr<ContainerList> shared, ContainerLister list,
                      const PollPause &pause);
// Listings of this machine's Docker engine, each round's processor readings kept for the next.
ContainerLister local_container_lister();

// The same over this machine's Docker engine, paused by the stop signal; nothing is listed once
// the stop has come.
void docker_poll_loop(std::shared_ptr<ContainerList> shared, const StopSignal &stop);

// A copy of the locked list.
std::vector<Container> read_shared_list(ContainerList::Guard &locked);

// The copy, or an empty list when the lock is poisoned; the lock is released when the caller's
// full expression ends.
std::vector<Container> shared_list_or_empty(ContainerList::Guard &&locked);

} // namespace quorvane
