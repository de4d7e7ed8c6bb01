/*
 * Turns Docker Engine exchanges into text and numbers, keeping no state between calls. It builds
 * versioned request paths and the request bytes, then takes the body out of a 200 response and
 * undoes chunked coding. It reads the engine's version from a response header. It finds top-level
 * JSON objects by counting braces, then pulls strings and unsigned numbers from them by finding a
 * quoted key and reading what follows. The CPU helpers take two readings of container time and
 * machine time, one from the stats' "precpu_stats" or from a caller's earlier reading. They turn
 * the difference into a percentage.
 */
#include "docker/docker_text.hpp"

#include "text/fields.hpp"
#include "text/unicode.hpp"

#include <algorithm>
#include <limits>

namespace quorvane {

namespace {

constexpr std::string_view crlf = "\r\n";

// "/v1.43" followed by `rest`. Built by appending: GCC 12 warns falsely (-Wrestrict) about
// operator+ on a literal and a string here.
std::string api_path(std::string_view version, std::string_view rest) {
    std::string path(1, '/');
    path.append(version);
    path.append(rest);
    return path;
}

// "Id" gives "\"Id\":". The reserve covers the two quotation marks and the colon.
std::string quoted_key(std::string_view key) {
    std::string pattern;
    pattern.reserve(key.size() + 3);
    pattern.push_back('"');
    pattern.append(key);
    pattern.append("\":");
    return pattern;
}

// The text after the first "key": in `text`, or absent.
std::optional<std::string_view> after_key(std::string_view text, std::string_view key) {
    const std::string pattern = quoted_key(key);
    // The match is textual, so the first place the pattern appears counts, at any nesting depth.
    const std::size_t at = text.find(pattern);
    if (at == std::string_view::npos)
        return std::nullopt;
    return text.substr(at + pattern.size());
}

// The text of a quoted value at the start of `text`, up to the next quotation mark.
std::optional<std::string> quoted_value(std::string_view text) {
    if (!text.starts_with('"'))
        return std::nullopt;
    // Escapes are not read, so an escaped quotation mark also ends the value.
    const std::size_t end = text.find('"', 1);
    if (end == std::string_view::npos)
        return std::nullopt;
    return std::string(text.substr(1, end - 1));
}

// A chunk size: an optional '+', then hex digits of either case. Absent on empty text or any other
// character.
std::optional<std::uint64_t> parse_hex_size(std::string_view text) {
    if (text.starts_with('+'))
        text.remove_prefix(1);
    if (text.empty())
        return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        unsigned digit = 0;
        if (c >= '0' && c <= '9') {
            digit = static_cast<unsigned>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            digit = static_cast<unsigned>(c - 'a' + 10);
        } else if (c >= 'A' && c <= 'F') {
            digit = static_cast<unsigned>(c - 'A' + 10);
        } else {
            return std::nullopt;
        }
        // Shifting in a fourth bit would push out a set top digit once the value passes max >> 4.
        // Seventeen significant hex digits are therefore absent.
        if (value > (std::numeric_limits<std::uint64_t>::max() >> 4))
            return std::nullopt;
        value = (value << 4) | digit;
    }
    return value;
}

// Reads only the leading digits and stops at the first other character, so "123," gives 123. It is
// absent when no digit leads.
std::optional<std::uint64_t> parse_decimal_run(std::string_view text) {
    std::uint64_t value = 0;
    std::size_t digits = 0;
    constexpr std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
    for (; digits < text.size() && text[digits] >= '0' && text[digits] <= '9'; ++digits) {
        const auto digit = static_cast<std::uint64_t>(text[digits] - '0');
        // value * 10 + digit fits exactly when value <= (max - digit) / 10. For max
        // 18446744073709551615 and value 1844674407370955161, digit 5 passes and gives max, while
        // digit 6 fails because (max - 6) / 10 is 1844674407370955160.
        if (value > (most - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    if (digits == 0)
        return std::nullopt;
    return value;
}

// Header names and values are compared case-insensitively through this copy. Only A-Z change.
std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char &c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// The header's first line without its line end.
std::string_view status_line(std::string_view header) {
    // Without a '\n', find gives npos and the whole header is the status line.
    std::string_view status = header.substr(0, std::min(header.find('\n'), header.size()));
    if (status.ends_with('\r'))
        status.remove_suffix(1);
    return status;
}

// The share from a previous reading to the current one, 0 unless the machine's time grew and
// the previous reading is a real one.
float cpu_share(ContainerCpuReading now, ContainerCpuReading before) {
    // A previous reading with a zero total or system time counts as no reading. With before {1000,
    // 100000} and now {1500, 101000}, 500 of 1000 system units give 50.
    if (now.system <= before.system || before.total == 0 || before.system == 0)
        return 0.0F;
    // A container total that went down counts as no use rather than wrapping around.
    const double used = now.total > before.total ? static_cast<double>(now.total - before.total)
                                                 : 0.0;
    const double percent = used / static_cast<double>(now.system - before.system) * 100.0;
    return static_cast<float>(std::min(percent, 100.0));
}

// A number made of digits alone, not beyond 64 bits.
std::optional<std::uint64_t> parse_whole_decimal(std::string_view text) {
    // Rejects any non-digit so that "43-beta" fails, where parse_decimal_run alone would accept
    // the "43".
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    return parse_decimal_run(text);
}

} // namespace

std::string container_list_path(std::string_view version) {
    return api_path(version, "/containers/json");
}

std::string container_stats_path(std::string_view id, std::string_view version) {
    std::string path = api_path(version, "/containers/");
    // Each byte outside the plain set becomes %XY in upper-case hex. A space gives "%20", and the
    // UTF-8 bytes C3 A9 give "%C3%A9".
    constexpr char hex[] = "0123456789ABCDEF";
    for (const char c : id) {
        // Reading through unsigned char keeps bytes above 0x7F from becoming negative shifts and
        // out-of-range indexes.
        const auto byte = static_cast<unsigned char>(c);
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
        if (plain) {
            path.push_back(c);
        } else {
            path.push_back('%');
            path.push_back(hex[byte >> 4]);
            path.push_back(hex[byte & 0x0F]);
        }
    }
    path.append("/stats?stream=false&one-shot=true");
    return path;
}

// Host is required by HTTP/1.1. "Connection: close" asks the engine to close after answering, so
// the response ends where the stream ends.
std::string docker_request(std::string_view path) {
    std::string request = "GET ";
    request.append(path);
    request.append(" HTTP/1.1\r\n"
                   "Host: docker\r\n"
                   "Accept: application/json\r\n"
                   "Connection: close\r\n"
                   "\r\n");
    return request;
}

std::optional<std::string> docker_response_body(std::string_view bytes) {
    // Bytes are decoded before the split, so invalid UTF-8 is already U+FFFD in both header and
    // body.
    const std::string text = text::decode_utf8_lossy(bytes);
    const std::size_t split = text.find("\r\n\r\n");
    if (split == std::string::npos)
        return std::nullopt;
    const std::string_view header = std::string_view(text).substr(0, split);
    const std::string_view body = std::string_view(text).substr(split + 4);

    // " 200" is looked for only in the status line, so "HTTP/1.1 200 OK" passes and "HTTP/1.1 404
    // Not Found" does not.
    if (status_line(header).find(" 200") == std::string_view::npos)
        return std::nullopt;

    // The lowered header makes "Transfer-Encoding: Chunked" match as well.
    if (ascii_lower(header).find("transfer-encoding: chunked") != std::string::npos) {
        return decode_chunked(body);
    }
    return std::string(body);
}

bool docker_request_refused(std::string_view response) {
    return status_line(response).find(" 400") != std::string_view::npos;
}

std::optional<std::string> negotiated_api_version(std::string_view response) {
    // Without an empty line, npos makes the whole response count as the header.
    const std::size_t header_end = response.find("\r\n\r\n");
    const std::string header = ascii_lower(response.substr(0, header_end));
    // The leading '\n' makes the name match only at a line start, so "x-api-version:" is not
    // taken. The status line can never match.
    constexpr std::string_view name = "\napi-version:";
    const std::size_t at = header.find(name);
    if (at == std::string::npos)
        return std::nullopt;
    std::string_view value = std::string_view(header).substr(at + name.size());
    // The value runs to the line end and is trimmed: " 1.41 \r" gives "1.41".
    value = text::trim_white_space(value.substr(0, std::min(value.find('\r'), value.size())));
    const std::size_t dot = value.find('.');
    if (dot == std::string_view::npos)
        return std::nullopt;
    const auto major = parse_whole_decimal(value.substr(0, dot));
    const auto minor = parse_whole_decimal(value.substr(dot + 1));
    if (!major || !minor)
        return std::nullopt;
    constexpr std::uint64_t our_major = 1;
    constexpr std::uint64_t our_minor = 43;
    // The engine's version at or above ours gives ours. "1.44" and "2.0" give "v1.43", while
    // "1.41" gives "v1.41".
    if (*major > our_major || (*major == our_major && *minor >= our_minor))
        return std::string(docker_api_version);
    // Appended, for the same false -Wrestrict as in api_path.
    std::string version(1, 'v');
    version.append(std::to_string(*major));
    version.push_back('.');
    version.append(std::to_string(*minor));
    return version;
}

std::optional<std::string> docker_host_socket(const char *docker_host,
                                              std::string_view default_socket) {
    if (docker_host == nullptr || *docker_host == '\0')
        return std::string(default_socket);
    constexpr std::string_view unix_scheme = "unix://";
    const std::string_view host(docker_host);
    if (!host.starts_with(unix_scheme) || host.size() == unix_scheme.size())
        return std::nullopt;
    return std::string(host.substr(unix_scheme.size()));
}

// "5\r\nhello\r\n0\r\n\r\n" gives "hello". Each loop reads one size line and then that many bytes.
std::string decode_chunked(std::string_view body) {
    std::string out;
    std::string_view rest = body;
    for (;;) {
        const std::size_t line_end = rest.find(crlf);
        if (line_end == std::string_view::npos)
            break;
        std::string_view size_line = text::trim_white_space(rest.substr(0, line_end));
        // Chunk extensions after ';' are dropped before the hex is read.
        size_line = text::trim_white_space(
            size_line.substr(0, std::min(size_line.find(';'), size_line.size())));
        const auto size = parse_hex_size(size_line);
        if (!size)
            break;
        rest.remove_prefix(line_end + crlf.size());
        // A zero size is the last chunk, and any trailers are ignored. A size past the remaining
        // bytes stops decoding with the earlier chunks kept.
        if (*size == 0 || *size > rest.size())
            break;
        const auto length = static_cast<std::size_t>(*size);
        out.append(rest.substr(0, length));
        rest.remove_prefix(length);
        // Chunk data not followed by CRLF empties the rest, which ends the loop at its next
        // search.
        rest = rest.starts_with(crlf) ? rest.substr(crlf.size()) : std::string_view{};
    }
    // Chunk boundaries can split a UTF-8 sequence, so the joined text is decoded again.
    return text::decode_utf8_lossy(out);
}

std::vector<std::string> split_json_objects(std::string_view text) {
    std::vector<std::string> objects;
    bool inside_string = false;
    bool escape_next = false;
    bool started = false;
    long depth = 0;
    std::size_t start = 0;
    // Braces inside strings are not counted: "[{\"a\":\"}\"},{\"b\":1}]" gives two objects.
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (escape_next) {
            escape_next = false;
        } else if (c == '"') {
            inside_string = !inside_string;
        } else if (c == '\\') {
            // A backslash escapes the next character only inside a string.
            escape_next = inside_string;
        } else if (c == '{' && !inside_string) {
            if (depth == 0) {
                start = i;
                started = true;
            }
            ++depth;
        } else if (c == '}' && !inside_string) {
            --depth;
            if (depth == 0) {
                if (started)
                    objects.emplace_back(text.substr(start, i - start + 1));
                inside_string = false;
                escape_next = false;
                started = false;
                depth = 0;
            }
        }
    }
    return objects;
}

std::optional<std::string> json_string_field(std::string_view object, std::string_view key) {
    const auto value = after_key(object, key);
    if (!value)
        return std::nullopt;
    return quoted_value(text::trim_white_space_start(*value));
}

std::optional<std::string> container_name(std::string_view object) {
    const auto value = after_key(object, "Names");
    if (!value)
        return std::nullopt;
    std::string_view list = text::trim_white_space_start(*value);
    if (!list.starts_with('['))
        return std::nullopt;
    auto entry = quoted_value(text::trim_white_space_start(list.substr(1)));
    if (!entry)
        return std::nullopt;
    // All leading slashes go, so "/web" gives "web", and an entry of only slashes becomes empty.
    entry->erase(0, std::min(entry->find_first_not_of('/'), entry->size()));
    return entry;
}

std::optional<std::uint64_t> json_number_field(std::string_view text, std::string_view section,
                                               std::string_view key) {
    const std::string section_pattern = quoted_key(section);
    const std::size_t section_at = text.find(section_pattern);
    if (section_at == std::string_view::npos)
        return std::nullopt;
    // The search runs from the section key to the end of the text, not only within that section.
    std::string_view scope = text.substr(section_at);

    constexpr std::string_view through_cpu_usage = "cpu_usage_";
    // "cpu_usage_total_usage" looks for "cpu_usage": first, then for "total_usage": after it.
    if (key.size() >= through_cpu_usage.size() && key.starts_with(through_cpu_usage)) {
        const std::size_t usage_at = scope.find(quoted_key("cpu_usage"));
        if (usage_at == std::string_view::npos)
            return std::nullopt;
        scope = scope.substr(usage_at);
        key.remove_prefix(through_cpu_usage.size());
    }
    const auto value = after_key(scope, key);
    if (!value)
        return std::nullopt;
    // Only leading digits are read, so a value of 1.5 gives 1.
    return parse_decimal_run(text::trim_white_space_start(*value));
}

float container_cpu_percent(std::string_view stats) {
    const auto total = json_number_field(stats, "cpu_stats", "cpu_usage_total_usage");
    const auto previous_total = json_number_field(stats, "precpu_stats", "cpu_usage_total_usage");
    const auto system = json_number_field(stats, "cpu_stats", "system_cpu_usage");
    const auto previous_system = json_number_field(stats, "precpu_stats", "system_cpu_usage");
    // All four numbers are needed. Stats with a zero precpu system time still give 0 through
    // cpu_share.
    if (!total || !previous_total || !system || !previous_system)
        return 0.0F;
    return cpu_share({*total, *system}, {*previous_total, *previous_system});
}

std::optional<ContainerCpuReading> container_cpu_reading(std::string_view stats) {
    const auto total = json_number_field(stats, "cpu_stats", "cpu_usage_total_usage");
    const auto system = json_number_field(stats, "cpu_stats", "system_cpu_usage");
    if (!total || !system)
        return std::nullopt;
    return ContainerCpuReading{*total, *system};
}

float container_cpu_percent(std::string_view stats, std::optional<ContainerCpuReading> earlier) {
    // One-shot stats leave the previous system time at 0 or absent, which is what sends the code
    // to the caller's earlier reading.
    const bool previous_given =
        json_number_field(stats, "precpu_stats", "system_cpu_usage").value_or(0) != 0;
    if (previous_given || !earlier)
        return container_cpu_percent(stats);
    const auto now = container_cpu_reading(stats);
    return now ? cpu_share(*now, *earlier) : 0.0F;
}

} // namespace quorvane
