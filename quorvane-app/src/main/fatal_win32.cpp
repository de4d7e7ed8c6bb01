/*
 * Shows the fatal message on the error stream when the process has a usable one, and otherwise in
 * a topmost error message box, with the UTF-8 text widened for it.
 */
#include "fatal.hpp"

#include <cstdio>
#include <string>

#include <windows.h>

#include "text/wide_text.hpp"

namespace quorvane {
namespace {

// A handle that is null, invalid or of unknown file type counts as no stream.
bool has_error_stream() {
    HANDLE stream = GetStdHandle(STD_ERROR_HANDLE);
    return stream != nullptr && stream != INVALID_HANDLE_VALUE &&
           GetFileType(stream) != FILE_TYPE_UNKNOWN;
}

} // namespace

void report_fatal(std::string_view message) {
    if (has_error_stream()) {
        std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
        std::fflush(stderr);
        return;
    }
    // Above the window, which stays on top of everything else.
    const std::wstring text = widen_utf8(message);
    MessageBoxW(nullptr, text.c_str(), L"Quorvane",
                MB_OK | MB_ICONERROR | MB_SETFOREGROUND | MB_TOPMOST);
}

} // namespace quorvane
