/*
 * Writes the text to standard output unchanged, looping over partial writes and stopping quietly
 * at the first failed or empty write.
 */
#include <unistd.h>

#include "probe/standard_output.hpp"

namespace quorvane {

void write_standard_output(std::string_view text) {
    while (!text.empty()) {
        const ssize_t written = write(STDOUT_FILENO, text.data(), text.size());
        if (written <= 0) {
            return;
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
}

} // namespace quorvane
