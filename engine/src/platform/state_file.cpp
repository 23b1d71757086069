// State files: size-capped reads, writes through a temporary file beside the target.
#include "platform/state_file.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <random>
#include <system_error>

#include "platform/storage.h"

namespace norvel::platform {

namespace fs = std::filesystem;

namespace {

OsError plain_error(std::string message) {
  OsError error;
  error.kind = ErrorKind::other;
  error.message = std::move(message);
  return error;
}

OsError from_error_code(const std::error_code& code) {
  if (code.category() == std::system_category() || code.category() == std::generic_category()) {
    return os_error(code.value());
  }
  return plain_error(code.message());
}

// A suffix no other writer of this process, nor (with overwhelming likelihood) of another, uses.
std::string unique_suffix() {
  static const std::uint64_t process_tag = [] {
    std::random_device device;
    return (static_cast<std::uint64_t>(device()) << 32) ^ device();
  }();
  static std::atomic<std::uint64_t> counter{0};
  const std::uint64_t n = counter.fetch_add(1);
  char text[40];
  std::snprintf(text, sizeof text, "%016llx.%llu", static_cast<unsigned long long>(process_tag),
                static_cast<unsigned long long>(n));
  return text;
}

}  // namespace

OsResult<std::string> read_state_file(const fs::path& file, std::uint64_t max_bytes) {
  if (holds_nul(file)) return nul_in_path();
  std::error_code code;
  const fs::file_status status = fs::status(file, code);
  if (code || !fs::exists(status)) {
    if (!code || code == std::errc::no_such_file_or_directory) {
      OsError error = os_error(ENOENT);
      error.kind = ErrorKind::not_found;
      return error;
    }
    return from_error_code(code);
  }
  if (!fs::is_regular_file(status)) return plain_error("not a regular file");
  std::ifstream in(file, std::ios::binary);
  if (!in) return plain_error("the file cannot be opened");
  std::string content;
  char buffer[16384];
  while (in) {
    in.read(buffer, sizeof buffer);
    const std::streamsize got = in.gcount();
    if (got <= 0) break;
    if (content.size() + static_cast<std::uint64_t>(got) > max_bytes) {
      return plain_error("file larger than " + std::to_string(max_bytes) + " bytes");
    }
    content.append(buffer, static_cast<std::size_t>(got));
  }
  if (in.bad()) return plain_error("the file cannot be read");
  return content;
}

OsResult<void> write_state_file(const fs::path& file, std::string_view content) {
  if (holds_nul(file)) return nul_in_path();
  std::error_code code;
  const fs::path folder = file.parent_path();
  if (!folder.empty()) {
    fs::create_directories(folder, code);
    if (code) return from_error_code(code);
  }
  fs::path temporary = file;
  std::string suffix = ".";
  suffix += unique_suffix();
  suffix += ".tmp";
  temporary += utf8_to_path(suffix);
  return replace_through(temporary, file, content);
}

OsResult<void> replace_through(const fs::path& temporary, const fs::path& file, std::string_view content,
                               const std::function<OsResult<void>()>& before_replace) {
  if (auto written = write_new_file(temporary, content); !written) return written;
  if (before_replace) {
    if (auto ready = before_replace(); !ready) {
      (void)os().remove_file(temporary);
      return ready;
    }
  }
  if (auto moved = os().replace_file(temporary, file); !moved) {
    // Temporary names are unique per write, so one left behind would only pile up.
    (void)os().remove_file(temporary);
    return moved;
  }
  return os_success();
}

OsResult<void> set_aside_bad(const fs::path& file) {
  if (holds_nul(file)) return nul_in_path();
  fs::path bad = file;
  bad += ".bad";
  return os().replace_file(file, bad);
}

}  // namespace norvel::platform
