#pragma once
// Environment variables, temporary folders and the fake driver framework for the helper's tests.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quorvane::testing {

// Sets (or, with no value, removes) an environment variable until the object goes.
class ScopedEnvironment {
  public:
    ScopedEnvironment(std::string name, const std::optional<std::string> &value);
    ScopedEnvironment(const ScopedEnvironment &) = delete;
    ScopedEnvironment &operator=(const ScopedEnvironment &) = delete;
    ~ScopedEnvironment();

  private:
    std::string name_;
    std::optional<std::string> previous_;
};

void set_environment(const std::string &name, const std::optional<std::string> &value);
std::optional<std::string> get_environment(const std::string &name);

// A path built by CMake, in the form this system opens.
std::filesystem::path build_path(const char *path);

// A fresh folder under the system's temporary folder, removed with everything in it at the end.
class TemporaryFolder {
  public:
    explicit TemporaryFolder(const std::string &stem);
    TemporaryFolder(const TemporaryFolder &) = delete;
    TemporaryFolder &operator=(const TemporaryFolder &) = delete;
    ~TemporaryFolder();
    const std::filesystem::path &path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// A name that no other test process uses at the same time.
std::string unique_name(const std::string &stem);

// Where the fake framework can be put where the helper looks for it without touching the
// system: on Linux the test process's own /opt and /run (see framework_place_linux.cpp), which
// need root and a mount namespace of the process's own; on Windows the test prefix's Program
// Files. False when there is no such place here, with the one line that says why.
bool framework_place_ready();
std::string framework_place_absence();

// Why the shared record that the helper publishes cannot be read back here, or nothing: on Linux
// the reader accepts only root's record, so the publishing tests need root.
std::optional<std::string> published_record_absence();

// Skips the test where the fake framework has no place.
#define SKIP_WITHOUT_FRAMEWORK_PLACE()                                                             \
    if (!::quorvane::testing::framework_place_ready())                                             \
    GTEST_SKIP() << ::quorvane::testing::framework_place_absence()

// The fake framework installed as PROGRAMS/PawnIO/PawnIOLib.dll, PROGRAMS being the first of the
// helper's framework folders unless another is given, with its register table and call log
// beside it; the folder goes at the end.
class FakeFramework {
  public:
    explicit FakeFramework(const std::string &table, const char *library = nullptr,
                           const std::optional<std::filesystem::path> &programs = std::nullopt);
    FakeFramework(const FakeFramework &) = delete;
    FakeFramework &operator=(const FakeFramework &) = delete;
    ~FakeFramework();

    // The folder that holds the library.
    const std::filesystem::path &folder() const { return folder_; }
    void write_table(const std::string &table) const;
    std::vector<std::string> log() const;

  private:
    std::filesystem::path folder_;
};

// No framework anywhere the helper looks.
class NoFramework {
  public:
    NoFramework();
};

void write_file(const std::filesystem::path &path, const std::string &text);
std::string read_file(const std::filesystem::path &path);

} // namespace quorvane::testing
