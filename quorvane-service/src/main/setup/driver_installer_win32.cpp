// The driver step through WinHTTP, WinVerifyTrust and the shell's elevated launch.

#include "setup/driver_installer.hpp"

#include <algorithm>
#include <charconv>
#include <string>
#include <string_view>
#include <system_error>

#include <windows.h>

#include <softpub.h>
#include <winhttp.h>
#include <wintrust.h>

#include "text/wide_text.hpp"
#include "unique_handle.hpp"

namespace quorvane {
namespace {

constexpr wchar_t user_agent[] = L"Quorvane";
constexpr int resolve_timeout_ms = 30000;
constexpr int connect_timeout_ms = 30000;
constexpr int send_timeout_ms = 30000;
constexpr int receive_timeout_ms = 30000;

struct InternetHandleTraits {
    using type = HINTERNET;
    static type invalid() noexcept { return nullptr; }
    static void close(type handle) noexcept { WinHttpCloseHandle(handle); }
};
using InternetHandle = unique_handle<InternetHandleTraits>;

bool has_header(HINTERNET request, DWORD header) {
    DWORD size = 0;
    WinHttpQueryHeaders(request, header, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER,
                        &size, WINHTTP_NO_HEADER_INDEX);
    return GetLastError() == ERROR_INSUFFICIENT_BUFFER;
}

// The length that the response announces for its body, when it is one WinHTTP can be held to.
// WinHTTP takes a connection that closes early for the end of the body, both before the announced
// length and before the last chunk of a chunked body, and it undoes the chunked coding without
// saying whether the last chunk came: so only a body with a Content-Length and no transfer
// coding has an end that can be checked, by counting.
std::optional<std::uint64_t> checkable_length(HINTERNET request) {
    if (has_header(request, WINHTTP_QUERY_TRANSFER_ENCODING)) {
        return std::nullopt;
    }
    wchar_t text[24] = {};
    DWORD size = sizeof text;
    if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX,
                             text, &size, WINHTTP_NO_HEADER_INDEX)) {
        return std::nullopt;
    }
    std::string digits;
    for (const wchar_t c : std::wstring_view(text, size / sizeof(wchar_t))) {
        if (c < L'0' || c > L'9') {
            return std::nullopt;
        }
        digits += static_cast<char>(c);
    }
    std::uint64_t length = 0;
    const char *end = digits.data() + digits.size();
    if (digits.empty() || std::from_chars(digits.data(), end, length).ec != std::errc{}) {
        return std::nullopt;
    }
    return length;
}

class WinHttpTransport final : public HttpTransport {
  public:
    WinHttpTransport(HINTERNET session, std::chrono::milliseconds total_limit)
        : session_(session), deadline_(std::chrono::steady_clock::now() + total_limit) {}

    std::optional<std::uint32_t> send_request(const DownloadAddress &address) override {
        if (past_deadline()) {
            return std::nullopt;
        }
        connection_.reset(
            WinHttpConnect(session_.get(), widen_utf8(address.host).c_str(), address.port, 0));
        if (!connection_) {
            return std::nullopt;
        }
        request_.reset(WinHttpOpenRequest(connection_.get(), L"GET",
                                          widen_utf8(address.path).c_str(), nullptr,
                                          WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                          address.secure ? WINHTTP_FLAG_SECURE : 0));
        if (!request_) {
            return std::nullopt;
        }
        // No options are set: redirects follow the session's default policy.
        if (!WinHttpSendRequest(request_.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0,
                                WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
            !WinHttpReceiveResponse(request_.get(), nullptr)) {
            return std::nullopt;
        }
        DWORD status = 0;
        DWORD size = sizeof status;
        if (!WinHttpQueryHeaders(
                request_.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX)) {
            return std::nullopt;
        }
        length_ = checkable_length(request_.get());
        return static_cast<std::uint32_t>(status);
    }

    // WinHTTP has no limit for a whole transfer, and a synchronous read may wait until its whole
    // buffer is filled: the read waits only for what has arrived (each wait bounded by the receive
    // time-out) and takes that, so a trickle meets the deadline within one such wait. The body
    // ends only where its announced length is reached; an earlier end is a failed read.
    std::optional<std::size_t> read_body(std::span<std::byte> buffer) override {
        DWORD available = 0;
        if (!length_ || past_deadline() || !WinHttpQueryDataAvailable(request_.get(), &available)) {
            return std::nullopt;
        }
        if (available == 0) {
            return whole_body();
        }
        if (past_deadline()) {
            return std::nullopt;
        }
        const DWORD wanted = std::min(available, static_cast<DWORD>(buffer.size()));
        DWORD read = 0;
        if (!WinHttpReadData(request_.get(), buffer.data(), wanted, &read)) {
            return std::nullopt;
        }
        if (read == 0) {
            return whole_body();
        }
        received_ += read;
        return static_cast<std::size_t>(read);
    }

  private:
    bool past_deadline() const { return std::chrono::steady_clock::now() >= deadline_; }

    // The end of the body: 0 when all that was announced came, else the read fails.
    std::optional<std::size_t> whole_body() const {
        if (received_ != *length_) {
            return std::nullopt;
        }
        return 0;
    }

    // Declared in opening order, so that they close request first and session last.
    InternetHandle session_;
    InternetHandle connection_;
    InternetHandle request_;
    std::chrono::steady_clock::time_point deadline_;
    std::optional<std::uint64_t> length_;
    std::uint64_t received_ = 0;
};

using GetTempPath2 = DWORD(WINAPI *)(DWORD, LPWSTR);

} // namespace

std::unique_ptr<HttpTransport> open_http_transport(std::chrono::milliseconds total_limit) {
    HINTERNET session = WinHttpOpen(user_agent, WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY,
                                    WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
    if (session == nullptr) {
        return nullptr;
    }
    WinHttpSetTimeouts(session, resolve_timeout_ms, connect_timeout_ms, send_timeout_ms,
                       receive_timeout_ms);
    return std::make_unique<WinHttpTransport>(session, total_limit);
}

std::optional<std::filesystem::path> temporary_folder() {
    // GetTempPath2W exists only on newer systems, and in neither MinGW's headers nor Wine.
    auto temp_path_2 = reinterpret_cast<GetTempPath2>(reinterpret_cast<void (*)()>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetTempPath2W")));
    wchar_t buffer[MAX_PATH + 1] = {};
    const DWORD length = temp_path_2 != nullptr ? temp_path_2(MAX_PATH + 1, buffer)
                                                : GetTempPathW(MAX_PATH + 1, buffer);
    if (length == 0 || length > MAX_PATH) {
        return std::nullopt;
    }
    return std::filesystem::path(std::wstring(buffer, length));
}

std::expected<void, InstallerError> verify_signature(const std::filesystem::path &path) {
    const std::wstring file = path.wstring();
    WINTRUST_FILE_INFO file_info{};
    file_info.cbStruct = sizeof file_info;
    file_info.pcwszFilePath = file.c_str();
    file_info.hFile = nullptr;
    file_info.pgKnownSubject = nullptr;

    WINTRUST_DATA data{};
    data.cbStruct = sizeof data;
    data.dwUIChoice = WTD_UI_NONE;
    data.fdwRevocationChecks = WTD_REVOKE_WHOLECHAIN;
    data.dwUnionChoice = WTD_CHOICE_FILE;
    data.pFile = &file_info;
    data.dwStateAction = WTD_STATEACTION_VERIFY;

    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    const LONG result = WinVerifyTrust(nullptr, &action, &data);
    // Releases the verification state; its result says nothing about the file.
    data.dwStateAction = WTD_STATEACTION_CLOSE;
    WinVerifyTrust(nullptr, &action, &data);
    if (result != 0) {
        return std::unexpected(InstallerError::Unsigned);
    }
    return {};
}

std::expected<void, InstallerError> run_driver_installer(const std::filesystem::path &path) {
    const auto code = run_elevated(path, driver_installer_parameters);
    if (!code) {
        return std::unexpected(code.error());
    }
    if (*code != 0) {
        return std::unexpected(InstallerError::InstallerFailed);
    }
    return {};
}

} // namespace quorvane
