// Any response bytes end in a body or none, and any chunked body in valid UTF-8 text no longer
// than the replacement of every byte would make it; never in a crash.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "docker/docker_text.hpp"
#include "text/unicode.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);
    const std::string decoded = quorvane::decode_chunked(bytes);
    if (decoded.size() > 3 * size || quorvane::text::decode_utf8_lossy(decoded) != decoded) {
        __builtin_trap();
    }
    if (const auto body = quorvane::docker_response_body(bytes)) {
        if (quorvane::text::decode_utf8_lossy(*body) != *body)
            __builtin_trap();
    }
    return 0;
}
