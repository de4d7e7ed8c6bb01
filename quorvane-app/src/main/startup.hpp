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
};

// The threads of the running program.
Workers system_workers(CommandPlatform platform);

// What the build generates for the window shell: the window "main", the assets, the policy and
// the one framework command granted to the page. Fails when the page is not among the assets.
std::expected<shell::Context, std::string> generate_context(std::vector<shell::Asset> assets);

shell::Result setup_app(shell::App &app, const std::shared_ptr<SharedStatus> &status,
                        const Workers &workers);

void on_window_event(shell::Window &window, shell::WindowEvent &event);

void on_tray_menu_event(shell::App &app, std::string_view item_id);

// The program's entry; returns the exit code when the window shell ends the application.
int run_app(shell::Builder &builder, std::vector<shell::Asset> assets, CommandPlatform platform,
            Workers workers);

} // namespace quorvane
