// The folder gets a protected DACL for SYSTEM and the token's owner alone (an elevated
// administrator's owner is the Administrators group, which the same user's unelevated processes
// hold only for denying). The file is created with CREATE_NEW and, once written, held through a
// read-only handle that shares reading only: the signature check and the run may read it, no one
// may write, rename or delete it.

#include "setup/installer_file.hpp"

#include <windows.h>

#include <sddl.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "handles/handle_traits_win32.hpp"

namespace quorvane {
namespace {

constexpr int folder_attempts = 16;

struct LocalFreer {
    void operator()(void *memory) const { LocalFree(memory); }
};

// The SID text of the owner that objects made by this process get.
std::optional<std::wstring> token_owner_sid() {
    UniqueKernelHandle token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.put())) {
        return std::nullopt;
    }
    DWORD size = 0;
    GetTokenInformation(token.get(), TokenOwner, nullptr, 0, &size);
    std::vector<std::byte> buffer(size);
    if (size == 0 || !GetTokenInformation(token.get(), TokenOwner, buffer.data(), size, &size)) {
        return std::nullopt;
    }
    wchar_t *text = nullptr;
    if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_OWNER *>(buffer.data())->Owner, &text)) {
        return std::nullopt;
    }
    const std::unique_ptr<wchar_t, LocalFreer> owned(text);
    return std::wstring(text);
}

std::wstring folder_name(int attempt) {
    return L"quorvane-setup-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
           std::to_wstring(GetTickCount64()) + L"-" + std::to_wstring(attempt);
}

} // namespace

std::optional<std::filesystem::path> make_private_folder(const std::filesystem::path &parent) {
    const std::optional<std::wstring> owner = token_owner_sid();
    if (!owner) {
        return std::nullopt;
    }
    const std::wstring sddl = L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;" + *owner + L")";
    PSECURITY_DESCRIPTOR raw = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &raw,
                                                              nullptr)) {
        return std::nullopt;
    }
    const std::unique_ptr<void, LocalFreer> descriptor(raw);
    SECURITY_ATTRIBUTES attributes{};
    attributes.nLength = sizeof attributes;
    attributes.lpSecurityDescriptor = descriptor.get();
    attributes.bInheritHandle = FALSE;
    for (int attempt = 0; attempt < folder_attempts; ++attempt) {
        const std::filesystem::path folder = parent / folder_name(attempt);
        if (CreateDirectoryW(folder.c_str(), &attributes)) {
            return folder;
        }
        if (GetLastError() != ERROR_ALREADY_EXISTS) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

std::optional<HeldFile> write_held_file(const std::filesystem::path &path,
                                        std::span<const std::byte> bytes) {
    UniqueFileHandle writer(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!writer) {
        return std::nullopt;
    }
    BY_HANDLE_FILE_INFORMATION written{};
    if (!write_all(reinterpret_cast<std::intptr_t>(writer.get()), bytes) ||
        !FlushFileBuffers(writer.get()) || !GetFileInformationByHandle(writer.get(), &written)) {
        return std::nullopt;
    }
    // A handle that shares reading only cannot be opened while the writing one is open, so the
    // file is opened again after it closes; the folder lets nobody else in between, and the file
    // id proves it is the file just written.
    writer.reset();
    HANDLE reader = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (reader == INVALID_HANDLE_VALUE) {
        return std::nullopt;
    }
    HeldFile held(reinterpret_cast<std::intptr_t>(reader));
    BY_HANDLE_FILE_INFORMATION opened{};
    if (!GetFileInformationByHandle(reader, &opened) ||
        opened.dwVolumeSerialNumber != written.dwVolumeSerialNumber ||
        opened.nFileIndexHigh != written.nFileIndexHigh ||
        opened.nFileIndexLow != written.nFileIndexLow) {
        return std::nullopt;
    }
    return held;
}

} // namespace quorvane
