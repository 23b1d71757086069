// A temporary folder that stands for "/" in the tests of the system-information reader and the
// machine probes: files, folders and links are placed by their absolute system paths.
#pragma once

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>

namespace norvel::testing {

class SystemTree {
 public:
  SystemTree() {
    static std::atomic<unsigned> counter{0};
    root_ = std::filesystem::temp_directory_path() /
            ("norvel-systree-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_);
  }
  ~SystemTree() {
    std::error_code error;
    std::filesystem::remove_all(root_, error);
  }
  SystemTree(const SystemTree&) = delete;
  SystemTree& operator=(const SystemTree&) = delete;

  const std::filesystem::path& root() const { return root_; }

  void file(const std::string& absolute, const std::string& content) const {
    const auto path = root_ / absolute.substr(1);
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
  }
  void folder(const std::string& absolute) const { std::filesystem::create_directories(root_ / absolute.substr(1)); }
  void link(const std::string& absolute, const std::string& target) const {
    const auto path = root_ / absolute.substr(1);
    std::filesystem::create_directories(path.parent_path());
    std::filesystem::create_symlink(target, path);
  }

 private:
  std::filesystem::path root_;
};

}  // namespace norvel::testing
