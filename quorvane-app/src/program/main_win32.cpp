// quorvane-app on Windows: the application on the Win32 + WebView2 window shell.

#include "commands/commands.hpp"
#include "page_assets.hpp"
#include "startup.hpp"
#include "webview2_shell.hpp"

int main() {
    auto builder = quorvane::shell::make_webview2_builder();
    auto platform = quorvane::system_command_platform();
    return quorvane::run_app(*builder, quorvane::page_assets(), platform,
                             quorvane::system_workers(platform));
}
