#pragma once
// The Docker Engine client: the running containers with their memory and processor use.

#include "analysis_records.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace quorvane {

// Where the engine listens and how long one exchange may take in all.
struct DockerEndpoint {
    std::string address;
    std::chrono::milliseconds exchange_limit{5000};
};

// The engine of this machine: its named pipe on Windows, its Unix socket on Linux.
DockerEndpoint local_docker_endpoint();

// One exchange over a new connection: the body of a " 200" response, absent otherwise.
std::optional<std::string> docker_get(const std::string &path);
std::optional<std::string> docker_get(const std::string &path, const DockerEndpoint &endpoint);

// The containers in the engine's order; empty alike without an engine, without a usable answer
// and without containers.
std::vector<Container> list_containers();
std::vector<Container> list_containers(const DockerEndpoint &endpoint);

} // namespace quorvane
