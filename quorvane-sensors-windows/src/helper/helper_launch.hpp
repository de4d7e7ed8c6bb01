#pragma once
// Finding the helper executable beside the application, starting it elevated, and asking the
// service manager whether the helper service runs; with the two error kinds that the application
// and the helper share.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string_view>

#include "unique_handle.hpp"

namespace quorvane {

enum class InstallerError : std::uint8_t {
    DownloadFailed = 0,
    WriteFailed = 1,
    NotAnInstaller = 2,
    Unsigned = 3,
    NotStarted = 4,
    Declined = 5,
    AlreadyInstalled = 6,
    InstallerFailed = 7,
};

enum class SetupError : std::uint8_t {
    HelperNotFound = 0,
    AdminRequired = 1,
    NotRegistered = 2,
    ServiceNotStarted = 3,
};

// The sentence shown to the user for each kind.
std::string_view installer_error_message(InstallerError error);
std::string_view setup_error_message(SetupError error);

// The helper's file name beside the application ("quorvane-service.exe" on Windows).
extern const std::string_view helper_file_name;
// The helper service's name with the service manager.
inline constexpr std::string_view helper_service_name = "QuorvaneHelper";

// The helper executable in the folder of the running executable; existence is all that is
// checked (a folder of that name passes).
std::expected<std::filesystem::path, SetupError> helper_path();

// The same, beside the given executable path (the platform-free steps of helper_path).
std::expected<std::filesystem::path, SetupError> helper_beside(const std::filesystem::path &exe);

// Starts the program elevated with the parameter text and waits, without a time limit, for its
// exit code.
std::expected<std::uint32_t, InstallerError> run_elevated(const std::filesystem::path &program,
                                                          std::string_view parameters);

// A handle of the service manager, or of a service opened through it; closed when dropped.
struct ServiceHandleTraits {
    using type = void *;
    static constexpr type invalid() noexcept { return nullptr; }
    static void close(type handle) noexcept;
};
using ServiceHandle = unique_handle<ServiceHandleTraits>;

// Opens the local service manager with the access rights, or gives the system's error code.
std::expected<ServiceHandle, std::uint32_t> open_service_manager(std::uint32_t access);

// Opens the service "QuorvaneHelper" with the access rights, or gives the system's error code.
std::expected<ServiceHandle, std::uint32_t> open_helper_service(const ServiceHandle &manager,
                                                                std::uint32_t access);

// True exactly when the helper service exists, can be queried and is running.
bool helper_running();

} // namespace quorvane
