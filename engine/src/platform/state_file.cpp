// State files: size-capped reads, capped writes through a temporary file beside the target, the
// clearing of temporary files that killed writes left, and the two-layer lock of a state file.
#include "platform/state_file.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/clock.h"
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

// The parts every temporary name of `file` starts and ends with: "<stem>." and "<extension>.tmp".
std::string temporary_prefix(const fs::path& file) { return path_to_utf8(file.stem()) + "."; }
std::string temporary_suffix(const fs::path& file) { return path_to_utf8(file.extension()) + ".tmp"; }

bool all_of(std::string_view text, std::string_view allowed) {
  return !text.empty() && text.find_first_not_of(allowed) == std::string_view::npos;
}

// What a name in the file's folder is to the cleaner.
enum class Temporary {
  none,     // not a temporary file of this state file
  current,  // "<stem>.<pid>.<unique>-<n><extension>.tmp", or an earlier unique part in that place
  earlier,  // "<name>.<16 hex digits>.<n>.tmp", as earlier versions named them
};

struct Classified {
  Temporary kind = Temporary::none;
  std::optional<std::uint32_t> pid;  // the process that wrote it, for the current form
};

Classified classify(std::string_view name, const fs::path& file) {
  const std::string prefix = temporary_prefix(file);
  const std::string suffix = temporary_suffix(file);
  if (name.size() > prefix.size() + suffix.size() && name.starts_with(prefix) && name.ends_with(suffix)) {
    std::string_view middle = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    // Unique parts are made of digits, hexadecimal ones, dots and dashes; other names are not ours.
    if (!all_of(middle, "0123456789abcdef.-")) return {};
    Classified out{Temporary::current, std::nullopt};
    std::uint32_t pid = 0;
    auto [end, fault] = std::from_chars(middle.data(), middle.data() + middle.size(), pid);
    if (fault == std::errc() && end != middle.data() && end < middle.data() + middle.size() && *end == '.') {
      out.pid = pid;
    }
    return out;
  }
  const std::string whole = path_to_utf8(file.filename()) + ".";
  if (name.size() > whole.size() + 4 && name.starts_with(whole) && name.ends_with(".tmp")) {
    std::string_view middle = name.substr(whole.size(), name.size() - whole.size() - 4);
    const std::size_t dot = middle.find('.');
    if (dot == 16 && all_of(middle.substr(0, 16), "0123456789abcdef") && all_of(middle.substr(17), "0123456789")) {
      return {Temporary::earlier, std::nullopt};
    }
  }
  return {};
}

}  // namespace

OsResult<std::string> read_state_file(const fs::path& file, std::uint64_t max_bytes) {
  return os().read_file(file, max_bytes);
}

fs::path temporary_name(const fs::path& file) {
  static std::atomic<std::uint64_t> counter{0};
  static const std::uint64_t instance = [] {
    std::random_device seed;
    return (static_cast<std::uint64_t>(seed()) << 32) ^ seed();
  }();
  // The process id comes first, so that the cleaner can tell a write of a process that no longer runs.
  std::string name = temporary_prefix(file) + std::to_string(current_process_id()) + "." + std::to_string(instance) +
                     "-" + std::to_string(counter.fetch_add(1)) + temporary_suffix(file);
  return file.parent_path() / utf8_to_path(name);
}

void remove_stale_temporaries(const fs::path& file) {
  Os& system = os();
  auto listing = system.list_directory(file.parent_path());
  if (!listing) return;
  const std::uint32_t own = current_process_id();
  std::optional<std::set<std::uint32_t>> running;  // read once, when a name needs it
  const auto now = clock().wall_now();
  for (const DirEntry& entry : *listing) {
    const Classified found = classify(path_to_utf8(entry.path.filename()), file);
    if (found.kind == Temporary::none) continue;
    if (!entry.info || entry.info->kind != FileKind::file || entry.info->is_link) continue;
    bool stale = entry.info->modified && now - *entry.info->modified > kStaleTemporaryAge;
    if (!stale && found.pid && *found.pid != own) {
      if (!running) {
        running.emplace();
        for (const ProcessInfo& process : system.processes()) {
          if (process.alive) running->insert(process.pid);
        }
      }
      // An unreadable process list proves nothing: then only age counts.
      stale = !running->empty() && !running->contains(*found.pid);
    }
    if (stale) (void)system.remove_file(entry.path);
  }
}

namespace {

// A copy aside of a state file: "<name>.bad" is number 0, "<name>.<n>.bad" number n.
struct CopyAside {
  std::uint64_t number = 0;
  fs::path path;
  bool plain = false;  // a regular file, no link: one the program made and may drop
};

std::optional<std::uint64_t> aside_number(std::string_view name, std::string_view base) {
  if (!name.starts_with(base)) return std::nullopt;
  name.remove_prefix(base.size());
  if (name == ".bad") return 0;
  if (name.size() < 6 || name.front() != '.' || !name.ends_with(".bad")) return std::nullopt;
  const std::string_view digits = name.substr(1, name.size() - 5);
  if (!all_of(digits, "0123456789")) return std::nullopt;
  std::uint64_t number = 0;
  auto [end, fault] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  if (fault != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return number;
}

// The copies aside of `file` in its folder, oldest (lowest number) first.
std::vector<CopyAside> copies_aside(const fs::path& file) {
  std::vector<CopyAside> copies;
  const std::string base = path_to_utf8(file.filename());
  std::error_code code;
  for (fs::directory_iterator it(file.parent_path().empty() ? fs::path(".") : file.parent_path(), code), end;
       !code && it != end; it.increment(code)) {
    const std::optional<std::uint64_t> number = aside_number(path_to_utf8(it->path().filename()), base);
    if (!number) continue;
    std::error_code status_code;
    const bool plain = fs::is_regular_file(fs::symlink_status(it->path(), status_code));
    copies.push_back({*number, it->path(), plain});
  }
  std::sort(copies.begin(), copies.end(), [](const CopyAside& a, const CopyAside& b) { return a.number < b.number; });
  return copies;
}

}  // namespace

OsResult<void> keep_aside(const fs::path& file) {
  if (holds_nul(file)) return nul_in_path();
  std::error_code code;
  if (!fs::is_regular_file(fs::symlink_status(file, code))) return os_success();
  std::vector<CopyAside> copies = copies_aside(file);
  // The newest copy takes the number after every other, so the numbers tell the newest.
  const std::uint64_t number = copies.empty() ? 0 : copies.back().number + 1;
  fs::path aside = file;
  aside += number == 0 ? std::string(".bad") : "." + std::to_string(number) + ".bad";
  if (!fs::copy_file(file, aside, fs::copy_options::none, code) || code) {
    // What a failed copy wrote holds nothing worth keeping, and it would take the name of the next.
    if (code != std::errc::file_exists) {
      std::error_code ignored;
      fs::remove(aside, ignored);
    }
    if (code.category() == std::system_category() || code.category() == std::generic_category()) {
      return os_error(code.value());
    }
    return plain_error(code ? code.message() : "the file could not be copied aside");
  }
  copies.push_back({number, aside, true});
  std::size_t kept = static_cast<std::size_t>(std::count_if(copies.begin(), copies.end(),
                                                            [](const CopyAside& c) { return c.plain; }));
  for (const CopyAside& copy : copies) {
    if (kept <= kKeptAside) break;
    if (!copy.plain) continue;
    std::error_code ignored;
    if (fs::remove(copy.path, ignored)) --kept;
  }
  return os_success();
}

OsResult<void> write_state_file(const fs::path& file, std::string_view content, std::uint64_t max_bytes,
                                Damaged damaged) {
  if (holds_nul(file)) return nul_in_path();
  if (content.size() > max_bytes) {
    return plain_error(path_to_utf8(file) + " would hold " + std::to_string(content.size()) +
                       " bytes, more than the " + std::to_string(max_bytes) + " bytes it may hold");
  }
  if (const fs::path folder = file.parent_path(); !folder.empty()) {
    if (auto made = os().create_directories(folder); !made) return made;
  }
  remove_stale_temporaries(file);
  const fs::path temporary = temporary_name(file);
  if (auto written = write_new_file(temporary, content); !written) return written;
  if (damaged == Damaged::keep_aside) {
    if (auto kept = keep_aside(file); !kept) {
      (void)os().remove_file(temporary);
      OsError error = kept.error();
      error.message = path_to_utf8(file) +
                      " está dañado y no se pudo guardar una copia aparte antes de reemplazarlo (" + error.message +
                      "). Libera espacio en el disco, o mueve ese archivo a otra carpeta, y vuelve a intentarlo; el "
                      "archivo sigue como estaba.";
      return error;
    }
  }
  if (auto moved = os().replace_file(temporary, file); !moved) {
    // Temporary names are unique per write, so one left behind would only pile up.
    (void)os().remove_file(temporary);
    return moved;
  }
  return os_success();
}

fs::path lock_path(const fs::path& file) {
  fs::path lock = file;
  lock += ".lock";
  return lock;
}

// One state file's lock in this process. Slots live as long as the process (there are a handful of
// state files), so a hold can keep a plain pointer to its slot.
struct StateFileLock::Slot {
  std::mutex order;                    // the threads of this process
  std::atomic<std::thread::id> owner;  // the thread that holds `order`, or none
  FileLock across;                     // other processes, while `order` is held
  std::optional<OsError> problem;
};

namespace {

StateFileLock::Slot& slot_of(const fs::path& file) {
  static std::mutex guard;
  static std::map<std::string, std::unique_ptr<StateFileLock::Slot>> slots;
  std::lock_guard hold(guard);
  auto& slot = slots[path_to_utf8(file.lexically_normal())];
  if (!slot) slot = std::make_unique<StateFileLock::Slot>();
  return *slot;
}

}  // namespace

StateFileLock::StateFileLock(const fs::path& file) : slot_(&slot_of(file)) {
  // Taking it again would wait for ever on itself: a holder hands its hold on instead.
  if (slot_->owner.load() == std::this_thread::get_id()) {
    throw std::logic_error("the lock of " + path_to_utf8(file) + " is taken twice by one thread");
  }
  slot_->order.lock();
  slot_->owner.store(std::this_thread::get_id());
  slot_->problem.reset();
  if (holds_nul(file)) {
    slot_->problem = nul_in_path();
    return;
  }
  if (const fs::path folder = file.parent_path(); !folder.empty()) {
    if (auto made = os().create_directories(folder); !made) {
      slot_->problem = made.error();
      return;
    }
  }
  auto taken = FileLock::acquire(lock_path(file));
  if (taken) {
    slot_->across = std::move(*taken);
  } else {
    slot_->problem = taken.error();
  }
}

StateFileLock::~StateFileLock() {
  slot_->across = FileLock();
  slot_->owner.store(std::thread::id());
  slot_->order.unlock();
}

std::optional<OsError> StateFileLock::problem() const { return slot_->problem; }

}  // namespace norvel::platform
