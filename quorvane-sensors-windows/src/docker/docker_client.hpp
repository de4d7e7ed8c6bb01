#pragma once
// The Docker Engine client: the running containers with their memory and processor use.

#include "analysis_records.hpp"
#include "docker/docker_text.hpp"

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quorvane {

// Where the engine listens, how long one exchange may take in all, how long one listing with
// every container's stats may take, and how many containers one listing reads. A hostile or
// stuck engine thus costs the polling thread one round limit, however many containers it names.
struct DockerEndpoint {
    std::string address;
    std::chrono::milliseconds exchange_limit{5000};
    std::chrono::milliseconds round_limit{10000};
    std::size_t most_containers = 100;
};

// The engine of this machine: its named pipe on Windows; on Linux the Unix socket that
// DOCKER_HOST names with "unix://", else "/var/run/docker.sock".
DockerEndpoint local_docker_endpoint();

// One exchange over a new connection: the body of a " 200" response, absent otherwise.
std::optional<std::string> docker_get(const std::string &path);
std::optional<std::string> docker_get(const std::string &path, const DockerEndpoint &endpoint);

// The containers in the engine's order; empty alike without an engine, without a usable answer
// and without containers. An engine that refuses our API version is asked for its own, and the
// listing is made again in the lower of the two. Containers past the endpoint's count are left
// out; those reached after the round's limit are listed without stats.
std::vector<Container> list_containers();
std::vector<Container> list_containers(const DockerEndpoint &endpoint);

// Each listed container's processor reading of the last round, which gives the next round its
// processor share where the engine's one-shot stats carry no previous numbers. Holds only the
// containers of the last round.
using ContainerCpuHistory = std::map<std::string, ContainerCpuReading>;
std::vector<Container> list_containers(const DockerEndpoint &endpoint,
                                       ContainerCpuHistory &history);

} // namespace quorvane
