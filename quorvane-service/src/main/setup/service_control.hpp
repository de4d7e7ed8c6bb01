#pragma once
// The service manager as set-up and tear-down use it: open the manager, open or create the
// helper service, and query, stop, delete and start it. Handles close when their objects drop.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace quorvane {

// The service manager's access rights and states, with their Windows values.
inline constexpr std::uint32_t manager_connect_right = 0x0001;
inline constexpr std::uint32_t manager_create_service_right = 0x0002;
inline constexpr std::uint32_t service_query_status_right = 0x0004;
inline constexpr std::uint32_t service_change_config_right = 0x0002;
inline constexpr std::uint32_t service_start_right = 0x0010;
inline constexpr std::uint32_t service_stop_right = 0x0020;
inline constexpr std::uint32_t delete_right = 0x00010000;

inline constexpr std::uint32_t service_state_stopped = 1;
inline constexpr std::uint32_t service_state_running = 4;

inline constexpr std::string_view helper_display_name = "Quorvane Helper";

// What the helper service is registered with: an own process started automatically, running as
// LocalSystem, whose command line is the installed copy without arguments.
struct HelperServiceDefinition {
    std::filesystem::path executable;
    // The executable as a command line, quoted by Windows command-line rules where needed.
    std::string binary_path;
    std::uint32_t access = 0;
};

class ControlledService {
  public:
    virtual ~ControlledService() = default;
    // The current state, or nothing when the status cannot be queried.
    virtual std::optional<std::uint32_t> query_state() = 0;
    virtual bool stop() = 0;
    virtual bool remove() = 0;
    virtual bool start() = 0;
};

class ServiceManager {
  public:
    virtual ~ServiceManager() = default;
    // The service "QuorvaneHelper" opened with the rights; nothing when it cannot be opened.
    virtual std::unique_ptr<ControlledService> open_helper(std::uint32_t access) = 0;
    // Registers the helper service; nothing when it cannot be registered (it exists already, or
    // is still marked for deletion).
    virtual std::unique_ptr<ControlledService>
    create_helper(const HelperServiceDefinition &definition) = 0;
};

// The local machine's service manager opened with the rights; nothing without them.
std::unique_ptr<ServiceManager> open_platform_service_manager(std::uint32_t access);

} // namespace quorvane
