// Calls carried to the event-loop thread through a message-only window: each posted message holds
// one closure, run by the window's procedure inside the thread's message loop.

#include "main_thread.hpp"

#include <atomic>
#include <memory>
#include <thread>

#include <windows.h>

#include "window_class_win32.hpp"

namespace quorvane::shell {
namespace {

constexpr UINT posted_call = WM_APP + 1;
constexpr wchar_t call_window_class[] = L"QuorvaneMainThread";

std::atomic<bool> main_marked{false};
std::atomic<bool> ended{false};
std::atomic<HWND> call_window{nullptr};
std::thread::id main_id;

LRESULT CALLBACK call_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == posted_call) {
        std::unique_ptr<std::function<void()>> call(
            reinterpret_cast<std::function<void()> *>(lparam));
        // After the loop, a caller has stopped waiting and what the call refers to may be gone;
        // a message box of a fatal stop would otherwise still run it.
        if (!ended.load()) {
            (*call)();
        }
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

HWND create_call_window() {
    WNDCLASSEXW window_class{};
    window_class.lpfnWndProc = call_window_proc;
    window_class.lpszClassName = call_window_class;
    if (!register_window_class(window_class)) {
        return nullptr;
    }
    return CreateWindowExW(0, call_window_class, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
}

} // namespace

void mark_main_thread() {
    main_id = std::this_thread::get_id();
    if (call_window.load() == nullptr) {
        call_window.store(create_call_window());
    }
    main_marked.store(true);
}

void mark_loop_ended() { ended.store(true); }

bool loop_ended() { return ended.load(); }

bool on_event_loop_thread() { return !main_marked.load() || std::this_thread::get_id() == main_id; }

void post_to_main(std::function<void()> call) {
    if (on_event_loop_thread()) {
        call();
        return;
    }
    auto owned = std::make_unique<std::function<void()>>(std::move(call));
    HWND window = call_window.load();
    if (window != nullptr &&
        PostMessageW(window, posted_call, 0, reinterpret_cast<LPARAM>(owned.get()))) {
        owned.release();
    }
}

} // namespace quorvane::shell
