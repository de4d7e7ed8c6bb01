// The tray of the window shell against a stand-in notification area. Its hidden window needs the
// display that run_in_x_session.sh gives the Wine tests.

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <functional>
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

// Runs this thread's messages (the tray's timers among them) until done answers true or the
// span has passed; whether done answered true.
bool run_messages_until(const std::function<bool()> &done, std::chrono::milliseconds span) {
    const auto end = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < end) {
        MSG message{};
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            DispatchMessageW(&message);
        }
        if (done()) {
            return true;
        }
        Sleep(20);
    }
    return false;
}

void run_messages_for(std::chrono::milliseconds span) {
    (void)run_messages_until([] { return false; }, span);
}

TrayConfig tray_config() {
    return TrayConfig{.id = "quorvane",
                      .image = Image{32, 32, std::vector<std::uint8_t>(32 * 32 * 4, 255)},
                      .tooltip = "Quorvane",
                      .menu = {{"show", "Show"}, {"quit", "Quit Quorvane"}},
                      .on_menu_event = nullptr,
                      .add_retry_period = std::chrono::seconds(1)};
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
        auto tray = make_notify_icon_tray(
            app, tray_config(), TrayWait{},
            [&area](DWORD message, NOTIFYICONDATAW *data) { return area.call(message, data); });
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

// At logon the notification area may refuse the icon until the taskbar exists: the tray waits
// for "TaskbarCreated" and adds the icon then, or gives up once its wait is over.
TEST(NotifyIconTray, AnIconRefusedAtStartIsAddedWhenTheTaskbarComesOrGivenUpAfterTheWait) {
    struct Case {
        const char *name;
        bool taskbar_comes;
        std::chrono::milliseconds wait;
    };
    const Case cases[] = {
        {"the taskbar comes within the wait", true, std::chrono::seconds(1)},
        {"no taskbar within the wait", false, std::chrono::milliseconds(300)},
    };
    mark_main_thread();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        NotificationArea area;
        area.adds_to_fail = 1000;
        testing::CallLog log;
        testing::FakeApp app(log);
        std::vector<Error> gave_up;
        auto tray = make_notify_icon_tray(
            app, tray_config(),
            TrayWait{.limit = c.wait,
                     .gave_up = [&gave_up](Error error) { gave_up.push_back(error); }},
            [&area](DWORD message, NOTIFYICONDATAW *data) { return area.call(message, data); });
        ASSERT_TRUE(tray) << tray.error();
        EXPECT_EQ(area.count(NIM_ADD), 1);
        const HWND window = FindWindowW(L"QuorvaneTray", nullptr);
        ASSERT_NE(window, nullptr);
        if (c.taskbar_comes) {
            area.adds_to_fail = 0;
            area.calls.clear();
            SendMessageW(window, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
            EXPECT_EQ(area.count(NIM_ADD), 1);
            // Past the end of the wait: an icon that is there is not given up.
            run_messages_for(c.wait * 2);
            EXPECT_TRUE(gave_up.empty());
        } else {
            EXPECT_TRUE(
                run_messages_until([&] { return !gave_up.empty(); }, std::chrono::seconds(10)));
            EXPECT_EQ(gave_up, std::vector<Error>{"the tray icon could not be added"});
            // Given up once, not again on a later message.
            run_messages_for(std::chrono::milliseconds(700));
            EXPECT_EQ(gave_up.size(), 1U);
        }
        (*tray)->remove();
        EXPECT_EQ(area.count(NIM_DELETE), 1);
    }
}

} // namespace
} // namespace quorvane::shell
