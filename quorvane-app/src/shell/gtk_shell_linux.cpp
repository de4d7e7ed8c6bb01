// The window shell on Linux: GTK 3 windows holding a WebKitGTK 4.1 view of the embedded page,
// served through a custom URI scheme, with an ayatana indicator as the tray.

#include "gtk_shell.hpp"

#include <atomic>
#include <cstdlib>
#include <future>
#include <map>
#include <thread>
#include <utility>

#include <csignal>

#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "asset_server.hpp"
#include "light_view_linux.hpp"
#include "main_thread.hpp"
#include "page_bridge.hpp"
#include "page_call.hpp"
#include "shell_base.hpp"
#include "tray_linux.hpp"
#include "window_placement.hpp"

namespace quorvane::shell {
namespace {

constexpr std::string_view uri_scheme = "app";
constexpr std::string_view page_host = "main";

std::string page_origin() { return std::string(uri_scheme) + "://" + std::string(page_host); }

// rgba must hold exactly width*height*4 bytes, so a 16x16 image needs 1024; a zero side or any
// other length gives nullptr. The rows are packed, so the stride is width*4, and the caller owns
// the returned pixbuf.
GdkPixbuf *pixbuf_from(const Image &image) {
    if (image.width == 0 || image.height == 0 ||
        image.rgba.size() != std::size_t{image.width} * image.height * 4) {
        return nullptr;
    }
    GBytes *bytes = g_bytes_new(image.rgba.data(), image.rgba.size());
    GdkPixbuf *pixbuf = gdk_pixbuf_new_from_bytes(
        bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width),
        static_cast<int>(image.height), static_cast<int>(image.width * 4));
    // The pixbuf keeps its own reference to the bytes, so only this function's reference is
    // dropped here.
    g_bytes_unref(bytes);
    return pixbuf;
}

class GtkShell;

// One top-level GTK window holding a web view. Each Window method passes its GTK work to
// on_main_thread and returns what that gives back.
class ShellWindow final : public Window, public std::enable_shared_from_this<ShellWindow> {
  public:
    ShellWindow(GtkShell &shell, WindowConfig config) : shell_(shell), config_(std::move(config)) {}
    ~ShellWindow() override = default;

    void create(WebKitWebContext *web_context, WebKitUserContentManager *content);

    std::string label() const override { return config_.label; }
    Result show() override {
        return on_main_thread([this]() -> Result {
            gtk_widget_show_all(widget_);
            // A minimised window counts as shown to GTK: it comes back only when asked to.
            gtk_window_deiconify(GTK_WINDOW(widget_));
            return {};
        });
    }
    Result hide() override {
        return on_main_thread([this]() -> Result {
            gtk_widget_hide(widget_);
            return {};
        });
    }
    Result minimize() override {
        return on_main_thread([this]() -> Result {
            gtk_window_iconify(GTK_WINDOW(widget_));
            return {};
        });
    }
    Result set_focus() override {
        return on_main_thread([this]() -> Result {
            gtk_window_present(GTK_WINDOW(widget_));
            return {};
        });
    }
    Result set_size(std::uint32_t width, std::uint32_t height) override {
        // Checked on the calling thread before any GTK call: a zero side or one above 32767 is
        // refused.
        if (width == 0 || height == 0 || width > 32767 || height > 32767) {
            return std::unexpected("invalid window size");
        }
        return on_main_thread([this, width, height]() -> Result {
            pin_size(static_cast<int>(width), static_cast<int>(height));
            return {};
        });
    }
    Result set_icon(const Image &image) override {
        return on_main_thread([this, &image]() -> Result {
            GdkPixbuf *pixbuf = pixbuf_from(image);
            if (pixbuf == nullptr) {
                return std::unexpected("invalid icon image");
            }
            gtk_window_set_icon(GTK_WINDOW(widget_), pixbuf);
            g_object_unref(pixbuf);
            return {};
        });
    }
    std::expected<NativeHandle, Error> native_handle() override {
        return on_main_thread([this]() -> std::expected<NativeHandle, Error> {
            GdkWindow *window = gtk_widget_get_window(widget_);
            // Without an X11 window, such as before the widget is realised or on another backend,
            // an error is returned in place of an id.
            if (window == nullptr || !GDK_IS_X11_WINDOW(window)) {
                return std::unexpected("the window has no native X11 window");
            }
            return static_cast<NativeHandle>(gdk_x11_window_get_xid(window));
        });
    }

    // The page asked to move the window: follow the pointer from where it is now.
    void begin_drag() {
        GdkDisplay *display = gtk_widget_get_display(widget_);
        GdkSeat *seat = gdk_display_get_default_seat(display);
        GdkDevice *pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
        if (pointer == nullptr) {
            return;
        }
        int x = 0;
        int y = 0;
        gdk_device_get_position(pointer, nullptr, &x, &y);
        // The drag starts as if button 1 were pressed at the pointer's present position.
        gtk_window_begin_move_drag(GTK_WINDOW(widget_), 1, x, y, GDK_CURRENT_TIME);
    }

    GtkWidget *widget() const { return widget_; }
    WebKitWebView *view() const { return view_; }

  private:
    // A window that GTK may not resize ignores gtk_window_resize; keep it resizable and pin the
    // size with equal minimum and maximum hints, so the window manager offers no resize either.
    void pin_size(int width, int height) {
        GdkGeometry hints{};
        hints.min_width = hints.max_width = width;
        hints.min_height = hints.max_height = height;
        gtk_window_set_geometry_hints(
            GTK_WINDOW(widget_), nullptr, &hints,
            static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
        // The resize comes after the hints, so the new size falls within them.
        gtk_window_resize(GTK_WINDOW(widget_), width, height);
        keep_inside_work_area(width, height);
    }

    // All of the window at its new size inside the work area of its monitor, moved only as far
    // as it must: a shape unfolded near an edge would otherwise reach past it.
    void keep_inside_work_area(int width, int height) {
        // A window not yet realised has no GdkWindow and so no monitor; it is then left where it
        // is.
        GdkWindow *window = gtk_widget_get_window(widget_);
        GdkMonitor *monitor =
            window != nullptr
                ? gdk_display_get_monitor_at_window(gtk_widget_get_display(widget_), window)
                : nullptr;
        if (monitor == nullptr) {
            return;
        }
        GdkRectangle area{};
        gdk_monitor_get_workarea(monitor, &area);
        int x = 0;
        int y = 0;
        gtk_window_get_position(GTK_WINDOW(widget_), &x, &y);
        // Both rectangles are given as left, top, right and bottom, so a 300-wide window at x 1800
        // has its right edge at 2100.
        const ScreenPoint placed =
            inside_work_area(ScreenRect{x, y, x + width, y + height},
                             ScreenRect{area.x, area.y, area.x + area.width, area.y + area.height});
        // The window is moved only when inside_work_area returns a different point.
        if (placed != ScreenPoint{x, y}) {
            gtk_window_move(GTK_WINDOW(widget_), placed.x, placed.y);
        }
    }

    static gboolean on_delete(GtkWidget *, GdkEvent *, gpointer self);

    // A web process that ends (a crash, the system's out-of-memory killer) leaves the view
    // blank: a reload starts a new one with the page. One that ends again soon after a reload
    // is left ended rather than restarted in a loop.
    static void on_web_process_terminated(WebKitWebView *view, WebKitWebProcessTerminationReason,
                                          gpointer self) {
        // Ten seconds in microseconds, the unit of g_get_monotonic_time.
        constexpr gint64 settle_us = 10 * G_USEC_PER_SEC;
        auto *window = static_cast<ShellWindow *>(self);
        const gint64 now = g_get_monotonic_time();
        // Example: a reload at time t, then another end at t+4 s, is left ended. last_reload_us_
        // still holds t, so an end at t+12 s reloads again.
        if (window->last_reload_us_ != 0 && now - window->last_reload_us_ < settle_us) {
            return;
        }
        window->last_reload_us_ = now;
        webkit_web_view_reload(view);
    }

    GtkShell &shell_;
    WindowConfig config_;
    GtkWidget *widget_ = nullptr;
    WebKitWebView *view_ = nullptr;
    // Zero means the view has not been reloaded yet.
    gint64 last_reload_us_ = 0;
};

// Owns the web context and content manager that every window's view shares, the asset table the
// URI scheme serves from, and the main loop.
class GtkShell final : public ShellBase<ShellWindow> {
  public:
    GtkShell() = default;
    ~GtkShell() override;
    GtkShell(const GtkShell &) = delete;
    GtkShell &operator=(const GtkShell &) = delete;

    // Builder
    Result build(Context context) override;
    int run() override;

    // App
    std::expected<std::shared_ptr<Tray>, Error> build_tray(TrayConfig config) override {
        // The tray is kept in trays_ only when it was made; an error is passed back as it is.
        return on_main_thread([this, &config]() -> std::expected<std::shared_ptr<Tray>, Error> {
            auto tray = make_indicator_tray(*this, std::move(config));
            if (tray) {
                trays_.push_back(*tray);
            }
            return tray;
        });
    }
    void page_call(ShellWindow &window, std::string_view text, std::shared_ptr<Reply> reply);
    const AssetTable &assets() const { return assets_; }

  private:
    static gboolean run_setup(gpointer self);
    void end_loop() override { gtk_main_quit(); }
    // Ctrl+C in the terminal and a plain kill quit as the tray's "Quit Quorvane" does, so the
    // threads are joined and the tray's folder removed rather than left behind.
    static gboolean quit_on_signal(gpointer self) {
        static_cast<GtkShell *>(self)->exit(0);
        // Continuing keeps the handler for later signals until run removes it after the loop.
        return G_SOURCE_CONTINUE;
    }

    Context context_;
    AssetTable assets_;
    WebKitWebContext *web_context_ = nullptr;
    WebKitUserContentManager *content_ = nullptr;
};

// Replies to the page through WebKit; a reply made off the event-loop thread is carried there.
class ScriptReply final : public Reply {
  public:
    // The answer's value is made in the message's own script context, held until then.
    ScriptReply(WebKitScriptMessageReply *reply, JSCContext *context)
        : reply_(webkit_script_message_reply_ref(reply)),
          context_(JSC_CONTEXT(g_object_ref(context))) {}
    // reply_ is still set only when neither resolve nor reject ran. Both references go to the main
    // thread and are released there.
    ~ScriptReply() override {
        WebKitScriptMessageReply *reply = reply_;
        JSCContext *context = context_;
        post_to_main([reply, context] {
            if (reply != nullptr) {
                // Never answered: the page's promise must still settle.
                webkit_script_message_reply_return_error_message(reply, "no answer");
                webkit_script_message_reply_unref(reply);
            }
            g_object_unref(context);
        });
    }
    ScriptReply(const ScriptReply &) = delete;
    ScriptReply &operator=(const ScriptReply &) = delete;

    void resolve(std::string json) override {
        // Taking the pointer makes a second resolve or reject do nothing, and it tells the
        // destructor the reply was answered.
        WebKitScriptMessageReply *reply = std::exchange(reply_, nullptr);
        if (reply == nullptr) {
            return;
        }
        // The posted task takes its own reference to the context, since this object may be gone
        // before the task runs.
        JSCContext *context = JSC_CONTEXT(g_object_ref(context_));
        // Handed over as text, which the page's channel parses: a value built from the JSON here
        // costs this thread 15-17 ms for a status with its five-minute history.
        post_to_main([reply, context, json = std::move(json)] {
            JSCValue *value = jsc_value_new_string(context, json.c_str());
            webkit_script_message_reply_return_value(reply, value);
            g_object_unref(value);
            g_object_unref(context);
            webkit_script_message_reply_unref(reply);
        });
    }
    void reject(std::string text) override {
        WebKitScriptMessageReply *reply = std::exchange(reply_, nullptr);
        if (reply == nullptr) {
            return;
        }
        post_to_main([reply, text = std::move(text)] {
            webkit_script_message_reply_return_error_message(reply, text.c_str());
            webkit_script_message_reply_unref(reply);
        });
    }

  private:
    WebKitScriptMessageReply *reply_;
    JSCContext *context_;
};

// Ties one signal connection to its window; it is deleted by that connection's destroy notify.
struct MessageBinding {
    GtkShell *shell;
    ShellWindow *window;
};

gboolean on_script_message(WebKitUserContentManager *, JSCValue *value,
                           WebKitScriptMessageReply *reply, gpointer data) {
    auto *binding = static_cast<MessageBinding *>(data);
    auto answer = std::make_shared<ScriptReply>(reply, jsc_value_get_context(value));
    // A value that yields no JSON is passed on as empty text.
    gchar *text = jsc_value_to_json(value, 0);
    binding->shell->page_call(*binding->window, text != nullptr ? text : "", std::move(answer));
    g_free(text);
    // TRUE tells WebKit the reply will be given, which the ScriptReply does through resolve,
    // reject or its destructor.
    return TRUE;
}

// Only the embedded page may be shown: navigation elsewhere would hand the page's call object
// to whatever site was loaded.
gboolean on_decide_policy(WebKitWebView *, WebKitPolicyDecision *decision,
                          WebKitPolicyDecisionType type, gpointer) {
    // New windows are never opened, whatever their address.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    // Decisions other than navigation, such as responses, get WebKit's default handling.
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
        return FALSE;
    }
    auto *navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction *action =
        webkit_navigation_policy_decision_get_navigation_action(navigation);
    WebKitURIRequest *request = webkit_navigation_action_get_request(action);
    const std::string_view uri = webkit_uri_request_get_uri(request);
    if (uri.starts_with(page_origin() + "/")) {
        return FALSE;
    }
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

// A monitor of a fixed size has no use for the browser's menu (Back, Reload, Inspect Element).
gboolean refuse_context_menu(WebKitWebView *, WebKitContextMenu *, GdkEvent *,
                             WebKitHitTestResult *, gpointer) {
    // Returning TRUE stops the menu from showing.
    return TRUE;
}

void serve_asset(WebKitURISchemeRequest *request, gpointer data) {
    const auto *shell = static_cast<const GtkShell *>(data);
    const std::string_view host = [request]() -> std::string_view {
        const char *uri = webkit_uri_scheme_request_get_uri(request);
        std::string_view rest = uri != nullptr ? uri : "";
        rest.remove_prefix(std::min(rest.size(), uri_scheme.size() + 3));
        return rest.substr(0, rest.find('/'));
    }();
    const char *path = webkit_uri_scheme_request_get_path(request);
    std::optional<ServedAsset> asset;
    // Any other host, or a request without a path, ends as not found.
    if (host == page_host && path != nullptr) {
        asset = shell->assets().serve(path);
    }
    if (!asset) {
        GError *error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no such asset");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    // The body is moved onto the heap without a copy, and the GBytes free function deletes it once
    // the last reference to the bytes goes.
    auto *body = new std::vector<std::uint8_t>(std::move(asset->body));
    GBytes *bytes = g_bytes_new_with_free_func(
        body->data(), body->size(),
        [](gpointer owned) { delete static_cast<std::vector<std::uint8_t> *>(owned); }, body);
    GInputStream *stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse *response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
    // The stream holds its own reference to the bytes, so the body lives as long as WebKit reads
    // it.
    g_bytes_unref(bytes);
    webkit_uri_scheme_response_set_content_type(response, asset->mime.c_str());
    SoupMessageHeaders *headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    // Every served asset carries the same Content-Security-Policy from the context.
    soup_message_headers_append(headers, "Content-Security-Policy",
                                shell->assets().policy().c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    // The request was finished with the response, so only this function's references are dropped.
    g_object_unref(response);
    g_object_unref(stream);
}

gboolean ShellWindow::on_delete(GtkWidget *, GdkEvent *, gpointer self) {
    auto *window = static_cast<ShellWindow *>(self);
    WindowEvent event(WindowEventKind::CloseRequested, window->shell_.tray_shown());
    window->shell_.window_event(*window, event);
    // TRUE stops GTK from destroying the window; the handlers of the close event decide this
    // through close_prevented.
    return event.close_prevented() ? TRUE : FALSE;
}

void ShellWindow::create(WebKitWebContext *web_context, WebKitUserContentManager *content) {
    widget_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow *window = GTK_WINDOW(widget_);
    gtk_window_set_title(window, config_.title.c_str());
    gtk_window_set_decorated(window, config_.decorations ? TRUE : FALSE);
    gtk_window_set_keep_above(window, config_.always_on_top ? TRUE : FALSE);
    gtk_window_set_default_size(window, static_cast<int>(config_.width),
                                static_cast<int>(config_.height));
    // A window that may not be resized or maximised gets its size pinned from the start.
    if (!config_.resizable || !config_.maximizable) {
        pin_size(static_cast<int>(config_.width), static_cast<int>(config_.height));
    }
    g_signal_connect(widget_, "delete-event", G_CALLBACK(on_delete), this);

    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context,
                                         "user-content-manager", content, nullptr));
    g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
    g_signal_connect(view_, "context-menu", G_CALLBACK(refuse_context_menu), nullptr);
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
    // keep_view_light is applied before the view is added and the page loads.
    keep_view_light(view_);
    gtk_container_add(GTK_CONTAINER(widget_), GTK_WIDGET(view_));
    const std::string uri = page_origin() + "/" + config_.url;
    webkit_web_view_load_uri(view_, uri.c_str());
    // A window configured as hidden is created and loaded but stays hidden until show.
    if (config_.visible) {
        gtk_widget_show_all(widget_);
    }
}

// Trays go first and then the windows, whose views use the content manager and web context; those
// two are released last.
GtkShell::~GtkShell() {
    trays_.clear();
    for (auto &window : windows_) {
        if (window->widget() != nullptr) {
            gtk_widget_destroy(window->widget());
        }
    }
    windows_.clear();
    if (content_ != nullptr) {
        g_object_unref(content_);
    }
    if (web_context_ != nullptr) {
        g_object_unref(web_context_);
    }
}

Result GtkShell::build(Context context) {
    // Fails cleanly without a display instead of aborting.
    if (!gtk_init_check(nullptr, nullptr)) {
        return std::unexpected("cannot open the display");
    }
    mark_main_thread();
    context_ = std::move(context);
    assets_ = AssetTable(context_.assets, context_.content_security_policy);

    GtkSettings *settings = gtk_settings_get_default();
    // Every window writes the same global setting, so the last window's theme wins: Dark followed
    // by Light leaves no dark preference.
    for (const WindowConfig &config : context_.windows) {
        if (settings != nullptr) {
            g_object_set(settings, "gtk-application-prefer-dark-theme",
                         config.theme == "Dark" ? TRUE : FALSE, nullptr);
        }
    }

    web_context_ = webkit_web_context_new();
    keep_context_light(web_context_);
    // The shell is the handler's data with no destroy notify, so it must outlive the web context,
    // which its destructor releases.
    webkit_web_context_register_uri_scheme(web_context_, std::string(uri_scheme).c_str(),
                                           serve_asset, this, nullptr);
    content_ = webkit_user_content_manager_new();
    // Injected into the top frame at document start, so the bridge exists before any of the page's
    // scripts run.
    WebKitUserScript *script = webkit_user_script_new(
        std::string(page_bridge_script).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content_, script);
    webkit_user_script_unref(script);
    webkit_user_content_manager_register_script_message_handler_with_reply(
        content_, std::string(bridge_channel).c_str(), nullptr);

    for (const WindowConfig &config : context_.windows) {
        auto window = std::make_shared<ShellWindow>(*this, config);
        window->create(web_context_, content_);
        // The binding is freed when its signal connection is destroyed, not with the window.
        auto *binding = new MessageBinding{this, window.get()};
        const std::string signal =
            "script-message-with-reply-received::" + std::string(bridge_channel);
        g_signal_connect_data(
            content_, signal.c_str(), G_CALLBACK(on_script_message), binding,
            [](gpointer data, GClosure *) { delete static_cast<MessageBinding *>(data); },
            GConnectFlags{});
        windows_.push_back(std::move(window));
    }
    return {};
}

// Runs the set-up callback once, on the loop's thread; a failure goes to fail, and removing the
// source stops it from running again.
gboolean GtkShell::run_setup(gpointer self) {
    auto *shell = static_cast<GtkShell *>(self);
    if (shell->setup_) {
        Result result = shell->setup_(*shell);
        if (!result) {
            shell->fail(result.error());
        }
    }
    return G_SOURCE_REMOVE;
}

int GtkShell::run() {
    // The high-priority idle runs the set-up as soon as the loop starts, ahead of ordinary idle
    // work.
    g_idle_add_full(G_PRIORITY_HIGH, run_setup, this, nullptr);
    const guint interrupt = g_unix_signal_add(SIGINT, quit_on_signal, this);
    const guint terminate = g_unix_signal_add(SIGTERM, quit_on_signal, this);
    gtk_main();
    // Once the loop is gone nothing would act on them: a second Ctrl+C while the threads end
    // ends the process at once, as the signals do by default.
    g_source_remove(interrupt);
    g_source_remove(terminate);
    mark_loop_ended();
    // The value set by exit or fail, read once the loop and its sources are gone.
    return exit_code_.load();
}

void GtkShell::page_call(ShellWindow &window, std::string_view text, std::shared_ptr<Reply> reply) {
    // Routing bundles the registered commands, the invoke handler and the windows the page may
    // drag, for receive_page_call; dragging is carried out through this window's begin_drag.
    const PageRouting routing{commands_, &invoke_handler_, context_.drag_windows};
    receive_page_call(*this, routing, get_window(window.label()), text, std::move(reply),
                      [&window] { window.begin_drag(); });
}

} // namespace

std::unique_ptr<Builder> make_gtk_builder() { return std::make_unique<GtkShell>(); }

} // namespace quorvane::shell
