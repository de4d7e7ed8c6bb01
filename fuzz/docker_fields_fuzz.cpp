// The field readers over any text: strings never hold a quotation mark, a name never starts
// with "/", and a processor share stays within 0 to 100; never a crash.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "docker/docker_text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    if (const auto id = quorvane::json_string_field(text, "Id")) {
        if (id->find('"') != std::string::npos)
            __builtin_trap();
    }
    if (const auto name = quorvane::container_name(text)) {
        if (name->find('"') != std::string::npos || name->starts_with('/'))
            __builtin_trap();
    }
    quorvane::json_number_field(text, "memory_stats", "usage");
    quorvane::json_number_field(text, "cpu_stats", "cpu_usage_total_usage");
    const float cpu = quorvane::container_cpu_percent(text);
    if (!(cpu >= 0.0F && cpu <= 100.0F))
        __builtin_trap();
    return 0;
}
