#pragma once
// A fresh folder under the system's temporary folder, removed with everything in it when dropped.

#include <filesystem>
#include <string>

namespace quorvane::testing {

class ScratchFolder {
  public:
    explicit ScratchFolder(const std::string &stem);
    ScratchFolder(const ScratchFolder &) = delete;
    ScratchFolder &operator=(const ScratchFolder &) = delete;
    ~ScratchFolder();

    const std::filesystem::path &path() const { return path_; }

  private:
    std::filesystem::path path_;
};

} // namespace quorvane::testing
