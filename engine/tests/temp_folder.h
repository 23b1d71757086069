// A fresh temporary folder for the foundation tests, removed with everything below it at the end.
#pragma once

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "text.h"

namespace norvel::testing {

// A test file read or written whole, as bytes; writing creates its folders.
inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void write_file(const std::filesystem::path& path, std::string_view text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

class TempFolder {
 public:
  TempFolder() {
    // A name no folder has yet: a folder of that name may be left by a test program that died with
    // the same process id (ids come round again soon), and may hold what cannot be removed (a mount).
    static std::atomic<unsigned> counter{0};
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    do {
      root_ = base / ("norvel-found-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    } while (!std::filesystem::create_directory(root_));
  }
  ~TempFolder() {
    std::error_code error;
    std::filesystem::remove_all(root_, error);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& root() const { return root_; }
  // The path below the folder, `relative` being UTF-8 text; a "/" in it is the system's own
  // separator ("\\" on Windows), as the code under test writes the paths it joins.
  std::filesystem::path operator/(const std::string& relative) const {
    return (root_ / text_path(relative)).make_preferred();
  }

  // Writes a file of `size` bytes (creating its folders) and returns its path.
  std::filesystem::path file(const std::string& relative, std::size_t size) const {
    const auto path = *this / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << std::string(size, 'x');
    return path;
  }
  std::filesystem::path folder(const std::string& relative) const {
    const auto path = *this / relative;
    std::filesystem::create_directories(path);
    return path;
  }

 private:
  std::filesystem::path root_;
};

}  // namespace norvel::testing
