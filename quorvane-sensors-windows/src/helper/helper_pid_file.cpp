/*
 * Reads the helper's process id from the pid file's text, accepting a positive decimal number
 * followed by at most one newline.
 */
#include "helper_pid_file.hpp"

#include <charconv>

namespace quorvane {

std::optional<int> parse_helper_pid(std::string_view text) {
    if (text.ends_with('\n')) {
        text.remove_suffix(1);
    }
    // The first character must be a digit. This rejects a minus sign, which from_chars would
    // accept for an int, and leading blanks.
    if (text.empty() || text.front() < '0' || text.front() > '9') {
        return std::nullopt;
    }
    int pid = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), pid);
    // This rejects a number too big for int (out of range), trailing text such as "12x" or a
    // second newline (end check), and "0" (pid <= 0).
    if (error != std::errc() || end != text.data() + text.size() || pid <= 0) {
        return std::nullopt;
    }
    return pid;
}

} // namespace quorvane
