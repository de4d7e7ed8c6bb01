/*
 * Tests on_main_thread and post_to_main when they are called from a worker thread. Their functions
 * must run on the thread that called mark_main_thread, inside that thread's Windows message loop.
 * When post_to_main is called on that thread itself, it must run the function at once.
 */
#include <gtest/gtest.h>

#include <expected>
#include <string>
#include <thread>

#include <windows.h>

#include "main_thread.hpp"

namespace quorvane::shell {
namespace {

// Runs the thread's message loop until a call quits it, or five seconds pass.
bool run_loop_briefly() {
    // A thread timer with no window arrives as WM_TIMER with a null hwnd, and that ends the loop
    // after five seconds if no posted call has sent WM_QUIT.
    const UINT_PTR timer = SetTimer(nullptr, 0, 5000, nullptr);
    MSG message{};
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (message.message == WM_TIMER && message.hwnd == nullptr) {
            break;
        }
        DispatchMessageW(&message);
    }
    const bool quit = message.message == WM_QUIT;
    KillTimer(nullptr, timer);
    return quit;
}

TEST(MainThread, CallsFromOtherThreadsRunInTheMessageLoopAndAnswer) {
    mark_main_thread();
    const std::thread::id loop_thread = std::this_thread::get_id();
    std::thread::id posted_on;
    // Starts as an error, so a call that never ran fails the check below.
    std::expected<std::thread::id, std::string> answered_on = std::unexpected("not run");
    std::thread worker([&] {
        answered_on = on_main_thread([]() -> std::expected<std::thread::id, std::string> {
            return std::this_thread::get_id();
        });
        post_to_main([&posted_on] {
            posted_on = std::this_thread::get_id();
            PostQuitMessage(0);
        });
    });
    const bool quit = run_loop_briefly();
    worker.join();
    ASSERT_TRUE(quit) << "the posted call never ran";
    EXPECT_EQ(posted_on, loop_thread);
    ASSERT_TRUE(answered_on);
    EXPECT_EQ(*answered_on, loop_thread);

    // On the loop's own thread a call runs at once.
    bool ran = false;
    post_to_main([&ran] { ran = true; });
    EXPECT_TRUE(ran);
}

} // namespace
} // namespace quorvane::shell
