// Small folder trees in a temporary directory for the disk-analysis tests.
#pragma once

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "events.h"
#include "portable.h"
#include "text.h"

namespace norvel::testing {

// A fresh temporary folder, removed with everything below it when the test ends.
class TempTree {
 public:
  TempTree() {
    static std::atomic<unsigned> counter{0};
    std::random_device random;
    root_ = std::filesystem::temp_directory_path() /
            ("norvel-disk-" + std::to_string(random()) + "-" + std::to_string(counter++));
    std::filesystem::create_directories(root_);
  }
  ~TempTree() {
    std::error_code error;
    std::filesystem::remove_all(root_, error);
  }
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  const std::filesystem::path& root() const { return root_; }
  // The path below the folder, `relative` being UTF-8 text; a "/" in it is the system's own
  // separator ("\\" on Windows), as the code under test writes the paths it joins.
  std::filesystem::path operator/(const std::string& relative) const {
    return (root_ / text_path(relative)).make_preferred();
  }

  // Writes `bytes` bytes (a repeating pattern seeded by `seed`) at the relative path, folders made.
  std::filesystem::path file(const std::string& relative, std::uint64_t bytes, unsigned seed = 1) const {
    return write(relative, pattern(bytes, seed));
  }
  std::filesystem::path write(const std::string& relative, const std::string& content) const {
    auto path = *this / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    return path;
  }
  std::filesystem::path folder(const std::string& relative) const {
    auto path = *this / relative;
    std::filesystem::create_directories(path);
    return path;
  }
  // A chain of `levels` nested folders named "d" below the folder `relative`, each made relative to
  // the one above (too deep for path-based calls), with a file of 10 bytes named `file` in the
  // deepest; returns the chain's relative path.
  std::string chain(const std::string& relative, std::size_t levels, const std::string& file) const {
    std::string path = relative;
#ifdef _WIN32
    // Windows has no folder-relative calls: the long-path form of the absolute path reaches below
    // the length at which plain paths stop.
    std::wstring at = L"\\\\?\\" + std::filesystem::absolute(folder(relative)).make_preferred().native();
    for (std::size_t i = 0; i < levels; ++i) {
      at += L"\\d";
      EXPECT_NE(CreateDirectoryW(at.c_str(), nullptr), 0);
      path += "/d";
    }
    at += L"\\" + std::filesystem::path(file).native();
    HANDLE out = CreateFileW(at.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(out, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    EXPECT_NE(WriteFile(out, "0123456789", 10, &written, nullptr), 0);
    EXPECT_EQ(written, 10u);
    CloseHandle(out);
#else
    int at = ::open(folder(relative).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    EXPECT_GE(at, 0);
    for (std::size_t i = 0; i < levels; ++i) {
      EXPECT_EQ(::mkdirat(at, "d", 0755), 0);
      int next = ::openat(at, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      ::close(at);
      at = next;
      path += "/d";
    }
    int out = ::openat(at, file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    EXPECT_EQ(::write(out, "0123456789", 10), 10);
    ::close(out);
    ::close(at);
#endif
    return path;
  }
  // Sets the modification and access times, in seconds since the epoch.
  void times(const std::string& relative, std::int64_t modified, std::int64_t accessed) const {
    ASSERT_TRUE(set_file_times(*this / relative, modified, accessed));
  }

  static std::string pattern(std::uint64_t bytes, unsigned seed) {
    std::string content(bytes, '\0');
    for (std::uint64_t i = 0; i < bytes; ++i) content[i] = static_cast<char>((i * 7 + seed * 13 + 3) % 251);
    return content;
  }

 private:
  std::filesystem::path root_;
};

// An EventSink that keeps every event.
struct EventLog {
  std::vector<Event> events;
  EventSink sink() {
    return [this](Event event) { events.push_back(std::move(event)); };
  }
};

inline std::int64_t now_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace norvel::testing
