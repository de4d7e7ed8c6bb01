/*
 * Tests the driver installer's download, write and install steps without a network. FakeTransport
 * plays back a ScriptedResponse through send_request and read_body and reports into a TransportLog
 * that the test owns. That log outlives the transport, which fetch_driver_installer or
 * download_driver_installer takes and drops. The fetch cases check the status, failed-read, size
 * and MZ rules, and the write cases check that each download lands in a new folder of its own
 * under the given one. install_driver is driven through DriverInstallerSteps lambdas that record
 * the order of download, verify and run.
 */
#include "setup/driver_installer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

#include "support/scratch_folder.hpp"

namespace quorvane {
namespace {

constexpr std::size_t mib = 1048576;

// Builds size bytes of 0x90 whose first bytes are replaced by start, cut short if size is smaller;
// the default MZ leaves only the size to decide a case.
std::vector<std::byte> installer_body(std::size_t size, const char *start = "MZ") {
    std::vector<std::byte> body(size, std::byte{0x90});
    for (std::size_t i = 0; i < std::strlen(start) && i < size; ++i) {
        body[i] = static_cast<std::byte>(start[i]);
    }
    return body;
}

// A server's answer as the transport delivers it: the final status and the body in pieces.
struct ScriptedResponse {
    // An absent status makes send_request report a failed request.
    std::optional<std::uint32_t> status = http_status_ok;
    std::vector<std::byte> body;
    // The most bytes any one read returns, whatever buffer size the caller offers.
    std::size_t piece = download_read_size;
    // The read that fails, counted from 0; none fails when absent.
    std::optional<std::size_t> failing_read;
};

// Held by reference from the transport, so the test still reads it after the fetch has destroyed
// the transport.
struct TransportLog {
    std::size_t reads = 0;
    std::size_t largest_buffer = 0;
    bool dropped = false;
    std::string requested_host;
};

class FakeTransport final : public HttpTransport {
  public:
    FakeTransport(ScriptedResponse response, TransportLog &log)
        : response_(std::move(response)), log_(log) {}
    // Setting dropped shows that the function under test destroyed the transport it was handed.
    ~FakeTransport() override { log_.dropped = true; }

    std::optional<std::uint32_t> send_request(const DownloadAddress &address) override {
        log_.requested_host = address.host;
        return response_.status;
    }
    std::optional<std::size_t> read_body(std::span<std::byte> buffer) override {
        log_.largest_buffer = std::max(log_.largest_buffer, buffer.size());
        // Every call is counted, the failing one too, so failing_read 3 lets three reads succeed
        // and makes the fourth fail.
        const std::size_t index = log_.reads++;
        if (response_.failing_read && *response_.failing_read == index) {
            return std::nullopt;
        }
        // Each read gives the smallest of the buffer, the piece size and what is left, and 0 once
        // the body is used up, which ends the body. For example a body of 1 MiB + 7 bytes in
        // pieces of 1000 takes 1049 reads with data, then one that returns 0.
        const std::size_t length =
            std::min({buffer.size(), response_.piece, response_.body.size() - offset_});
        if (length > 0) {
            std::memcpy(buffer.data(), response_.body.data() + offset_, length);
        }
        offset_ += length;
        return length;
    }

  private:
    ScriptedResponse response_;
    TransportLog &log_;
    std::size_t offset_ = 0;
};

// Reads the whole file back as bytes, for comparing with the body the fake served.
std::vector<std::byte> file_bytes(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> chars((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
    std::vector<std::byte> bytes(chars.size());
    std::transform(chars.begin(), chars.end(), bytes.begin(),
                   [](char c) { return static_cast<std::byte>(c); });
    return bytes;
}

// Shorthand for a ScriptedResponse that uses whole-read pieces and no failing read unless these
// are given.
ScriptedResponse answer(std::optional<std::uint32_t> status, std::vector<std::byte> body,
                        std::size_t piece = download_read_size,
                        std::optional<std::size_t> failing_read = std::nullopt) {
    return ScriptedResponse{status, std::move(body), piece, failing_read};
}

struct FetchCase {
    const char *name;
    ScriptedResponse response;
    std::optional<InstallerError> expected; // nothing: the body comes back whole
};

// The size range is inclusive at both ends: 1 MiB and 32 MiB pass, one byte less or more is
// NotAnInstaller, and the first two bytes must be exactly 'M' then 'Z'.
TEST(DriverDownload, AppliesTheStatusReadAndSizeRules) {
    const std::vector<FetchCase> cases = {
        {"not found", answer(404, installer_body(2 * mib)), InstallerError::DownloadFailed},
        // What a redirect chain ending elsewhere than at a 200 answer leaves to the reader.
        {"redirect chain ends in 302", answer(302, {}), InstallerError::DownloadFailed},
        {"request failed", answer(std::nullopt, {}), InstallerError::DownloadFailed},
        {"read fails mid-body", answer(200, installer_body(2 * mib), download_read_size, 3),
         InstallerError::DownloadFailed},
        {"exactly 1 MiB", answer(200, installer_body(mib)), std::nullopt},
        {"one byte under 1 MiB", answer(200, installer_body(mib - 1)),
         InstallerError::NotAnInstaller},
        {"exactly 32 MiB", answer(200, installer_body(32 * mib)), std::nullopt},
        {"one byte over 32 MiB", answer(200, installer_body(32 * mib + 1)),
         InstallerError::NotAnInstaller},
        {"small pieces add up", answer(200, installer_body(mib + 7), 1000), std::nullopt},
        {"not MZ", answer(200, installer_body(2 * mib, "ZM")), InstallerError::NotAnInstaller},
        {"only M", answer(200, installer_body(2 * mib, "Mz")), InstallerError::NotAnInstaller},
        {"empty body", answer(200, {}), InstallerError::NotAnInstaller},
    };
    for (const FetchCase &c : cases) {
        SCOPED_TRACE(c.name);
        TransportLog log;
        auto result = fetch_driver_installer(std::make_unique<FakeTransport>(c.response, log),
                                             driver_download_address());
        // Every outcome, success or failure, must leave the transport destroyed.
        EXPECT_TRUE(log.dropped);
        if (c.expected) {
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error(), *c.expected);
        } else {
            ASSERT_TRUE(result.has_value());
            EXPECT_EQ(*result, c.response.body);
            // Each accepted fetch asks for reads of download_read_size, however small the pieces
            // that come back.
            EXPECT_EQ(log.largest_buffer, download_read_size);
        }
    }
}

// A 40 MiB body is never read to its end.
TEST(DriverDownload, StopsAtTheReadThatCrosses32MiB) {
    TransportLog log;
    auto result = fetch_driver_installer(
        std::make_unique<FakeTransport>(answer(200, installer_body(40 * mib)), log),
        driver_download_address());
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), InstallerError::NotAnInstaller);
    // 512 full reads make 32 MiB exactly; the next one crosses and ends the download.
    EXPECT_EQ(log.reads, 513u);
}

// The temporary folder is everyone's: whatever another user put at the installer's name there is
// neither written through nor reused, and the installer lands in a new folder of its own.
TEST(DriverDownload, WritesIntoANewFolderAndLeavesWhatIsAtTheSharedName) {
    // Each case plants something, or nothing, at the installer's name directly in the given folder
    // before downloading.
    struct Case {
        const char *name;
        bool planted_file;
        bool planted_link;
    };
    const Case cases[] = {
        {"nothing there", false, false},
        {"a planted file", true, false},
        {"a planted link to another file", false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        testing::ScratchFolder folder("driver-write");
        const std::filesystem::path shared_name = folder.path() / driver_installer_file_name;
        const std::filesystem::path victim = folder.path() / "victim";
        // The file a planted link points at; its size must not change.
        std::ofstream(victim, std::ios::binary) << "root's own file";
        if (c.planted_file) {
            // A planted 3 MiB file open to everyone, which must be neither overwritten nor used.
            std::ofstream(shared_name, std::ios::binary) << std::string(3 * mib, 'x');
            std::filesystem::permissions(shared_name, std::filesystem::perms::all);
        }
        if (c.planted_link) {
            std::error_code error;
            std::filesystem::create_symlink(victim, shared_name, error);
            if (error) {
                continue; // a system without links for this user has nothing to plant
            }
        }

        TransportLog log;
        const auto body = installer_body(mib);
        auto written =
            download_driver_installer(std::make_unique<FakeTransport>(answer(200, body), log),
                                      driver_download_address(), folder.path());
        ASSERT_TRUE(written.has_value());
        // The installer sits in a fresh folder one level below the given one, never in the given
        // folder itself, so the planted name is not touched.
        EXPECT_EQ(written->folder.parent_path(), folder.path());
        EXPECT_NE(written->folder, folder.path());
        EXPECT_EQ(written->path, written->folder / driver_installer_file_name);
        EXPECT_EQ(file_bytes(written->path), body);
        EXPECT_EQ(file_bytes(victim).size(), std::string("root's own file").size());
        if (c.planted_file) {
            // The planted file keeps its full 3 MiB.
            EXPECT_EQ(file_bytes(shared_name).size(), 3 * mib);
        }

        // Each download gets a folder of its own.
        auto again =
            download_driver_installer(std::make_unique<FakeTransport>(answer(200, body), log),
                                      driver_download_address(), folder.path());
        ASSERT_TRUE(again.has_value());
        EXPECT_NE(again->folder, written->folder);
    }
}

// Both a target beneath a plain file and no target at all must end in WriteFailed; the body is
// valid, so only the writing can fail.
TEST(DriverDownload, AFolderThatCannotBeWrittenIsWriteFailed) {
    testing::ScratchFolder folder("driver-unwritable");
    // A path through a plain file cannot hold a file, whoever runs the test.
    const std::filesystem::path blocked = folder.path() / "plain-file";
    std::ofstream(blocked) << "x";
    // The empty optional is the case where no folder is given.
    for (const std::optional<std::filesystem::path> &target :
         {std::optional(blocked / "temp"), std::optional<std::filesystem::path>()}) {
        TransportLog log;
        auto written = download_driver_installer(
            std::make_unique<FakeTransport>(answer(200, installer_body(mib)), log),
            driver_download_address(), target);
        ASSERT_FALSE(written.has_value());
        EXPECT_EQ(written.error(), InstallerError::WriteFailed);
    }
}

// Download, check and run recorded in order; the download writes a real file.
struct StepScript {
    // Each step's scripted error, or nothing for success.
    std::optional<InstallerError> download;
    std::optional<InstallerError> verify;
    std::optional<InstallerError> run;
};

struct InstallCase {
    const char *name;
    StepScript script;
    std::vector<std::string> steps;
    // Whether the downloaded file and its private folder must still exist afterwards.
    bool file_remains;
};

TEST(InstallDriver, ChecksBeforeRunningAndDeletesOnlyAfterSuccess) {
    const std::vector<InstallCase> cases = {
        {"download fails",
         {InstallerError::DownloadFailed, std::nullopt, std::nullopt},
         {"download"},
         false},
        {"unsigned",
         {std::nullopt, InstallerError::Unsigned, std::nullopt},
         {"download", "verify"},
         true},
        {"declined",
         {std::nullopt, std::nullopt, InstallerError::Declined},
         {"download", "verify", "run"},
         true},
        {"installer fails",
         {std::nullopt, std::nullopt, InstallerError::InstallerFailed},
         {"download", "verify", "run"},
         true},
        {"success",
         {std::nullopt, std::nullopt, std::nullopt},
         {"download", "verify", "run"},
         false},
    };
    for (const InstallCase &c : cases) {
        SCOPED_TRACE(c.name);
        testing::ScratchFolder folder("driver-install");
        std::filesystem::path file;
        std::filesystem::path private_folder;
        std::vector<std::string> steps;
        // Turns a scripted error into the std::expected that a step returns.
        const auto outcome =
            [](std::optional<InstallerError> error) -> std::expected<void, InstallerError> {
            if (error) {
                return std::unexpected(*error);
            }
            return {};
        };
        // The steps capture the case and the recorded paths by reference, so verify and run can
        // check that they get the very file the download wrote.
        DriverInstallerSteps installer{
            [&]() -> std::expected<DownloadedInstaller, InstallerError> {
                steps.push_back("download");
                if (c.script.download) {
                    return std::unexpected(*c.script.download);
                }
                // A two-byte body must be written as it is, so that verify and run are reached;
                // the write step applies no size rule.
                auto written = write_driver_installer(folder.path(), installer_body(2));
                if (written) {
                    file = written->path;
                    private_folder = written->folder;
                }
                return written;
            },
            [&](const std::filesystem::path &path) {
                steps.push_back("verify");
                EXPECT_EQ(path, file);
                return outcome(c.script.verify);
            },
            [&](const std::filesystem::path &path) {
                steps.push_back("run");
                EXPECT_EQ(path, file);
                return outcome(c.script.run);
            },
        };
        // install_driver must stop at the first failing step, so later steps are never recorded.
        const auto result = install_driver(installer);
        EXPECT_EQ(steps, c.steps);
        // The expected error is that of the earliest step scripted to fail.
        const std::optional<InstallerError> first_failure = c.script.download ? c.script.download
                                                            : c.script.verify ? c.script.verify
                                                                              : c.script.run;
        if (first_failure) {
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error(), *first_failure);
        } else {
            EXPECT_TRUE(result.has_value());
        }
        // After a failed verify or run, the file and its folder stay, and after success both are
        // deleted. A failed download records no path, so both checks see false.
        EXPECT_EQ(!file.empty() && std::filesystem::exists(file), c.file_remains);
        EXPECT_EQ(!private_folder.empty() && std::filesystem::exists(private_folder),
                  c.file_remains);
    }
}

TEST(InstallDriver, AnUnsignedFileIsRefusedByThePlatformCheck) {
    testing::ScratchFolder folder("driver-unsigned");
    const std::filesystem::path file = folder.path() / driver_installer_file_name;
    // MZ followed by 4096 zero bytes, which carries no signature for verify_signature to accept.
    std::ofstream(file, std::ios::binary) << "MZ" << std::string(4096, '\0');
    const auto verified = verify_signature(file);
    ASSERT_FALSE(verified.has_value());
    EXPECT_EQ(verified.error(), InstallerError::Unsigned);
}

} // namespace
} // namespace quorvane
