/*
 * Installs the driver framework in three steps: fetch the installer over an HttpTransport and
 * screen its size and header, write it into a private folder where it stays held open, then check
 * its signature and run it. install_driver calls the steps through DriverInstallerSteps so that
 * tests can replace them. Each failure returns its InstallerError at once, and only a successful
 * run removes the file and its folder.
 */
#include "setup/driver_installer.hpp"

#include <algorithm>
#include <system_error>

namespace quorvane {

DownloadAddress driver_download_address() {
    return DownloadAddress{true, std::string(driver_download_host), https_port,
                           std::string(driver_download_path)};
}

std::expected<std::vector<std::byte>, InstallerError>
fetch_driver_installer(std::unique_ptr<HttpTransport> transport, const DownloadAddress &address) {
    // A transport that could not be opened counts as a failed download.
    if (!transport) {
        return std::unexpected(InstallerError::DownloadFailed);
    }
    const std::optional<std::uint32_t> status = transport->send_request(address);
    if (!status || *status != http_status_ok) {
        return std::unexpected(InstallerError::DownloadFailed);
    }
    std::vector<std::byte> buffer(download_read_size);
    std::vector<std::byte> body;
    for (;;) {
        const std::optional<std::size_t> read = transport->read_body(buffer);
        if (!read) {
            return std::unexpected(InstallerError::DownloadFailed);
        }
        if (*read == 0) {
            break;
        }
        // Clamped so that a transport reporting more than the buffer holds cannot copy past its
        // end.
        const std::size_t length = std::min(*read, buffer.size());
        body.insert(body.end(), buffer.begin(), buffer.begin() + static_cast<long>(length));
        // Nothing larger is a plausible installer: stop reading at once.
        if (body.size() > largest_installer_size) {
            // The size is checked after each piece, so the body may exceed the limit by up to one
            // 64 KiB piece before it is rejected.
            return std::unexpected(InstallerError::NotAnInstaller);
        }
    }
    // The size check comes first, which guarantees that body[0] and body[1] exist.
    if (body.size() < smallest_installer_size || body[0] != std::byte{'M'} ||
        body[1] != std::byte{'Z'}) {
        return std::unexpected(InstallerError::NotAnInstaller);
    }
    transport.reset();
    return body;
}

std::expected<DownloadedInstaller, InstallerError>
write_driver_installer(const std::optional<std::filesystem::path> &folder,
                       std::span<const std::byte> body) {
    if (!folder || folder->empty()) {
        return std::unexpected(InstallerError::WriteFailed);
    }
    const std::optional<std::filesystem::path> private_folder = make_private_folder(*folder);
    if (!private_folder) {
        return std::unexpected(InstallerError::WriteFailed);
    }
    std::filesystem::path path = *private_folder / driver_installer_file_name;
    std::optional<HeldFile> file = write_held_file(path, body);
    if (!file) {
        std::error_code ignored;
        // Errors are ignored; the file goes before the folder, since removing a folder that is not
        // empty fails.
        std::filesystem::remove(path, ignored);
        std::filesystem::remove(*private_folder, ignored);
        return std::unexpected(InstallerError::WriteFailed);
    }
    return DownloadedInstaller{std::move(path), *private_folder, std::move(*file)};
}

std::expected<DownloadedInstaller, InstallerError>
download_driver_installer(std::unique_ptr<HttpTransport> transport, const DownloadAddress &address,
                          const std::optional<std::filesystem::path> &folder) {
    // Fetch errors pass through unchanged, and nothing is written unless the whole body passed its
    // checks.
    auto body = fetch_driver_installer(std::move(transport), address);
    if (!body) {
        return std::unexpected(body.error());
    }
    return write_driver_installer(folder, *body);
}

// A transport that cannot be opened gives DownloadFailed, and a missing temporary folder gives
// WriteFailed.
std::expected<DownloadedInstaller, InstallerError> download_driver_installer() {
    return download_driver_installer(open_http_transport(), driver_download_address(),
                                     temporary_folder());
}

DriverInstallerSteps platform_driver_installer_steps() {
    return DriverInstallerSteps{
        [] { return download_driver_installer(); },
        [](const std::filesystem::path &path) { return verify_signature(path); },
        [](const std::filesystem::path &path) { return run_driver_installer(path); },
    };
}

std::expected<void, InstallerError> install_driver(const DriverInstallerSteps &steps) {
    auto installer = steps.download();
    if (!installer) {
        return std::unexpected(installer.error());
    }
    // A file that fails the check, or whose installer fails, stays where it was written.
    if (auto verified = steps.verify(installer->path); !verified) {
        return verified;
    }
    if (auto ran = steps.run(installer->path); !ran) {
        return ran;
    }
    // The hold is dropped first so that the file can be removed, and the file goes before its
    // folder.
    installer->file.reset();
    std::error_code ignored;
    std::filesystem::remove(installer->path, ignored);
    std::filesystem::remove(installer->folder, ignored);
    return {};
}

std::expected<void, InstallerError> install_driver() {
    return install_driver(platform_driver_installer_steps());
}

} // namespace quorvane
