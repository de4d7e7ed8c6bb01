// quorvane-app on Linux: the application on the GTK + WebKitGTK window shell.

#include "commands/commands.hpp"
#include "gtk_shell.hpp"
#include "page_assets.hpp"
#include "platform/instance_lock.hpp"
#include "startup.hpp"

int main() {
    // One copy per user session: a later launch brings the first one's window back and ends.
    auto launch = quorvane::claim_launch(quorvane::session_instance_place());
    if (const auto code = quorvane::settle_launch(launch)) {
        return *code;
    }
    auto builder = quorvane::shell::make_gtk_builder();
    auto platform = quorvane::system_command_platform();
    return quorvane::run_app(*builder, quorvane::page_assets(), platform,
                             quorvane::system_workers(platform, std::move(launch.lock)));
}
