#pragma once
// The application's entry: the shared Status, the handlers registered with the window shell, the
// set-up step with the tray and the worker threads, and the tier icons' first use.

#include <functional>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "commands/commands.hpp"
#include "loop/docker_poll.hpp"
#include "platform/instance_lock.hpp"
#include "shell.hpp"
#include "status/shared_status.hpp"

namespace quorvane {

// What the sampling thread is started with.
struct SamplerHandles {
    std::shared_ptr<shell::Tray> tray;
    shell::App *app = nullptr; // lives as long as the process
    std::shared_ptr<ContainerList> containers;
    std::shared_ptr<SharedStatus> status;
};

// Starters of the set-up step's threads; each starts one detached thread and stops the program
// when it cannot.
struct Workers {
    std::function<void(shell::NativeHandle)> topmost_keeper;
    std::function<void(std::shared_ptr<ContainerList>)> docker_poll;
    std::function<void(SamplerHandles)> sampler;
    // Serves later launches' requests for the window, calling show for each; absent when this
    // copy holds no instance lock.
    std::function<void(std::function<void()> show)> show_requests;
};

// The threads of the running program; lock is this copy's instance lock, or null.
Workers system_workers(CommandPlatform platform, std::shared_ptr<InstanceLock> lock);

// What the build generates for the window shell: the window "main", the assets, the policy and
// the one framework command granted to the page. Fails when the page is not among the assets.
std::expected<shell::Context, std::string> generate_context(std::vector<shell::Asset> assets);

shell::Result setup_app(shell::App &app, const std::shared_ptr<SharedStatus> &status,
                        const Workers &workers);

void on_window_event(shell::Window &window, shell::WindowEvent &event);

void on_tray_menu_event(shell::App &app, std::string_view item_id);

// Shows the window "main", restored from the taskbar, and gives it the focus; errors are ignored.
void show_main_window(shell::App &app);

// The program's entry; returns the exit code when the window shell ends the application.
int run_app(shell::Builder &builder, std::vector<shell::Asset> assets, CommandPlatform platform,
            Workers workers);

} // namespace quorvane
