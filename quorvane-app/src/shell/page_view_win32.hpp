#pragma once
// The page views of the Windows shell: the WebView2 loader beside the program, the runtime's
// environment, one page view per window with its settings and events, and the page brought back
// when a process of the runtime ends.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <windows.h>

#include <WebView2.h>

#include "asset_server.hpp"
#include "com_object_win32.hpp"
#include "handles/handle_traits_win32.hpp"
#include "page_document.hpp"
#include "page_rebuilds.hpp"
#include "reload_spacing.hpp"
#include "shell.hpp"

namespace quorvane::shell {

// Posted to a window whose browser process ended: its page is built anew once the runtime's
// event handler has returned.
inline constexpr UINT restore_page_message = WM_APP + 3;

// The timer of a window whose page's reload is put off.
inline constexpr UINT_PTR page_reload_timer = 1;

class PageView;

// The document that a page view shows, for the answers to its calls.
using ViewDocument = PageDocument<ComRef<ICoreWebView2>>;

// What the page views ask of the shell that holds them.
class PageHost {
  public:
    virtual const AssetTable &assets() const = 0;
    // A message that the page of a view posted.
    virtual HRESULT receive_message(PageView &page, ICoreWebView2 *view,
                                    ICoreWebView2WebMessageReceivedEventArgs *args) = 0;

  protected:
    ~PageHost() = default;
};

// One window's page view: the controller, its view and the events registered on it.
class PageView {
  public:
    explicit PageView(std::string url) : url_(std::move(url)) {}
    ~PageView() {
        drop_events();
        document_->release();
    }
    PageView(const PageView &) = delete;
    PageView &operator=(const PageView &) = delete;

    // The window that the view is made in.
    void bind(HWND window) { window_ = window; }
    void attach(ComRef<ICoreWebView2Controller> controller);
    // Closes the page view: the runtime lets go of the window before the window goes.
    void release();
    // The renderer ended or stopped answering: WebView2 leaves its error page until the page is
    // loaded again. A renderer that ends again soon after a reload is reloaded once the settle
    // time is over, never left dead.
    void reload_after_renderer_end();
    // The settle time of a put-off reload is over.
    void reload_due();
    // A navigation of the view started: what the page asked before belongs to another document.
    void new_document() { document_->renew(); }
    const std::shared_ptr<ViewDocument> &document() const { return document_; }
    // The page view fills the window's client area.
    void fit();
    // WebView2 hides the page's document only when it is told to: a window hidden to the tray or
    // minimised would otherwise go on drawing a page that no one sees.
    void follow_visibility();
    void move_focus();

    // Keeps the way to take back one event registration of the page, done when the page goes.
    void keep_event(std::function<void(ICoreWebView2 *)> remove) {
        event_removals_.push_back(std::move(remove));
    }
    ICoreWebView2 *view() const { return view_.get(); }
    HWND window() const { return window_; }
    const std::string &url() const { return url_; }

  private:
    void drop_events();
    void reload();

    std::string url_;
    HWND window_ = nullptr;
    ComRef<ICoreWebView2Controller> controller_;
    ComRef<ICoreWebView2> view_;
    // What the controller was last told; a new controller starts visible.
    bool page_visible_ = true;
    std::vector<std::function<void(ICoreWebView2 *)>> event_removals_;
    ReloadSpacing reloads_;
    std::shared_ptr<ViewDocument> document_ = std::make_shared<ViewDocument>();
};

// The runtime behind every page view: the loader, its environment and the views' creation.
class PageRuntime {
  public:
    explicit PageRuntime(PageHost &host) : host_(host) {}
    // The environment goes before the loader that made it; the views must be released first.
    ~PageRuntime() { close(); }
    PageRuntime(const PageRuntime &) = delete;
    PageRuntime &operator=(const PageRuntime &) = delete;

    // The loader beside the program, never one found on the search path.
    Result load();
    // Creates the environment and a view in each page's window, set up and navigated.
    Result start(std::span<PageView *const> pages);
    // After the browser process ended: every view and the environment built anew, within one
    // deadline, tried again after growing pauses, and after at most a few exits in a while;
    // else the reason to give up.
    Result rebuild(std::span<PageView *const> pages);
    // A page's process ended: the renderer's is restarted by a reload; the browser's takes every
    // page view with it, so they are built anew (after the event's handler has returned).
    HRESULT process_failed(PageView &page, ICoreWebView2ProcessFailedEventArgs *args);
    // The loop was told to quit while it waited for the runtime.
    bool quit_seen() const { return quit_seen_; }
    void close();

  private:
    using UniqueLibrary = unique_handle<ModuleHandleTraits>;
    using CreateEnvironment = decltype(&CreateCoreWebView2EnvironmentWithOptions);
    using Deadline = std::chrono::steady_clock::time_point;

    Result create_environment(Deadline deadline);
    Result create_pages(std::span<PageView *const> pages, Deadline deadline);
    Result create_page(PageView &page, Deadline deadline);
    Result connect_page(PageView &page);
    // Runs the message loop until the runtime has answered, the loop is told to quit or the
    // deadline has passed.
    Result wait_for_runtime(const bool &done, Deadline deadline);
    // Every page view and the environment let go of, as after the browser process ended.
    void drop_pages(std::span<PageView *const> pages);

    PageHost &host_;
    UniqueLibrary loader_;
    CreateEnvironment create_environment_ = nullptr;
    ComRef<ICoreWebView2Environment> environment_;
    bool restore_posted_ = false;
    bool quit_seen_ = false;
    RebuildBudget rebuilds_;
};

} // namespace quorvane::shell
