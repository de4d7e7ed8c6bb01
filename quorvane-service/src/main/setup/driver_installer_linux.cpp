// The driver step on Linux: the download through libcurl with the agent, time-outs and redirect
// policy of the Windows session, the signature check by osslsigncode, and no run (a Windows
// installer cannot run here).

#include "setup/driver_installer.hpp"

#include <algorithm>
#include <cstring>
#include <system_error>

#include <curl/curl.h>

#include "setup/run_program.hpp"

namespace quorvane {
namespace {

constexpr const char *user_agent = "Quorvane";
// The Windows session allows 30 s to resolve and 30 s to connect; libcurl has one limit for both.
constexpr long resolve_and_connect_timeout_ms = 60000;
// The Windows session's send and receive time-outs: a transfer that moves nothing for 30 s ends.
constexpr long stalled_transfer_seconds = 30;
// The Windows session's default limit of automatic redirects.
constexpr long most_redirects = 10;

struct CurlCleanup {
    void operator()(CURL *handle) const { curl_easy_cleanup(handle); }
};

// libcurl pushes the body; it is held here (at most one byte beyond the largest installer) and
// handed out in pieces, so that the size rules stay in the platform-free reader.
class CurlTransport final : public HttpTransport {
  public:
    CurlTransport(CURL *handle, std::chrono::milliseconds total_limit)
        : handle_(handle), total_limit_(total_limit) {}

    std::optional<std::uint32_t> send_request(const DownloadAddress &address) override {
        const std::string url = std::string(address.secure ? "https://" : "http://") +
                                address.host + ":" + std::to_string(address.port) + address.path;
        // Like the Windows session, a secure request never follows a redirect to plain HTTP.
        const char *protocols = address.secure ? "https" : "http,https";
        CURL *handle = handle_.get();
        curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
        curl_easy_setopt(handle, CURLOPT_USERAGENT, user_agent);
        curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, address.secure ? "https" : "http");
        curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
        curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(handle, CURLOPT_MAXREDIRS, most_redirects);
        curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, resolve_and_connect_timeout_ms);
        curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, stalled_transfer_seconds);
        curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(total_limit_.count()));
        curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &CurlTransport::receive);
        curl_easy_setopt(handle, CURLOPT_WRITEDATA, this);
        const CURLcode result = curl_easy_perform(handle);
        long status = 0;
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
        if (result != CURLE_OK && !(result == CURLE_WRITE_ERROR && capped_)) {
            if (status == 0) {
                return std::nullopt;
            }
            // The headers arrived but the body broke off (libcurl holds it to its Content-Length
            // and to the last chunk: CURLE_PARTIAL_FILE): the read after what came fails.
            broken_ = true;
        }
        return static_cast<std::uint32_t>(status);
    }

    std::optional<std::size_t> read_body(std::span<std::byte> buffer) override {
        if (offset_ == received_.size()) {
            if (broken_) {
                return std::nullopt;
            }
            return 0;
        }
        const std::size_t length = std::min(buffer.size(), received_.size() - offset_);
        std::memcpy(buffer.data(), received_.data() + offset_, length);
        offset_ += length;
        return length;
    }

  private:
    static std::size_t receive(char *data, std::size_t size, std::size_t count, void *self) {
        auto *transport = static_cast<CurlTransport *>(self);
        const std::size_t length = size * count;
        const auto *bytes = reinterpret_cast<const std::byte *>(data);
        const std::size_t room = largest_installer_size + 1 - transport->received_.size();
        transport->received_.insert(transport->received_.end(), bytes,
                                    bytes + std::min(length, room));
        if (length > room || transport->received_.size() > largest_installer_size) {
            transport->capped_ = true;
            return 0;
        }
        return length;
    }

    std::unique_ptr<CURL, CurlCleanup> handle_;
    std::chrono::milliseconds total_limit_;
    std::vector<std::byte> received_;
    std::size_t offset_ = 0;
    bool capped_ = false;
    bool broken_ = false;
};

} // namespace

std::unique_ptr<HttpTransport> open_http_transport(std::chrono::milliseconds total_limit) {
    CURL *handle = curl_easy_init();
    if (handle == nullptr) {
        return nullptr;
    }
    return std::make_unique<CurlTransport>(handle, total_limit);
}

std::optional<std::filesystem::path> temporary_folder() {
    std::error_code error;
    std::filesystem::path folder = std::filesystem::temp_directory_path(error);
    if (error) {
        return std::nullopt;
    }
    return folder;
}

std::expected<void, InstallerError> verify_signature(const std::filesystem::path &path) {
    const std::optional<int> code =
        run_program({osslsigncode_program, "verify", "-in", path.string()});
    if (!code || *code != 0) {
        return std::unexpected(InstallerError::Unsigned);
    }
    return {};
}

std::expected<void, InstallerError> run_driver_installer(const std::filesystem::path &) {
    return std::unexpected(InstallerError::NotStarted);
}

} // namespace quorvane
