/*
 * Turns the shared installer and setup error kinds into the sentences shown to the user. It also
 * finds the helper executable in the same folder as a given executable path. The platform
 * helper_path functions first learn the running executable's path, then hand it to helper_beside,
 * so the existence check is written once. Both message functions have a final return after the
 * switch, so a value outside the named enumerators still gives a sentence instead of falling off
 * the end.
 */
#include "helper_launch.hpp"

#include <system_error>

namespace quorvane {

std::string_view installer_error_message(InstallerError error) {
    switch (error) {
    case InstallerError::DownloadFailed:
        return "the driver installer could not be downloaded. Check your connection and try "
               "again.";
    case InstallerError::WriteFailed:
        return "the downloaded installer could not be written to a temporary file";
    case InstallerError::NotAnInstaller:
        return "the downloaded file does not look like an installer";
    case InstallerError::Unsigned:
        return "the download is not signed by a trusted publisher, so it was not run";
    case InstallerError::NotStarted: return "the installer could not be started";
    case InstallerError::Declined: return "installation was declined";
    case InstallerError::AlreadyInstalled:
        return "PawnIO is already installed. Uninstall it first to reinstall.";
    case InstallerError::InstallerFailed:
        return "the installer ran but did not complete successfully";
    }
    // Reached only by a value cast from an integer outside the enumerators. It reuses the
    // NotStarted sentence.
    return "the installer could not be started";
}

std::string_view setup_error_message(SetupError error) {
    switch (error) {
    case SetupError::HelperNotFound:
        return "the helper program could not be found next to Quorvane";
    case SetupError::AdminRequired:
        return "administrator rights are needed to set up temperature monitoring";
    case SetupError::NotRegistered: return "the helper service could not be registered";
    case SetupError::ServiceNotStarted: return "the helper service could not be started";
    }
    // Reached only by a value cast from an integer outside the enumerators. It reuses the
    // HelperNotFound sentence.
    return "the helper program could not be found next to Quorvane";
}

std::expected<std::filesystem::path, SetupError> helper_beside(const std::filesystem::path &exe) {
    // A bare file name has no parent, and a root such as "/" is its own parent. Neither has a
    // folder to look in.
    if (!exe.has_parent_path() || exe.parent_path() == exe) {
        return std::unexpected(SetupError::HelperNotFound);
    }
    std::filesystem::path helper = exe.parent_path() / helper_file_name;
    std::error_code error;
    // The error_code overload reports a missing or unreadable path through error instead of
    // throwing. Only existence is tested, so a folder with the helper's name is accepted.
    const std::filesystem::file_status found = std::filesystem::status(helper, error);
    if (error || !std::filesystem::exists(found)) {
        return std::unexpected(SetupError::HelperNotFound);
    }
    return helper;
}

} // namespace quorvane
