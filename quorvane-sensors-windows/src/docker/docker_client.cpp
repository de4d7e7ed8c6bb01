#include "docker/docker_client.hpp"

#include "docker/docker_connection.hpp"
#include "docker/docker_text.hpp"
#include "text/unicode.hpp"

#include <array>

namespace quorvane {

namespace {

constexpr std::size_t read_size = 16'384;
constexpr std::size_t name_from_id_length = 12;

bool send_whole(DockerConnection &connection, std::string_view request) {
    while (!request.empty()) {
        const IoResult result = connection.write_some(request);
        if (result.status == IoStatus::Interrupted)
            continue;
        if (result.status != IoStatus::Done || result.bytes == 0)
            return false;
        request.remove_prefix(result.bytes);
    }
    return true;
}

// The whole response until the engine closes; absent past the cap or the deadline.
std::optional<std::string> receive_whole(DockerConnection &connection) {
    std::string response;
    std::array<char, read_size> piece;
    for (;;) {
        const IoResult result = connection.read_some(piece.data(), piece.size());
        if (result.status == IoStatus::Interrupted)
            continue;
        if (result.status == IoStatus::TimedOut)
            return std::nullopt;
        // A failed read ends the response like the end of the stream.
        if (result.status == IoStatus::Failed || result.bytes == 0)
            return response;
        response.append(piece.data(), result.bytes);
        if (response.size() > docker_largest_response)
            return std::nullopt;
    }
}

Container container_from(const std::string &object_id, std::string_view object,
                         const DockerEndpoint &endpoint) {
    Container container;
    container.id = object_id;
    const auto name = container_name(object);
    container.name = name ? *name : std::string(first_code_points(object_id, name_from_id_length));
    if (const auto stats = docker_get(container_stats_path(object_id), endpoint)) {
        container.memory = json_number_field(*stats, "memory_stats", "usage").value_or(0);
        const auto limit = json_number_field(*stats, "memory_stats", "limit");
        if (limit && *limit != 0)
            container.limit = limit;
        container.cpu = container_cpu_percent(*stats);
    }
    return container;
}

} // namespace

std::optional<std::string> docker_get(const std::string &path) {
    return docker_get(path, local_docker_endpoint());
}

std::optional<std::string> docker_get(const std::string &path, const DockerEndpoint &endpoint) {
    const auto deadline = DockerClock::now() + endpoint.exchange_limit;
    auto connection = DockerConnection::open(endpoint.address, deadline);
    if (!connection)
        return std::nullopt;
    if (!send_whole(*connection, docker_request(path)))
        return std::nullopt;
    const auto response = receive_whole(*connection);
    if (!response)
        return std::nullopt;
    return docker_response_body(*response);
}

std::vector<Container> list_containers() { return list_containers(local_docker_endpoint()); }

std::vector<Container> list_containers(const DockerEndpoint &endpoint) {
    std::vector<Container> containers;
    const auto list = docker_get(container_list_path(), endpoint);
    if (!list)
        return containers;
    for (const std::string &object : split_json_objects(*list)) {
        const auto id = json_string_field(object, "Id");
        if (!id)
            continue;
        containers.push_back(container_from(*id, object, endpoint));
    }
    return containers;
}

} // namespace quorvane
