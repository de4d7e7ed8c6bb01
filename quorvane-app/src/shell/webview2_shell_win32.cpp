// The window shell on Windows: Win32 windows holding a WebView2 view of the embedded page, with a
// notification-area icon as the tray. The page views and the page's files have files of their own.

#include "webview2_shell.hpp"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <windows.h>

#include <WebView2.h>

#include "asset_server.hpp"
#include "com_object_win32.hpp"
#include "icon_win32.hpp"
#include "main_thread.hpp"
#include "page_call.hpp"
#include "page_files_win32.hpp"
#include "page_view_win32.hpp"
#include "shell_base.hpp"
#include "text/wide_text.hpp"
#include "tray_win32.hpp"
#include "webview2_text_win32.hpp"
#include "window_class_win32.hpp"
#include "window_placement.hpp"

namespace quorvane::shell {
namespace {

constexpr wchar_t window_class_name[] = L"QuorvaneWindow";
constexpr UINT logical_dpi = 96;
// The icon group of the program's resources.
constexpr WORD program_icon = 32512;

ScreenRect screen_rect(const RECT &rect) {
    return ScreenRect{static_cast<int>(rect.left), static_cast<int>(rect.top),
                      static_cast<int>(rect.right), static_cast<int>(rect.bottom)};
}

class WebViewShell;

class ShellWindow final : public Window, public std::enable_shared_from_this<ShellWindow> {
  public:
    ShellWindow(WebViewShell &shell, WindowConfig config)
        : shell_(shell), config_(std::move(config)), page_(config_.url) {}

    Result create();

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
            page_.move_focus();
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

    HWND hwnd() const { return window_; }
    LRESULT handle(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    const WindowConfig &config() const { return config_; }
    PageView &page() { return page_; }

    void destroy() {
        page_.release();
        if (window_ != nullptr) {
            DestroyWindow(window_);
        }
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

    WebViewShell &shell_;
    WindowConfig config_;
    HWND window_ = nullptr;
    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
    UniqueIcon icon_;
    PageView page_;
};

class WebViewShell final : public ShellBase<ShellWindow, NotifyIconTray>, public PageHost {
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
        runtime_.close();
    }
    WebViewShell(const WebViewShell &) = delete;
    WebViewShell &operator=(const WebViewShell &) = delete;

    // Builder
    Result build(Context context) override { return build_windows(std::move(context)); }
    int run() override;

    // App
    std::expected<std::shared_ptr<Tray>, Error> build_tray(TrayConfig config) override {
        return on_main_thread([this, &config]() -> std::expected<std::shared_ptr<Tray>, Error> {
            // An icon that the notification area refuses goes in whenever the taskbar comes;
            // meanwhile the window is minimised rather than hidden.
            auto tray = make_notify_icon_tray(*this, std::move(config));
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
    const AssetTable &assets() const override { return assets_; }
    HRESULT receive_message(PageView &page, ICoreWebView2 *view,
                            ICoreWebView2WebMessageReceivedEventArgs *args) override;
    HRESULT process_failed(ShellWindow &window, ICoreWebView2ProcessFailedEventArgs *args) {
        return runtime_.process_failed(window.page(), args);
    }
    void restore_pages() {
        Result restored = runtime_.rebuild(pages());
        if (!restored && !runtime_.quit_seen()) {
            fail(restored.error());
        }
    }

  private:
    void end_loop() override { PostQuitMessage(0); }
    Result build_windows(Context context);
    std::vector<PageView *> pages() const {
        std::vector<PageView *> pages;
        for (const auto &window : windows_) {
            pages.push_back(&window->page());
        }
        return pages;
    }

    Context context_;
    AssetTable assets_;
    PageRuntime runtime_{*this};
};

// Replies to the page through PostWebMessageAsJson on the event-loop thread, to the document that
// made the call only. It holds no reference of the runtime's own: a reply kept by a task that
// outlives the page views touches nothing of the runtime once they are released.
class WebMessageReply final : public Reply {
  public:
    // Made on the event-loop thread, for the document that the page view shows now.
    WebMessageReply(std::shared_ptr<ViewDocument> document, std::int64_t id)
        : document_(std::move(document)), generation_(document_->generation()), id_(id) {}
    ~WebMessageReply() override {
        if (!answered_.exchange(true)) {
            // Never answered: the page's promise must still settle.
            post(nlohmann::json{{"id", id_}, {"error", "no answer"}});
        }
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
        post_to_main([document = document_, generation = generation_, text = std::move(text)] {
            if (const auto *view = document->view_for(generation)) {
                (*view)->PostWebMessageAsJson(text.c_str());
            }
        });
    }

    std::shared_ptr<ViewDocument> document_;
    std::uint64_t generation_;
    std::int64_t id_;
    std::atomic<bool> answered_{false};
};

LRESULT ShellWindow::handle(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
        window_ = window;
        page_.bind(window);
    }
    if (window != window_) {
        return DefWindowProcW(window, message, wparam, lparam);
    }
    switch (message) {
    case WM_CLOSE: {
        WindowEvent event(WindowEventKind::CloseRequested, shell_.tray_shown());
        shell_.window_event(*this, event);
        if (!event.close_prevented()) {
            DestroyWindow(window_);
        }
        return 0;
    }
    case WM_DESTROY:
        page_.release();
        window_ = nullptr;
        shell_.window_destroyed();
        return 0;
    case WM_SIZE: page_.fit(); return 0;
    case WM_TIMER:
        if (wparam == page_reload_timer) {
            page_.reload_due();
            return 0;
        }
        return DefWindowProcW(window_, message, wparam, lparam);
    case restore_page_message: {
        shell_.restore_pages();
        return 0;
    }
    case WM_WINDOWPOSCHANGED: {
        // Sent after every show, hide, minimise and restore; the default sends WM_SIZE.
        const LRESULT result = DefWindowProcW(window_, message, wparam, lparam);
        page_.follow_visibility();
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

HRESULT WebViewShell::receive_message(PageView &page, ICoreWebView2 *,
                                      ICoreWebView2WebMessageReceivedEventArgs *args) {
    const auto window = std::ranges::find_if(
        windows_, [&page](const auto &candidate) { return &candidate->page() == &page; });
    if (window == windows_.end()) {
        return S_OK;
    }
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
    const std::optional<std::int64_t> id = page_call_id(text);
    if (!id) {
        return S_OK;
    }
    auto reply = std::make_shared<WebMessageReply>(page.document(), *id);
    page_call(**window, text, reply);
    reply->note_pending();
    return S_OK;
}

Result WebViewShell::build_windows(Context context) {
    // WebView2 runs its callbacks in the creating thread's single-threaded apartment.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (FAILED(com) && com != RPC_E_CHANGED_MODE) {
        return std::unexpected("COM could not be initialised (" + hresult_text(com) + ")");
    }
    mark_main_thread();
    if (auto loaded = runtime_.load(); !loaded) {
        return loaded;
    }
    context_ = std::move(context);
    assets_ = AssetTable(context_.assets, context_.content_security_policy);
    for (const WindowConfig &config : context_.windows) {
        auto window = std::make_shared<ShellWindow>(*this, config);
        if (auto created = window->create(); !created) {
            return created;
        }
        windows_.push_back(std::move(window));
    }
    if (auto started = runtime_.start(pages()); !started) {
        return started;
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
