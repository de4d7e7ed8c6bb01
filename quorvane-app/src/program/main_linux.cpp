// quorvane-app on Linux: the application on the GTK + WebKitGTK window shell.

#include "commands/commands.hpp"
#include "gtk_shell.hpp"
#include "page_assets.hpp"
#include "startup.hpp"

int main() {
    auto builder = quorvane::shell::make_gtk_builder();
    auto platform = quorvane::system_command_platform();
    return quorvane::run_app(*builder, quorvane::page_assets(), platform,
                             quorvane::system_workers(platform));
}
