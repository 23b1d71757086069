// The live Linux face of the platform layer: XDG folders, lstat/readdir, GIO's Trash. Its
// processes and programs are process_linux.cpp's.

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <pwd.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <gio/gio.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>

#include "platform/access_time.h"
#include "platform/mounts.h"
#include "platform/platform.h"
#include "platform/process.h"
#include "platform/stat_linux.h"
#include "utf8.h"

extern char** environ;

namespace norvel::platform {

namespace {

namespace fs = std::filesystem;

std::optional<fs::path> env_path(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return fs::path(value);
}

std::optional<fs::path> home_folder() {
  if (auto home = env_path("HOME")) return home;
  std::array<char, 16384> buffer{};
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && *found->pw_dir != '\0') {
    return fs::path(found->pw_dir);
  }
  return std::nullopt;
}

// An XDG base folder: the variable when it holds an absolute path, else the default below home.
std::optional<fs::path> xdg_folder(const char* variable, const char* below_home) {
  if (auto value = env_path(variable); value && value->is_absolute()) return value;
  auto home = home_folder();
  if (!home) return std::nullopt;
  return *home / below_home;
}

// --- The Trash's record of a move ---
// GIO writes a move's record, "info/NAME.trashinfo", through a temporary "NAME.trashinfo.XXXXXX"
// beside it and moves the file even when that write fails; the Trash then holds the file with an
// empty record that no Trash tool can read, so nothing can restore it and the next emptying deletes
// it. A name that leaves no room for that temporary name is refused before the move, and after a
// move the record is read: an empty one puts the file back where it was.

constexpr std::size_t kRecordTail = std::string_view(".trashinfo").size();
constexpr std::size_t kRecordTemporaryTail = kRecordTail + std::string_view(".XXXXXX").size();

// The name GIO gives the `number`th entry of that name in a Trash (the first keeps its own):
// ".N" before the first dot ("a.tar.gz" -> "a.2.tar.gz"), or at the end of a name without one.
std::string trash_entry_name(const std::string& name, int number) {
  if (number == 1) return name;
  const std::size_t dot = name.find('.');
  if (dot == std::string::npos) return name + "." + std::to_string(number);
  return name.substr(0, dot) + "." + std::to_string(number) + name.substr(dot);
}

bool lstat_exists(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// The Trash folders a move of `path` may fill: the home Trash of each data folder and, on the
// path's own mount, the shared "$topdir/.Trash/$uid" and the user's "$topdir/.Trash-$uid".
std::vector<fs::path> trash_folders_for(const fs::path& path, const std::vector<fs::path>& data_folders) {
  std::vector<fs::path> folders;
  for (const fs::path& data : data_folders) folders.push_back(data / "Trash");
  struct stat below {};
  fs::path top = path.parent_path();
  if (::stat(top.c_str(), &below) != 0) return folders;
  while (top.has_relative_path()) {
    struct stat above {};
    const fs::path parent = top.parent_path();
    if (::stat(parent.c_str(), &above) != 0 || above.st_dev != below.st_dev) break;
    top = parent;
  }
  const std::string uid = std::to_string(::geteuid());
  folders.push_back(top / ".Trash" / uid);
  folders.push_back(top / (".Trash-" + uid));
  return folders;
}

// Where the next move of a name will put its record in one Trash folder: the entry name GIO will
// choose there (its first name whose record does not exist yet).
struct PendingRecord {
  fs::path trash;
  std::string entry;
};

std::vector<PendingRecord> pending_records(const std::vector<fs::path>& trashes, const std::string& name) {
  std::vector<PendingRecord> pending;
  for (const fs::path& trash : trashes) {
    if (!lstat_exists(trash / "info")) {
      pending.push_back(PendingRecord{trash, name});  // a Trash the move may create
      continue;
    }
    for (int number = 1; number < 1000; ++number) {
      std::string entry = trash_entry_name(name, number);
      if (lstat_exists(trash / "info" / (entry + ".trashinfo"))) continue;
      pending.push_back(PendingRecord{trash, std::move(entry)});
      break;
    }
  }
  return pending;
}

// True when the record holds a "Path=" line, as every Trash tool needs to list and restore it.
bool record_names_a_path(const fs::path& record) {
  std::ifstream in(record, std::ios::binary);
  std::string line;
  for (int count = 0; count < 64 && std::getline(in, line); ++count) {
    if (line.starts_with("Path=") && line.size() > 5) return true;
  }
  return false;
}

std::chrono::system_clock::time_point to_time(const timespec& ts) { return time_from_unix(ts.tv_sec, ts.tv_nsec); }

FileInfo info_from_stat(const struct stat& st, std::uint64_t mount) {
  FileInfo info;
  if (S_ISREG(st.st_mode)) {
    info.kind = FileKind::file;
  } else if (S_ISDIR(st.st_mode)) {
    info.kind = FileKind::directory;
  } else {
    info.kind = FileKind::other;
  }
  info.is_link = S_ISLNK(st.st_mode);
  info.size = st.st_size < 0 ? 0 : static_cast<std::uint64_t>(st.st_size);
  info.modified = to_time(st.st_mtim);
  info.changed = to_time(st.st_ctim);
  info.owner = static_cast<std::uint32_t>(st.st_uid);
  info.mount = mount;
  info.mode = static_cast<std::uint32_t>(st.st_mode & 07777);
  info.group = static_cast<std::uint32_t>(st.st_gid);
  info.links = st.st_nlink;
  info.identity = std::pair<std::uint64_t, std::uint64_t>(static_cast<std::uint64_t>(st.st_dev),
                                                          static_cast<std::uint64_t>(st.st_ino));
  return info;
}

// Reads a folder's entries one by one, each with its own information (or the errno of reading it),
// until `each` answers false. Listing counts as reading the folder: the scan and the size
// measurement list the user's folders, whose last-access times stay as they were. A read error
// fails the call only when no entry was read.
template <typename Each>
OsResult<void> read_linux_folder(const fs::path& folder, Each&& each) {
  if (holds_nul(folder)) return nul_in_path();
  const int listing = open_keeping_access_time(AT_FDCWD, folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
  if (listing < 0) return os_error(errno);
  DIR* dir = ::fdopendir(listing);
  if (dir == nullptr) {
    const int error = errno;
    ::close(listing);
    return os_error(error);
  }
  const int fd = ::dirfd(dir);
  // Only a folder above a share can hold one; the usual table has none.
  const std::shared_ptr<const RemoteMounts> remote = remote_mounts();
  const bool holds_remote = remote->holds_remote(folder);
  bool any = false;
  int read_error = 0;
  for (;;) {
    errno = 0;
    dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      read_error = errno;
      break;
    }
    const char* name = entry->d_name;
    if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
    any = true;
    struct stat st {};
    std::uint64_t mount = 0;
    bool go_on;
    if (holds_remote && remote->is_remote(folder / name)) {
      go_on = each(name, nullptr, EREMOTE);  // a share: its root is never read
    } else if (linux_stat::stat_at(fd, name, AT_SYMLINK_NOFOLLOW, st, mount)) {
      const FileInfo info = info_from_stat(st, mount);
      go_on = each(name, &info, 0);
    } else {
      go_on = each(name, nullptr, errno);
    }
    if (!go_on) break;
  }
  ::closedir(dir);
  if (read_error != 0 && !any) return os_error(read_error);
  return os_success();
}

class LinuxOs final : public Os {
 public:
  std::optional<fs::path> known_folder(KnownFolder folder) override {
    switch (folder) {
      case KnownFolder::home:
        return home_folder();
      case KnownFolder::config:
        return xdg_folder("XDG_CONFIG_HOME", ".config");
      case KnownFolder::data:
        return xdg_folder("XDG_DATA_HOME", ".local/share");
      case KnownFolder::cache:
        return xdg_folder("XDG_CACHE_HOME", ".cache");
      case KnownFolder::downloads:
        return std::nullopt;
    }
    return std::nullopt;
  }

  std::vector<std::pair<std::string, std::string>> environment() override {
    std::vector<std::pair<std::string, std::string>> variables;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
      const std::string_view text(*entry);
      const auto equals = text.find('=');
      if (equals == std::string_view::npos) {
        variables.emplace_back(utf8::lossy(text), std::string());
      } else {
        variables.emplace_back(utf8::lossy(text.substr(0, equals)), utf8::lossy(text.substr(equals + 1)));
      }
    }
    return variables;
  }

  std::optional<unsigned> logical_processors() override {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0) {
      const int count = CPU_COUNT(&set);
      if (count > 0) return static_cast<unsigned>(count);
    }
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    if (online > 0) return static_cast<unsigned>(online);
    return std::nullopt;
  }

  OsResult<fs::path> executable_path() override {
    if (auto target = linux_stat::read_link("/proc/self/exe")) return fs::path(*target);
    return os_error(errno);
  }

  bool is_elevated() override { return geteuid() == 0; }

  std::vector<fs::path> user_homes() override {
    // The accounts of the passwd file, read through the C library on a stream of our own (the
    // enumeration of getpwent is one per process and not safe beside another thread's).
    std::vector<fs::path> homes;
    std::unique_ptr<FILE, decltype(&::fclose)> file(::fopen("/etc/passwd", "re"), &::fclose);
    if (!file) return homes;
    std::array<char, 16384> buffer{};
    passwd entry{};
    passwd* read = nullptr;
    while (::fgetpwent_r(file.get(), &entry, buffer.data(), buffer.size(), &read) == 0 && read != nullptr) {
      if (read->pw_dir != nullptr && read->pw_dir[0] == '/') homes.emplace_back(read->pw_dir);
    }
    return homes;
  }

  std::vector<ProcessInfo> processes() override { return live_process::processes(); }

  OsResult<FileInfo> file_info(const fs::path& path) override {
    if (holds_nul(path)) return nul_in_path();
    struct stat st {};
    std::uint64_t mount = 0;
    if (!linux_stat::stat_at(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, st, mount)) return os_error(errno);
    return info_from_stat(st, mount);
  }

  bool exists(const fs::path& path) override { return target_info(path).ok(); }

  OsResult<std::vector<DirEntry>> list_directory(const fs::path& folder) override {
    std::vector<DirEntry> entries;
    OsResult<void> read = read_linux_folder(folder, [&](const char* name, const FileInfo* info, int error) {
      DirEntry out;
      out.path = folder / name;
      if (info != nullptr) {
        out.info = *info;
      } else {
        out.error = os_error(error);
      }
      entries.push_back(std::move(out));
      return true;
    });
    if (!read) return read.error();
    return entries;
  }

  OsResult<void> visit_directory(const fs::path& folder, const EntryVisitor& visit) override {
    fs::path::string_type name_buffer;
    return read_linux_folder(folder, [&](const char* name, const FileInfo* info, int) {
      name_buffer.assign(name);
      return visit(name_buffer, info);
    });
  }

  OsResult<void> visit_tree(const fs::path& folder, const TreeVisitor& visit) override {
    if (holds_nul(folder)) return nul_in_path();
    // One folder on the walk's stack: its descriptor (closed while the walk is far below it), and
    // the subfolders still to walk.
    struct Level {
      int fd = -1;
      std::string name;
      dev_t device = 0;
      ino_t inode = 0;
      std::vector<std::string> enter;
      std::size_t next = 0;
      Level() = default;
      Level(const Level&) = delete;
      Level& operator=(const Level&) = delete;
      ~Level() {
        if (fd >= 0) ::close(fd);
      }
    };
    constexpr std::size_t kOpenFolders = 16;
    std::vector<std::unique_ptr<Level>> stack;
    const std::shared_ptr<const RemoteMounts> remote = remote_mounts();
    const std::string& top_text = folder.native();
    const std::size_t top_names = static_cast<std::size_t>(std::count(top_text.begin(), top_text.end(), '/'));
    auto current_path = [&] {
      fs::path path = folder;
      for (std::size_t i = 1; i < stack.size(); ++i) path /= stack[i]->name;
      return path;
    };
    bool stopped = false;
    fs::path::string_type name_buffer;
    // Lists the folder on top of the stack, hands its entries to `visit` and keeps the subfolders
    // to walk; false when it cannot be listed.
    auto read_top = [&]() {
      Level& level = *stack.back();
      const int listing = ::dup(level.fd);
      DIR* dir = listing >= 0 ? ::fdopendir(listing) : nullptr;
      if (dir == nullptr) {
        if (listing >= 0) ::close(listing);
        return false;
      }
      // Only a folder above a share can hold one; the usual table has none.
      std::optional<fs::path> here;
      if (!remote->empty() && top_names + stack.size() - 1 < remote->deepest()) {
        here = current_path();
        if (!remote->holds_remote(*here)) here.reset();
      }
      for (;;) {
        errno = 0;
        dirent* entry = ::readdir(dir);
        if (entry == nullptr) break;
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
        name_buffer.assign(name);
        struct stat st {};
        std::uint64_t mount = 0;
        TreeStep step;
        if (here && remote->is_remote(*here / name)) {
          step = visit(name_buffer, nullptr);  // a share: its root is never read
        } else if (linux_stat::stat_at(level.fd, name, AT_SYMLINK_NOFOLLOW, st, mount)) {
          const FileInfo info = info_from_stat(st, mount);
          step = visit(name_buffer, &info);
          if (step == TreeStep::enter && info.is_walkable_dir()) level.enter.emplace_back(name);
        } else {
          step = visit(name_buffer, nullptr);
        }
        if (step == TreeStep::stop) {
          stopped = true;
          break;
        }
      }
      ::closedir(dir);
      struct stat own {};
      if (!level.enter.empty() && ::fstat(level.fd, &own) == 0) {
        level.device = own.st_dev;
        level.inode = own.st_ino;
      }
      return true;
    };
    auto top = std::make_unique<Level>();
    top->fd = open_keeping_access_time(AT_FDCWD, folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
    if (top->fd < 0) return os_error(errno);
    stack.push_back(std::move(top));
    if (!read_top()) return os_error(errno != 0 ? errno : EIO);
    while (!stack.empty() && !stopped) {
      Level& at = *stack.back();
      if (at.next < at.enter.size()) {
        const std::string& name = at.enter[at.next++];
        const int child =
            open_keeping_access_time(at.fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
        if (child < 0) continue;  // a folder below that cannot be listed adds nothing
        auto level = std::make_unique<Level>();
        level->fd = child;
        level->name = name;
        stack.push_back(std::move(level));
        // The open folders stay bounded: the one kOpenFolders levels up is closed.
        if (stack.size() > kOpenFolders) {
          Level& far = *stack[stack.size() - 1 - kOpenFolders];
          if (far.fd >= 0) ::close(far.fd);
          far.fd = -1;
        }
        if (!read_top()) stack.pop_back();
        continue;
      }
      // Done with this folder: back to the one above, opened again through ".." if it was closed
      // and still the same folder; if it was moved meanwhile, the rest of it is left out.
      std::unique_ptr<Level> leaving = std::move(stack.back());
      stack.pop_back();
      if (stack.empty() || stack.back()->fd >= 0) continue;
      Level& above = *stack.back();
      const int reopened = open_keeping_access_time(leaving->fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
      struct stat st {};
      if (reopened >= 0 && ::fstat(reopened, &st) == 0 && st.st_dev == above.device && st.st_ino == above.inode) {
        above.fd = reopened;
      } else {
        if (reopened >= 0) ::close(reopened);
        above.next = above.enter.size();
      }
    }
    return os_success();
  }

  OsResult<void> move_to_trash(const fs::path& path) override {
    if (holds_nul(path)) return nul_in_path();
    const std::string name = path.filename().native();
    const long longest = ::pathconf(path.parent_path().c_str(), _PC_NAME_MAX);
    const std::size_t limit = longest > 0 ? static_cast<std::size_t>(longest) : 255;
    if (name.size() + kRecordTemporaryTail > limit) {
      return OsError{ENAMETOOLONG, ErrorKind::other,
                     "not moved: the name is too long for the Trash to record where the file came from, "
                     "so it could not be restored; shorten the name first"};
    }
    const std::vector<PendingRecord> pending = pending_records(trash_folders_for(path, trash_data_folders()), name);
    GFile* file = g_file_new_for_path(path.c_str());
    GError* error = nullptr;
    const gboolean moved = g_file_trash(file, nullptr, &error);
    g_object_unref(file);
    if (moved) return checked_record(path, pending);
    OsError failure;
    failure.message = error != nullptr && error->message != nullptr ? utf8::lossy(error->message)
                                                                    : "the file could not be moved to the Trash";
    if (error != nullptr) {
      failure.code = error->code;
      if (error->domain == G_IO_ERROR) {
        if (error->code == G_IO_ERROR_NOT_FOUND) failure.kind = ErrorKind::not_found;
        if (error->code == G_IO_ERROR_PERMISSION_DENIED) failure.kind = ErrorKind::permission_denied;
        if (error->code == G_IO_ERROR_CANCELLED) failure.kind = ErrorKind::cancelled;
      }
      g_error_free(error);
    }
    return failure;
  }

  // After a move: the record GIO wrote in the Trash that received the file. One without a path
  // (the write of the record failed) is removed and the file put back, for a move nobody can
  // restore is no move. A Trash that cannot be told (no record where one was due) is taken as GIO
  // answered.
  static OsResult<void> checked_record(const fs::path& path, const std::vector<PendingRecord>& pending) {
    for (const PendingRecord& due : pending) {
      const fs::path record = due.trash / "info" / (due.entry + ".trashinfo");
      const fs::path entry = due.trash / "files" / due.entry;
      if (!lstat_exists(record) || !lstat_exists(entry)) continue;
      if (record_names_a_path(record)) return os_success();
      if (::renameat2(AT_FDCWD, entry.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) != 0) {
        const int code = errno;
        return OsError{code, ErrorKind::other,
                       "the Trash did not record where the file came from, and it could not be put back: " +
                           utf8::lossy(entry.native()) + " (" + std::strerror(code) + ")"};
      }
      ::unlink(record.c_str());
      return OsError{ENAMETOOLONG, ErrorKind::other,
                     "not moved: the Trash could not record where the file came from, so it was left in place"};
    }
    return os_success();
  }

  std::vector<fs::path> trash_data_folders() override {
    std::vector<fs::path> folders;
    if (const char* taken = g_get_user_data_dir(); taken != nullptr && *taken != '\0') folders.emplace_back(taken);
    if (auto named = xdg_folder("XDG_DATA_HOME", ".local/share")) {
      if (folders.empty() || folders.front() != *named) folders.push_back(std::move(*named));
    }
    return folders;
  }

  OsResult<void> replace_file(const fs::path& source, const fs::path& target) override {
    if (holds_nul(source) || holds_nul(target)) return nul_in_path();
    if (::rename(source.c_str(), target.c_str()) != 0) return os_error(errno);
    return os_success();
  }

  OsResult<ToolOutput> run_tool(const std::vector<std::string>& argv) override { return live_process::run_tool(argv); }

  OsResult<void> start_detached(const std::vector<std::string>& argv, Quoting quoting) override {
    return live_process::start_detached(argv, quoting);
  }

  OsResult<void> shell_execute(std::string_view verb, const std::string& target,
                               const std::string& parameters) override {
    return live_process::shell_execute(verb, target, parameters);
  }

  OsResult<int> shell_execute_and_wait(std::string_view verb, const std::string& target,
                                       const std::string& parameters) override {
    return live_process::shell_execute_and_wait(verb, target, parameters);
  }

  void set_thread_name(const std::string& name) override {
    // The kernel keeps at most 15 bytes and refuses longer names.
    ::pthread_setname_np(::pthread_self(), name.substr(0, 15).c_str());
  }

  std::string thread_name() override {
    std::array<char, 64> buffer{};
    if (::pthread_getname_np(::pthread_self(), buffer.data(), buffer.size()) != 0) return {};
    return std::string(buffer.data());
  }
};

}  // namespace

Os& live() {
  // Never destroyed, by design: the walking pool's threads name themselves through it, and the
  // scheduler may still be letting them go while the process runs its static destructors at
  // exit. A static object would end before them; this one stays reachable, so it is no leak.
  static LinuxOs* const face = new LinuxOs;
  return *face;
}

std::string error_text(int code) {
  std::array<char, 256> buffer{};
  // The GNU strerror_r returns the message, which may or may not live in the buffer.
  const char* message = ::strerror_r(code, buffer.data(), buffer.size());
  return std::string(message) + " (os error " + std::to_string(code) + ")";
}

OsError nul_in_path() { return os_error(EINVAL); }

OsError os_error(int code) {
  OsError error;
  error.code = code;
  if (code == ENOENT) error.kind = ErrorKind::not_found;
  if (code == EACCES || code == EPERM) error.kind = ErrorKind::permission_denied;
  if (code == ECANCELED) error.kind = ErrorKind::cancelled;
  error.message = error_text(code);
  return error;
}

}  // namespace norvel::platform
