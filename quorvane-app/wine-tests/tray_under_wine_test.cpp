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
        bool shown;
    };
    const Case cases[] = {
        {"taken at once", 0, 1, true},
        {"taken at the third try", 2, 3, true},
        {"never taken: tried six times", 100, 6, false},
    };
    mark_main_thread();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        NotificationArea area;
        testing::CallLog log;
        testing::FakeApp app(log);
        auto tray = make_notify_icon_tray(
            app, tray_config(),
            [&area](DWORD message, NOTIFYICONDATAW *data) { return area.call(message, data); });
        ASSERT_TRUE(tray) << tray.error();
        EXPECT_TRUE((*tray)->shown());
        const HWND window = FindWindowW(L"QuorvaneTray", nullptr);
        ASSERT_NE(window, nullptr);
        area.calls.clear();
        area.adds_to_fail = c.adds_to_fail;
        SendMessageW(window, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
        run_messages_for(std::chrono::milliseconds(6500));
        EXPECT_EQ(area.count(NIM_ADD), c.adds_expected);
        EXPECT_EQ((*tray)->shown(), c.shown)
            << "the tray says other than whether the icon is there";
        (*tray)->remove();
        EXPECT_EQ(area.count(NIM_DELETE), 1);
        EXPECT_FALSE((*tray)->shown()) << "shown after its removal";
    }
}

// At logon the notification area may refuse the icon until the taskbar exists: the tray is made
// all the same, says that it is not shown, and adds the icon when "TaskbarCreated" comes, however
// late; a later restart of the shell that refuses the icon again leaves it not shown.
TEST(NotifyIconTray, AnIconRefusedAtStartIsNotShownUntilTheTaskbarComes) {
    mark_main_thread();
    NotificationArea area;
    area.adds_to_fail = 1000;
    testing::CallLog log;
    testing::FakeApp app(log);
    auto tray =
        make_notify_icon_tray(app, tray_config(), [&area](DWORD message, NOTIFYICONDATAW *data) {
            return area.call(message, data);
        });
    ASSERT_TRUE(tray) << tray.error();
    EXPECT_EQ(area.count(NIM_ADD), 1);
    EXPECT_FALSE((*tray)->shown()) << "shown while the notification area refused it";
    const HWND window = FindWindowW(L"QuorvaneTray", nullptr);
    ASSERT_NE(window, nullptr);
    // Without the taskbar's word nothing is tried again, and nothing gives up.
    run_messages_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(area.count(NIM_ADD), 1);
    EXPECT_FALSE((*tray)->shown());

    area.adds_to_fail = 0;
    area.calls.clear();
    SendMessageW(window, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
    EXPECT_EQ(area.count(NIM_ADD), 1);
    EXPECT_TRUE((*tray)->shown()) << "not shown once the taskbar took the icon";

    area.adds_to_fail = 1000;
    SendMessageW(window, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
    EXPECT_FALSE((*tray)->shown()) << "shown while the restarted shell refuses the icon";
    (*tray)->remove();
    EXPECT_EQ(area.count(NIM_DELETE), 1);
}

} // namespace
} // namespace quorvane::shell
