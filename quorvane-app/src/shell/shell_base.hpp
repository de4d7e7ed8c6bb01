#pragma once
// What every window-shell backend keeps alike: the registered state and handlers, the windows
// found by label, the tray icons, the exit code and the way out of the event loop, and the worker
// threads.

#include <any>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "main_thread.hpp"
#include "shell.hpp"

namespace quorvane::shell {

template <class ShellWindow, class ShellTray = Tray> class ShellBase : public Builder, public App {
  public:
    // Builder
    void manage(std::any state) override { state_ = std::move(state); }
    void on_window_event(WindowEventHandler handler) override {
        window_handler_ = std::move(handler);
    }
    void invoke_handler(std::vector<CommandSpec> commands, InvokeHandler handler) override {
        commands_ = std::move(commands);
        invoke_handler_ = std::move(handler);
    }
    void setup(SetupHandler handler) override { setup_ = std::move(handler); }
    std::optional<Error> failure() const override { return failure_; }

    // App
    const std::any &state() const override { return state_; }
    std::shared_ptr<Window> get_window(std::string_view label) override {
        for (const auto &window : windows_) {
            if (window->label() == label) {
                return window;
            }
        }
        return nullptr;
    }
    void exit(int code) override {
        exit_code_.store(code);
        if (loop_ended()) {
            // No event loop to end: finish the process here.
            std::exit(code);
        }
        run_on_main([this] { end_loop(); });
    }
    void run_on_main(std::function<void()> call) override { post_to_main(std::move(call)); }
    // Whether any tray icon of ours is there to bring a hidden window back.
    bool tray_shown() const override {
        for (const auto &tray : trays_) {
            if (tray->shown()) {
                return true;
            }
        }
        return false;
    }
    Result spawn_blocking(std::function<void()> task) override {
        try {
            std::thread(std::move(task)).detach();
        } catch (const std::system_error &error) {
            return std::unexpected(std::string("the worker could not be started: ") + error.what());
        }
        return {};
    }

    void window_event(ShellWindow &window, WindowEvent &event) {
        if (window_handler_) {
            window_handler_(window, event);
        }
    }

  protected:
    // Ends the event loop; called on its thread.
    virtual void end_loop() = 0;
    // Ends the event loop for a failure that the program cannot go on from; on its thread. The
    // windows go first: the failure is told beside no window that has stopped working.
    void fail(Error error) {
        for (const auto &window : windows_) {
            (void)window->hide();
        }
        failure_ = std::move(error);
        exit_code_.store(1);
        end_loop();
    }

    std::any state_;
    WindowEventHandler window_handler_;
    std::vector<CommandSpec> commands_;
    InvokeHandler invoke_handler_;
    SetupHandler setup_;
    std::vector<std::shared_ptr<ShellWindow>> windows_;
    std::vector<std::shared_ptr<ShellTray>> trays_;
    std::atomic<int> exit_code_{0};
    std::optional<Error> failure_;
};

} // namespace quorvane::shell
