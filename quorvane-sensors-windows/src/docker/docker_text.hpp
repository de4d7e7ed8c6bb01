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

// "/v1.43/containers/json".
std::string container_list_path();

// "/v1.43/containers/ID/stats?stream=false&one-shot=true". Bytes of the id outside
// [A-Za-z0-9._-] are percent-encoded, so that text from the engine can never reshape the
// request; an engine's real ids (hexadecimal) pass unchanged.
std::string container_stats_path(std::string_view id);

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

} // namespace quorvane
