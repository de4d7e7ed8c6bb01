#pragma once
// The driver step of the helper's set-up: download the driver framework's published installer,
// check that it looks like a Windows executable and carries a trusted signature, run it elevated
// and silently, and remove the file once it has succeeded.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "helper/helper_launch.hpp"
#include "setup/installer_file.hpp"

namespace quorvane {

// Where the installer comes from: the framework project's latest release.
inline constexpr std::string_view driver_download_host = "github.com";
inline constexpr std::string_view driver_download_path =
    "/namazso/PawnIO.Setup/releases/latest/download/PawnIO_setup.exe";
inline constexpr std::uint16_t https_port = 443;

inline constexpr std::string_view driver_installer_file_name = "Quorvane-PawnIO_setup.exe";
inline constexpr std::string_view driver_installer_parameters = "-install -silent";

inline constexpr std::size_t download_read_size = 65536;
inline constexpr std::size_t smallest_installer_size = 1048576;
inline constexpr std::size_t largest_installer_size = 33554432;
inline constexpr std::uint32_t http_status_ok = 200;

// One GET request. Only a secure request is ever made by the program; a plain one exists so that
// tests can point the transport at a loopback server.
struct DownloadAddress {
    bool secure = true;
    std::string host;
    std::uint16_t port = https_port;
    std::string path;
};

DownloadAddress driver_download_address();

// An HTTP session of the platform (agent "Quorvane", the system's proxy, 30 s time-outs).
// Dropping it closes the request, the connection and the session, in that order.
class HttpTransport {
  public:
    virtual ~HttpTransport() = default;
    // Sends the request and receives the response headers; the final status code after the
    // redirects the platform follows by default, or nothing when any of that fails.
    virtual std::optional<std::uint32_t> send_request(const DownloadAddress &address) = 0;
    // Reads the next piece of the body into the buffer: its length (0 at the end of the body),
    // or nothing when the read fails. The end is only where the body is known to be whole (its
    // announced length reached, or its last chunk come): a connection that closes before it is a
    // failed read, since a cut body can still begin with "MZ" and be long enough.
    virtual std::optional<std::size_t> read_body(std::span<std::byte> buffer) = 0;
};

// The longest a whole download may take. The 30 s time-outs end only a transfer that stalls; a
// server that trickles a byte now and then would hold set-up forever. 32 MiB arrive well within
// this on any usable line.
inline constexpr std::chrono::milliseconds download_time_limit = std::chrono::minutes(10);

// The platform's transport, failing every step after total_limit from its opening; nothing when
// the session cannot be opened.
std::unique_ptr<HttpTransport>
open_http_transport(std::chrono::milliseconds total_limit = download_time_limit);

// The system's temporary folder; nothing when the system names none.
std::optional<std::filesystem::path> temporary_folder();

// Fetches the body of the address: `DownloadFailed` for a failed request, a status other than
// 200 or a failed read; `NotAnInstaller` once the body grows beyond 32 MiB, or when it is smaller
// than 1 MiB or does not begin with "MZ". The transport is dropped before the body is returned.
std::expected<std::vector<std::byte>, InstallerError>
fetch_driver_installer(std::unique_ptr<HttpTransport> transport, const DownloadAddress &address);

// The written installer: its path, the private folder that holds it, and the open file that keeps
// it from being changed until this is dropped.
struct DownloadedInstaller {
    std::filesystem::path path;
    std::filesystem::path folder;
    HeldFile file;
};

// Writes the body as "Quorvane-PawnIO_setup.exe" into a new private folder under the given one
// (the shared temporary folder is writable by every user, so nothing is written there directly);
// `WriteFailed` when either cannot be made.
std::expected<DownloadedInstaller, InstallerError>
write_driver_installer(const std::optional<std::filesystem::path> &folder,
                       std::span<const std::byte> body);

// Fetches and writes the installer. The production form uses the platform's transport, the
// built-in address and the system's temporary folder.
std::expected<DownloadedInstaller, InstallerError>
download_driver_installer(std::unique_ptr<HttpTransport> transport, const DownloadAddress &address,
                          const std::optional<std::filesystem::path> &folder);
std::expected<DownloadedInstaller, InstallerError> download_driver_installer();

// The file's Authenticode signature chains to a root the system trusts; otherwise `Unsigned`.
// Any trusted signer passes.
std::expected<void, InstallerError> verify_signature(const std::filesystem::path &path);

// Runs the installer elevated with "-install -silent" and waits for it: `Declined` when the
// launch fails, `NotStarted` when no process came back, `InstallerFailed` for a non-zero exit.
std::expected<void, InstallerError> run_driver_installer(const std::filesystem::path &path);

// The three steps of the driver installation, replaceable for tests.
struct DriverInstallerSteps {
    std::function<std::expected<DownloadedInstaller, InstallerError>()> download;
    std::function<std::expected<void, InstallerError>(const std::filesystem::path &)> verify;
    std::function<std::expected<void, InstallerError>(const std::filesystem::path &)> run;
};

DriverInstallerSteps platform_driver_installer_steps();

// Download, then the signature check, then the run; nothing runs unless the check passed. The
// file is held from the download to the end; it and its folder are deleted only after the
// installer succeeded and stay after any other failure.
std::expected<void, InstallerError> install_driver(const DriverInstallerSteps &steps);
std::expected<void, InstallerError> install_driver();

} // namespace quorvane
