// Small files: capped reads, state files replaced through flushed temporary files, failures as the
// system's own text.
#include "text_file.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <fstream>
#include <random>
#include <set>

#include "platform/platform.h"
#include "platform/state_file.h"
#include "platform/storage.h"

namespace norvel {

namespace {

std::string name_of(const std::filesystem::path& file) { return platform::path_to_utf8(file.filename()); }

// The parts a temporary name of `file` starts and ends with.
std::string temporary_prefix(const std::filesystem::path& file) {
  return platform::path_to_utf8(file.stem()) + ".";
}
std::string temporary_suffix(const std::filesystem::path& file) {
  return platform::path_to_utf8(file.extension()) + ".tmp";
}

constexpr auto kStaleAfter = std::chrono::minutes(1);

}  // namespace

std::optional<std::string> read_text_file(const std::filesystem::path& file, std::size_t max_bytes) {
  // The whole-file read opens only regular files, without waiting on a pipe, and stops at the cap.
  auto content = platform::os().read_file(file, max_bytes);
  if (!content) return std::nullopt;
  return std::move(*content);
}

Result<void> write_text_file(const std::filesystem::path& file, const std::string& content) {
  errno = 0;
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  if (!out) return make_error(platform::error_text(errno ? errno : EIO));
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  out.close();
  if (!out) return make_error(platform::error_text(errno ? errno : EIO));
  return success();
}

std::filesystem::path temporary_name(const std::filesystem::path& file) {
  static std::atomic<std::uint64_t> counter{0};
  static const std::uint64_t instance = [] {
    std::random_device seed;
    return (static_cast<std::uint64_t>(seed()) << 32) ^ seed();
  }();
  std::string name = temporary_prefix(file) + std::to_string(platform::current_process_id()) + "." +
                     std::to_string(instance) + "-" + std::to_string(counter.fetch_add(1)) +
                     temporary_suffix(file);
  return file.parent_path() / platform::utf8_to_path(name);
}

void remove_stale_temporaries(const std::filesystem::path& file) {
  platform::Os& os = platform::os();
  auto listing = os.list_directory(file.parent_path());
  if (!listing) return;
  const std::string prefix = temporary_prefix(file);
  const std::string suffix = temporary_suffix(file);
  const std::uint32_t own = platform::current_process_id();
  std::optional<std::set<std::uint32_t>> running;  // read once, when a name needs it
  const auto now = std::chrono::system_clock::now();
  for (const platform::DirEntry& entry : *listing) {
    std::string name = name_of(entry.path);
    if (name.size() <= prefix.size() + suffix.size() || !name.starts_with(prefix) ||
        !name.ends_with(suffix)) {
      continue;
    }
    if (!entry.info || entry.info->kind != platform::FileKind::file || entry.info->is_link) continue;
    bool stale = entry.info->modified && now - *entry.info->modified > kStaleAfter;
    if (!stale) {
      // "<pid>.<unique part>": a file of another process that no longer runs is stale at once.
      std::string_view middle(name.data() + prefix.size(), name.size() - prefix.size() - suffix.size());
      std::uint32_t pid = 0;
      auto [end, fault] = std::from_chars(middle.data(), middle.data() + middle.size(), pid);
      bool named = fault == std::errc() && end != middle.data() && end < middle.data() + middle.size() && *end == '.';
      if (named && pid != own) {
        if (!running) {
          running.emplace();
          for (const platform::ProcessInfo& process : os.processes()) {
            if (process.alive) running->insert(process.pid);
          }
        }
        // An unreadable process list proves nothing: then only age counts.
        stale = !running->empty() && !running->contains(pid);
      }
    }
    if (stale) (void)os.remove_file(entry.path);
  }
}

Result<void> keep_aside(const std::filesystem::path& file) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(file, ec))) return success();
  std::filesystem::path aside = file;
  aside += ".bad";
  for (int n = 1; std::filesystem::exists(std::filesystem::symlink_status(aside, ec)) && n < 1000; ++n) {
    aside = file;
    aside += "." + std::to_string(n) + ".bad";
  }
  if (!std::filesystem::copy_file(file, aside, std::filesystem::copy_options::none, ec) || ec) {
    return make_error(platform::error_text(ec ? ec.value() : EIO));
  }
  return success();
}

Result<void> replace_state_file(const std::filesystem::path& file, const std::string& content, bool keep_damaged) {
  remove_stale_temporaries(file);
  std::function<platform::OsResult<void>()> keep;
  if (keep_damaged) {
    keep = [&]() -> platform::OsResult<void> {
      if (auto kept = keep_aside(file); !kept) return platform::OsError{0, platform::ErrorKind::other, kept.error()};
      return platform::os_success();
    };
  }
  if (auto replaced = platform::replace_through(temporary_name(file), file, content, keep); !replaced) {
    return make_error(replaced.error().message);
  }
  return success();
}

}  // namespace norvel
