// The real quorvane-app.exe under Wine, in a folder with the fake WebView2 loader: its window,
// its tray, and the page's calls and loads as the program answers them.

#include <gtest/gtest.h>

#include <windows.h>

#include <sddl.h>
#include <shellapi.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app_process.hpp"
#include "page_driver.hpp"
#include "support/scratch_folder.hpp"
#include "webview_channel.hpp"
#include "window_probe.hpp"

namespace quorvane::wine_tests {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// A loaded two-processor machine's limits: a start takes a few seconds under Wine, a window's
// change or an exit well under one.
constexpr auto start_limit = 60s;
constexpr auto window_limit = 30s;
constexpr auto exit_limit = 45s;
constexpr std::string_view policy =
    "default-src 'self'; style-src 'self' 'unsafe-inline'; script-src 'self' 'unsafe-inline'";

std::filesystem::path built_program() { return build_path(QUORVANE_APP_EXE); }
std::filesystem::path fake_loader() { return build_path(FAKE_WEBVIEW2_LOADER); }

// The header of a served response, case-insensitively by name; empty when absent.
std::string header(const json &served, std::string name) {
    std::ranges::transform(name, name.begin(), [](unsigned char c) { return std::tolower(c); });
    for (const json &pair : served.value("headers", json::array())) {
        std::string key = pair.at(0).get<std::string>();
        std::ranges::transform(key, key.begin(), [](unsigned char c) { return std::tolower(c); });
        if (key == name) {
            return pair.at(1).get<std::string>();
        }
    }
    return {};
}

// The program copied into a folder of its own, with or without the fake loader beside it, and
// a per-user data folder inside the same scratch folder.
class InstalledProgram {
  public:
    explicit InstalledProgram(bool with_loader) : scratch_("quorvane-app") {
        std::filesystem::create_directories(scratch_.path() / "program");
        std::filesystem::create_directories(local_data());
        std::filesystem::copy_file(built_program(), program());
        if (with_loader) {
            std::filesystem::copy_file(fake_loader(),
                                       scratch_.path() / "program" / "WebView2Loader.dll");
        }
    }
    std::filesystem::path program() const {
        return scratch_.path() / "program" / "quorvane-app.exe";
    }
    std::filesystem::path local_data() const { return scratch_.path() / "local"; }
    const std::filesystem::path &folder() const { return scratch_.path(); }

  private:
    testing::ScratchFolder scratch_;
};

class RunningApp : public ::testing::Test {
  protected:
    RunningApp() : installed_(true), page_(installed_.folder()) {}

    void SetUp() override {
        // The run chooses the desktop's DPI; every size below follows from it.
        const char *dpi = std::getenv("QUORVANE_WINE_DPI");
        ASSERT_NE(dpi, nullptr) << "run through run_in_x_session.sh";
        ASSERT_EQ(desktop_dpi(), static_cast<UINT>(std::atoi(dpi)));
        icons_before_ = tray_icons();
        app_ = std::make_unique<AppProcess>(
            installed_.program(), installed_.folder(),
            std::map<std::wstring, std::wstring>{
                {L"QUORVANE_FAKE_WEBVIEW2_PAGE", page_.script_path().wstring()},
                {L"QUORVANE_FAKE_WEBVIEW2_RECORD", page_.record_path().wstring()},
                {L"QUORVANE_FAKE_WEBVIEW2_FAULTS", faults_},
                {L"LOCALAPPDATA", installed_.local_data().wstring()}});
        ASSERT_TRUE(app_->started());
        const auto window = wait_until([&] { return main_window_of(app_->id()); }, start_limit);
        ASSERT_TRUE(window) << "no window; errors: " << app_->error_output();
        window_ = *window;
        const auto document = page_.wait_for_event("served", start_limit);
        ASSERT_TRUE(document) << "the page's document was never requested";
        document_ = *document;
    }

    // The window's outer size, once it has settled on the expected one (or the last seen), in
    // physical pixels.
    std::pair<LONG, LONG> size_becomes(LONG width, LONG height) const {
        std::pair<LONG, LONG> seen;
        wait_until(
            [&] {
                const WindowFacts facts = window_facts(window_);
                seen = {facts.width, facts.height};
                return seen == std::pair{width, height};
            },
            window_limit);
        return seen;
    }

    // Whether the webview was last told that its page is visible (or hidden, for false), waited
    // for a while.
    bool page_told_visible(bool visible) const {
        return wait_until(
            [&] {
                const auto events = page_.events();
                const auto last = std::find_if(events.rbegin(), events.rend(), [](const json &e) {
                    return e.value("event", "") == "visible";
                });
                return last != events.rend() && last->value("visible", !visible) == visible;
            },
            window_limit);
    }

    // Opens the tray icon's menu and picks the item at index.
    void choose_from_tray_menu(int index) const {
        const auto icon = wait_until([&] { return new_tray_icon(icons_before_); }, window_limit);
        ASSERT_TRUE(icon) << "no tray icon was added";
        right_click(*icon);
        const auto menu = wait_until([&] { return popup_menu_of(app_->id()); }, window_limit);
        ASSERT_TRUE(menu) << "the tray icon opened no menu";
        choose_menu_item(*menu, index);
    }

    InstalledProgram installed_;
    PageDriver page_;
    // What the fake does wrong in this run (see fake_webview2/fake_page.hpp).
    std::wstring faults_;
    std::unique_ptr<AppProcess> app_;
    HWND window_ = nullptr;
    json document_;
    std::vector<HWND> icons_before_;
};

TEST_F(RunningApp, WindowIsTheUndecoratedTopmostQuorvaneWindowOfLogicalSize) {
    const WindowFacts facts = window_facts(window_);
    EXPECT_EQ(facts.title, L"Quorvane");
    EXPECT_EQ(facts.width, physical(900));
    EXPECT_EQ(facts.height, physical(588));
    EXPECT_NE(facts.style & WS_CAPTION, WS_CAPTION) << "the system title bar is drawn";
    EXPECT_EQ(facts.style & WS_THICKFRAME, 0) << "the window can be resized";
    EXPECT_EQ(facts.style & WS_MAXIMIZEBOX, 0) << "the window can be maximised";
    EXPECT_NE(facts.ex_style & WS_EX_TOPMOST, 0);
    EXPECT_EQ(facts.ex_style & WS_EX_TOOLWINDOW, 0) << "a tool window is left out of the taskbar";
    // Without a frame the page covers the whole window.
    EXPECT_EQ(facts.client_width, physical(900));
    EXPECT_EQ(facts.client_height, physical(588));
    const auto bounds = page_.wait_for_event(
        [](const json &e) {
            return e.value("event", "") == "bounds" && e.value("width", 0) == physical(900) &&
                   e.value("height", 0) == physical(588);
        },
        window_limit);
    EXPECT_TRUE(bounds) << "the webview does not fill the window";
}

TEST_F(RunningApp, PageDataLivesInTheUsersLocalQuorvaneFolder) {
    const auto environment = page_.wait_for_event("environment", window_limit);
    ASSERT_TRUE(environment);
    const std::filesystem::path folder =
        std::filesystem::path(environment->value("user_data_folder", "")).lexically_normal();
    const std::filesystem::path quorvane =
        (installed_.local_data() / "Quorvane").lexically_normal();
    const bool inside =
        std::mismatch(quorvane.begin(), quorvane.end(), folder.begin(), folder.end()).first ==
        quorvane.end();
    EXPECT_TRUE(inside) << folder << " is outside " << quorvane;
}

TEST_F(RunningApp, GetStatusAnswersTheStatusRecord) {
    const auto answer = page_.invoke("get_status");
    ASSERT_TRUE(answer) << "no answer";
    ASSERT_TRUE(answer->resolved) << answer->error;
    const json &status = answer->value;
    ASSERT_TRUE(status.is_object()) << status.dump();
    for (const char *field : {"tier", "brand", "cores", "queue", "verdicts", "driver", "reason",
                              "history", "running", "temp_available", "temp_zones"}) {
        EXPECT_TRUE(status.contains(field)) << field;
    }
    const std::string tier = status.value("tier", "");
    EXPECT_TRUE(tier == "Easy" || tier == "Braced" || tier == "Strained") << tier;
    EXPECT_TRUE(status["history"].is_array());
    EXPECT_TRUE(status["running"].is_array());
}

TEST_F(RunningApp, SetModeResizesTheRealWindow) {
    struct Shape {
        const char *mode;
        LONG width;
        LONG height;
    };
    for (const Shape shape :
         {Shape{"collapsed", 900, 124}, Shape{"taskbar", 360, 48}, Shape{"expanded", 900, 588},
          Shape{"taskbar", 360, 48}, Shape{"collapsed", 900, 124}}) {
        SCOPED_TRACE(shape.mode);
        const auto answer = page_.invoke("set_mode", {{"mode", shape.mode}});
        ASSERT_TRUE(answer) << "no answer";
        EXPECT_TRUE(answer->resolved) << answer->error;
        EXPECT_TRUE(answer->value.is_null()) << answer->value.dump();
        const std::pair expected(physical(shape.width), physical(shape.height));
        EXPECT_EQ(size_becomes(expected.first, expected.second), expected);
        // The shape keeps the window on top.
        EXPECT_NE(window_facts(window_).ex_style & WS_EX_TOPMOST, 0);
    }
}

TEST_F(RunningApp, CallsOutsideTheCommandsAreRejectedAndChangeNothing) {
    struct Case {
        const char *name;
        const char *command;
        json args;
        std::string error;
    };
    const Case cases[] = {
        {"unknown command", "format_disk", json::object(), "command format_disk not found"},
        {"a command's name in another case", "Get_Status", json::object(),
         "command Get_Status not found"},
        {"a shape's name in another case",
         "set_mode",
         {{"mode", "Taskbar"}},
         "no such mode: Taskbar"},
        {"no mode", "set_mode", json::object(),
         "invalid args `mode` for command `set_mode`: command set_mode missing required key mode"},
        {"a mode that is not a text",
         "set_mode",
         {{"mode", 48}},
         "invalid args `mode` for command `set_mode`: invalid type: expected a string"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto answer = page_.invoke(c.command, c.args);
        ASSERT_TRUE(answer) << "no answer";
        EXPECT_FALSE(answer->resolved);
        EXPECT_EQ(answer->error, c.error);
        const std::pair expanded(physical(900), physical(588));
        EXPECT_EQ(size_becomes(expanded.first, expanded.second), expanded);
    }
}

TEST_F(RunningApp, MalformedMessagesAreRejectedOrIgnoredAndTheProgramKeepsAnswering) {
    // Numbered by the channel, so the page waits for an answer: each must be rejected.
    for (const json &message :
         {json::object(), json{{"kind", "invoke"}}, json{{"kind", "invoke"}, {"name", 7}},
          json{{"kind", "invoke"}, {"name", ""}}, json{{"kind", "summon"}, {"name", "get_status"}},
          json{{"kind", 1}, {"name", "get_status"}}}) {
        SCOPED_TRACE(message.dump());
        const auto answer = page_.send(message);
        ASSERT_TRUE(answer) << "no answer";
        EXPECT_FALSE(answer->resolved);
        EXPECT_FALSE(answer->error.empty());
    }
    // Not from the channel: nothing to answer.
    for (const char *message : {"42", "\"get_status\"", "null", "[]", "{}", R"({"id":"x"})",
                                R"({"kind":"invoke","name":"get_status"})",
                                R"({"kind":"invoke","id":1e999,"name":"get_status"})"}) {
        page_.post_raw(message);
    }
    const auto answer = page_.invoke("get_status");
    ASSERT_TRUE(answer) << "the program stopped answering";
    EXPECT_TRUE(answer->resolved) << answer->error;
    EXPECT_FALSE(app_->wait_for_exit(0ms));
}

// The page asks for a drag on a press in its title bar. When the request arrives after the
// button is up again (a short click), no move may start: the window would follow the pointer
// until the next click.
TEST_F(RunningApp, DragRequestAfterTheButtonIsUpMovesNothing) {
    const auto drag = page_.send({{"kind", "drag"}});
    ASSERT_TRUE(drag) << "no answer to the drag";
    EXPECT_TRUE(drag->resolved) << drag->error;
    const auto answer = page_.invoke("get_status");
    ASSERT_TRUE(answer) << "the program stopped answering after a drag";
    EXPECT_TRUE(answer->resolved) << answer->error;
    EXPECT_TRUE(wait_until([&] { return !in_move_or_size(window_); }, window_limit))
        << "the window is being moved with no button held";
}

TEST_F(RunningApp, EmbeddedAssetsAreServedWithTheSecurityPolicy) {
    EXPECT_EQ(document_.value("status", 0), 200) << document_.dump();
    EXPECT_EQ(header(document_, "Content-Security-Policy"), policy);
    EXPECT_TRUE(header(document_, "Content-Type").starts_with("text/html"));
    EXPECT_NE(document_.value("body_head", "").find("<html"), std::string::npos)
        << "the page is not served decompressed";

    const auto image = page_.request("/totem-easy-128.png");
    ASSERT_TRUE(image);
    EXPECT_EQ(image->value("status", 0), 200) << image->dump();
    EXPECT_EQ(header(*image, "Content-Type"), "image/png");
    EXPECT_EQ(header(*image, "Content-Security-Policy"), policy);
    EXPECT_EQ(image->value("body_start_hex", ""), "89504e470d0a1a0a") << "not the PNG image";

    const auto root = page_.request("/");
    ASSERT_TRUE(root);
    EXPECT_EQ(root->value("status", 0), 200) << root->dump();
    EXPECT_EQ(root->value("body_size", 0), document_.value("body_size", 1)) << "/ is not the page";

    const auto missing = page_.request("/no-such-asset.js");
    ASSERT_TRUE(missing);
    EXPECT_FALSE(missing->value("answered", false) && missing->value("status", 0) == 200)
        << missing->dump();
}

TEST_F(RunningApp, ThePageCannotLeaveTheProgramsOrigin) {
    for (const char *elsewhere : {"https://example.com/", "http://127.0.0.1:8080/index.html",
                                  "file:///C:/windows/win.ini"}) {
        SCOPED_TRACE(elsewhere);
        const auto navigation = page_.navigate(elsewhere);
        ASSERT_TRUE(navigation);
        EXPECT_TRUE(navigation->value("cancelled", false)) << "navigation was allowed";
        const auto new_window = page_.open_new_window(elsewhere);
        ASSERT_TRUE(new_window);
        EXPECT_TRUE(new_window->value("refused", false)) << "a new window would open";
    }
    const auto own = page_.wait_for_event("navigation", window_limit);
    ASSERT_TRUE(own);
    EXPECT_FALSE(own->value("cancelled", true)) << "the program's own page was refused";
}

TEST_F(RunningApp, TrayIconsQuitEndsTheProgramWithZero) {
    choose_from_tray_menu(1);
    EXPECT_EQ(app_->wait_for_exit(exit_limit), std::optional<DWORD>(0));
}

// Each way of putting the window away keeps the program and its tray running, and tells the
// webview that its page is hidden (WebView2 hides the document only when told) until Show.
TEST_F(RunningApp, WindowPutAwayComesBackFromTheTraysShow) {
    struct Case {
        const char *name;
        std::function<void()> put_away;
        std::function<bool()> is_away;
    };
    const Case cases[] = {
        {"hide_window",
         [&] {
             const auto answer = page_.invoke("hide_window");
             ASSERT_TRUE(answer);
             EXPECT_TRUE(answer->resolved) << answer->error;
         },
         [&] { return !IsWindowVisible(window_); }},
        {"minimize_window",
         [&] {
             const auto answer = page_.invoke("minimize_window");
             ASSERT_TRUE(answer);
             EXPECT_TRUE(answer->resolved) << answer->error;
         },
         [&] { return IsIconic(window_) != FALSE; }},
        {"closing the window", [&] { PostMessageW(window_, WM_CLOSE, 0, 0); },
         [&] { return !IsWindowVisible(window_); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.put_away();
        EXPECT_TRUE(wait_until(c.is_away, window_limit)) << "the window is still there";
        EXPECT_TRUE(page_told_visible(false)) << "the webview still shows the page";
        EXPECT_FALSE(app_->wait_for_exit(0ms)) << "the program ended";
        choose_from_tray_menu(0);
        EXPECT_TRUE(wait_until([&] { return IsWindowVisible(window_) && !IsIconic(window_); },
                               window_limit))
            << "Show did not bring the window back";
        EXPECT_TRUE(page_told_visible(true)) << "the webview was not told the page shows again";
        EXPECT_TRUE(IsWindow(window_)) << "the window was destroyed";
    }
    EXPECT_FALSE(app_->wait_for_exit(0ms)) << "Show ended the program";
}

// At logon the notification area may refuse the icon until the taskbar exists. Meanwhile nothing
// could bring a hidden window back: closing it, or the page's hide, minimises it, and the program
// runs on. Once the taskbar takes the icon, closing hides the window into the tray again.
class AppWhoseTrayIconIsRefused : public RunningApp {
  protected:
    AppWhoseTrayIconIsRefused() { faults_ = L"tray-refused"; }
};

TEST_F(AppWhoseTrayIconIsRefused, ClosingMinimisesUntilTheTaskbarTakesTheIconThenHides) {
    const auto refused = page_.wait_for_event("tray-refused", window_limit);
    ASSERT_TRUE(refused);
    ASSERT_TRUE(refused->value("redirected", false)) << "the fake could not stand in for the tray";
    ASSERT_TRUE(page_.wait_for_event(
        [](const json &e) {
            return e.value("event", "") == "notify-icon" && !e.value("taken", true);
        },
        window_limit))
        << "the program never tried to add its icon";
    const auto tray =
        wait_until([&] { return window_of_class(app_->id(), L"QuorvaneTray"); }, window_limit);
    ASSERT_TRUE(tray) << "no tray window: " << app_->error_output();

    const std::pair<const char *, std::function<void()>> put_aways[] = {
        {"closing the window", [&] { PostMessageW(window_, WM_CLOSE, 0, 0); }},
        {"hide_window",
         [&] {
             const auto answer = page_.invoke("hide_window");
             ASSERT_TRUE(answer);
             EXPECT_TRUE(answer->resolved) << answer->error;
         }},
    };
    for (const auto &[name, put_away] : put_aways) {
        SCOPED_TRACE(name);
        put_away();
        EXPECT_TRUE(wait_until([&] { return IsIconic(window_) != FALSE; }, window_limit))
            << "the window was not minimised";
        EXPECT_TRUE(IsWindowVisible(window_)) << "hidden with no tray icon to bring it back";
        EXPECT_FALSE(app_->wait_for_exit(0ms)) << "the program ended";
        ShowWindow(window_, SW_RESTORE);
        ASSERT_TRUE(wait_until([&] { return IsIconic(window_) == FALSE; }, window_limit));
    }

    const std::size_t from = page_.events().size();
    page_.taskbar_comes();
    ASSERT_TRUE(page_.wait_for_event(
        [](const json &e) { return e.value("event", "") == "taskbar-came"; }, window_limit, from));
    PostMessageW(*tray, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
    ASSERT_TRUE(page_.wait_for_event(
        [](const json &e) {
            return e.value("event", "") == "notify-icon" && e.value("message", -1) == NIM_ADD &&
                   e.value("taken", false);
        },
        window_limit, from))
        << "the icon was not added when the taskbar came";
    PostMessageW(window_, WM_CLOSE, 0, 0);
    EXPECT_TRUE(wait_until([&] { return !IsWindowVisible(window_); }, window_limit))
        << "closing does not hide the window into the tray";
    choose_from_tray_menu(0);
    EXPECT_TRUE(
        wait_until([&] { return IsWindowVisible(window_) && !IsIconic(window_); }, window_limit))
        << "Show did not bring the window back";
    EXPECT_FALSE(app_->wait_for_exit(0ms)) << "the program ended";
}

// The last value the program gave each setting of the webview.
std::map<std::string, json> settings_made(const std::vector<json> &events) {
    std::map<std::string, json> settings;
    for (const json &e : events) {
        if (e.value("event", "") == "setting") {
            settings[e.value("name", "")] = e.value("value", json());
        }
    }
    return settings;
}

constexpr const char *browser_features[] = {"AreDefaultContextMenusEnabled", "AreDevToolsEnabled",
                                            "IsZoomControlEnabled", "IsStatusBarEnabled"};

TEST_F(RunningApp, BrowserFeaturesOfNoUseInAMonitorAreTurnedOff) {
    const auto settings = settings_made(page_.events());
    for (const char *name : browser_features) {
        ASSERT_TRUE(settings.contains(name)) << name << " is left on";
        EXPECT_EQ(settings.at(name), false) << name;
    }
    ASSERT_TRUE(settings.contains("AreBrowserAcceleratorKeysEnabled"))
        << "the browser's keys (reload, print, find) are left on";
    EXPECT_EQ(settings.at("AreBrowserAcceleratorKeysEnabled"), false);
    for (const char *name : {"IsPinchZoomEnabled", "IsSwipeNavigationEnabled"}) {
        ASSERT_TRUE(settings.contains(name)) << name << " is left on";
        EXPECT_EQ(settings.at(name), false) << name;
    }
}

// A runtime that offers pinch zoom's setting but not swipe navigation's: the one is made, the
// page runs.
class AppOnARuntimeWithoutSwipeSetting : public RunningApp {
  protected:
    AppOnARuntimeWithoutSwipeSetting() { faults_ = L"no-settings6"; }
};

TEST_F(AppOnARuntimeWithoutSwipeSetting, TurnsOffPinchZoomAndRuns) {
    const auto settings = settings_made(page_.events());
    ASSERT_TRUE(settings.contains("IsPinchZoomEnabled"));
    EXPECT_EQ(settings.at("IsPinchZoomEnabled"), false);
    EXPECT_FALSE(settings.contains("IsSwipeNavigationEnabled"));
    const auto answer = page_.invoke("get_status");
    ASSERT_TRUE(answer) << "no answer";
    EXPECT_TRUE(answer->resolved) << answer->error;
}

// A runtime too old for the browser keys' setting: the others are still made, and the page runs.
class AppOnAnOlderRuntime : public RunningApp {
  protected:
    AppOnAnOlderRuntime() { faults_ = L"no-settings3"; }
};

TEST_F(AppOnAnOlderRuntime, TurnsOffWhatItOffersAndRuns) {
    const auto settings = settings_made(page_.events());
    for (const char *name : browser_features) {
        EXPECT_EQ(settings.contains(name) ? settings.at(name) : json(true), false) << name;
    }
    EXPECT_FALSE(settings.contains("AreBrowserAcceleratorKeysEnabled"));
    EXPECT_FALSE(settings.contains("IsPinchZoomEnabled"));
    EXPECT_FALSE(settings.contains("IsSwipeNavigationEnabled"));
    const auto answer = page_.invoke("get_status");
    ASSERT_TRUE(answer) << "no answer";
    EXPECT_TRUE(answer->resolved) << answer->error;
}

TEST_F(RunningApp, CallsBeyondTheBoundsAreRejectedAndTheProgramGoesOn) {
    constexpr std::size_t levels = 10000;
    struct Case {
        const char *name;
        json args;
        std::string error;
    };
    const Case cases[] = {
        {"1 MiB",
         {{"padding", std::string(1024 * 1024, 'x')}},
         "page call larger than 65536 bytes"},
        {"10,000 levels",
         {{"deep", json::parse(std::string(levels, '[') + std::string(levels, ']'))}},
         "page call nested deeper than 32 levels"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto answer = page_.invoke("get_status", c.args);
        ASSERT_TRUE(answer) << "no answer";
        EXPECT_FALSE(answer->resolved);
        EXPECT_EQ(answer->error, c.error);
    }
    const auto answer = page_.invoke("get_status");
    ASSERT_TRUE(answer) << "the program stopped answering";
    EXPECT_TRUE(answer->resolved) << answer->error;
    EXPECT_FALSE(app_->wait_for_exit(0ms));
}

// The page's own code runs only inside the script registered here; its behaviour is tested in
// headless Chromium against this same text.
TEST_F(RunningApp, ThePageGetsTheChannelAndTheBridgeAsItsDocumentScript) {
    const auto script = page_.wait_for_event("document-script", window_limit);
    ASSERT_TRUE(script) << "no script is registered for the page";
    EXPECT_EQ(script->value("script", ""), shell::webview_document_script());
}

// A call answered from a blocking task is first noted as pending, which lifts the page's
// deadline for it, and then answered. A task that ends before its call has been handed on needs
// no note, and a loaded machine can bring that about: the call is made again until one is noted.
TEST_F(RunningApp, ACallAnsweredLaterIsNotedAsPendingFirst) {
    constexpr int attempts = 5;
    std::vector<json> messages;
    for (int attempt = 0; attempt < attempts && messages.size() < 2; ++attempt) {
        const std::size_t from = page_.events().size();
        const auto answer = page_.invoke("enable_temperature");
        ASSERT_TRUE(answer) << "no answer";
        messages.clear();
        for (std::size_t i = 0; const json &e : page_.events()) {
            if (i++ >= from && e.value("event", "") == "answer") {
                messages.push_back(json::parse(e.value("json", ""), nullptr, false));
            }
        }
    }
    ASSERT_GE(messages.size(), 2U) << "no call of " << attempts << " was noted as pending";
    EXPECT_EQ(messages.front().value("working", false), true) << messages.front().dump();
    EXPECT_EQ(messages.front()["id"], messages.back()["id"]);
    EXPECT_FALSE(messages.back().contains("working")) << messages.back().dump();
}

TEST_F(RunningApp, EveryEventRegistrationIsTakenBackWithItsOwnTokenAtQuit) {
    choose_from_tray_menu(1);
    ASSERT_EQ(app_->wait_for_exit(exit_limit), std::optional<DWORD>(0));
    std::map<std::string, std::int64_t> subscribed;
    std::map<std::string, std::int64_t> unsubscribed;
    for (const json &e : page_.events()) {
        const std::string kind = e.value("event", "");
        if (kind == "subscribed") {
            subscribed[e.value("to", "")] = e.value("token", std::int64_t{0});
        } else if (kind == "unsubscribed" && e.value("known", false)) {
            unsubscribed[e.value("to", "")] = e.value("token", std::int64_t{0});
        }
    }
    EXPECT_FALSE(subscribed.empty());
    EXPECT_EQ(unsubscribed, subscribed);
}

// Explorer restarted (or said so while the icon was still there): the icon stays usable, and at
// quit whatever is in the notification area of ours goes.
TEST_F(RunningApp, TrayIconSurvivesTaskbarCreatedAndIsRemovedAtQuit) {
    ASSERT_TRUE(wait_until([&] { return new_tray_icon(icons_before_); }, window_limit));
    const HWND tray = FindWindowW(L"QuorvaneTray", nullptr);
    ASSERT_NE(tray, nullptr);
    PostMessageW(tray, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
    choose_from_tray_menu(1);
    ASSERT_EQ(app_->wait_for_exit(exit_limit), std::optional<DWORD>(0));
    EXPECT_TRUE(wait_until([&] { return !new_tray_icon(icons_before_); }, window_limit))
        << "the tray icon outlived the program";
}

// A response the runtime refuses must not let the load go on to the network at the page's
// origin: the program answers with a bare 500 of its own.
class AppWhoseFirstResponsesFail : public RunningApp {
  protected:
    AppWhoseFirstResponsesFail() { faults_ = L"put-response"; }
};

TEST_F(AppWhoseFirstResponsesFail, AnswersEachLoadWithA500) {
    for (const json &served :
         {document_, *page_.request("/totem-easy-128.png"), *page_.request("/no-such-asset.js")}) {
        SCOPED_TRACE(served.value("uri", ""));
        EXPECT_TRUE(served.value("answered", false)) << "the load goes on to the network";
        EXPECT_EQ(served.value("status", 0), 500);
        EXPECT_EQ(header(served, "Content-Security-Policy"), policy);
        EXPECT_EQ(served.value("body_size", 1), 0);
    }
}

// Answers that cannot be posted (the page then gives up on them by its deadline) end nothing.
class AppWhoseAnswersCannotBePosted : public RunningApp {
  protected:
    AppWhoseAnswersCannotBePosted() { faults_ = L"post-message"; }
};

TEST_F(AppWhoseAnswersCannotBePosted, KeepsRunning) {
    const std::size_t from = page_.events().size();
    for (int i = 0; i < 3; ++i) {
        page_.post_raw(R"({"kind":"invoke","name":"get_status","id":)" + std::to_string(i + 1) +
                       "}");
    }
    EXPECT_TRUE(page_.wait_for_event(
        [](const json &e) {
            return e.value("event", "") == "answer-failed" &&
                   e.value("json", "").find(R"("id":3)") != std::string::npos;
        },
        window_limit, from));
    EXPECT_FALSE(app_->wait_for_exit(1s)) << "the program ended";
}

// The loader finds no runtime: the user is told what is missing and where Windows offers it.
TEST(AppWithoutRuntime, SaysTheWebView2RuntimeIsNeededAndWhereWindowsOffersIt) {
    const InstalledProgram installed(true);
    const AppProcess app(
        installed.program(), installed.folder(),
        std::map<std::wstring, std::wstring>{{L"QUORVANE_FAKE_WEBVIEW2_FAULTS", L"environment"},
                                             {L"LOCALAPPDATA", installed.local_data().wstring()}});
    ASSERT_TRUE(app.started());
    const auto code = app.wait_for_exit(start_limit);
    ASSERT_TRUE(code) << "the program did not end";
    EXPECT_NE(*code, 0U);
    const std::string errors = app.error_output();
    EXPECT_TRUE(errors.starts_with("Quorvane failed to start")) << errors;
    EXPECT_NE(errors.find("(0x80070002)"), std::string::npos) << errors;
    EXPECT_NE(errors.find("Microsoft Edge WebView2 Runtime"), std::string::npos) << errors;
    EXPECT_NE(errors.find("Settings > "), std::string::npos) << errors;
}

// A later launch hands over to the running copy: a window put away comes back, restored and in
// front, the later launch ends with 0, and the one window and tray icon stay the only ones.
TEST_F(RunningApp, ALaterLaunchBringsTheWindowBackAndEndsWithZero) {
    struct Case {
        const char *name;
        const char *put_away; // the page's command, or none
        std::function<bool()> is_away;
    };
    const Case cases[] = {
        {"hidden in the tray", "hide_window", [&] { return !IsWindowVisible(window_); }},
        {"minimised", "minimize_window", [&] { return IsIconic(window_) != FALSE; }},
        {"on show", nullptr, [] { return true; }},
    };
    int launch = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.put_away != nullptr) {
            const auto answer = page_.invoke(c.put_away);
            ASSERT_TRUE(answer);
            EXPECT_TRUE(answer->resolved) << answer->error;
        }
        ASSERT_TRUE(wait_until(c.is_away, window_limit)) << "the window was not put away";
        const std::filesystem::path folder =
            installed_.folder() / ("later-" + std::to_string(++launch));
        std::filesystem::create_directories(folder);
        AppProcess later(installed_.program(), folder,
                         {{L"LOCALAPPDATA", installed_.local_data().wstring()}});
        ASSERT_TRUE(later.started());
        EXPECT_EQ(later.wait_for_exit(start_limit), std::optional<DWORD>(0))
            << "the later launch did not end with 0; errors: " << later.error_output();
        EXPECT_TRUE(wait_until([&] { return IsWindowVisible(window_) && !IsIconic(window_); },
                               window_limit))
            << "the window did not come back";
        EXPECT_TRUE(wait_until([&] { return GetForegroundWindow() == window_; }, window_limit))
            << "the window did not get the focus";
        EXPECT_FALSE(app_->wait_for_exit(0ms)) << "the running copy ended";
    }
    EXPECT_TRUE(page_told_visible(true));
    const auto icons = tray_icons();
    EXPECT_EQ(std::ranges::count_if(icons,
                                    [&](HWND icon) {
                                        return std::ranges::find(icons_before_, icon) ==
                                               icons_before_.end();
                                    }),
              1)
        << "not exactly one tray icon";
}

// Where the system puts an ordinary top-level window that asks for the default place: the
// checker makes one of its own, never shown, and reads it.
std::pair<LONG, LONG> system_default_position() {
    HWND probe =
        CreateWindowExW(0, L"STATIC", L"probe", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                        300, 200, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    RECT frame{};
    GetWindowRect(probe, &frame);
    DestroyWindow(probe);
    return {frame.left, frame.top};
}

RECT work_area() {
    RECT area{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    return area;
}

::testing::AssertionResult inside(const RECT &frame, const RECT &area) {
    if (frame.left >= area.left && frame.top >= area.top && frame.right <= area.right &&
        frame.bottom <= area.bottom) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << "the window (" << frame.left << ", " << frame.top << ") - (" << frame.right << ", "
           << frame.bottom << ") is not inside the work area (" << area.left << ", " << area.top
           << ") - (" << area.right << ", " << area.bottom << ")";
}

// Launches of the program one after the other, each ended before the next starts.
class AppPlacement : public ::testing::Test {
  protected:
    AppPlacement() : installed_(true) {}

    void SetUp() override {
        (void)desktop_dpi();
        // A run that gives the desktop a panel must see its work area, or the placement would
        // not be tried against the panel at all.
        if (const char *given = std::getenv("QUORVANE_WINE_WORK_AREA")) {
            LONG x = 0, y = 0, width = 0, height = 0;
            ASSERT_EQ(std::sscanf(given, "%ld,%ld,%ld,%ld", &x, &y, &width, &height), 4) << given;
            const RECT area = work_area();
            ASSERT_EQ((std::array{area.left, area.top, area.right, area.bottom}),
                      (std::array{x, y, x + width, y + height}))
                << "the desktop does not have the work area " << given;
        }
    }

    // The frame of the window of one launch, as it first shows; the launch then ends.
    std::optional<RECT> frame_of_a_launch(std::optional<POINT> start_position) const {
        AppProcess app(installed_.program(), installed_.folder(),
                       {{L"LOCALAPPDATA", installed_.local_data().wstring()}}, Streams::Files,
                       start_position);
        if (!app.started()) {
            ADD_FAILURE() << "the program did not start";
            return std::nullopt;
        }
        const auto window = wait_until([&] { return main_window_of(app.id()); }, start_limit);
        if (!window) {
            ADD_FAILURE() << "no window; errors: " << app.error_output();
            return std::nullopt;
        }
        RECT frame{};
        GetWindowRect(*window, &frame);
        return frame;
    }

    InstalledProgram installed_;
};

TEST_F(AppPlacement, TwoLaunchesInARowOpenWhereTheSystemPlacesATopLevelWindow) {
    const std::pair<LONG, LONG> expected = system_default_position();
    for (int launch = 1; launch <= 2; ++launch) {
        SCOPED_TRACE(launch);
        const auto frame = frame_of_a_launch(std::nullopt);
        ASSERT_TRUE(frame);
        EXPECT_EQ(std::pair(frame->left, frame->top), expected);
        EXPECT_TRUE(inside(*frame, work_area()));
    }
}

// A launcher may give the first window's place; the whole window still lies inside the work
// area.
TEST_F(AppPlacement, ALaunchersPlaceIsTakenAndTheWindowKeptInsideTheWorkArea) {
    const RECT area = work_area();
    const LONG width = physical(900);
    const LONG height = physical(588);
    struct Case {
        const char *name;
        POINT start;
        std::pair<LONG, LONG> placed;
    };
    const Case cases[] = {
        {"inside", {area.left + 120, area.top + 90}, {area.left + 120, area.top + 90}},
        {"hanging off the bottom-right corner",
         {area.right - 100, area.bottom - 100},
         {area.right - width, area.bottom - height}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto frame = frame_of_a_launch(c.start);
        ASSERT_TRUE(frame);
        EXPECT_EQ(std::pair(frame->left, frame->top), c.placed);
        EXPECT_TRUE(inside(*frame, area));
    }
}

// Unfolded near the bottom of the screen, or told of a new DPI where the system proposes a place
// past the bottom, the window moves only as far as it must to lie inside the work area.
TEST_F(RunningApp, ShapeAndDpiChangesKeepTheWindowInsideTheWorkArea) {
    const RECT area = work_area();
    const POINT near_bottom{area.left + 300, area.top + 660};
    const auto frame_becomes = [&](const POINT &corner) {
        RECT frame{};
        wait_until(
            [&] {
                GetWindowRect(window_, &frame);
                return frame.left == corner.x && frame.top == corner.y;
            },
            window_limit);
        return frame;
    };
    const auto set_mode = [&](const char *mode, LONG width, LONG height) {
        const auto answer = page_.invoke("set_mode", {{"mode", mode}});
        ASSERT_TRUE(answer && answer->resolved) << mode;
        ASSERT_EQ(size_becomes(physical(width), physical(height)),
                  std::pair(physical(width), physical(height)));
    };

    set_mode("collapsed", 900, 124);
    SetWindowPos(window_, nullptr, near_bottom.x, near_bottom.y, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    RECT frame = frame_becomes(near_bottom);
    ASSERT_EQ(std::pair(frame.left, frame.top), std::pair(near_bottom.x, near_bottom.y));
    set_mode("expanded", 900, 588);
    const POINT raised{near_bottom.x, area.bottom - physical(588)};
    frame = frame_becomes(raised);
    EXPECT_EQ(std::pair(frame.left, frame.top), std::pair(raised.x, raised.y));
    EXPECT_TRUE(inside(frame, area));

    // The same DPI keeps the size; the place proposed hangs off the bottom-right corner.
    const std::size_t from = page_.events().size();
    const std::string line = std::to_string(desktop_dpi()) + " " +
                             std::to_string(area.right - 100) + " " +
                             std::to_string(area.bottom - 100);
    page_.change_dpi(line);
    ASSERT_TRUE(page_.wait_for_event(
        [](const json &e) { return e.value("event", "") == "dpi-changed"; }, window_limit, from))
        << "the fake did not send the DPI change";
    const POINT cornered{area.right - physical(900), area.bottom - physical(588)};
    frame = frame_becomes(cornered);
    EXPECT_EQ(std::pair(frame.left, frame.top), std::pair(cornered.x, cornered.y));
    EXPECT_TRUE(inside(frame, area));
}

// The loader missing from the program's folder: the failure is told where the user sees it.
class AppWithoutLoader : public ::testing::Test {
  protected:
    AppWithoutLoader() : installed_(false) {}

    std::unique_ptr<AppProcess> start(Streams streams) const {
        return std::make_unique<AppProcess>(
            installed_.program(), installed_.folder(),
            std::map<std::wstring, std::wstring>{
                {L"LOCALAPPDATA", installed_.local_data().wstring()}},
            streams);
    }

    InstalledProgram installed_;
};

TEST_F(AppWithoutLoader, WritesTheFailureToItsErrorStreamAndEndsWithAnError) {
    const auto app = start(Streams::Files);
    ASSERT_TRUE(app->started());
    const auto code = app->wait_for_exit(start_limit);
    ASSERT_TRUE(code) << "the program did not end; errors: " << app->error_output();
    EXPECT_NE(*code, 0U);
    EXPECT_TRUE(app->error_output().starts_with("Quorvane failed to start")) << app->error_output();
    EXPECT_FALSE(message_box_of(app->id()));
}

TEST_F(AppWithoutLoader, WithoutAnErrorStreamShowsTheFailureInABoxAndEndsWithAnError) {
    const auto app = start(Streams::None);
    ASSERT_TRUE(app->started());
    const auto box = wait_until([&] { return message_box_of(app->id()); }, start_limit);
    ASSERT_TRUE(box) << "no message box";
    EXPECT_TRUE(message_box_text(*box).starts_with(L"Quorvane failed to start"))
        << "the box says something else";
    EXPECT_FALSE(app->wait_for_exit(0ms)) << "the program ended before the box was closed";
    PostMessageW(*box, WM_COMMAND, IDOK, 0);
    const auto code = app->wait_for_exit(exit_limit);
    ASSERT_TRUE(code) << "the program did not end once the box was closed";
    EXPECT_NE(*code, 0U);
}

bool is_reload(const json &e) { return e.value("event", "") == "reload"; }

// A renderer that ends leaves WebView2's error page: the program loads its page again, but not
// in a loop when the renderer ends again at once: that reload waits for the end of the 10 s
// after the last one, and is never dropped.
TEST_F(RunningApp, AnEndedRendererIsReloadedAndThePageAnswersAgain) {
    std::size_t from = page_.events().size();
    page_.end_process("renderer");
    const auto reload = page_.wait_for_event(
        [](const json &e) { return e.value("event", "") == "reload"; }, window_limit, from);
    ASSERT_TRUE(reload) << "the page was not loaded again";
    const auto answer = page_.invoke("get_status");
    ASSERT_TRUE(answer) << "the page does not answer after the reload";
    EXPECT_TRUE(answer->resolved) << answer->error;

    from = page_.events().size();
    page_.end_process("renderer");
    EXPECT_FALSE(page_.wait_for_event(
        [](const json &e) { return e.value("event", "") == "reload"; }, 3s, from))
        << "a renderer that ends again at once is reloaded in a loop";
    EXPECT_TRUE(page_.wait_for_event(is_reload, 10s + 20s, from))
        << "the page of a renderer that ended again soon is left dead";
    const auto later = page_.invoke("get_status");
    ASSERT_TRUE(later) << "the page does not answer after the put-off reload";
    EXPECT_TRUE(later->resolved) << later->error;
    EXPECT_FALSE(app_->wait_for_exit(0ms)) << "the program ended";
}

// A renderer reported unresponsive is reloaded as an ended one is.
TEST_F(RunningApp, AnUnresponsiveRendererIsReloadedAndThePageAnswersAgain) {
    const std::size_t from = page_.events().size();
    page_.end_process("renderer-unresponsive");
    ASSERT_TRUE(page_.wait_for_event(is_reload, window_limit, from))
        << "the hung page was not loaded again";
    const auto answer = page_.invoke("get_status");
    ASSERT_TRUE(answer) << "the page does not answer after the reload";
    EXPECT_TRUE(answer->resolved) << answer->error;
}

// The browser process takes the page view with it: the program closes what is left and builds
// the environment, the view and the page anew in the same window.
TEST_F(RunningApp, AnEndedBrowserProcessIsBuiltAnewInTheSameWindow) {
    const auto first = page_.wait_for_event("controller", window_limit);
    ASSERT_TRUE(first);
    const std::size_t from = page_.events().size();
    page_.end_process("browser");
    const auto event_after = [&](const char *kind) {
        return page_.wait_for_event([kind](const json &e) { return e.value("event", "") == kind; },
                                    window_limit, from);
    };
    const auto closed = event_after("controller-closed");
    ASSERT_TRUE(closed) << "the dead view was not closed";
    EXPECT_TRUE(closed->value("parent_alive", false)) << "the window went before its view";
    EXPECT_TRUE(event_after("environment")) << "no new environment";
    const auto controller = event_after("controller");
    ASSERT_TRUE(controller) << "no new view";
    EXPECT_EQ(controller->value("parent", 0ULL), first->value("parent", 1ULL))
        << "the new view is not in the same window";
    const auto answer = page_.invoke("get_status");
    ASSERT_TRUE(answer) << "the page does not answer after the browser process ended";
    EXPECT_TRUE(answer->resolved) << answer->error;
    EXPECT_TRUE(IsWindow(window_) && IsWindowVisible(window_));
    EXPECT_FALSE(app_->wait_for_exit(0ms)) << "the program ended";
}

// The program in a folder of its own with the fake runtime misbehaving as mode says.
class MisbehavingRuntime {
  public:
    MisbehavingRuntime() : installed_(true), page_(installed_.folder()) {}
    // A set-up helper left running ends.
    ~MisbehavingRuntime() { release_setup(); }
    MisbehavingRuntime(const MisbehavingRuntime &) = delete;
    MisbehavingRuntime &operator=(const MisbehavingRuntime &) = delete;

    std::unique_ptr<AppProcess> start(const std::wstring &mode, Streams streams) const {
        return std::make_unique<AppProcess>(
            installed_.program(), installed_.folder(),
            std::map<std::wstring, std::wstring>{
                {L"QUORVANE_FAKE_WEBVIEW2_PAGE", page_.script_path().wstring()},
                {L"QUORVANE_FAKE_WEBVIEW2_RECORD", page_.record_path().wstring()},
                {L"QUORVANE_FAKE_WEBVIEW2_FAULTS", mode},
                {L"QUORVANE_SLOW_SETUP_RELEASE", setup_release().wstring()},
                {L"QUORVANE_SLOW_SETUP_DONE", setup_done().wstring()},
                {L"LOCALAPPDATA", installed_.local_data().wstring()}},
            streams);
    }
    PageDriver &page() { return page_; }
    const InstalledProgram &installed() const { return installed_; }

    // Puts beside the program a set-up helper that runs until release_setup: a call of
    // enable_temperature stays pending until then.
    void install_slow_setup() const {
        std::filesystem::copy_file(build_path(SLOW_SETUP_HELPER),
                                   installed_.program().parent_path() / "quorvane-service.exe");
    }
    void release_setup() const { std::ofstream(setup_release()).flush(); }
    bool setup_ended() const { return std::filesystem::exists(setup_done()); }

  private:
    std::filesystem::path setup_release() const { return installed_.folder() / "setup-release"; }
    std::filesystem::path setup_done() const { return installed_.folder() / "setup-done"; }

    InstalledProgram installed_;
    PageDriver page_;
};

// A start against a runtime that misbehaves as mode says ends within the limit, with an error,
// and the error stream's text starts with the message.
void expect_failed_start(const wchar_t *mode, std::chrono::milliseconds limit,
                         std::string_view message) {
    MisbehavingRuntime runtime;
    const auto app = runtime.start(mode, Streams::Files);
    ASSERT_TRUE(app->started());
    const auto code = app->wait_for_exit(limit);
    ASSERT_TRUE(code) << "the program is still running";
    EXPECT_NE(*code, 0U);
    EXPECT_TRUE(app->error_output().starts_with(message)) << app->error_output();
}

// A runtime that never completes the creation of its environment or of the page view: the
// program gives up after its 30 s and says so, instead of waiting for ever with a hidden window.
// One after the other: a copy that runs makes a later launch hand over to it and end.
TEST(RuntimeThatNeverAnswers, StartUpFailsWithinTheDeadline) {
    constexpr auto deadline_and_margin = 30s + 20s;
    const std::pair<const char *, const wchar_t *> modes[] = {
        {"environment", L"environment-silent"},
        {"page view", L"controller-silent"},
        // Each within 30 s, together beyond: the deadline is one for the whole start.
        {"both late", L"environment-late,controller-late"}};
    for (const auto &[name, mode] : modes) {
        SCOPED_TRACE(name);
        expect_failed_start(mode, deadline_and_margin,
                            "Quorvane failed to start: the WebView2 runtime did not answer");
    }
}

// The browser process ends and the runtime cannot be started again: after its attempts the
// program says why it stops, on its error stream or, without one, in a box, and ends.
TEST(RuntimeGoneForGood, TheFailureIsToldWhereTheUserSeesItAndTheProgramEnds) {
    for (const Streams streams : {Streams::Files, Streams::None}) {
        SCOPED_TRACE(streams == Streams::Files ? "error stream" : "no error stream");
        MisbehavingRuntime runtime;
        const auto app = runtime.start(L"no-restart", streams);
        ASSERT_TRUE(app->started());
        const auto window = wait_until([&] { return main_window_of(app->id()); }, start_limit);
        ASSERT_TRUE(window);
        ASSERT_TRUE(runtime.page().wait_for_event("served", start_limit));
        runtime.page().end_process("browser");
        if (streams == Streams::None) {
            const auto box = wait_until([&] { return message_box_of(app->id()); }, start_limit);
            ASSERT_TRUE(box) << "no message box";
            EXPECT_TRUE(message_box_text(*box).starts_with(
                L"Quorvane failed to start: the WebView2 runtime could not be started"));
            // Beside a later launch's window, a dead one would look like a second copy.
            EXPECT_FALSE(IsWindowVisible(*window)) << "the ending copy's window is still shown";
            PostMessageW(*box, WM_COMMAND, IDOK, 0);
        }
        const auto code = app->wait_for_exit(start_limit);
        ASSERT_TRUE(code) << "the program runs on without its page";
        EXPECT_NE(*code, 0U);
        if (streams == Streams::Files) {
            // The line comes after whatever else the program wrote before.
            EXPECT_NE(app->error_output().find(
                          "\nQuorvane failed to start: the WebView2 runtime could not be started"),
                      std::string::npos)
                << app->error_output();
        }
    }
}

// Quit: the threads end, the view is closed, the window destroyed, and only then the loader
// unloaded; the program ends with 0, each time.
TEST(QuitInARow, EachQuitTearsDownInOrderAndEndsWithZero) {
    constexpr int quits = 20;
    constexpr UINT quit_item = 2; // the tray menu's "Quit Quorvane"
    MisbehavingRuntime runtime;
    PageDriver &page = runtime.page();
    for (int run = 0; run < quits; ++run) {
        SCOPED_TRACE(::testing::Message() << "quit " << run + 1);
        const std::size_t from = page.events().size();
        const auto app = runtime.start(L"", Streams::Files);
        ASSERT_TRUE(app->started());
        ASSERT_TRUE(page.wait_for_event(
            [](const json &e) { return e.value("event", "") == "served"; }, start_limit, from))
            << "errors: " << app->error_output();
        const auto tray =
            wait_until([&] { return window_of_class(app->id(), L"QuorvaneTray"); }, window_limit);
        ASSERT_TRUE(tray) << "no tray window";
        PostMessageW(*tray, WM_COMMAND, quit_item, 0);
        EXPECT_EQ(app->wait_for_exit(exit_limit), std::optional<DWORD>(0)) << app->error_output();
        const auto unloaded = page.wait_for_event(
            [](const json &e) { return e.value("event", "") == "unloaded"; }, window_limit, from);
        ASSERT_TRUE(unloaded) << "the loader was never unloaded";
        EXPECT_TRUE(unloaded->value("freed", false)) << "left to the end of the process";
        EXPECT_EQ(unloaded->value("open_controllers", -1), 0) << "a view was never closed";
        EXPECT_EQ(unloaded->value("live_windows", -1), 0) << "the window outlived the loader";
    }
}

// A launch made while the running copy ends, by its quit or behind its failure box, starts as the
// first copy: the copy that ends gave its lock up first, and answers no request any more.
TEST(LaunchWhileTheRunningCopyEnds, StartsAsTheFirstCopy) {
    constexpr UINT quit_item = 2; // the tray menu's "Quit Quorvane"
    struct Case {
        const char *name;
        const wchar_t *mode;
        Streams streams;
    };
    const Case cases[] = {
        {"quit from the tray", L"", Streams::Files},
        {"failure box on screen", L"no-restart", Streams::None},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MisbehavingRuntime runtime;
        const auto first = runtime.start(c.mode, c.streams);
        ASSERT_TRUE(first->started());
        ASSERT_TRUE(wait_until([&] { return main_window_of(first->id()); }, start_limit));
        ASSERT_TRUE(runtime.page().wait_for_event("served", start_limit));
        std::optional<HWND> box;
        if (c.streams == Streams::Files) {
            const auto tray = wait_until(
                [&] { return window_of_class(first->id(), L"QuorvaneTray"); }, window_limit);
            ASSERT_TRUE(tray) << "no tray window";
            PostMessageW(*tray, WM_COMMAND, quit_item, 0);
        } else {
            runtime.page().end_process("browser");
            box = wait_until([&] { return message_box_of(first->id()); }, start_limit);
            ASSERT_TRUE(box) << "no failure box";
        }
        const auto later = runtime.start(L"", Streams::Files);
        ASSERT_TRUE(later->started());
        const auto window = wait_until(
            [&] {
                return later->wait_for_exit(0ms) ? std::optional<HWND>(nullptr)
                                                 : main_window_of(later->id());
            },
            start_limit);
        ASSERT_TRUE(window) << "the later launch shows no window";
        EXPECT_NE(*window, nullptr)
            << "the later launch ended with " << later->wait_for_exit(0ms).value_or(0)
            << "; errors: " << later->error_output();
        if (box) {
            PostMessageW(*box, WM_COMMAND, IDOK, 0);
        }
        EXPECT_TRUE(first->wait_for_exit(exit_limit)) << "the first copy did not end";
    }
}

// This user's SID as text, as the program puts it into the names of its lock and channel.
std::wstring user_sid() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        return {};
    }
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> buffer(size);
    LPWSTR text = nullptr;
    std::wstring sid;
    if (size != 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size) &&
        ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER *>(buffer.data())->User.Sid, &text)) {
        sid = text;
        LocalFree(text);
    }
    CloseHandle(token);
    return sid;
}

std::size_t occurrences(const std::string &text, std::string_view part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

// Another program of the session makes the program's names before it starts. The lock's mutex
// taken: nobody answers, and the launch says so and ends with an error, on its error stream or,
// without one, in a box. The channel's names, or the lock's name by an object of another kind,
// taken: the program runs without the rule and says so once.
TEST(AppWhoseNamesAreTaken, EndsUnansweredOrRunsWithoutTheRule) {
    constexpr std::string_view unanswered = "Quorvane is already running but does not answer";
    constexpr std::string_view without_rule = "Quorvane runs without its one-copy rule";
    const std::wstring sid = user_sid();
    ASSERT_FALSE(sid.empty());
    const auto name = [&](const wchar_t *role) {
        return L"Local\\quorvane-app." + std::wstring(role) + L"-" + sid;
    };
    struct Case {
        const char *name;
        std::function<HANDLE()> take;
        Streams streams;
        bool runs;
    };
    const Case cases[] = {
        {"the lock's mutex", [&] { return CreateMutexW(nullptr, FALSE, name(L"lock").c_str()); },
         Streams::Files, false},
        {"the lock's mutex, without an error stream",
         [&] { return CreateMutexW(nullptr, FALSE, name(L"lock").c_str()); }, Streams::None, false},
        {"the request's event, manual-reset and set",
         [&] { return CreateEventW(nullptr, TRUE, TRUE, name(L"show").c_str()); }, Streams::Files,
         true},
        {"the answer's event",
         [&] { return CreateEventW(nullptr, FALSE, FALSE, name(L"shown").c_str()); },
         Streams::Files, true},
        {"the lock's name, by an event",
         [&] { return CreateEventW(nullptr, TRUE, FALSE, name(L"lock").c_str()); }, Streams::Files,
         true},
        {"the lock's name, by a semaphore",
         [&] { return CreateSemaphoreW(nullptr, 0, 1, name(L"lock").c_str()); }, Streams::Files,
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const InstalledProgram installed(true);
        const HANDLE taken = c.take();
        ASSERT_NE(taken, nullptr);
        const AppProcess app(installed.program(), installed.folder(),
                             {{L"LOCALAPPDATA", installed.local_data().wstring()}}, c.streams);
        ASSERT_TRUE(app.started());
        if (c.runs) {
            ASSERT_TRUE(wait_until([&] { return main_window_of(app.id()); }, start_limit))
                << "no window; errors: " << app.error_output();
            EXPECT_EQ(occurrences(app.error_output(), without_rule), 1U) << app.error_output();
        } else if (c.streams == Streams::None) {
            const auto box = wait_until([&] { return message_box_of(app.id()); }, start_limit);
            ASSERT_TRUE(box) << "no message box";
            EXPECT_EQ(message_box_text(*box), std::wstring(unanswered.begin(), unanswered.end()));
            PostMessageW(*box, WM_COMMAND, IDOK, 0);
            const auto code = app.wait_for_exit(exit_limit);
            ASSERT_TRUE(code) << "the program did not end once the box was closed";
            EXPECT_NE(*code, 0U);
        } else {
            const auto code = app.wait_for_exit(start_limit);
            ASSERT_TRUE(code) << "the launch did not end";
            EXPECT_NE(*code, 0U);
            EXPECT_TRUE(app.error_output().starts_with(unanswered)) << app.error_output();
            EXPECT_FALSE(main_window_of(app.id()));
        }
        CloseHandle(taken);
    }
}

// A launch made while the running copy still starts (its runtime answers 20 s late, within the
// deadline) is answered at once and ends with 0; the running copy's window shows once it is
// built.
TEST(LaunchDuringASlowStart, HandsOverAndEndsWithZero) {
    constexpr UINT quit_item = 2; // the tray menu's "Quit Quorvane"
    const std::wstring lock_name = L"Local\\quorvane-app.lock-" + user_sid();
    MisbehavingRuntime runtime;
    const auto first = runtime.start(L"environment-late", Streams::Files);
    ASSERT_TRUE(first->started());
    const auto holds_lock = [&] {
        const HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, lock_name.c_str());
        if (mutex != nullptr) {
            CloseHandle(mutex);
        }
        return mutex != nullptr;
    };
    ASSERT_TRUE(wait_until(holds_lock, start_limit)) << "the first copy never held the lock";
    const std::filesystem::path folder = runtime.installed().folder() / "later";
    std::filesystem::create_directories(folder);
    const AppProcess later(runtime.installed().program(), folder,
                           {{L"LOCALAPPDATA", runtime.installed().local_data().wstring()}});
    ASSERT_TRUE(later.started());
    const auto code = later.wait_for_exit(start_limit);
    const bool first_still_starting = !main_window_of(first->id());
    EXPECT_EQ(code, std::optional<DWORD>(0))
        << "the later launch did not end with 0; errors: " << later.error_output();
    EXPECT_TRUE(first_still_starting) << "the first copy had started before the launch ended";
    const auto window = wait_until([&] { return main_window_of(first->id()); }, start_limit);
    ASSERT_TRUE(window) << "the first copy shows no window; errors: " << first->error_output();
    const auto tray =
        wait_until([&] { return window_of_class(first->id(), L"QuorvaneTray"); }, window_limit);
    ASSERT_TRUE(tray) << "no tray window";
    PostMessageW(*tray, WM_COMMAND, quit_item, 0);
    EXPECT_EQ(first->wait_for_exit(exit_limit), std::optional<DWORD>(0)) << first->error_output();
}

// A runtime whose settings cannot be had or refuse one of them: the page would run with the
// browser's menu, tools, zoom or keys on, so its set-up fails and the program says why.
TEST(RuntimeWithRefusedSettings, ThePageSetUpFailsAndTheProgramSaysWhy) {
    const std::pair<const char *, const wchar_t *> modes[] = {
        {"no settings", L"settings-fail"},
        {"developer tools refused", L"put-fails-AreDevToolsEnabled"},
        {"browser keys refused", L"put-fails-AreBrowserAcceleratorKeysEnabled"},
        {"pinch zoom refused", L"put-fails-IsPinchZoomEnabled"},
        {"swipe navigation refused", L"put-fails-IsSwipeNavigationEnabled"}};
    for (const auto &[name, mode] : modes) {
        SCOPED_TRACE(name);
        expect_failed_start(mode, start_limit,
                            "Quorvane failed to start: the page could not be set up");
    }
}

bool is_kind(const json &e, const char *kind) { return e.value("event", "") == kind; }

// Ends the browser process under the page and waits for the page to be served anew; from is set
// to where the round's events begin.
::testing::AssertionResult rebuilt_after_browser_end(PageDriver &page, const AppProcess &app,
                                                     std::size_t &from) {
    from = page.events().size();
    page.end_process("browser");
    if (!page.wait_for_event([](const json &e) { return is_kind(e, "served"); }, start_limit,
                             from)) {
        return ::testing::AssertionFailure()
               << "the page was not built anew; errors: " << app.error_output();
    }
    return ::testing::AssertionSuccess();
}

// A browser process that ends after every good rebuild is rebuilt a few times, then the program
// gives up and says so, instead of rebuilding for ever.
TEST(RuntimeThatKeepsEnding, IsRebuiltFiveTimesThenTheProgramEndsAndSaysWhy) {
    constexpr int rebuilds = 5;
    MisbehavingRuntime runtime;
    PageDriver &page = runtime.page();
    const auto app = runtime.start(L"", Streams::Files);
    ASSERT_TRUE(app->started());
    ASSERT_TRUE(page.wait_for_event("served", start_limit)) << app->error_output();
    for (int round = 1; round <= rebuilds; ++round) {
        SCOPED_TRACE(round);
        std::size_t from = 0;
        ASSERT_TRUE(rebuilt_after_browser_end(page, *app, from));
    }
    const std::size_t from = page.events().size();
    page.end_process("browser");
    const auto code = app->wait_for_exit(start_limit);
    ASSERT_TRUE(code) << "the program rebuilds for ever";
    EXPECT_NE(*code, 0U);
    EXPECT_NE(
        app->error_output().find("Quorvane failed to start: the WebView2 runtime kept ending"),
        std::string::npos)
        << app->error_output();
    const auto events = page.events();
    EXPECT_EQ(std::count_if(events.begin() + static_cast<std::ptrdiff_t>(from), events.end(),
                            [](const json &e) { return is_kind(e, "environment"); }),
              0)
        << "a sixth rebuild was started";
}

// A runtime that cannot be started again at once after its browser process ended: the attempts
// of one rebuild are spaced by growing pauses (1 s, then 2 s), and each exit counts once against
// the five rebuilds allowed, however many attempts it took.
TEST(RuntimeSlowToRestart, IsTriedAgainAfterGrowingPausesAndEachExitCountsOnce) {
    constexpr int exits = 5;
    // The pauses' lower bounds, less the clocks' rounding.
    constexpr std::uint64_t first_pause_ms = 1000 - 50;
    constexpr std::uint64_t second_pause_ms = 2000 - 50;
    MisbehavingRuntime runtime;
    PageDriver &page = runtime.page();
    const auto app = runtime.start(L"refuses-restarts-2", Streams::Files);
    ASSERT_TRUE(app->started());
    ASSERT_TRUE(page.wait_for_event("served", start_limit)) << app->error_output();
    for (int round = 1; round <= exits; ++round) {
        SCOPED_TRACE(round);
        std::size_t from = 0;
        ASSERT_TRUE(rebuilt_after_browser_end(page, *app, from));
        const auto events = page.events();
        std::vector<std::uint64_t> attempts;
        for (auto e = events.begin() + static_cast<std::ptrdiff_t>(from); e != events.end(); ++e) {
            if (is_kind(*e, "environment")) {
                attempts.push_back(e->value("tick_ms", std::uint64_t{0}));
            }
        }
        ASSERT_EQ(attempts.size(), 3U) << "not two refused attempts and the one that started";
        EXPECT_GE(attempts[1] - attempts[0], first_pause_ms) << "tried again at once";
        EXPECT_GE(attempts[2] - attempts[1], second_pause_ms) << "the pause did not grow";
    }
    EXPECT_FALSE(app->wait_for_exit(0ms))
        << "the attempts used up the rebuilds allowed; errors: " << app->error_output();
}

// The set-up call that a test holds open, posted as the page's channel posts it.
constexpr int held_call = 900;

bool is_answer_to(const json &e, int id, bool working) {
    if (!is_kind(e, "answer")) {
        return false;
    }
    const json message = json::parse(e.value("json", ""), nullptr, false);
    return message.is_object() && message.value("id", -1) == id &&
           message.value("working", false) == working;
}

// Starts enable_temperature and waits for its note that the answer comes later.
::testing::AssertionResult hold_a_setup_call(PageDriver &page) {
    const std::size_t from = page.events().size();
    page.post_raw(json{
        {"kind", "invoke"},
        {"name", "enable_temperature"},
        {"args", json::object()},
        {"id",
         held_call}}.dump());
    if (!page.wait_for_event([](const json &e) { return is_answer_to(e, held_call, true); },
                             answer_limit, from)) {
        return ::testing::AssertionFailure() << "the set-up call was not noted as pending";
    }
    return ::testing::AssertionSuccess();
}

// An answer that a reload overtook belongs to the document that is gone: the reloaded one never
// gets it (its own calls are numbered anew and could take it for theirs).
TEST(AnswerAfterAReload, IsDroppedNotGivenToTheNewDocument) {
    MisbehavingRuntime runtime;
    runtime.install_slow_setup();
    PageDriver &page = runtime.page();
    const auto app = runtime.start(L"", Streams::Files);
    ASSERT_TRUE(app->started());
    ASSERT_TRUE(page.wait_for_event("served", start_limit)) << app->error_output();
    ASSERT_TRUE(hold_a_setup_call(page));
    const std::size_t from = page.events().size();
    page.end_process("renderer");
    ASSERT_TRUE(page.wait_for_event(is_reload, window_limit, from)) << "no reload";
    const auto answer = page.invoke("get_status");
    ASSERT_TRUE(answer) << "the reloaded page is not answered";
    runtime.release_setup();
    ASSERT_TRUE(wait_until([&] { return runtime.setup_ended(); }, start_limit))
        << "the set-up helper did not end";
    EXPECT_FALSE(page.wait_for_event(
        [](const json &e) { return is_answer_to(e, held_call, false); }, answer_limit, from))
        << "the old document's answer reached the new one";
    EXPECT_FALSE(app->wait_for_exit(0ms)) << "the program ended";
}

// A quit while a blocking task still runs: its reply holds nothing of the runtime's, so when the
// loader is unloaded no view of it is left.
TEST(QuitWithATaskRunning, LeavesNoViewOfTheRuntimeHeldAtTheUnload) {
    constexpr UINT quit_item = 2; // the tray menu's "Quit Quorvane"
    MisbehavingRuntime runtime;
    runtime.install_slow_setup();
    PageDriver &page = runtime.page();
    const auto app = runtime.start(L"", Streams::Files);
    ASSERT_TRUE(app->started());
    ASSERT_TRUE(page.wait_for_event("served", start_limit)) << app->error_output();
    ASSERT_TRUE(hold_a_setup_call(page));
    const auto tray =
        wait_until([&] { return window_of_class(app->id(), L"QuorvaneTray"); }, window_limit);
    ASSERT_TRUE(tray) << "no tray window";
    PostMessageW(*tray, WM_COMMAND, quit_item, 0);
    EXPECT_EQ(app->wait_for_exit(exit_limit), std::optional<DWORD>(0)) << app->error_output();
    const auto unloaded = page.wait_for_event("unloaded", window_limit);
    ASSERT_TRUE(unloaded) << "the loader was never unloaded";
    EXPECT_TRUE(unloaded->value("freed", false)) << "left to the end of the process";
    EXPECT_EQ(unloaded->value("live_webviews", -1), 0) << "a view is still held at the unload";
    EXPECT_EQ(unloaded->value("open_controllers", -1), 0);
}

} // namespace
} // namespace quorvane::wine_tests
