/*
 * Builds the worker threads and drives the application from configuration to exit.
 * threaded_workers wraps each worker body in a starter that runs it on one shared WorkerThreads,
 * passing its arguments and the stop signal. system_workers supplies the program's bodies and,
 * when an instance lock is held, a show-request server and a stop that gives the lock up first.
 * run_app registers the handlers, starts serving show requests, generates the context on a
 * large-stack thread, and builds and runs the shell. The shell's set-up step then builds the tray,
 * starts the keep-on-top, Docker-poll and sampler threads and opens the window shows. After the
 * run, the lock is given up and the threads are stopped within worker_stop_limit before the
 * process ends.
 */
#include "startup.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "app_settings.hpp"
#include "cadences.hpp"
#include "commands/commands.hpp"
#include "fatal.hpp"
#include "icons/tier_icon.hpp"
#include "loop/sampler_loop.hpp"
#include "platform/sized_thread.hpp"

namespace quorvane {
namespace {

// Stack size for the thread that generates the context: 8 * 1024 * 1024 bytes, the 8MiB named in
// run_app's failure message.
constexpr std::size_t context_stack_bytes = std::size_t{8} * 1024 * 1024;
// The one window label; the window config, the drag list and every get_window lookup use it, so
// they stay in agreement.
constexpr std::string_view main_window = "main";
constexpr std::string_view content_security_policy =
    "default-src 'self'; style-src 'self' 'unsafe-inline'; script-src 'self' 'unsafe-inline'";

// The context's only window: sized to expanded_shape, undecorated, neither resizable nor
// maximizable, kept on top and visible from the start.
shell::WindowConfig main_window_config() {
    return shell::WindowConfig{
        .label = std::string(main_window),
        .url = "index.html",
        .title = std::string(app_settings::product_name),
        .width = expanded_shape.width,
        .height = expanded_shape.height,
        .resizable = false,
        .maximizable = false,
        .decorations = false,
        .always_on_top = true,
        .visible = true,
        .theme = "Light",
    };
}

// Starts the call of body with its arguments and the stop among the threads.
template <class Body, class... Args>
void start_worker(WorkerThreads &threads, const Body &body, Args... args) {
    // The arguments are captured by copy and moved into body on the new thread; mutable is needed
    // because lambda captures are otherwise const and cannot be moved from.
    const bool started = threads.start(
        [body, args...](const StopSignal &stop) mutable { body(std::move(args)..., stop); });
    // A worker that cannot be spawned ends the program instead of letting it run without that
    // thread.
    if (!started) {
        stop_program("failed to spawn thread");
    }
}

// The null check is needed because threaded_workers leaves give_up_instance empty; only
// system_workers sets it, and only when a lock is held.
void give_up_instance(const Workers &workers) {
    if (workers.give_up_instance) {
        workers.give_up_instance();
    }
}

// A stop before the application runs: the show requests' thread already runs, and ends first.
[[noreturn]] void stop_before_running(const Workers &workers, const std::string &message) {
    // The lock goes first so that a launch made during this stop starts as the first copy; threads
    // that outlive worker_stop_limit make the end use stop_program_at_once instead of
    // stop_program.
    give_up_instance(workers);
    if (workers.stop && !workers.stop(worker_stop_limit)) {
        stop_program_at_once(message);
    }
    stop_program(message);
}

} // namespace

// Every starter and the stop capture the same WorkerThreads through a shared_ptr, so one stop
// joins the threads started by any of them, and copies of Workers keep it alive.
Workers threaded_workers(WorkerBodies bodies) {
    auto threads = std::make_shared<WorkerThreads>();
    Workers workers{
        .spawn_topmost_keeper =
            [threads, body = bodies.topmost_keeper](shell::NativeHandle window) {
                start_worker(*threads, body, window);
            },
        .docker_poll =
            [threads, body = bodies.docker_poll](std::shared_ptr<ContainerList> containers) {
                start_worker(*threads, body, std::move(containers));
            },
        .sampler =
            [threads, body = bodies.sampler](SamplerHandles handles) {
                start_worker(*threads, body, std::move(handles));
            },
        .stop =
            [threads](std::chrono::milliseconds limit) { return threads->stop_and_join(limit); },
        .show_requests = nullptr,
        .give_up_instance = nullptr,
    };
    // Without a body, show_requests stays null, and run_app checks for that before calling it.
    if (bodies.show_requests) {
        workers.show_requests = [threads, body = bodies.show_requests](std::function<void()> show) {
            start_worker(*threads, body, std::move(show));
        };
    }
    return workers;
}

Workers system_workers(CommandPlatform platform, std::shared_ptr<InstanceLock> lock) {
    WorkerBodies bodies{
        .topmost_keeper =
            [platform](shell::NativeHandle window, const StopSignal &stop) {
                topmost_keeper_loop(window, platform, stop);
            },
        .docker_poll =
            [](std::shared_ptr<ContainerList> containers, const StopSignal &stop) {
                docker_poll_loop(std::move(containers), stop);
            },
        .sampler = [](SamplerHandles handles,
                      const StopSignal &stop) { sampler_loop(std::move(handles), stop); },
        .show_requests = nullptr,
    };
    if (lock) {
        // Its wait is on the lock's channel, not on the stop: the stop gives the lock up first.
        // The show is handed on before the launch is answered.
        bodies.show_requests = [lock](std::function<void()> show, const StopSignal &stop) {
            // The loop goes on only while both calls return true: a request was served and the
            // stop did not come during the wait, which also spaces successive shows by
            // cadences::show_spacing.
            while (lock->wait_for_show_request(show) && stop.wait_for(cadences::show_spacing)) {
            }
        };
    }
    Workers workers = threaded_workers(std::move(bodies));
    // The wrapped stop calls give_up before stopping the threads; without it, the show-request
    // thread would stay in its wait on the lock and could not be joined.
    if (lock) {
        workers.give_up_instance = [lock] { lock->give_up(); };
        workers.stop = [lock, stop = std::move(workers.stop)](std::chrono::milliseconds limit) {
            lock->give_up();
            return stop(limit);
        };
    }
    return workers;
}

// The page counts as present only when "/index.html" is among the assets with non-empty brotli
// data; otherwise no context is built at all.
std::expected<shell::Context, std::string> generate_context(std::vector<shell::Asset> assets) {
    const bool has_page = std::ranges::any_of(assets, [](const shell::Asset &asset) {
        return asset.path == "/index.html" && !asset.brotli.empty();
    });
    if (!has_page) {
        return std::unexpected("the page is not among the embedded assets");
    }
    shell::Context context;
    context.identifier = std::string(app_settings::identifier);
    context.windows.push_back(main_window_config());
    context.assets = std::move(assets);
    context.content_security_policy = std::string(content_security_policy);
    // Only the main window is listed for dragging.
    context.drag_windows = {std::string(main_window)};
    return context;
}

shell::Result setup_app(shell::App &app, const std::shared_ptr<SharedStatus> &status,
                        const Workers &workers, WindowShows &shows) {
    const shell::MenuItem quit{.id = "quit", .text = "Quit Quorvane", .enabled = true};
    const shell::MenuItem show{.id = "show", .text = "Show", .enabled = true};
    const std::vector<shell::MenuItem> menu{show, quit};

    // The Easy tier icon is the tray's first image; if it fails to decode, the instance is given
    // up before the program stops, as at every other end.
    auto placeholder = tier_icon(Tier::Easy, false);
    if (!placeholder) {
        give_up_instance(workers);
        stop_program("the placeholder icon must decode");
    }
    auto tray = app.build_tray(shell::TrayConfig{
        .id = "quorvane",
        .image = std::move(*placeholder),
        .tooltip = std::string(app_settings::product_name),
        .menu = menu,
        .on_menu_event =
            [give_up = workers.give_up_instance](shell::App &app, std::string_view item_id) {
                // A launch made while the quit goes on starts anew rather than ask this copy.
                if (item_id == "quit" && give_up) {
                    give_up();
                }
                // A quit still reaches on_tray_menu_event, which exits the application after the
                // lock was given up above.
                on_tray_menu_event(app, item_id);
            },
        .add_retry_period = cadences::tray_add_retry_period,
    });
    // A tray failure is returned as the set-up result instead of stopping the program here.
    if (!tray) {
        return std::unexpected(tray.error());
    }

    // A missing window or icon only skips this step, and a failed set_icon is ignored.
    if (auto window = app.get_window(main_window)) {
        if (auto icon = tier_icon(Tier::Easy, true)) {
            (void)window->set_icon(*icon);
        }
    }
    // The keep-on-top thread starts only when the window and its native handle both exist.
    if (auto window = app.get_window(main_window)) {
        if (auto handle = window->native_handle()) {
            workers.spawn_topmost_keeper(*handle);
        }
    }

    // The same ContainerList goes to the Docker-poll thread and, through handles, to the sampler,
    // so the poller's updates are what the sampler copies.
    SamplerHandles handles{.tray = *tray, .app = &app, .containers = nullptr, .status = status};
    auto containers = std::make_shared<ContainerList>(std::vector<Container>{});
    handles.containers = containers;
    workers.docker_poll(containers);
    workers.sampler(std::move(handles));
    // A show may come from the request thread, so it posts show_main_window to the main thread
    // with run_on_main; app is captured by reference because it outlives the run.
    shows.open([&app] { app.run_on_main([&app] { show_main_window(app); }); });
    return {};
}

void on_window_event(shell::Window &window, shell::WindowEvent &event) {
    // The close is prevented and the window is handed to put_window_away with whether the tray is
    // shown, so the application keeps running; the result is discarded.
    if (event.kind() == shell::WindowEventKind::CloseRequested) {
        event.prevent_close();
        (void)put_window_away(window, event.tray_shown());
    }
}

// Item ids other than "quit" and "show" are ignored.
void on_tray_menu_event(shell::App &app, std::string_view item_id) {
    if (item_id == "quit") {
        app.exit(0);
    } else if (item_id == "show") {
        show_main_window(app);
    }
}

void show_main_window(shell::App &app) {
    if (auto window = app.get_window(main_window)) {
        (void)window->show();
        (void)window->set_focus();
    }
}

int run_app(shell::Builder &builder, std::vector<shell::Asset> assets, CommandPlatform platform,
            Workers workers) {
    auto status = make_shared_status();
    builder.manage(status);
    builder.on_window_event(on_window_event);
    builder.invoke_handler(command_specs(),
                           [platform = std::move(platform)](shell::App &app, shell::Invoke &call) {
                               return invoke_handler(app, call, platform);
                           });
    // A launch made while the windows are built (which may take long) is answered at once; its
    // show waits for the window.
    auto shows = std::make_shared<WindowShows>();
    if (workers.show_requests) {
        workers.show_requests([shows] { shows->request(); });
    }
    // status, workers and shows are copied into the set-up lambda, so they stay alive after
    // run_app's locals until the shell calls it.
    builder.setup([status, workers, shows](shell::App &app) {
        return setup_app(app, status, workers, *shows);
    });

    // Stays empty if the sized thread never assigns it; an empty optional after a successful run
    // is reported as "no context".
    std::optional<std::expected<shell::Context, std::string>> context;
    const bool ran = run_on_sized_thread(context_stack_bytes, [&context, &assets] {
        context = generate_context(std::move(assets));
    });
    if (!ran) {
        stop_before_running(workers, "unable to create thread with 8MiB stack");
    }
    if (!context || !*context) {
        stop_before_running(
            workers, std::string("the generated application context failed during its creation: ") +
                         (context ? context->error() : std::string("no context")));
    }
    if (auto built = builder.build(std::move(**context)); !built) {
        stop_before_running(workers, "Quorvane failed to start: " + built.error());
    }
    // Blocks until the shell ends the application and returns its exit code.
    const int code = builder.run();
    give_up_instance(workers);
    // The threads reach the application and its window: they end before either goes. One that
    // outlives the limit could reach what exit's destructors free, so the process then ends at
    // once, after the failure (if any) has been told.
    const bool stopped = !workers.stop || workers.stop(worker_stop_limit);
    // A failure the shell recorded takes the place of the exit code and ends the program with its
    // message.
    if (auto failure = builder.failure()) {
        const std::string message = "Quorvane failed to start: " + *failure;
        if (!stopped) {
            stop_program_at_once(message);
        }
        stop_program(message);
    }
    // When threads outlived the limit, output is flushed and _Exit skips static destructors and
    // atexit handlers, so nothing those threads still reach is freed under them.
    if (!stopped) {
        std::fflush(nullptr);
        std::_Exit(code);
    }
    return code;
}

} // namespace quorvane
