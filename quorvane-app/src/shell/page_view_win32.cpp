/*
 * Hosts the page in WebView2 on Windows. PageRuntime::load finds the loader's entry point, and
 * start then creates one environment and a controller for each PageView, all within one deadline.
 * Meanwhile wait_for_runtime pumps the thread's messages until each completion handler has
 * answered. connect_page sets the view's settings, adds the bridge script, registers the page's
 * events so that PageView can remove them at teardown, and only then navigates. PageView follows
 * the window's size and visibility and reloads after a renderer ends. A browser process exit posts
 * restore_page_message, and rebuild drops every page and creates them again within the
 * RebuildBudget.
 */
#include "page_view_win32.hpp"

#include <algorithm>
#include <memory>
#include <utility>

#include "cadences.hpp"
#include "counters/app_data_folder.hpp"
#include "page_files_win32.hpp"
#include "text/wide_text.hpp"
#include "webview2_text_win32.hpp"
#include "webview_channel.hpp"

namespace quorvane::shell {
namespace {

// Loaded by full path from the program's folder only, joined in load.
constexpr wchar_t loader_name[] = L"WebView2Loader.dll";

// What a user without the runtime reads after the failure's code.
constexpr std::string_view runtime_needed =
    ". Quorvane needs the Microsoft Edge WebView2 Runtime: Windows Update installs it (Settings > "
    "Windows Update), and once installed it is listed under Settings > Apps, where it can be "
    "repaired.";

// What a creation's completion handler hands back; shared with the handler, which may still
// run after the wait for it has given up.
template <class Interface> struct Completion {
    // Set by the handler after outcome and value, so the waiter reads those only once it sees
    // done.
    bool done = false;
    // Stays E_FAIL while the handler has not run.
    HRESULT outcome = E_FAIL;
    ComRef<Interface> value;
};

// The folder of this executable, with a trailing backslash.
std::wstring program_folder() {
    // Starts at MAX_PATH characters and doubles while GetModuleFileNameW fills the whole buffer,
    // which is its sign of a cut path. A length of 0 is failure and gives an empty folder.
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) {
            return {};
        }
        // A length below the buffer's size means the whole path fit.
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    // Keeps everything through the last separator. With no separator, npos + 1 wraps to 0 and the
    // result is empty.
    return path.substr(0, path.find_last_of(L"\\/") + 1);
}

// Only the embedded page may be shown: navigation elsewhere would hand the page's call object to
// whatever site was loaded. A navigation that goes ahead replaces the document.
HRESULT on_navigation_starting(PageView &page, ICoreWebView2NavigationStartingEventArgs *args) {
    LPWSTR uri = nullptr;
    args->get_Uri(&uri);
    // Only a URI under the page's origin goes ahead. Renewing the document for it makes answers
    // still owed to the old document go nowhere.
    if (!own_path(take_text(uri))) {
        args->put_Cancel(TRUE);
    } else {
        page.new_document();
    }
    return S_OK;
}

HRESULT on_new_window(ICoreWebView2 *, ICoreWebView2NewWindowRequestedEventArgs *args) {
    // Handled without a new window given: none opens.
    args->put_Handled(TRUE);
    return S_OK;
}

// A setting of a later settings interface, where the runtime offers that interface.
template <class Settings>
HRESULT put_offered(ICoreWebView2Settings &settings, const IID &iid,
                    HRESULT (STDMETHODCALLTYPE Settings::*put)(BOOL), BOOL value) {
    // A runtime that lacks the interface is an older one: the setting is skipped with S_OK.
    // Otherwise the setter's own result is returned.
    ComRef<Settings> later;
    if (FAILED(settings.QueryInterface(iid, reinterpret_cast<void **>(later.put()))) || !later) {
        return S_OK;
    }
    return (later.get()->*put)(value);
}

// Web messages only, no host objects; and a monitor of a fixed size: no browser menu, developer
// tools, zoom or pinch zoom (they break the page's grid), swipe navigation, browser keys (reload,
// print, find) or status bar. Older runtimes lack the later interfaces' settings; a setting that
// the runtime has but refuses fails the page's set-up.
HRESULT keep_to_the_monitor(ICoreWebView2Settings &settings) {
    using Put = HRESULT (STDMETHODCALLTYPE ICoreWebView2Settings::*)(BOOL);
    // The base interface's settings go first, and the first one that fails ends the set-up with
    // its HRESULT.
    const std::pair<Put, BOOL> flags[] = {
        {&ICoreWebView2Settings::put_IsWebMessageEnabled, TRUE},
        {&ICoreWebView2Settings::put_AreHostObjectsAllowed, FALSE},
        {&ICoreWebView2Settings::put_AreDefaultContextMenusEnabled, FALSE},
        {&ICoreWebView2Settings::put_AreDevToolsEnabled, FALSE},
        {&ICoreWebView2Settings::put_IsZoomControlEnabled, FALSE},
        {&ICoreWebView2Settings::put_IsStatusBarEnabled, FALSE},
    };
    for (const auto &[put, value] : flags) {
        if (const HRESULT result = (settings.*put)(value); FAILED(result)) {
            return result;
        }
    }
    // Each later interface's setting is tried only while everything before it succeeded.
    HRESULT result = put_offered<ICoreWebView2Settings3>(
        settings, IID_ICoreWebView2Settings3,
        &ICoreWebView2Settings3::put_AreBrowserAcceleratorKeysEnabled, FALSE);
    if (SUCCEEDED(result)) {
        result = put_offered<ICoreWebView2Settings5>(
            settings, IID_ICoreWebView2Settings5, &ICoreWebView2Settings5::put_IsPinchZoomEnabled,
            FALSE);
    }
    if (SUCCEEDED(result)) {
        result = put_offered<ICoreWebView2Settings6>(
            settings, IID_ICoreWebView2Settings6,
            &ICoreWebView2Settings6::put_IsSwipeNavigationEnabled, FALSE);
    }
    return result;
}

// Registers one event of the page and keeps its own token, so that the page's teardown takes
// back exactly this registration.
template <class Handler, const IID &Iid, class... Args>
HRESULT add_page_event(PageView &page,
                       HRESULT (STDMETHODCALLTYPE ICoreWebView2::*add)(Handler *,
                                                                       EventRegistrationToken *),
                       HRESULT (STDMETHODCALLTYPE ICoreWebView2::*remove)(EventRegistrationToken),
                       std::function<HRESULT(Args...)> body) {
    EventRegistrationToken token{};
    const HRESULT result =
        (page.view()->*add)(callback<Handler, Iid>(std::move(body)).get(), &token);
    if (SUCCEEDED(result)) {
        // The token is kept only when registering succeeded. The removal captures the token and
        // the remove method, and drop_events runs it with the view.
        page.keep_event([token, remove](ICoreWebView2 *view) { (view->*remove)(token); });
    }
    return result;
}

} // namespace

// page_visible_ is set true first because follow_visibility acts only on a change: a window that
// is hidden or minimized then gets put_IsVisible(FALSE). show starts a new document generation. A
// view that came back empty is reported later by connect_page.
void PageView::attach(ComRef<ICoreWebView2Controller> controller) {
    controller_ = std::move(controller);
    page_visible_ = true;
    controller_->get_CoreWebView2(view_.put());
    document_->show(view_);
    fit();
    follow_visibility();
}

// The timer is killed only when a reload was waiting. The document is released so that pending
// answers go nowhere. Events are removed while view_ is still set, since drop_events needs it, and
// before the controller is closed and both references dropped.
void PageView::release() {
    if (reloads_.cancel()) {
        KillTimer(window_, page_reload_timer);
    }
    document_->release();
    drop_events();
    if (controller_) {
        controller_->Close();
    }
    controller_ = ComRef<ICoreWebView2Controller>();
    view_ = ComRef<ICoreWebView2>();
}

void PageView::reload_after_renderer_end() {
    if (!view_) {
        return;
    }
    // The step is decided from the clock and from the reloads already done. If a timer is already
    // pending, that timer covers this end as well.
    const ReloadStep step = reloads_.renderer_ended(std::chrono::steady_clock::now());
    if (step.when == ReloadWhen::AlreadyWaiting) {
        return;
    }
    // A timer that cannot be set would drop the reload: it is done at once instead.
    if (step.when == ReloadWhen::Later &&
        SetTimer(window_, page_reload_timer, static_cast<UINT>(step.wait.count()), nullptr) != 0) {
        // put_off records that a timer is now pending, so reload_due and release know to handle
        // it.
        reloads_.put_off();
        return;
    }
    reload();
}

// The timer is killed first, so it fires only once. The reload happens only if reloads_ still
// reports it due and the view still exists.
void PageView::reload_due() {
    KillTimer(window_, page_reload_timer);
    if (reloads_.take_due() && view_) {
        reload();
    }
}

void PageView::reload() {
    // The time is recorded for the next renderer_ended decision. The new document is started
    // before Reload, so answers to the old one are dropped.
    reloads_.reloaded(std::chrono::steady_clock::now());
    new_document();
    view_->Reload();
}

void PageView::fit() {
    if (!controller_) {
        return;
    }
    RECT client{};
    GetClientRect(window_, &client);
    // The page fills the window's whole client area. Nothing happens before attach or after
    // release, when there is no controller.
    controller_->put_Bounds(client);
}

void PageView::follow_visibility() {
    // A minimized window counts as hidden even though IsWindowVisible is true for it.
    const bool visible = IsWindowVisible(window_) != FALSE && IsIconic(window_) == FALSE;
    if (!controller_ || visible == page_visible_) {
        return;
    }
    page_visible_ = visible;
    controller_->put_IsVisible(visible ? TRUE : FALSE);
}

void PageView::move_focus() {
    if (controller_) {
        controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
    }
}

void PageView::drop_events() {
    // Removals run only while there is a view, but the list is cleared either way, so a second
    // call does nothing.
    if (view_) {
        for (const auto &remove : event_removals_) {
            remove(view_.get());
        }
    }
    event_removals_.clear();
}

Result PageRuntime::load() {
    const std::wstring path = program_folder() + loader_name;
    // The library handle goes out of scope on any failure below. loader_ takes it only once the
    // entry point is found.
    UniqueLibrary library(LoadLibraryW(path.c_str()));
    if (!library) {
        return std::unexpected(
            "the WebView2 loader WebView2Loader.dll could not be loaded from the "
            "program's folder (error " +
            std::to_string(GetLastError()) + ")");
    }
    // The procedure address passes through void* to become the typed creation function.
    auto create = reinterpret_cast<CreateEnvironment>(reinterpret_cast<void *>(
        GetProcAddress(library.get(), "CreateCoreWebView2EnvironmentWithOptions")));
    if (create == nullptr) {
        return std::unexpected(
            "the WebView2 loader has no CreateCoreWebView2EnvironmentWithOptions");
    }
    loader_ = std::move(library);
    create_environment_ = create;
    return {};
}

void PageRuntime::close() {
    environment_ = ComRef<ICoreWebView2Environment>();
    loader_.reset();
}

Result PageRuntime::start(std::span<PageView *const> pages) {
    // One deadline, from now, bounds the environment and every page together, not each of them in
    // turn.
    const Deadline deadline = std::chrono::steady_clock::now() + cadences::runtime_answer_limit;
    if (auto environment = create_environment(deadline); !environment) {
        return environment;
    }
    return create_pages(pages, deadline);
}

// Each step runs only while all before it succeeded, and the first failure's HRESULT goes into the
// message. The script, the resource filter, the resource handler and the navigation handler are
// all in place before Navigate, so the first document already has the bridge, its files and its
// navigation check.
Result PageRuntime::connect_page(PageView &page) {
    ICoreWebView2 *view = page.view();
    if (view == nullptr) {
        return std::unexpected("the page could not be created");
    }
    ComRef<ICoreWebView2Settings> settings;
    HRESULT result = view->get_Settings(settings.put());
    // A success that yields no settings object counts as E_POINTER.
    if (SUCCEEDED(result) && !settings) {
        result = E_POINTER;
    }
    if (SUCCEEDED(result)) {
        result = keep_to_the_monitor(*settings.get());
    }
    const std::wstring script = widen_utf8(webview_document_script());
    if (SUCCEEDED(result)) {
        result = view->AddScriptToExecuteOnDocumentCreated(script.c_str(), nullptr);
    }
    if (SUCCEEDED(result)) {
        result = add_page_event<ICoreWebView2WebMessageReceivedEventHandler,
                                IID_ICoreWebView2WebMessageReceivedEventHandler>(
            page, &ICoreWebView2::add_WebMessageReceived, &ICoreWebView2::remove_WebMessageReceived,
            std::function<HRESULT(ICoreWebView2 *, ICoreWebView2WebMessageReceivedEventArgs *)>(
                [this, &page](ICoreWebView2 *sender,
                              ICoreWebView2WebMessageReceivedEventArgs *args) {
                    // The handler holds this and a reference to page, so its registration must be
                    // removed, as release does, before either goes away.
                    return host_.receive_message(page, sender, args);
                }));
    }
    if (SUCCEEDED(result)) {
        result = filter_page_files(*view);
    }
    if (SUCCEEDED(result)) {
        result = add_page_event<ICoreWebView2WebResourceRequestedEventHandler,
                                IID_ICoreWebView2WebResourceRequestedEventHandler>(
            page, &ICoreWebView2::add_WebResourceRequested,
            &ICoreWebView2::remove_WebResourceRequested,
            std::function<HRESULT(ICoreWebView2 *, ICoreWebView2WebResourceRequestedEventArgs *)>(
                [this](ICoreWebView2 *, ICoreWebView2WebResourceRequestedEventArgs *args) {
                    // environment_ is read at each request. drop_pages releases the pages,
                    // removing this handler, before clearing environment_.
                    return serve_page_file(*environment_.get(), host_.assets(), args);
                }));
    }
    if (SUCCEEDED(result)) {
        result = add_page_event<ICoreWebView2NavigationStartingEventHandler,
                                IID_ICoreWebView2NavigationStartingEventHandler>(
            page, &ICoreWebView2::add_NavigationStarting, &ICoreWebView2::remove_NavigationStarting,
            std::function<HRESULT(ICoreWebView2 *, ICoreWebView2NavigationStartingEventArgs *)>(
                [&page](ICoreWebView2 *, ICoreWebView2NavigationStartingEventArgs *args) {
                    return on_navigation_starting(page, args);
                }));
    }
    if (SUCCEEDED(result)) {
        result = add_page_event<ICoreWebView2NewWindowRequestedEventHandler,
                                IID_ICoreWebView2NewWindowRequestedEventHandler>(
            page, &ICoreWebView2::add_NewWindowRequested, &ICoreWebView2::remove_NewWindowRequested,
            std::function<HRESULT(ICoreWebView2 *, ICoreWebView2NewWindowRequestedEventArgs *)>(
                on_new_window));
    }
    if (SUCCEEDED(result)) {
        result = add_page_event<ICoreWebView2ProcessFailedEventHandler,
                                IID_ICoreWebView2ProcessFailedEventHandler>(
            page, &ICoreWebView2::add_ProcessFailed, &ICoreWebView2::remove_ProcessFailed,
            std::function<HRESULT(ICoreWebView2 *, ICoreWebView2ProcessFailedEventArgs *)>(
                [this, &page](ICoreWebView2 *, ICoreWebView2ProcessFailedEventArgs *args) {
                    return process_failed(page, args);
                }));
    }
    if (SUCCEEDED(result)) {
        // The page's URL is joined under the origin with "/", so on_navigation_starting accepts
        // this first navigation and starts a new document for it.
        const std::wstring uri = widen_utf8(std::string(page_origin) + "/" + page.url());
        result = view->Navigate(uri.c_str());
    }
    if (FAILED(result)) {
        return std::unexpected("the page could not be set up (" + hresult_text(result) + ")");
    }
    return {};
}

// Completion handlers run while messages are dispatched here, and they set done. A WM_QUIT is
// posted again so that the main loop still ends, and quit_seen_ lets rebuild stop early. The wait
// rounds up, so 0.3 ms left waits 1 ms rather than 0.
Result PageRuntime::wait_for_runtime(const bool &done, Deadline deadline) {
    MSG message{};
    while (!done) {
        while (!done && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) {
                // Left for the loop that waits on it.
                PostQuitMessage(static_cast<int>(message.wParam));
                quit_seen_ = true;
                return std::unexpected("the application ended while the WebView2 runtime started");
            }
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // done is checked again after dispatching, so an answer in the last message is not
        // reported as a timeout.
        if (done) {
            break;
        }
        if (left.count() <= 0) {
            return std::unexpected("the WebView2 runtime did not answer");
        }
        // No handles are given, so the wait ends on new input or when the time left runs out.
        // MWMO_INPUTAVAILABLE also wakes for input already queued.
        MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(left.count()), QS_ALLINPUT,
                                    MWMO_INPUTAVAILABLE);
    }
    return {};
}

Result PageRuntime::create_environment(Deadline deadline) {
    std::wstring user_data;
    if (auto folder = local_app_data_folder()) {
        // If the local application data folder is not found, the user data folder is passed as
        // null.
        user_data = (*folder / "Quorvane" / "WebView2").wstring();
    }
    auto completion = std::make_shared<Completion<ICoreWebView2Environment>>();
    auto handler = callback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                            IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
        std::function<HRESULT(HRESULT, ICoreWebView2Environment *)>(
            [completion](HRESULT result, ICoreWebView2Environment *environment) {
                completion->outcome = result;
                if (SUCCEEDED(result) && environment != nullptr) {
                    completion->value = ComRef<ICoreWebView2Environment>::share(environment);
                }
                completion->done = true;
                return S_OK;
            }));
    // A start that fails at once also gets the text on installing the runtime.
    const HRESULT started = create_environment_(
        nullptr, user_data.empty() ? nullptr : user_data.c_str(), nullptr, handler.get());
    if (FAILED(started)) {
        return std::unexpected("the WebView2 runtime could not be started (" +
                               hresult_text(started) + ")" + std::string(runtime_needed));
    }
    // After a timeout the handler may still run later. completion is shared with it, so its writes
    // land in live memory.
    if (auto answered = wait_for_runtime(completion->done, deadline); !answered) {
        return answered;
    }
    // A success with no environment is also treated as failure.
    if (FAILED(completion->outcome) || !completion->value) {
        return std::unexpected("the WebView2 runtime could not be started (" +
                               hresult_text(completion->outcome) + ")" +
                               std::string(runtime_needed));
    }
    environment_ = std::move(completion->value);
    return {};
}

Result PageRuntime::create_page(PageView &page, Deadline deadline) {
    auto completion = std::make_shared<Completion<ICoreWebView2Controller>>();
    auto handler = callback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                            IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
        std::function<HRESULT(HRESULT, ICoreWebView2Controller *)>(
            [completion](HRESULT result, ICoreWebView2Controller *controller) {
                // A success with no controller is turned into E_POINTER, so the message shows a
                // failing code.
                completion->outcome =
                    SUCCEEDED(result) && controller == nullptr ? E_POINTER : result;
                if (SUCCEEDED(result) && controller != nullptr) {
                    completion->value = ComRef<ICoreWebView2Controller>::share(controller);
                }
                completion->done = true;
                return S_OK;
            }));
    const HRESULT started =
        environment_->CreateCoreWebView2Controller(page.window(), handler.get());
    if (FAILED(started)) {
        return std::unexpected("the page view could not be created (" + hresult_text(started) +
                               ")");
    }
    if (auto answered = wait_for_runtime(completion->done, deadline); !answered) {
        return answered;
    }
    if (FAILED(completion->outcome)) {
        return std::unexpected("the page view could not be created (" +
                               hresult_text(completion->outcome) + ")");
    }
    // attach must come first, because connect_page works on page.view().
    page.attach(std::move(completion->value));
    return connect_page(page);
}

Result PageRuntime::create_pages(std::span<PageView *const> pages, Deadline deadline) {
    for (PageView *page : pages) {
        // Stops at the first page that fails. Pages attached before it stay attached until
        // drop_pages.
        if (auto created = create_page(*page, deadline); !created) {
            return created;
        }
    }
    return {};
}

HRESULT PageRuntime::process_failed(PageView &page, ICoreWebView2ProcessFailedEventArgs *args) {
    COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
    // A kind that cannot be read is ignored, and so is any kind other than those below.
    if (FAILED(args->get_ProcessFailedKind(&kind))) {
        return S_OK;
    }
    if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED ||
        kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE) {
        // Only the page whose renderer ended or stopped answering is reloaded.
        page.reload_after_renderer_end();
    } else if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED &&
               !restore_posted_) {
        // The post is made only once until rebuild clears restore_posted_, however many pages
        // report the exit. A post that fails leaves it false, so a later report tries again.
        restore_posted_ = PostMessageW(page.window(), restore_page_message, 0, 0) != FALSE;
    }
    return S_OK;
}

// Each page is released first, removing its handlers and closing its controller, before the
// environment those handlers use is dropped.
void PageRuntime::drop_pages(std::span<PageView *const> pages) {
    for (PageView *page : pages) {
        page->release();
    }
    // The environment belonged to the browser process that ended.
    environment_ = ComRef<ICoreWebView2Environment>();
}

Result PageRuntime::rebuild(std::span<PageView *const> pages) {
    // Cleared first so that a browser exit during or after this rebuild can post again. Pages are
    // dropped before the budget check, so a refused rebuild still leaves them released.
    restore_posted_ = false;
    drop_pages(pages);
    const auto start = std::chrono::steady_clock::now();
    // One rebuild is counted per call, however many attempts it takes.
    if (!rebuilds_.take(start)) {
        return std::unexpected(RebuildBudget::spent_text());
    }
    // A runtime that cannot be started again at once (it is still going down, or being
    // updated) is given a growing while before each further attempt.
    const Deadline deadline = start + cadences::runtime_answer_limit;
    // A done flag that stays false: the wait below runs to next. Its "did not answer" result is
    // the pause's normal end, and only quit_seen_ tells a quit apart.
    const bool never = false;
    for (std::size_t failed = 1;; ++failed) {
        Result rebuilt = create_environment(deadline);
        if (rebuilt) {
            rebuilt = create_pages(pages, deadline);
        }
        // After a quit, no further attempt is made, and the result is returned whether it
        // succeeded or not.
        if (rebuilt || quit_seen_) {
            return rebuilt;
        }
        // Pages built in a failed attempt are released before the next one.
        drop_pages(pages);
        const auto next = next_rebuild_attempt(failed, std::chrono::steady_clock::now(), deadline);
        if (!next) {
            // When the next attempt would fall at or past the deadline, the last attempt's failure
            // is returned.
            return rebuilt;
        }
        // The loop goes on meanwhile; only a quit ends the pause early.
        if (!wait_for_runtime(never, *next) && quit_seen_) {
            return rebuilt;
        }
    }
}

} // namespace quorvane::shell
