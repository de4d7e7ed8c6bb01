// Any text splits into objects that are pieces of it, each from an opening to a closing brace,
// one at most per opening brace; never a crash.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "docker/docker_text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    const auto objects = quorvane::split_json_objects(text);
    const auto openings = static_cast<std::size_t>(std::count(text.begin(), text.end(), '{'));
    if (objects.size() > openings)
        __builtin_trap();
    for (const auto &object : objects) {
        if (object.size() < 2 || object.front() != '{' || object.back() != '}' ||
            text.find(object) == std::string_view::npos) {
            __builtin_trap();
        }
    }
    return 0;
}
