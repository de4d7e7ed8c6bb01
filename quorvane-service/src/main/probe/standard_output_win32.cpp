#include <windows.h>

#include "probe/standard_output.hpp"

namespace quorvane {

// WriteFile on the handle itself: the C runtime's text mode would turn each line feed into CR LF.
void write_standard_output(std::string_view text) {
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (out == nullptr || out == INVALID_HANDLE_VALUE) {
        return;
    }
    while (!text.empty()) {
        DWORD written = 0;
        if (WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) == 0 ||
            written == 0) {
            return;
        }
        text.remove_prefix(written);
    }
}

} // namespace quorvane
