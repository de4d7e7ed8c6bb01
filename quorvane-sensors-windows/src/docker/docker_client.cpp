/*
 * Asks the local container engine for its containers, opening a fresh connection for each request,
 * and fills in each container's memory and CPU use from its stats. A round has one deadline: each
 * exchange gets its own limit, cut short by that deadline, and once it passes the remaining
 * containers keep only their id and name. The listing is asked at our API version first and asked
 * once more at the version the engine reports when that differs. The caller's CPU history holds
 * the previous round's readings, which the CPU percent is measured against, and this round's
 * readings replace it.
 */
#include "docker/docker_client.hpp"

#include "docker/docker_connection.hpp"
#include "docker/docker_text.hpp"
#include "text/unicode.hpp"

#include <algorithm>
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
        // A write that reports Done with zero bytes would loop forever, so it counts as failure.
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
        // A timeout discards even the bytes already received, since the response may be cut.
        if (result.status == IoStatus::TimedOut)
            return std::nullopt;
        // A failed read ends the response like the end of the stream.
        if (result.status == IoStatus::Failed || result.bytes == 0)
            return response;
        response.append(piece.data(), result.bytes);
        // The size is checked after each append, so a response is refused as soon as it passes
        // docker_largest_response.
        if (response.size() > docker_largest_response)
            return std::nullopt;
    }
}

// The whole response bytes of one exchange over a new connection, ended by the deadline.
std::optional<std::string> docker_exchange(const std::string &path,
                                           const DockerEndpoint &endpoint,
                                           DockerClock::time_point deadline) {
    // Each exchange opens its own connection, and receive_whole reads until the engine closes it.
    auto connection = DockerConnection::open(endpoint.address, deadline);
    if (!connection)
        return std::nullopt;
    if (!send_whole(*connection, docker_request(path)))
        return std::nullopt;
    return receive_whole(*connection);
}

// One exchange's own limit, cut short by the end of the round.
DockerClock::time_point exchange_deadline(const DockerEndpoint &endpoint,
                                          DockerClock::time_point round_end) {
    // With a 2-second exchange limit and 0.5 seconds left in the round, the exchange gets 0.5
    // seconds.
    return std::min(DockerClock::now() + endpoint.exchange_limit, round_end);
}

std::optional<std::string> body_of(const std::optional<std::string> &response) {
    if (!response)
        return std::nullopt;
    return docker_response_body(*response);
}

// The listing body and the version text it was made in. A refusal carries the engine's version
// in its header (an engine that leaves it out is pinged for it); only a lower version than ours
// is worth a second listing.
struct Listing {
    std::string body;
    std::string version;
};

std::optional<Listing> fetch_listing(const DockerEndpoint &endpoint,
                                     DockerClock::time_point round_end) {
    const auto first = docker_exchange(container_list_path(), endpoint,
                                       exchange_deadline(endpoint, round_end));
    // A usable body at our version needs no negotiation.
    if (const auto body = body_of(first))
        return Listing{*body, std::string(docker_api_version)};
    // Any failure other than a refusal, including no answer at all, ends the round without a
    // listing.
    if (!first || !docker_request_refused(*first))
        return std::nullopt;
    auto version = negotiated_api_version(*first);
    if (!version) {
        // The ping runs under the same round deadline as the listing.
        const auto ping = docker_exchange(std::string(docker_ping_path), endpoint,
                                          exchange_deadline(endpoint, round_end));
        if (ping)
            version = negotiated_api_version(*ping);
    }
    // A refusal at our own version would only repeat, so the listing is asked again only at a
    // different version.
    if (!version || *version == docker_api_version)
        return std::nullopt;
    const auto body = body_of(docker_exchange(container_list_path(*version), endpoint,
                                              exchange_deadline(endpoint, round_end)));
    if (!body)
        return std::nullopt;
    return Listing{*body, *version};
}

Container container_from(const std::string &object_id, std::string_view object,
                         const DockerEndpoint &endpoint, const Listing &listing,
                         DockerClock::time_point round_end, const ContainerCpuHistory &earlier,
                         ContainerCpuHistory &now) {
    Container container;
    container.id = object_id;
    const auto name = container_name(object);
    // When the listing gives no name, the first 12 code points of the id stand in.
    container.name =
        name ? *name : std::string(text::first_code_points(object_id, name_from_id_length));
    // Past the round's end no stats are asked, so the container keeps the default memory and CPU
    // fields.
    if (DockerClock::now() >= round_end)
        return container;
    const auto stats = body_of(docker_exchange(container_stats_path(object_id, listing.version),
                                               endpoint, exchange_deadline(endpoint, round_end)));
    if (stats) {
        // Missing usage reads as 0, while the limit is set only when present and non-zero.
        container.memory = json_number_field(*stats, "memory_stats", "usage").value_or(0);
        const auto limit = json_number_field(*stats, "memory_stats", "limit");
        if (limit && *limit != 0)
            container.limit = limit;
        const auto before = earlier.find(object_id);
        // The percent uses the previous round's reading for this id when there is one.
        container.cpu = container_cpu_percent(
            *stats, before != earlier.end() ? std::optional(before->second) : std::nullopt);
        // Only a reading that could be taken is stored, for the next round to compare against.
        if (const auto reading = container_cpu_reading(*stats))
            now[object_id] = *reading;
    }
    return container;
}

} // namespace

std::optional<std::string> docker_get(const std::string &path) {
    return docker_get(path, local_docker_endpoint());
}

std::optional<std::string> docker_get(const std::string &path, const DockerEndpoint &endpoint) {
    // A lone request has only its exchange limit, with no round deadline.
    return body_of(docker_exchange(path, endpoint, DockerClock::now() + endpoint.exchange_limit));
}

std::vector<Container> list_containers() { return list_containers(local_docker_endpoint()); }

std::vector<Container> list_containers(const DockerEndpoint &endpoint) {
    ContainerCpuHistory none;
    return list_containers(endpoint, none);
}

std::vector<Container> list_containers(const DockerEndpoint &endpoint,
                                       ContainerCpuHistory &history) {
    std::vector<Container> containers;
    ContainerCpuHistory readings;
    const auto round_end = DockerClock::now() + endpoint.round_limit;
    const auto listing = fetch_listing(endpoint, round_end);
    if (!listing)
        return containers;
    for (const std::string &object : split_json_objects(listing->body)) {
        // The cap is checked before each push, so at most most_containers come back; objects
        // without an Id are skipped and use no slot.
        if (containers.size() >= endpoint.most_containers)
            break;
        const auto id = json_string_field(object, "Id");
        if (!id)
            continue;
        containers.push_back(
            container_from(*id, object, endpoint, *listing, round_end, history, readings));
    }
    // The history is replaced whole: containers gone from the listing, or whose stats failed, have
    // no earlier reading next round.
    history = std::move(readings);
    return containers;
}

} // namespace quorvane
