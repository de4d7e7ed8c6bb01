/*
 * Runs a function on a Win32 thread with a chosen stack reserve and blocks until it finishes.
 */
#include "platform/sized_thread.hpp"

#include <windows.h>

namespace quorvane {
namespace {

DWORD WINAPI run_body(LPVOID body) {
    (*static_cast<std::function<void()> *>(body))();
    return 0;
}

} // namespace

bool run_on_sized_thread(std::size_t stack_bytes, std::function<void()> body) {
    // With STACK_SIZE_PARAM_IS_A_RESERVATION, stack_bytes sets the reserved size, not the
    // committed size. &body stays valid because of the infinite wait below.
    HANDLE thread = CreateThread(nullptr, stack_bytes, run_body, &body,
                                 STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (thread == nullptr) {
        return false;
    }
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    return true;
}

} // namespace quorvane
