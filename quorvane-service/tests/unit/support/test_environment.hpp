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

// The fake framework installed as FOLDER/PawnIO/PawnIOLib.dll with its register table, and the
// three framework folder variables pointing only there.
class FakeFramework {
  public:
    explicit FakeFramework(const std::string &table, const char *library = nullptr);
    FakeFramework(const FakeFramework &) = delete;
    FakeFramework &operator=(const FakeFramework &) = delete;

    const std::filesystem::path &folder() const { return folder_.path(); }
    void write_table(const std::string &table) const;
    std::vector<std::string> log() const;

  private:
    TemporaryFolder folder_;
    ScopedEnvironment program_files_;
    ScopedEnvironment program_files_x86_;
    ScopedEnvironment program_w6432_;
    ScopedEnvironment table_;
    ScopedEnvironment log_;
};

// No framework anywhere the helper looks.
class NoFramework {
  public:
    NoFramework();

  private:
    ScopedEnvironment program_files_;
    ScopedEnvironment program_files_x86_;
    ScopedEnvironment program_w6432_;
};

void write_file(const std::filesystem::path &path, const std::string &text);
std::string read_file(const std::filesystem::path &path);

} // namespace quorvane::testing
