/*
 * Implements the shell's App, Window, Tray, Reply and Builder interfaces with fakes that write
 * their calls as short texts into one shared CallLog. They answer from public fields a test sets
 * beforehand, such as fail_with, tray_error, blocking_fails and build_error. Windows and trays
 * made by FakeApp log into the same CallLog, so one ordered list shows the whole exchange.
 * FakeReply counts its answers, so a test can see a command was answered exactly once. CallLog,
 * FakeReply and the worker list lock a mutex because blocking tasks can run on threads of their
 * own.
 */
#pragma once
// A window shell that records every call made on it, for the application's handlers.

#include <any>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "shell.hpp"

namespace quorvane::testing {

// The calls in the order they were made, as short texts ("window main show").
class CallLog {
  public:
    void add(std::string call) {
        std::lock_guard lock(mutex_);
        calls_.push_back(std::move(call));
    }
    std::vector<std::string> calls() const {
        std::lock_guard lock(mutex_);
        // Returns a copy made under the lock, so callers can read it while other threads keep
        // adding.
        return calls_;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        calls_.clear();
    }

  private:
    // mutable so the const calls() can still lock it.
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
};

class FakeWindow final : public shell::Window {
  public:
    FakeWindow(CallLog &log, std::string label) : log_(log), label_(std::move(label)) {}

    std::string label() const override { return label_; }
    shell::Result show() override { return record("show"); }
    shell::Result hide() override { return record("hide"); }
    shell::Result minimize() override { return record("minimize"); }
    shell::Result set_focus() override { return record("set_focus"); }
    shell::Result set_size(std::uint32_t width, std::uint32_t height) override {
        return record("set_size " + std::to_string(width) + "x" + std::to_string(height));
    }
    shell::Result set_icon(const shell::Image &image) override {
        icon = image;
        return record("set_icon " + std::to_string(image.width) + "x" +
                      std::to_string(image.height));
    }
    std::expected<shell::NativeHandle, shell::Error> native_handle() override {
        // Logged before the check, so a missing handle still shows as a call.
        log_.add("window " + label_ + " native_handle");
        if (!handle) {
            return std::unexpected("no native window");
        }
        return *handle;
    }

    // Set to a text to make every operation fail with it.
    std::optional<std::string> fail_with;
    // 0x2a is 42, the value the command tests expect in "set_topmost 42"; resetting it makes
    // native_handle fail.
    std::optional<shell::NativeHandle> handle = 0x2a;
    std::optional<shell::Image> icon;

  private:
    shell::Result record(const std::string &call) {
        // Every operation is logged even when it then fails, so the failure tests still see the
        // attempt.
        log_.add("window " + label_ + " " + call);
        if (fail_with) {
            return std::unexpected(*fail_with);
        }
        return {};
    }

    CallLog &log_;
    std::string label_;
};

class FakeTray final : public shell::Tray {
  public:
    FakeTray(CallLog &log, shell::TrayConfig config) : config(std::move(config)), log_(log) {}

    shell::Result set_image(const shell::Image &image) override {
        // Keeps the last image and tooltip so a test can inspect what the tray shows now.
        this->image = image;
        log_.add("tray set_image " + std::to_string(image.width) + "x" +
                 std::to_string(image.height));
        return {};
    }
    shell::Result set_tooltip(std::string_view text) override {
        tooltip = std::string(text);
        log_.add("tray set_tooltip " + tooltip);
        return {};
    }

    shell::TrayConfig config;
    std::optional<shell::Image> image;
    std::string tooltip;

  private:
    CallLog &log_;
};

class FakeReply final : public shell::Reply {
  public:
    void resolve(std::string json) override {
        std::lock_guard lock(mutex_);
        // Counts every resolve and reject. A reply answered twice shows 2, and both a value and an
        // error can be held at once.
        ++answers_;
        value_ = std::move(json);
    }
    void reject(std::string text) override {
        std::lock_guard lock(mutex_);
        ++answers_;
        error_ = std::move(text);
    }
    std::optional<std::string> value() const {
        std::lock_guard lock(mutex_);
        return value_;
    }
    std::optional<std::string> error() const {
        std::lock_guard lock(mutex_);
        return error_;
    }
    int answers() const {
        std::lock_guard lock(mutex_);
        return answers_;
    }

  private:
    mutable std::mutex mutex_;
    std::optional<std::string> value_;
    std::optional<std::string> error_;
    int answers_ = 0;
};

class FakeApp final : public shell::App {
  public:
    explicit FakeApp(CallLog &log) : log_(log) {}
    FakeApp(const FakeApp &) = delete;
    FakeApp &operator=(const FakeApp &) = delete;
    // Joins any worker threads still running, since destroying a joinable std::thread ends the
    // program.
    ~FakeApp() override { join_workers(); }

    const std::any &state() const override { return state_value; }
    std::shared_ptr<shell::Window> get_window(std::string_view label) override {
        log_.add("get_window " + std::string(label));
        // Returns the first window with that label, or nullptr when none matches; the lookup
        // itself is logged either way.
        for (auto &window : windows) {
            if (window->label() == label) {
                return window;
            }
        }
        return nullptr;
    }
    std::expected<std::shared_ptr<shell::Tray>, shell::Error>
    build_tray(shell::TrayConfig config) override {
        std::string menu;
        for (const auto &item : config.menu) {
            // Menu items become "id:text" pairs joined by commas, with no leading comma.
            menu += (menu.empty() ? "" : ",") + item.id + ":" + item.text;
        }
        log_.add("build_tray " + config.id + " tooltip=" + config.tooltip +
                 " image=" + std::to_string(config.image.width) + "x" +
                 std::to_string(config.image.height) + " menu=" + menu);
        // The attempt is logged before a set failure is returned, and tray stays as it was.
        if (tray_error) {
            return std::unexpected(*tray_error);
        }
        // A later successful build replaces the previous tray.
        tray = std::make_shared<FakeTray>(log_, std::move(config));
        return tray;
    }
    void exit(int code) override {
        exit_code = code;
        log_.add("exit " + std::to_string(code));
    }
    // Runs the call at once on the caller's thread; nothing is queued.
    void run_on_main(std::function<void()> call) override { call(); }
    bool tray_shown() const override { return tray_on_show; }
    shell::Result spawn_blocking(std::function<void()> task) override {
        log_.add("spawn_blocking");
        // Logged before failing, so "spawn_blocking" appears even when no worker starts and the
        // task never runs.
        if (blocking_fails) {
            return std::unexpected("no worker");
        }
        if (threaded_blocking) {
            std::lock_guard lock(workers_mutex_);
            workers_.emplace_back(std::move(task));
            return {};
        }
        // By default the task runs inline and is done when this returns.
        task();
        return {};
    }

    // Waits for the tasks started on worker threads.
    void join_workers() {
        std::vector<std::thread> workers;
        {
            std::lock_guard lock(workers_mutex_);
            // Joining outside the lock lets a running task call spawn_blocking without waiting.
            // Threads added meanwhile stay for the next join.
            workers.swap(workers_);
        }
        for (std::thread &worker : workers) {
            worker.join();
        }
    }

    std::shared_ptr<FakeWindow> add_window(const std::string &label) {
        // Windows share the application's log; label order decides which one get_window finds
        // first.
        windows.push_back(std::make_shared<FakeWindow>(log_, label));
        return windows.back();
    }

    std::any state_value;
    std::vector<std::shared_ptr<FakeWindow>> windows;
    std::shared_ptr<FakeTray> tray;
    std::optional<std::string> tray_error;
    // Returned by tray_shown(); false makes hide commands minimise instead.
    bool tray_on_show = true; // whether a host shows the tray icon
    std::optional<int> exit_code;
    bool blocking_fails = false;
    // Blocking tasks run on threads of their own, as the real runner's do.
    bool threaded_blocking = false;

  private:
    CallLog &log_;
    std::mutex workers_mutex_;
    std::vector<std::thread> workers_;
};

// Records the registrations and hands the set-up step the fake application when run.
class FakeBuilder final : public shell::Builder {
  public:
    explicit FakeBuilder(CallLog &log) : app(log), log_(log) {}

    void manage(std::any state) override {
        log_.add("manage");
        // Stores the state where FakeApp::state() returns it to the handlers.
        app.state_value = std::move(state);
    }
    void on_window_event(shell::WindowEventHandler handler) override {
        log_.add("on_window_event");
        window_handler = std::move(handler);
    }
    void invoke_handler(std::vector<shell::CommandSpec> commands,
                        shell::InvokeHandler handler) override {
        log_.add("invoke_handler");
        this->commands = std::move(commands);
        invoke = std::move(handler);
    }
    void setup(shell::SetupHandler handler) override {
        log_.add("setup");
        setup_handler = std::move(handler);
    }
    shell::Result build(shell::Context context) override {
        log_.add("build");
        // Runs before the context is stored, so code here still sees the previous context.
        if (while_building) {
            while_building();
        }
        this->context = std::move(context);
        if (build_error) {
            // The context is kept even when the build fails.
            return std::unexpected(*build_error);
        }
        return {};
    }
    int run() override {
        log_.add("run");
        if (setup_handler) {
            // The set-up step gets the fake application only when run is called, and its result is
            // kept for failure().
            setup_result = setup_handler(app);
        }
        if (while_running) {
            while_running();
        }
        // The exit code passed to FakeApp::exit, or 0 when exit was never called.
        return app.exit_code.value_or(0);
    }
    // As the shells do: a failed set-up step is why the application ended.
    std::optional<shell::Error> failure() const override {
        // Set-up not run or succeeded gives no failure; only a stored error is reported.
        if (setup_result && !*setup_result) {
            return setup_result->error();
        }
        return std::nullopt;
    }

    FakeApp app;
    shell::WindowEventHandler window_handler;
    std::vector<shell::CommandSpec> commands;
    shell::InvokeHandler invoke;
    shell::SetupHandler setup_handler;
    std::optional<shell::Context> context;
    std::optional<std::string> build_error;
    std::optional<shell::Result> setup_result;
    // Runs inside build: the time the windows take to be built.
    std::function<void()> while_building;
    // Runs inside run, after the set-up step: the time the application runs.
    std::function<void()> while_running;

  private:
    CallLog &log_;
};

} // namespace quorvane::testing
