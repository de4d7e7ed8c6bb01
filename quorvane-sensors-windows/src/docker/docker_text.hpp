#pragma once
// The text side of the Docker Engine client: the request bytes, the response framing, chunked
// transfer coding, and the few values read from the JSON bodies by searching for quoted keys
// instead of parsing a tree.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane {

inline constexpr std::string_view docker_api_version = "v1.43";
inline constexpr std::size_t docker_largest_response = 4 * 1024 * 1024;

// "/v1.43/containers/json", or the same under an older version text such as "v1.41".
std::string container_list_path(std::string_view version = docker_api_version);

// "/v1.43/containers/ID/stats?stream=false&one-shot=true". Bytes of the id outside
// [A-Za-z0-9._-] are percent-encoded, so that text from the engine can never reshape the
// request; an engine's real ids (hexadecimal) pass unchanged.
std::string container_stats_path(std::string_view id,
                                 std::string_view version = docker_api_version);

// The unversioned path that any engine answers with its API version in a header.
inline constexpr std::string_view docker_ping_path = "/_ping";

// A " 400" status line: how an engine refuses a version newer than its own.
bool docker_request_refused(std::string_view response);

// The version text to speak with the engine that sent `response`: the lower of ours and the
// engine's "Api-Version" header ("1.41" gives "v1.41"); absent without a readable header.
std::optional<std::string> negotiated_api_version(std::string_view response);

// The socket path that a DOCKER_HOST value names: the default when it is unset or empty, the
// path of a "unix://" address, and absent for any other scheme (no socket to reach).
std::optional<std::string> docker_host_socket(const char *docker_host,
                                              std::string_view default_socket);

// The whole request: request line, Host, Accept and Connection lines, and the empty line.
std::string docker_request(std::string_view path);

// The body of a whole response when its status line holds " 200", chunked coding undone;
// absent without an empty line after the header or without " 200".
std::optional<std::string> docker_response_body(std::string_view bytes);

// Chunked transfer coding undone; malformed framing ends the decoding and keeps what was
// decoded. A chunk end that falls inside a character leaves its pieces as U+FFFD.
std::string decode_chunked(std::string_view body);

// The top-level objects of a text, found by counting braces outside strings.
std::vector<std::string> split_json_objects(std::string_view text);

// The text of the first "key": "value" (escapes are not interpreted).
std::optional<std::string> json_string_field(std::string_view object, std::string_view key);

// The first entry of "Names" without its leading "/".
std::optional<std::string> container_name(std::string_view object);

// The unsigned number under the first quoted key after the first quoted section key; a key
// "cpu_usage_X" means X after "cpu_usage".
std::optional<std::uint64_t> json_number_field(std::string_view text, std::string_view section,
                                               std::string_view key);

// The container's share of the whole machine's processor time from its stats, 0 to 100.
float container_cpu_percent(std::string_view stats);

// A container's processor time and the machine's, as one stats text gives them now.
struct ContainerCpuReading {
    std::uint64_t total = 0;
    std::uint64_t system = 0;
};
std::optional<ContainerCpuReading> container_cpu_reading(std::string_view stats);

// The same share, from an earlier reading of the container where the stats carry no previous
// one: an engine asked for one-shot stats leaves its previous numbers empty.
float container_cpu_percent(std::string_view stats, std::optional<ContainerCpuReading> earlier);

} // namespace quorvane
