// The parts of the platform layer shared by every face: choosing the face in use, file times, and
// paths as UTF-8 text.
#include <atomic>
#include <chrono>
#include <cstdint>

#include "platform/platform.h"
#include "platform/wide.h"
#include "utf8.h"

namespace norvel::platform {

namespace {

std::atomic<Os*> g_override{nullptr};

}  // namespace

Os& os() {
  // Null stands for the live face, so the pointer is only ever set while a ScopedOs guard is
  // alive.
  Os* face = g_override.load(std::memory_order_acquire);
  return face ? *face : live();
}

// The replacement holds for the whole process, not just this thread. Each guard remembers the face
// it displaced, so nested guards must end in reverse order or a stale pointer is put back.
ScopedOs::ScopedOs(Os& face) : previous_(g_override.exchange(&face, std::memory_order_acq_rel)) {}

ScopedOs::~ScopedOs() { g_override.store(previous_, std::memory_order_release); }

namespace {

// One pointer per thread: a guard affects only removals on the thread that created it, and must be
// destroyed on that same thread. The flag is borrowed and has to outlive the guard.
thread_local const std::atomic<bool>* t_removal_cancel = nullptr;

}  // namespace

ScopedRemovalCancel::ScopedRemovalCancel(const std::atomic<bool>& cancel) : previous_(t_removal_cancel) {
  t_removal_cancel = &cancel;
}

ScopedRemovalCancel::~ScopedRemovalCancel() { t_removal_cancel = previous_; }

bool ScopedRemovalCancel::cancelled() {
  // Without a guard on this thread the answer is false. Relaxed order is enough because the flag
  // publishes no other data.
  return t_removal_cancel != nullptr && t_removal_cancel->load(std::memory_order_relaxed);
}

namespace {

// Per thread like the cancel flag, and borrowed in the same way; null while no guard is in place.
thread_local RemovalWatch* t_removal_watch = nullptr;

}  // namespace

ScopedRemovalWatch::ScopedRemovalWatch(RemovalWatch& watch) : previous_(t_removal_watch) { t_removal_watch = &watch; }

ScopedRemovalWatch::~ScopedRemovalWatch() { t_removal_watch = previous_; }

RemovalWatch* ScopedRemovalWatch::current() { return t_removal_watch; }

// The whole listing is read before the first visit, so an error means that nothing was visited. An
// entry without info reaches the visitor as null, and a visitor that stops early still yields
// success.
OsResult<void> Os::visit_directory(const std::filesystem::path& folder, const EntryVisitor& visit) {
  auto listing = list_directory(folder);
  if (!listing) return listing.error();
  for (const DirEntry& entry : *listing) {
    if (!visit(entry.path.filename().native(), entry.info ? &*entry.info : nullptr)) break;
  }
  return os_success();
}

// Walks without recursion, using a stack of folders still to read. All entries of a folder are
// visited before those of its subfolders, and one subfolder's tree is finished before the next
// begins.
OsResult<void> Os::visit_tree(const std::filesystem::path& folder, const TreeVisitor& visit) {
  std::vector<std::filesystem::path> pending{folder};
  std::vector<std::filesystem::path> found;  // the subfolders of the folder being read
  bool stopped = false;
  bool first = true;
  while (!pending.empty() && !stopped) {
    const std::filesystem::path at = std::move(pending.back());
    pending.pop_back();
    found.clear();
    OsResult<void> read = visit_directory(at, [&](const std::filesystem::path::string_type& name, const FileInfo* info) {
      const TreeStep step = visit(name, info);
      if (step == TreeStep::stop) {
        stopped = true;
        return false;
      }
      if (step == TreeStep::enter && info != nullptr && info->is_walkable_dir()) found.push_back(at / name);
      return true;
    });
    // Only a failure to read the starting folder is returned. A subfolder that cannot be read is
    // passed over and the walk goes on.
    if (first && !read) return read.error();
    first = false;
    // Pushed in reverse so that the first one found is popped first: with a and b found, b is
    // pushed, then a, and a is read next.
    for (auto it = found.rbegin(); it != found.rend(); ++it) pending.push_back(std::move(*it));
  }
  return os_success();
}

std::chrono::system_clock::time_point time_from_unix(std::int64_t seconds, std::int64_t nanoseconds) {
  using namespace std::chrono;
  using Clock = system_clock;
  // The limits sit one second inside the clock's range, leaving room for the nanoseconds added
  // below. With a nanosecond clock the last whole second is 9223372036, so kLast is 9223372035 and
  // anything later becomes the maximum.
  constexpr std::int64_t kLast = duration_cast<std::chrono::seconds>(Clock::duration::max()).count() - 1;
  constexpr std::int64_t kFirst = duration_cast<std::chrono::seconds>(Clock::duration::min()).count() + 1;
  if (seconds > kLast) return Clock::time_point::max();
  if (seconds < kFirst) return Clock::time_point::min();
  return Clock::time_point(duration_cast<Clock::duration>(std::chrono::seconds(seconds) +
                                                           std::chrono::nanoseconds(nanoseconds)));
}

std::chrono::system_clock::time_point time_from_filetime(std::uint64_t ticks) {
  using namespace std::chrono;
  using Clock = system_clock;
  using Ticks = duration<std::int64_t, std::ratio<1, 10'000'000>>;
  constexpr std::uint64_t kUnixEpoch = 116444736000000000ULL;  // 1970-01-01 in FILETIME ticks
  constexpr std::uint64_t kLast = static_cast<std::uint64_t>(duration_cast<Ticks>(Clock::duration::max()).count()) - 1;
  constexpr std::int64_t kFirst = duration_cast<Ticks>(Clock::duration::min()).count() + 1;
  if (ticks >= kUnixEpoch && ticks - kUnixEpoch > kLast) return Clock::time_point::max();
  // The smaller value is taken from the larger because the ticks are unsigned. Zero ticks give
  // -116444736000000000, which a nanosecond clock cannot hold, so the next check turns it into the
  // clock's minimum.
  const std::int64_t since_unix = ticks >= kUnixEpoch ? static_cast<std::int64_t>(ticks - kUnixEpoch)
                                                      : -static_cast<std::int64_t>(kUnixEpoch - ticks);
  if (since_unix < kFirst) return Clock::time_point::min();
  return Clock::time_point(duration_cast<Clock::duration>(Ticks(since_unix)));
}

// A system call that takes a NUL-terminated string would see only the part before the NUL, and so
// act on a different path.
bool holds_nul(const std::filesystem::path& path) {
  return path.native().find(std::filesystem::path::value_type(0)) != std::filesystem::path::string_type::npos;
}

bool any_holds_nul(const std::vector<std::string>& argv) {
  for (const std::string& argument : argv) {
    if (argument.find('\0') != std::string::npos) return true;
  }
  return false;
}

std::string path_to_utf8(const std::filesystem::path& path) {
#ifdef _WIN32
  return from_wide(path.native());
#else
  return utf8::lossy(path.native());
#endif
}

std::filesystem::path utf8_to_path(std::string_view text) {
#ifdef _WIN32
  return std::filesystem::path(to_wide(text));
#else
  return std::filesystem::path(std::string(text));
#endif
}

// On Windows the text is converted back and compared, and nothing is returned when the round trip
// changes the path. Elsewhere the native bytes are returned as they are, so they need not be valid
// UTF-8.
std::optional<std::string> exact_text(const std::filesystem::path& path) {
#ifdef _WIN32
  std::string text = path_to_utf8(path);
  if (utf8_to_path(text).native() != path.native()) return std::nullopt;
  return text;
#else
  return path.native();
#endif
}

// The inverse of exact_text: a text it returned gives back the same native path.
std::filesystem::path exact_path(const std::string& text) {
#ifdef _WIN32
  return utf8_to_path(text);
#else
  return std::filesystem::path(text);
#endif
}

OsError path_too_long() {
#ifdef _WIN32
  return os_error(206);  // ERROR_FILENAME_EXCED_RANGE
#else
  return os_error(36);  // ENAMETOOLONG
#endif
}

OsError file_too_large(std::uint64_t max_bytes) {
  // No system call failed here, so the code keeps its default and the message carries the limit.
  OsError error;
  error.kind = ErrorKind::other;
  error.message = "the file is larger than " + std::to_string(max_bytes) + " bytes";
  return error;
}

}  // namespace norvel::platform
