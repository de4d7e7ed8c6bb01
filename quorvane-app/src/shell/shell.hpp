#pragma once
// The window shell: the few operations of a webview window framework that the application uses
// (one window with an embedded page, a tray icon with a menu, page-to-program commands, an event
// loop). The application's logic is written against these interfaces; a GTK + WebKitGTK backend
// serves Linux, a Win32 window with WebView2 serves Windows, and tests bind a recording fake.

#include <any>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace quorvane::shell {

// A framework error, as the text the framework reports.
using Error = std::string;
using Result = std::expected<void, Error>;

struct Image {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;
};

// The platform's own window handle: the X11 window id on Linux, the HWND on Windows.
using NativeHandle = std::uintptr_t;

// Every operation may be called from any thread: the backend forwards a call made outside the
// event-loop thread to it and waits for the result.
class Window {
  public:
    virtual ~Window() = default;
    virtual std::string label() const = 0;
    virtual Result show() = 0;
    virtual Result hide() = 0;
    virtual Result minimize() = 0;
    virtual Result set_focus() = 0;
    // Width and height in logical pixels (before the monitor's scale factor).
    virtual Result set_size(std::uint32_t width, std::uint32_t height) = 0;
    virtual Result set_icon(const Image &image) = 0;
    virtual std::expected<NativeHandle, Error> native_handle() = 0;
};

enum class WindowEventKind : std::uint8_t { CloseRequested, Other };

class WindowEvent {
  public:
    explicit WindowEvent(WindowEventKind kind, bool tray_shown = true)
        : kind_(kind), tray_shown_(tray_shown) {}
    WindowEventKind kind() const { return kind_; }
    // Whether a tray icon is on show to bring a hidden window back: false on a desktop without a
    // tray host.
    bool tray_shown() const { return tray_shown_; }
    // Keeps the window open after a close request.
    void prevent_close() { close_prevented_ = true; }
    bool close_prevented() const { return close_prevented_; }

  private:
    WindowEventKind kind_;
    bool tray_shown_;
    bool close_prevented_ = false;
};

struct MenuItem {
    std::string id;
    std::string text;
    bool enabled = true;
};

class App;

struct TrayConfig {
    std::string id;
    Image image;
    std::string tooltip;
    std::vector<MenuItem> menu;
    std::function<void(App &, std::string_view item_id)> on_menu_event;
    // Where a shell that has just restarted may refuse the icon (Windows), it is added again
    // after this.
    std::chrono::milliseconds add_retry_period{};
};

class Tray {
  public:
    virtual ~Tray() = default;
    virtual Result set_image(const Image &image) = 0;
    virtual Result set_tooltip(std::string_view text) = 0;
    // Whether a host shows the icon; asked on the event-loop thread.
    virtual bool shown() const { return true; }
};

// The answer to one page call; exactly one of the two is called, from any thread, at most once.
class Reply {
  public:
    virtual ~Reply() = default;
    // json: the command's answer as JSON text.
    virtual void resolve(std::string json) = 0;
    virtual void reject(std::string text) = 0;
};

struct Invoke {
    std::string command;
    nlohmann::json args;
    std::shared_ptr<Window> window;
    std::shared_ptr<Reply> reply;
};

// A command the page may call, with the names of the arguments that must be texts; the shell
// rejects a call whose listed argument is missing or not a text before the handler sees it.
struct CommandSpec {
    std::string name;
    std::vector<std::string> text_args;
};

// The running application, handed to the set-up step, the tray handler and the commands.
class App {
  public:
    virtual ~App() = default;
    // The one managed state registered with the builder.
    virtual const std::any &state() const = 0;
    virtual std::shared_ptr<Window> get_window(std::string_view label) = 0;
    virtual std::expected<std::shared_ptr<Tray>, Error> build_tray(TrayConfig config) = 0;
    // Ends the event loop; run() then returns the code.
    virtual void exit(int code) = 0;
    // Has the call made on the event-loop thread.
    virtual void run_on_main(std::function<void()> call) = 0;
    // Runs a blocking task on the framework's worker pool.
    virtual Result spawn_blocking(std::function<void()> task) = 0;
    // Whether a tray icon is on show to bring a hidden window back: false on a desktop without a
    // tray host. Asked on the event-loop thread.
    virtual bool tray_shown() const { return true; }
};

struct WindowConfig {
    std::string label;
    std::string url; // the embedded asset shown, e.g. "index.html"
    std::string title;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool resizable = true;
    bool maximizable = true;
    bool decorations = true;
    bool always_on_top = false;
    bool visible = true;
    std::string theme; // "Light" or "Dark"
};

// One page asset, stored Brotli-compressed in the program.
struct Asset {
    std::string path; // "/index.html"
    std::string mime;
    std::span<const std::uint8_t> brotli;
};

// What the build hands the framework: the windows, the page's assets and its policy.
struct Context {
    std::string identifier; // reverse-domain name for the framework's per-user folders
    std::vector<WindowConfig> windows;
    std::vector<Asset> assets;
    std::string content_security_policy;
    // Labels of the windows that the page may start dragging.
    std::vector<std::string> drag_windows;
};

using WindowEventHandler = std::function<void(Window &, WindowEvent &)>;
// Answers the call and returns true, or returns false for a command that is not its own.
using InvokeHandler = std::function<bool(App &, Invoke &)>;
using SetupHandler = std::function<Result(App &)>;

class Builder {
  public:
    virtual ~Builder() = default;
    virtual void manage(std::any state) = 0;
    virtual void on_window_event(WindowEventHandler handler) = 0;
    virtual void invoke_handler(std::vector<CommandSpec> commands, InvokeHandler handler) = 0;
    virtual void setup(SetupHandler handler) = 0;
    // Creates the windows and everything the event loop needs.
    virtual Result build(Context context) = 0;
    // Runs the event loop on this thread, the set-up step first; returns the exit code.
    virtual int run() = 0;
    // After run: why the application ended, when a failure (the set-up step's error, a page
    // view that could not be brought back) ended it.
    virtual std::optional<Error> failure() const = 0;
};

// Bounds of one page call as the page's script sends it (its JSON text): the page itself never
// nests more than three levels nor sends more than a few short texts.
inline constexpr std::size_t page_call_max_bytes = 64 * 1024;
inline constexpr std::size_t page_call_max_depth = 32;

// The page call's JSON, or the rejection text when it is larger or nested deeper than the bounds
// (checked before anything is built from it) or is no JSON at all, trailing content included.
std::expected<nlohmann::json, Error> parse_page_call(std::string_view text);

// The shell's own checks of a page call, before any handler: an unknown command or a listed
// argument that is missing or not a text gives the rejection text.
std::expected<void, Error> check_invoke(std::span<const CommandSpec> commands,
                                        std::string_view command, const nlohmann::json &args);

} // namespace quorvane::shell
