// Any text given to the database reader ends in a database or an error, never in a crash.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "spec_database.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    const auto parsed = quorvane::parse_spec_database_text(text);
    if (!parsed && parsed.error().message.empty()) {
        __builtin_trap(); // an error must say what was wrong
    }
    return 0;
}
