// The window shell on Windows: Win32 windows holding a WebView2 view of the embedded page, served
// through WebResourceRequested, with a notification-area icon as the tray.

#include "webview2_shell.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include <windows.h>

#include <WebView2.h>
#include <shlwapi.h>

#include "asset_server.hpp"
#include "com_object_win32.hpp"
#include "counters/app_data_folder.hpp"
#include "handles/handle_traits_win32.hpp"
#include "icon_win32.hpp"
#include "main_thread.hpp"
#include "page_call.hpp"
#include "page_origin.hpp"
#include "shell_base.hpp"
#include "text/unicode.hpp"
#include "text/wide_text.hpp"
#include "tray_win32.hpp"
#include "webview_channel.hpp"
#include "window_class_win32.hpp"
#include "window_placement.hpp"

namespace quorvane::shell {
namespace {

constexpr std::string_view page_origin = "https://quorvane.localhost";
constexpr wchar_t window_class_name[] = L"QuorvaneWindow";
constexpr wchar_t loader_name[] = L"WebView2Loader.dll";
constexpr UINT logical_dpi = 96;
// The icon group of the program's resources.
constexpr WORD program_icon = 32512;
// How long the runtime may take to answer the creation of its environment or of a page view:
// one that never answers would leave a hidden window and a process that never ends.
constexpr std::chrono::seconds runtime_answer_limit{30};
// A renderer that ends again this soon after a reload is left ended rather than restarted in a
// loop.
constexpr std::chrono::seconds reload_settle{10};
// Attempts at building the page anew after the browser process ended, before giving up.
constexpr int page_restore_attempts = 3;
// Posted to a window whose browser process ended: its page is built anew once the runtime's
// event handler has returned.
constexpr UINT restore_page_message = WM_APP + 3;

// Text that WebView2 allocated for us.
std::string take_text(LPWSTR text) {
    if (text == nullptr) {
        return {};
    }
    std::u16string_view units(reinterpret_cast<const char16_t *>(text), std::wcslen(text));
    std::string utf8 = text::decode_utf16_lossy(units);
    CoTaskMemFree(text);
    return utf8;
}

// The path of a URI of the page's own origin.
std::optional<std::string> own_path(std::string_view uri) { return page_path(uri, page_origin); }

// What a user without the runtime reads after the failure's code.
constexpr std::string_view runtime_needed =
    ". Quorvane needs the Microsoft Edge WebView2 Runtime: Windows Update installs it (Settings > "
    "Windows Update), and once installed it is listed under Settings > Apps, where it can be "
    "repaired.";

std::string hresult_text(HRESULT result) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(result));
    return text;
}

// A WebView2 completion or event handler that calls a function.
template <class Interface, const IID &Iid, class... Args>
class Callback final : public ComObject<Interface, Iid> {
  public:
    using Body = std::function<HRESULT(Args...)>;
    explicit Callback(Body body) : body_(std::move(body)) {}

    HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return body_(args...); }

  private:
    Body body_;
};

template <class Interface, const IID &Iid, class... Args>
ComRef<Interface> callback(std::function<HRESULT(Args...)> body) {
    return ComRef<Interface>::adopt(new Callback<Interface, Iid, Args...>(std::move(body)));
}

// What a creation's completion handler hands back; shared with the handler, which may still
// run after the wait for it has given up.
template <class Interface> struct Completion {
    bool done = false;
    HRESULT outcome = E_FAIL;
    ComRef<Interface> value;
};

using UniqueLibrary = unique_handle<ModuleHandleTraits>;

// The folder of this executable, with a trailing backslash.
std::wstring program_folder() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) {
            return {};
        }
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    return path.substr(0, path.find_last_of(L"\\/") + 1);
}

using CreateEnvironment = decltype(&CreateCoreWebView2EnvironmentWithOptions);

// The loader beside the program, never one found on the search path.
std::expected<std::pair<UniqueLibrary, CreateEnvironment>, Error> load_loader() {
    const std::wstring path = program_folder() + loader_name;
    UniqueLibrary library(LoadLibraryW(path.c_str()));
    if (!library) {
        return std::unexpected(
            "the WebView2 loader WebView2Loader.dll could not be loaded from the "
            "program's folder (error " +
            std::to_string(GetLastError()) + ")");
    }
    auto create = reinterpret_cast<CreateEnvironment>(reinterpret_cast<void *>(
        GetProcAddress(library.get(), "CreateCoreWebView2EnvironmentWithOptions")));
    if (create == nullptr) {
        return std::unexpected(
            "the WebView2 loader has no CreateCoreWebView2EnvironmentWithOptions");
    }
    return std::pair{std::move(library), create};
}

ScreenRect screen_rect(const RECT &rect) {
    return ScreenRect{static_cast<int>(rect.left), static_cast<int>(rect.top),
                      static_cast<int>(rect.right), static_cast<int>(rect.bottom)};
}

class WebViewShell;

class ShellWindow final : public Window, public std::enable_shared_from_this<ShellWindow> {
  public:
    ShellWindow(WebViewShell &shell, WindowConfig config)
        : shell_(shell), config_(std::move(config)) {}
    ~ShellWindow() override { drop_events(); }

    Result create();
    void attach(ComRef<ICoreWebView2Controller> controller);

    std::string label() const override { return config_.label; }
    Result show() override {
        return on_main_thread([this]() -> Result {
            ShowWindow(window_, SW_SHOW);
            return {};
        });
    }
    Result hide() override {
        return on_main_thread([this]() -> Result {
            ShowWindow(window_, SW_HIDE);
            return {};
        });
    }
    Result minimize() override {
        return on_main_thread([this]() -> Result {
            ShowWindow(window_, SW_MINIMIZE);
            return {};
        });
    }
    Result set_focus() override {
        return on_main_thread([this]() -> Result {
            if (IsIconic(window_)) {
                ShowWindow(window_, SW_RESTORE);
            }
            SetForegroundWindow(window_);
            if (controller_) {
                controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
            }
            return {};
        });
    }
    Result set_size(std::uint32_t width, std::uint32_t height) override {
        if (width == 0 || height == 0 || width > 32767 || height > 32767) {
            return std::unexpected("invalid window size");
        }
        return on_main_thread([this, width, height]() -> Result {
            width_ = width;
            height_ = height;
            return apply_size(GetDpiForWindow(window_));
        });
    }
    Result set_icon(const Image &image) override {
        return on_main_thread([this, &image]() -> Result {
            UniqueIcon icon = icon_from_image(image);
            if (!icon) {
                return std::unexpected("invalid icon image");
            }
            SendMessageW(window_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon.get()));
            SendMessageW(window_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon.get()));
            icon_ = std::move(icon);
            return {};
        });
    }
    std::expected<NativeHandle, Error> native_handle() override {
        if (window_ == nullptr) {
            return std::unexpected("the window has no native window");
        }
        return reinterpret_cast<NativeHandle>(window_);
    }

    // The page asked to move the window: as if its caption were pressed where the pointer is,
    // the system's own move loop follows the pointer. Posted, so that the loop does not run
    // inside the page's message callback.
    void begin_drag() {
        // A request that comes after the button is up again (a short click) would start a move
        // that follows the pointer until the next click.
        const int primary = GetSystemMetrics(SM_SWAPBUTTON) != 0 ? VK_RBUTTON : VK_LBUTTON;
        POINT pointer{};
        if (window_ == nullptr || (GetAsyncKeyState(primary) & 0x8000) == 0 ||
            !GetCursorPos(&pointer)) {
            return;
        }
        ReleaseCapture();
        PostMessageW(window_, WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(pointer.x, pointer.y));
    }

    // Keeps the way to take back one event registration of the page, done when the page goes.
    void keep_event(std::function<void(ICoreWebView2 *)> remove) {
        event_removals_.push_back(std::move(remove));
    }

    HWND hwnd() const { return window_; }
    LRESULT handle(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    ICoreWebView2 *view() const { return view_.get(); }
    const WindowConfig &config() const { return config_; }

    // Closes the page view: the runtime lets go of the window before the window goes.
    void release_page() {
        drop_events();
        if (controller_) {
            controller_->Close();
        }
        controller_ = ComRef<ICoreWebView2Controller>();
        view_ = ComRef<ICoreWebView2>();
    }
    void destroy() {
        release_page();
        if (window_ != nullptr) {
            DestroyWindow(window_);
        }
    }

    // The renderer ended: WebView2 leaves its error page until the page is loaded again.
    void reload_page() {
        const auto now = std::chrono::steady_clock::now();
        if (!view_ || (last_reload_ && now - *last_reload_ < reload_settle)) {
            return;
        }
        last_reload_ = now;
        view_->Reload();
    }

  private:
    DWORD style() const {
        DWORD style = config_.decorations ? WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU : WS_POPUP;
        // Minimisable from the taskbar in both forms.
        style |= WS_MINIMIZEBOX | WS_SYSMENU;
        if (config_.decorations && config_.resizable) {
            style |= WS_THICKFRAME;
        }
        if (config_.decorations && config_.maximizable) {
            style |= WS_MAXIMIZEBOX;
        }
        return style;
    }
    DWORD ex_style() const { return WS_EX_APPWINDOW | (config_.always_on_top ? WS_EX_TOPMOST : 0); }
    // A pop-up window at CW_USEDEFAULT lands at the screen's corner, under a taskbar at the top
    // or left; an ordinary top-level window gets the system's own placement. The undecorated
    // window is made as one, and its frame comes off before it is first shown.
    DWORD creation_style() const {
        return config_.decorations ? style()
                                   : WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
    }

    // All of the window inside the work area of its monitor, clear of the taskbar: at start and
    // after every change of size, so that a shape unfolded near an edge does not reach past it.
    void keep_inside_work_area() {
        RECT frame{};
        MONITORINFO monitor{};
        monitor.cbSize = sizeof monitor;
        if (!GetWindowRect(window_, &frame) ||
            !GetMonitorInfoW(MonitorFromWindow(window_, MONITOR_DEFAULTTONEAREST), &monitor)) {
            return;
        }
        const ScreenPoint placed =
            inside_work_area(screen_rect(frame), screen_rect(monitor.rcWork));
        if (placed != ScreenPoint{static_cast<int>(frame.left), static_cast<int>(frame.top)}) {
            SetWindowPos(window_, nullptr, placed.x, placed.y, 0, 0,
                         SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
    }

    // The window's outer size for the logical client size at the monitor's DPI.
    Result apply_size(UINT dpi) {
        if (dpi == 0) {
            dpi = logical_dpi;
        }
        RECT rect{0, 0, MulDiv(static_cast<int>(width_), static_cast<int>(dpi), logical_dpi),
                  MulDiv(static_cast<int>(height_), static_cast<int>(dpi), logical_dpi)};
        AdjustWindowRectExForDpi(&rect, style(), FALSE, ex_style(), dpi);
        if (!SetWindowPos(window_, nullptr, 0, 0, rect.right - rect.left, rect.bottom - rect.top,
                          SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE)) {
            return std::unexpected("the window could not be resized (error " +
                                   std::to_string(GetLastError()) + ")");
        }
        keep_inside_work_area();
        return {};
    }

    void drop_events() {
        if (view_) {
            for (const auto &remove : event_removals_) {
                remove(view_.get());
            }
        }
        event_removals_.clear();
    }

    void fit_page() {
        if (!controller_) {
            return;
        }
        RECT client{};
        GetClientRect(window_, &client);
        controller_->put_Bounds(client);
    }

    // WebView2 hides the page's document only when it is told to: a window hidden to the tray or
    // minimised would otherwise go on drawing a page that no one sees.
    void follow_visibility() {
        const bool visible = IsWindowVisible(window_) != FALSE && IsIconic(window_) == FALSE;
        if (!controller_ || visible == page_visible_) {
            return;
        }
        page_visible_ = visible;
        controller_->put_IsVisible(visible ? TRUE : FALSE);
    }

    WebViewShell &shell_;
    WindowConfig config_;
    HWND window_ = nullptr;
    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
    UniqueIcon icon_;
    ComRef<ICoreWebView2Controller> controller_;
    ComRef<ICoreWebView2> view_;
    // What the controller was last told; a new controller starts visible.
    bool page_visible_ = true;
    std::vector<std::function<void(ICoreWebView2 *)>> event_removals_;
    std::optional<std::chrono::steady_clock::time_point> last_reload_;
};

class WebViewShell final : public ShellBase<ShellWindow> {
  public:
    WebViewShell() = default;
    // The windows hold the loader's objects: each page view is closed and its window destroyed,
    // then the environment goes, and only then the loader that made them all.
    ~WebViewShell() override {
        trays_.clear();
        for (const auto &window : windows_) {
            window->destroy();
        }
        windows_.clear();
        environment_ = ComRef<ICoreWebView2Environment>();
        loader_.reset();
    }
    WebViewShell(const WebViewShell &) = delete;
    WebViewShell &operator=(const WebViewShell &) = delete;

    // Builder
    Result build(Context context) override { return build_windows(std::move(context)); }
    int run() override;

    // App
    std::expected<std::shared_ptr<Tray>, Error> build_tray(TrayConfig config) override {
        return on_main_thread([this, &config]() -> std::expected<std::shared_ptr<Tray>, Error> {
            // A taskbar that never comes ends the program as a refused icon did.
            auto tray = make_notify_icon_tray(
                *this, std::move(config),
                TrayWait{.gave_up = [this](const Error &error) { fail(error); }});
            if (!tray) {
                return std::unexpected(tray.error());
            }
            trays_.push_back(*tray);
            return std::shared_ptr<Tray>(*tray);
        });
    }

    void window_destroyed() {
        if (std::ranges::all_of(windows_, [](const auto &w) { return !IsWindow(w->hwnd()); })) {
            PostQuitMessage(0);
        }
    }
    void page_call(ShellWindow &window, std::string_view text, std::shared_ptr<Reply> reply) {
        const PageRouting routing{commands_, &invoke_handler_, context_.drag_windows};
        receive_page_call(*this, routing, get_window(window.label()), text, std::move(reply),
                          [&window] { window.begin_drag(); });
    }
    ICoreWebView2Environment *environment() const { return environment_.get(); }
    const AssetTable &assets() const { return assets_; }

    // A page's process ended: the renderer's is restarted by a reload; the browser's takes every
    // page view with it, so they are built anew (after the event's handler has returned).
    HRESULT process_failed(ShellWindow &window, ICoreWebView2ProcessFailedEventArgs *args) {
        COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
        if (FAILED(args->get_ProcessFailedKind(&kind))) {
            return S_OK;
        }
        if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED) {
            window.reload_page();
        } else if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED &&
                   !restore_posted_) {
            restore_posted_ = PostMessageW(window.hwnd(), restore_page_message, 0, 0) != FALSE;
        }
        return S_OK;
    }
    void restore_pages();

  private:
    void end_loop() override { PostQuitMessage(0); }
    Result build_windows(Context context);
    Result create_environment();
    Result create_pages();
    Result create_page(ShellWindow &window);
    // Runs the message loop until the runtime has answered, the loop is told to quit or the
    // runtime's time is up.
    Result wait_for_runtime(const bool &done);

    Context context_;
    AssetTable assets_;
    UniqueLibrary loader_;
    CreateEnvironment create_environment_ = nullptr;
    ComRef<ICoreWebView2Environment> environment_;
    std::vector<std::shared_ptr<NotifyIconTray>> trays_;
    bool restore_posted_ = false;
    // The loop was told to quit while it waited for the runtime.
    bool quit_seen_ = false;
};

// Replies to the page through PostWebMessageAsJson on the event-loop thread.
class WebMessageReply final : public Reply {
  public:
    WebMessageReply(ComRef<ICoreWebView2> view, double id) : view_(std::move(view)), id_(id) {}
    ~WebMessageReply() override {
        if (!answered_.exchange(true)) {
            // Never answered: the page's promise must still settle.
            post(nlohmann::json{{"id", id_}, {"error", "no answer"}});
        }
        post_to_main([view = std::move(view_)] {});
    }
    WebMessageReply(const WebMessageReply &) = delete;
    WebMessageReply &operator=(const WebMessageReply &) = delete;

    void resolve(std::string json) override {
        if (answered_.exchange(true)) {
            return;
        }
        nlohmann::json value = nlohmann::json::parse(json, nullptr, false);
        if (value.is_discarded()) {
            value = nullptr;
        }
        post(nlohmann::json{{"id", id_}, {"value", std::move(value)}});
    }
    void reject(std::string text) override {
        if (answered_.exchange(true)) {
            return;
        }
        post(nlohmann::json{{"id", id_}, {"error", std::move(text)}});
    }

    // Called once the call has been handed on: an answer still to come (a blocking task) lifts
    // the page's deadline for it.
    void note_pending() {
        if (!answered_.load()) {
            post(nlohmann::json{{"id", id_}, {"working", true}});
        }
    }

  private:
    void post(const nlohmann::json &answer) {
        std::wstring text =
            widen_utf8(answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
        post_to_main([view = view_, text = std::move(text)] {
            if (view) {
                view->PostWebMessageAsJson(text.c_str());
            }
        });
    }

    ComRef<ICoreWebView2> view_;
    double id_;
    std::atomic<bool> answered_{false};
};

LRESULT ShellWindow::handle(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
        window_ = window;
    }
    if (window != window_) {
        return DefWindowProcW(window, message, wparam, lparam);
    }
    switch (message) {
    case WM_CLOSE: {
        WindowEvent event(WindowEventKind::CloseRequested);
        shell_.window_event(*this, event);
        if (!event.close_prevented()) {
            DestroyWindow(window_);
        }
        return 0;
    }
    case WM_DESTROY:
        release_page();
        window_ = nullptr;
        shell_.window_destroyed();
        return 0;
    case WM_SIZE: fit_page(); return 0;
    case restore_page_message: {
        shell_.restore_pages();
        return 0;
    }
    case WM_WINDOWPOSCHANGED: {
        // Sent after every show, hide, minimise and restore; the default sends WM_SIZE.
        const LRESULT result = DefWindowProcW(window_, message, wparam, lparam);
        follow_visibility();
        return result;
    }
    case WM_DPICHANGED: {
        // The window keeps its logical size on the new monitor, at the place the system proposes
        // as far as that lies inside the monitor's work area.
        const auto *proposed = reinterpret_cast<const RECT *>(lparam);
        SetWindowPos(window_, nullptr, proposed->left, proposed->top, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        (void)apply_size(HIWORD(wparam));
        return 0;
    }
    default: return DefWindowProcW(window_, message, wparam, lparam);
    }
}

Result ShellWindow::create() {
    WNDCLASSEXW window_class{};
    // The drop shadow stands in for the frame that an undecorated window does not have.
    window_class.style = config_.decorations ? 0 : CS_DROPSHADOW;
    window_class.lpfnWndProc = owner_window_proc<ShellWindow>;
    window_class.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    window_class.hIcon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(program_icon));
    window_class.lpszClassName = window_class_name;
    if (!register_window_class(window_class)) {
        return std::unexpected("the window class could not be registered");
    }
    width_ = config_.width;
    height_ = config_.height;
    const std::wstring title = widen_utf8(config_.title);
    HWND created = CreateWindowExW(ex_style(), window_class_name, title.c_str(), creation_style(),
                                   CW_USEDEFAULT, CW_USEDEFAULT, static_cast<int>(width_),
                                   static_cast<int>(height_), nullptr, nullptr,
                                   GetModuleHandleW(nullptr), this);
    if (created == nullptr) {
        return std::unexpected("the window could not be created (error " +
                               std::to_string(GetLastError()) + ")");
    }
    if (creation_style() != style()) {
        SetWindowLongPtrW(window_, GWL_STYLE, static_cast<LONG_PTR>(style()));
        SetWindowPos(window_, nullptr, 0, 0, 0, 0,
                     SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    return apply_size(GetDpiForWindow(window_));
}

void ShellWindow::attach(ComRef<ICoreWebView2Controller> controller) {
    controller_ = std::move(controller);
    page_visible_ = true;
    controller_->get_CoreWebView2(view_.put());
    fit_page();
    follow_visibility();
}

// Only the embedded page may be shown: navigation elsewhere would hand the page's call object to
// whatever site was loaded.
HRESULT on_navigation_starting(ICoreWebView2 *, ICoreWebView2NavigationStartingEventArgs *args) {
    LPWSTR uri = nullptr;
    args->get_Uri(&uri);
    if (!own_path(take_text(uri))) {
        args->put_Cancel(TRUE);
    }
    return S_OK;
}

HRESULT on_new_window(ICoreWebView2 *, ICoreWebView2NewWindowRequestedEventArgs *args) {
    // Handled without a new window given: none opens.
    args->put_Handled(TRUE);
    return S_OK;
}

ComRef<IStream> memory_stream(const std::vector<std::uint8_t> &bytes) {
    return ComRef<IStream>::adopt(SHCreateMemStream(
        bytes.data(), static_cast<UINT>(std::min<std::size_t>(bytes.size(), UINT_MAX))));
}

bool respond(const WebViewShell &shell, ICoreWebView2WebResourceRequestedEventArgs *args,
             IStream *body, int status, const wchar_t *reason, const std::string &headers) {
    ComRef<ICoreWebView2WebResourceResponse> response;
    return SUCCEEDED(shell.environment()->CreateWebResourceResponse(
               body, status, reason, widen_utf8(headers).c_str(), response.put())) &&
           response && SUCCEEDED(args->put_Response(response.get()));
}

HRESULT serve_asset(const WebViewShell &shell, ICoreWebView2WebResourceRequestedEventArgs *args) {
    ComRef<ICoreWebView2WebResourceRequest> request;
    if (FAILED(args->get_Request(request.put())) || !request) {
        return S_OK;
    }
    LPWSTR uri = nullptr;
    request->get_Uri(&uri);
    const std::optional<std::string> path = own_path(take_text(uri));
    std::optional<ServedAsset> asset;
    if (path) {
        asset = shell.assets().serve(*path);
    }
    std::string headers = "Content-Security-Policy: " + shell.assets().policy();
    ComRef<IStream> body;
    int status = 404;
    const wchar_t *reason = L"Not Found";
    if (asset) {
        headers += "\r\nContent-Type: " + asset->mime;
        body = memory_stream(asset->body);
        status = 200;
        reason = L"OK";
    }
    // A request left unanswered would go on to the network at the page's origin: an answer that
    // fails becomes a bare 500 of our own.
    if (!respond(shell, args, body.get(), status, reason, headers)) {
        respond(shell, args, nullptr, 500, L"Internal Server Error",
                "Content-Security-Policy: " + shell.assets().policy());
    }
    return S_OK;
}

HRESULT receive_message(WebViewShell &shell, ShellWindow &window, ICoreWebView2 *view,
                        ICoreWebView2WebMessageReceivedEventArgs *args) {
    LPWSTR source = nullptr;
    args->get_Source(&source);
    if (!own_path(take_text(source))) {
        return S_OK;
    }
    LPWSTR json = nullptr;
    if (FAILED(args->get_WebMessageAsJson(&json))) {
        return S_OK;
    }
    const std::string text = take_text(json);
    // Without an id the page cannot be answered, so the message is not from the bridge.
    const std::optional<double> id = page_call_id(text);
    if (!id) {
        return S_OK;
    }
    auto reply = std::make_shared<WebMessageReply>(ComRef<ICoreWebView2>::share(view), *id);
    shell.page_call(window, text, reply);
    reply->note_pending();
    return S_OK;
}

// A monitor of a fixed size: no browser menu, developer tools, zoom (it breaks the page's grid),
// browser keys (reload, print, find) or status bar. Older runtimes lack the keys' setting.
void keep_to_the_monitor(ICoreWebView2Settings &settings) {
    settings.put_AreDefaultContextMenusEnabled(FALSE);
    settings.put_AreDevToolsEnabled(FALSE);
    settings.put_IsZoomControlEnabled(FALSE);
    settings.put_IsStatusBarEnabled(FALSE);
    ComRef<ICoreWebView2Settings3> keys;
    if (SUCCEEDED(settings.QueryInterface(IID_ICoreWebView2Settings3,
                                          reinterpret_cast<void **>(keys.put()))) &&
        keys) {
        keys->put_AreBrowserAcceleratorKeysEnabled(FALSE);
    }
}

// Registers one event of the page and keeps its own token, so that the page's teardown takes
// back exactly this registration.
template <class Handler, const IID &Iid, class... Args>
HRESULT add_page_event(ShellWindow &window,
                       HRESULT (STDMETHODCALLTYPE ICoreWebView2::*add)(Handler *,
                                                                       EventRegistrationToken *),
                       HRESULT (STDMETHODCALLTYPE ICoreWebView2::*remove)(EventRegistrationToken),
                       std::function<HRESULT(Args...)> body) {
    EventRegistrationToken token{};
    const HRESULT result =
        (window.view()->*add)(callback<Handler, Iid>(std::move(body)).get(), &token);
    if (SUCCEEDED(result)) {
        window.keep_event([token, remove](ICoreWebView2 *page) { (page->*remove)(token); });
    }
    return result;
}

Result connect_page(WebViewShell &shell, ShellWindow &window) {
    ICoreWebView2 *view = window.view();
    if (view == nullptr) {
        return std::unexpected("the page could not be created");
    }
    ComRef<ICoreWebView2Settings> settings;
    if (SUCCEEDED(view->get_Settings(settings.put())) && settings) {
        settings->put_IsWebMessageEnabled(TRUE);
        settings->put_AreHostObjectsAllowed(FALSE);
        keep_to_the_monitor(*settings.get());
    }
    const std::wstring script = widen_utf8(webview_document_script());
    HRESULT result = view->AddScriptToExecuteOnDocumentCreated(script.c_str(), nullptr);
    if (SUCCEEDED(result)) {
        result = add_page_event<ICoreWebView2WebMessageReceivedEventHandler,
                                IID_ICoreWebView2WebMessageReceivedEventHandler>(
            window, &ICoreWebView2::add_WebMessageReceived,
            &ICoreWebView2::remove_WebMessageReceived,
            std::function<HRESULT(ICoreWebView2 *, ICoreWebView2WebMessageReceivedEventArgs *)>(
                [&shell, &window](ICoreWebView2 *sender,
                                  ICoreWebView2WebMessageReceivedEventArgs *args) {
                    return receive_message(shell, window, sender, args);
                }));
    }
    const std::wstring filter = widen_utf8(page_origin) + L"/*";
    if (SUCCEEDED(result)) {
        result = view->AddWebResourceRequestedFilter(filter.c_str(),
                                                     COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
    }
    if (SUCCEEDED(result)) {
        result = add_page_event<ICoreWebView2WebResourceRequestedEventHandler,
                                IID_ICoreWebView2WebResourceRequestedEventHandler>(
            window, &ICoreWebView2::add_WebResourceRequested,
            &ICoreWebView2::remove_WebResourceRequested,
            std::function<HRESULT(ICoreWebView2 *, ICoreWebView2WebResourceRequestedEventArgs *)>(
                [&shell](ICoreWebView2 *, ICoreWebView2WebResourceRequestedEventArgs *args) {
                    return serve_asset(shell, args);
                }));
    }
    if (SUCCEEDED(result)) {
        result = add_page_event<ICoreWebView2NavigationStartingEventHandler,
                                IID_ICoreWebView2NavigationStartingEventHandler>(
            window, &ICoreWebView2::add_NavigationStarting,
            &ICoreWebView2::remove_NavigationStarting,
            std::function<HRESULT(ICoreWebView2 *, ICoreWebView2NavigationStartingEventArgs *)>(
                on_navigation_starting));
    }
    if (SUCCEEDED(result)) {
        result = add_page_event<ICoreWebView2NewWindowRequestedEventHandler,
                                IID_ICoreWebView2NewWindowRequestedEventHandler>(
            window, &ICoreWebView2::add_NewWindowRequested,
            &ICoreWebView2::remove_NewWindowRequested,
            std::function<HRESULT(ICoreWebView2 *, ICoreWebView2NewWindowRequestedEventArgs *)>(
                on_new_window));
    }
    if (SUCCEEDED(result)) {
        result = add_page_event<ICoreWebView2ProcessFailedEventHandler,
                                IID_ICoreWebView2ProcessFailedEventHandler>(
            window, &ICoreWebView2::add_ProcessFailed, &ICoreWebView2::remove_ProcessFailed,
            std::function<HRESULT(ICoreWebView2 *, ICoreWebView2ProcessFailedEventArgs *)>(
                [&shell, &window](ICoreWebView2 *, ICoreWebView2ProcessFailedEventArgs *args) {
                    return shell.process_failed(window, args);
                }));
    }
    if (SUCCEEDED(result)) {
        const std::wstring uri = widen_utf8(std::string(page_origin) + "/" + window.config().url);
        result = view->Navigate(uri.c_str());
    }
    if (FAILED(result)) {
        return std::unexpected("the page could not be set up (" + hresult_text(result) + ")");
    }
    return {};
}

Result WebViewShell::wait_for_runtime(const bool &done) {
    const auto deadline = std::chrono::steady_clock::now() + runtime_answer_limit;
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
        if (done) {
            break;
        }
        if (left.count() <= 0) {
            return std::unexpected("the WebView2 runtime did not answer");
        }
        MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(left.count()), QS_ALLINPUT,
                                    MWMO_INPUTAVAILABLE);
    }
    return {};
}

Result WebViewShell::create_environment() {
    std::wstring user_data;
    if (auto folder = local_app_data_folder()) {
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
    const HRESULT started = create_environment_(
        nullptr, user_data.empty() ? nullptr : user_data.c_str(), nullptr, handler.get());
    if (FAILED(started)) {
        return std::unexpected("the WebView2 runtime could not be started (" +
                               hresult_text(started) + ")" + std::string(runtime_needed));
    }
    if (auto answered = wait_for_runtime(completion->done); !answered) {
        return answered;
    }
    if (FAILED(completion->outcome) || !completion->value) {
        return std::unexpected("the WebView2 runtime could not be started (" +
                               hresult_text(completion->outcome) + ")" +
                               std::string(runtime_needed));
    }
    environment_ = std::move(completion->value);
    return {};
}

Result WebViewShell::create_page(ShellWindow &window) {
    auto completion = std::make_shared<Completion<ICoreWebView2Controller>>();
    auto handler = callback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                            IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
        std::function<HRESULT(HRESULT, ICoreWebView2Controller *)>(
            [completion](HRESULT result, ICoreWebView2Controller *controller) {
                completion->outcome =
                    SUCCEEDED(result) && controller == nullptr ? E_POINTER : result;
                if (SUCCEEDED(result) && controller != nullptr) {
                    completion->value = ComRef<ICoreWebView2Controller>::share(controller);
                }
                completion->done = true;
                return S_OK;
            }));
    const HRESULT started =
        environment_->CreateCoreWebView2Controller(window.hwnd(), handler.get());
    if (FAILED(started)) {
        return std::unexpected("the page view could not be created (" + hresult_text(started) +
                               ")");
    }
    if (auto answered = wait_for_runtime(completion->done); !answered) {
        return answered;
    }
    if (FAILED(completion->outcome)) {
        return std::unexpected("the page view could not be created (" +
                               hresult_text(completion->outcome) + ")");
    }
    window.attach(std::move(completion->value));
    return connect_page(*this, window);
}

Result WebViewShell::create_pages() {
    for (const auto &window : windows_) {
        if (auto created = create_page(*window); !created) {
            return created;
        }
    }
    return {};
}

void WebViewShell::restore_pages() {
    restore_posted_ = false;
    for (const auto &window : windows_) {
        window->release_page();
    }
    // The environment belonged to the browser process that ended.
    environment_ = ComRef<ICoreWebView2Environment>();
    Result restored;
    for (int attempt = 0; attempt < page_restore_attempts; ++attempt) {
        restored = create_environment();
        if (restored) {
            restored = create_pages();
        }
        if (restored || quit_seen_) {
            return;
        }
        for (const auto &window : windows_) {
            window->release_page();
        }
        environment_ = ComRef<ICoreWebView2Environment>();
    }
    fail(restored.error());
}

Result WebViewShell::build_windows(Context context) {
    // WebView2 runs its callbacks in the creating thread's single-threaded apartment.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (FAILED(com) && com != RPC_E_CHANGED_MODE) {
        return std::unexpected("COM could not be initialised (" + hresult_text(com) + ")");
    }
    mark_main_thread();
    auto loader = load_loader();
    if (!loader) {
        return std::unexpected(loader.error());
    }
    loader_ = std::move(loader->first);
    create_environment_ = loader->second;
    context_ = std::move(context);
    assets_ = AssetTable(context_.assets, context_.content_security_policy);
    for (const WindowConfig &config : context_.windows) {
        auto window = std::make_shared<ShellWindow>(*this, config);
        if (auto created = window->create(); !created) {
            return created;
        }
        windows_.push_back(std::move(window));
    }
    if (auto environment = create_environment(); !environment) {
        return environment;
    }
    if (auto pages = create_pages(); !pages) {
        return pages;
    }
    for (const auto &window : windows_) {
        if (window->config().visible) {
            ShowWindow(window->hwnd(), SW_SHOWNORMAL);
            UpdateWindow(window->hwnd());
        }
    }
    return {};
}

int WebViewShell::run() {
    run_on_main([this] {
        if (!setup_) {
            return;
        }
        Result result = setup_(*this);
        if (!result) {
            fail(result.error());
        }
    });
    MSG message{};
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    mark_loop_ended();
    for (const auto &tray : trays_) {
        tray->remove();
    }
    return exit_code_.load();
}

} // namespace

std::unique_ptr<Builder> make_webview2_builder() { return std::make_unique<WebViewShell>(); }

} // namespace quorvane::shell
