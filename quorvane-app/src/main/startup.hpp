#pragma once
// The application's entry: the shared Status, the handlers registered with the window shell, the
// set-up step with the tray and the worker threads, and the tier icons' first use.

#include <chrono>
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
#include "window_shows.hpp"
#include "worker_threads.hpp"

namespace quorvane {

// What the sampling thread is started with.
struct SamplerHandles {
    std::shared_ptr<shell::Tray> tray;
    shell::App *app = nullptr; // lives as long as the process
    std::shared_ptr<ContainerList> containers;
    std::shared_ptr<SharedStatus> status;
};

// Starters of the set-up step's threads; each starts one thread and stops the program when it
// cannot.
struct Workers {
    // Starts the keep-on-top thread with the main window's handle.
    std::function<void(shell::NativeHandle)> spawn_topmost_keeper;
    std::function<void(std::shared_ptr<ContainerList>)> docker_poll;
    std::function<void(SamplerHandles)> sampler;
    // Stops the started threads and waits for them up to the limit; false when one still runs.
    std::function<bool(std::chrono::milliseconds)> stop;
    // Serves later launches' requests for the window, calling show for each, from the start of
    // run_app on; absent when this copy holds no instance lock.
    std::function<void(std::function<void()> show)> show_requests;
    // Gives this copy's instance lock up and stops taking requests for the window: the first
    // step of every end, so that a launch made meanwhile starts as the first copy. Absent when
    // this copy holds no lock.
    std::function<void()> give_up_instance;
};

// What each worker thread runs until the stop.
struct WorkerBodies {
    std::function<void(shell::NativeHandle, const StopSignal &)> topmost_keeper;
    std::function<void(std::shared_ptr<ContainerList>, const StopSignal &)> docker_poll;
    std::function<void(SamplerHandles, const StopSignal &)> sampler;
    // Absent where no later launch can ask for the window.
    std::function<void(std::function<void()> show, const StopSignal &)> show_requests;
};

// Workers that run the bodies on threads of their own, stopped together.
Workers threaded_workers(WorkerBodies bodies);

// The threads of the running program; lock is this copy's instance lock, or null.
Workers system_workers(CommandPlatform platform, std::shared_ptr<InstanceLock> lock);

// What the build generates for the window shell: the window "main", the assets, the policy and
// the one framework command granted to the page. Fails when the page is not among the assets.
std::expected<shell::Context, std::string> generate_context(std::vector<shell::Asset> assets);

// The set-up step; its last step lets shows reach the window.
shell::Result setup_app(shell::App &app, const std::shared_ptr<SharedStatus> &status,
                        const Workers &workers, WindowShows &shows);

void on_window_event(shell::Window &window, shell::WindowEvent &event);

void on_tray_menu_event(shell::App &app, std::string_view item_id);

// Shows the window "main", restored from the taskbar, and gives it the focus; errors are ignored.
void show_main_window(shell::App &app);

// The program's entry; returns the exit code when the window shell ends the application, once
// the worker threads have ended. Later launches' requests for the window are answered from its
// start, before the windows are built. A set-up step or a later failure that ends the
// application stops the program with "Quorvane failed to start" and the reason.
int run_app(shell::Builder &builder, std::vector<shell::Asset> assets, CommandPlatform platform,
            Workers workers);

} // namespace quorvane
