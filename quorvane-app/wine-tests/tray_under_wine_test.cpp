// The tray of the window shell against a stand-in notification area. Its hidden window needs the
// display that run_in_x_session.sh gives the Wine tests.

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "fake_shell.hpp"
#include "main_thread.hpp"
#include "tray_win32.hpp"

namespace quorvane::shell {
namespace {

// A notification area that takes no icon while told to fail, and lists every call made on it.
struct NotificationArea {
    int adds_to_fail = 0;
    std::vector<DWORD> calls;

    BOOL call(DWORD message, NOTIFYICONDATAW *) {
        calls.push_back(message);
        if ((message == NIM_ADD || message == NIM_MODIFY) && adds_to_fail > 0) {
            if (message == NIM_MODIFY) {
                --adds_to_fail;
            }
            return FALSE;
        }
        return TRUE;
    }
    int count(DWORD message) const { return static_cast<int>(std::ranges::count(calls, message)); }
};

// Runs this thread's messages (the tray's timers among them) for a while.
void run_messages_for(std::chrono::milliseconds span) {
    const auto end = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < end) {
        MSG message{};
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            DispatchMessageW(&message);
        }
        Sleep(20);
    }
}

// Explorer restarted: the icon is added again, tried again while the shell refuses it, and at
// the end whatever may be in the notification area is taken out.
TEST(NotifyIconTray, AddsTheIconAgainAfterTaskbarCreatedUntilTheShellTakesItAndRemovesItAtTheEnd) {
    struct Case {
        const char *name;
        int adds_to_fail;
        int adds_expected; // NIM_ADD calls after the restart
    };
    const Case cases[] = {
        {"taken at once", 0, 1},
        {"taken at the third try", 2, 3},
        {"never taken: tried six times", 100, 6},
    };
    mark_main_thread();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        NotificationArea area;
        testing::CallLog log;
        testing::FakeApp app(log);
        TrayConfig config{"quorvane",
                          Image{32, 32, std::vector<std::uint8_t>(32 * 32 * 4, 255)},
                          "Quorvane",
                          {{"show", "Show"}, {"quit", "Quit Quorvane"}},
                          nullptr};
        auto tray =
            make_notify_icon_tray(app, config, [&area](DWORD message, NOTIFYICONDATAW *data) {
                return area.call(message, data);
            });
        ASSERT_TRUE(tray) << tray.error();
        const HWND window = FindWindowW(L"QuorvaneTray", nullptr);
        ASSERT_NE(window, nullptr);
        area.calls.clear();
        area.adds_to_fail = c.adds_to_fail;
        SendMessageW(window, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
        run_messages_for(std::chrono::milliseconds(6500));
        EXPECT_EQ(area.count(NIM_ADD), c.adds_expected);
        (*tray)->remove();
        EXPECT_EQ(area.count(NIM_DELETE), 1);
    }
}

} // namespace
} // namespace quorvane::shell
