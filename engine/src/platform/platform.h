// The platform layer: every call Norvel makes into the operating system goes through the Os
// interface below. Feature code calls platform::os().something(); tests put a fake in its place
// with platform::ScopedOs. Three faces: platform_linux.cpp (live Linux), platform_windows.cpp (live
// Windows) and fake.h/fake.cpp (in memory, for tests). The live faces' processes and programs are
// process_<system>.cpp, and the base class's live implementations <facility>_<system>.cpp (files,
// remove, trust). The build takes the _windows sources on Windows and the _linux ones elsewhere.
//
// This library needs nothing beyond the standard library and the system's own interfaces (on Linux
// also GIO for the Trash), so its Windows face cross-builds on its own.
#pragma once

#include <chrono>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/mounts.h"
#include "result.h"

namespace norvel {

// The systems Norvel knows, in this order (env.h gives their names and JSON form).
enum class Platform { macos, windows, linux };

}  // namespace norvel

namespace norvel::platform {

// The system this program is built for and runs on. Feature code asks this rather than testing
// _WIN32; an engine operation asks its Env's platform instead, so that tests can take any.
#if defined(_WIN32)
inline constexpr Platform kSystem = Platform::windows;
#elif defined(__APPLE__)
inline constexpr Platform kSystem = Platform::macos;
#else
inline constexpr Platform kSystem = Platform::linux;
#endif
// The system's paths take "\" as a separator too, and drives and shares as roots.
inline constexpr bool kWindowsPaths = kSystem == Platform::windows;

// What kind of failure an operating-system error is, for the few callers that act on the kind.
enum class ErrorKind {
  other,
  not_found,          // ENOENT / ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND
  permission_denied,  // EACCES, EPERM / ERROR_ACCESS_DENIED
  cancelled,          // the user declined (ERROR_CANCELLED of an elevation prompt)
};

// An operating-system failure. `message` is what the user sees: for a system error code it is
// "<system message> (os error N)" (see error_text); for failures of higher-level facilities (the
// Trash, the shell) it is that facility's own description.
struct OsError {
  int code = 0;
  ErrorKind kind = ErrorKind::other;
  std::string message;
};

// A value or an OsError. Like norvel::Result, but the error keeps its code and kind.
template <class T>
class [[nodiscard]] OsResult {
 public:
  OsResult(T value) : value_(std::move(value)) {}
  OsResult(OsError error) : error_(std::move(error)) {}

  bool ok() const { return value_.has_value(); }
  explicit operator bool() const { return ok(); }
  T& value() & { return *value_; }
  const T& value() const& { return *value_; }
  T&& value() && { return std::move(*value_); }
  T* operator->() { return &*value_; }
  const T* operator->() const { return &*value_; }
  T& operator*() & { return *value_; }
  const T& operator*() const& { return *value_; }
  // Only when !ok().
  const OsError& error() const { return error_; }

 private:
  std::optional<T> value_;
  OsError error_;
};

template <>
class [[nodiscard]] OsResult<void> {
 public:
  OsResult() = default;
  OsResult(OsError error) : error_(std::move(error)), failed_(true) {}
  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const OsError& error() const { return error_; }

 private:
  OsError error_;
  bool failed_ = false;
};

inline OsResult<void> os_success() { return {}; }

// An OS call's outcome as the engine's Result: the value, or the error's message (its code and
// kind dropped). The OsError alone gives the Error that a Result of any type takes.
inline Error to_result(const OsError& error) { return make_error(error.message); }
template <class T>
Result<T> to_result(OsResult<T> result) {
  if (!result) return to_result(result.error());
  return std::move(result).value();
}
inline Result<void> to_result(const OsResult<void>& result) {
  if (!result) return to_result(result.error());
  return success();
}

// True when the path holds a NUL character. The system reads a path only up to its first NUL, so
// such a path would name another entry (its leading part): every face refuses it with
// nul_in_path() before any system call.
bool holds_nul(const std::filesystem::path& path);
// True when one of the arguments holds a NUL, which would cut it short where the system reads it.
bool any_holds_nul(const std::vector<std::string>& argv);
// The refusal of a path that holds a NUL: EINVAL on Linux, ERROR_INVALID_NAME on Windows.
OsError nul_in_path();

// Folders the system names for the running user. On Linux an XDG base variable counts only when it
// holds an absolute path; a relative one is ignored (the XDG rule) and the standard place below the
// home folder stands instead.
enum class KnownFolder {
  home,    // the user's profile folder (Windows FOLDERID_Profile; Linux $HOME, else the passwd entry)
  config,  // roaming configuration (Windows FOLDERID_RoamingAppData; Linux $XDG_CONFIG_HOME or ~/.config)
  data,    // local data (Windows FOLDERID_LocalAppData; Linux $XDG_DATA_HOME or ~/.local/share)
  cache,   // cached data (Windows FOLDERID_LocalAppData; Linux $XDG_CACHE_HOME or ~/.cache)
  // the user's Downloads folder (Windows FOLDERID_Downloads; Linux and macOS report none here: the
  // engine reads the XDG user-dirs file, see Env)
  downloads,
};

// What an entry's own record says (links are never followed).
enum class FileKind {
  file,       // a regular file (on Windows: anything without the directory attribute)
  directory,  // a folder; on Windows also a junction or folder symlink (then is_link is true)
  other,      // Linux only: a symbolic link, device, pipe or socket
};

// Metadata of one entry, read without following links.
struct FileInfo {
  FileKind kind = FileKind::file;
  // Linux: a symbolic link. Windows: a reparse point whose tag has the name-surrogate bit (bit 29)
  // set, that is a symbolic link or a junction; other reparse points (cloud placeholders,
  // deduplicated files, app execution aliases) are not links.
  bool is_link = false;
  std::uint64_t size = 0;  // the entry's own logical length (a link's own, never its target's)
  std::optional<std::chrono::system_clock::time_point> modified;  // last-write time
  // Linux: the status-change time (st_ctime: a write, a rename, a change of owner or mode, a name
  // added or removed in a folder). Windows: none.
  std::optional<std::chrono::system_clock::time_point> changed;
  // Windows: the file attribute bits the system reports (FILE_ATTRIBUTE_*: hidden 0x2, folder
  // 0x10, reparse point 0x400, offline 0x1000, recall on open 0x40000, pinned 0x80000, recall on
  // data access 0x400000). Linux has none of these: always 0.
  std::uint32_t attributes = 0;
  // Linux: the numeric id of the entry's owner (st_uid). Windows: none (no numeric user ids).
  std::optional<std::uint32_t> owner;
  // Linux: the mount the entry lies on (see linux_stat::stat_at); a mount point's differs from
  // that of the folder holding it, also for a bind mount of the same file system. Windows: none.
  std::optional<std::uint64_t> mount;
  // Linux: the permission bits of st_mode (07777: set-id, sticky, and the read, write and search
  // bits of owner, group and others) and the entry's group (st_gid). Windows: none.
  std::optional<std::uint32_t> mode;
  std::optional<std::uint32_t> group;
  // Linux: the number of names the entry has (st_nlink) and its identity (device, inode), by which
  // two names of one file are known. Windows: 1 and none.
  std::uint64_t links = 1;
  std::optional<std::pair<std::uint64_t, std::uint64_t>> identity;

  // A folder that is not a link: the one kind of entry a walk enters.
  bool is_walkable_dir() const { return kind == FileKind::directory && !is_link; }
  // The mode's sticky bit (S_ISVTX), which a shared folder such as a disk's ".Trash" has so that
  // only an entry's owner may remove it. Never on Windows.
  bool is_sticky() const { return mode && (*mode & 01000) != 0; }
};

// One entry of a folder listing, with its own metadata.
struct DirEntry {
  std::filesystem::path path;  // the folder joined with the entry's name
  // The entry's metadata, or the error that reading it gave (the entry is then of unknown kind).
  std::optional<FileInfo> info;
  OsError error;
};

// A running process.
struct ProcessInfo {
  std::uint32_t pid = 0;
  // The name the system gives the process: on Windows the executable's file name ("chrome.exe");
  // on Linux the command name (/proc/<pid>/comm, widened to the executable's file name when the
  // kernel cut it at 15 bytes). Lossy UTF-8.
  std::string name;
  std::optional<std::filesystem::path> executable;  // when readable
  // False for a zombie or dead process (Linux state Z or X); true otherwise and on Windows.
  bool alive = true;
};

// The result of a tool that ran to its end.
struct ToolOutput {
  int exit_code = 0;    // the program's exit status; 128 + signal on Linux when a signal ended it
  std::string out;      // standard output, as bytes
  std::string err;      // standard error, as bytes
};

// How a command's arguments reach the program. Only Windows makes the difference: a program there
// receives one command line.
enum class Quoting {
  standard,  // each argument quoted by the usual Windows rules when it needs it
  verbatim,  // arguments joined with spaces as they stand (explorer's "/select,\"path\"")
};

// The narrow interface to the operating system. All members may be called from any thread unless
// their comment says otherwise; the live faces keep no state between calls.
class Os {
 public:
  virtual ~Os() = default;

  // --- Folders and the environment ---

  // The folder, or nothing when the system reports none.
  virtual std::optional<std::filesystem::path> known_folder(KnownFolder folder) = 0;
  // Every variable of the process environment as (name, value), in the system's order. Names and
  // values that are not valid Unicode are converted with U+FFFD; nothing is skipped.
  virtual std::vector<std::pair<std::string, std::string>> environment() = 0;
  // The number of logical processors available to this process, or nothing when unreadable.
  virtual std::optional<unsigned> logical_processors() = 0;
  // The path of the running program.
  virtual OsResult<std::filesystem::path> executable_path() = 0;
  // Linux: the effective user is root. Windows: IsUserAnAdmin() is non-zero.
  virtual bool is_elevated() = 0;
  // The numeric id of the running user (Linux and macOS: getuid); nothing where the system has no
  // numeric user ids (Windows). The live implementation serves every face (platform/files_<os>.cpp).
  virtual std::optional<std::uint32_t> user_id();
  // The group ids the running user acts with (Linux and macOS: getegid and getgroups); none where
  // the system has no numeric ids (Windows). The live implementation serves every face.
  virtual std::vector<std::uint32_t> user_groups();
  // The home folders of the system's user accounts, in the order the system lists them; none when
  // the list cannot be read. Linux: the home field of every entry of /etc/passwd that names an
  // absolute folder (fgetpwent_r). Windows: the profile folder of every account the system keeps
  // a profile for (the ProfileImagePath of each subkey of the ProfileList key below
  // HKLM\SOFTWARE\Microsoft\Windows NT\CurrentVersion, its variables expanded).
  virtual std::vector<std::filesystem::path> user_homes() = 0;

  // The mounted file systems, in the mount table's order (see platform/mounts.h). The live
  // implementation serves every face (platform/mounts.cpp).
  virtual std::vector<MountedFileSystem> mounted_file_systems();

  // --- Processes ---

  // Every process the system lists (Linux: /proc; Windows: a process snapshot). Processes that end
  // while the list is read are left out; an unreadable list gives an empty one.
  virtual std::vector<ProcessInfo> processes() = 0;

  // --- Files ---

  // The entry's own metadata, without following a link.
  virtual OsResult<FileInfo> file_info(const std::filesystem::path& path) = 0;
  // The metadata of what the path names, following links to their end (Linux: stat; Windows: a
  // handle opened without FILE_FLAG_OPEN_REPARSE_POINT). Fails when the path or a link's target
  // cannot be read. The live implementation serves every face unless a face overrides it
  // (platform/trust_<os>.cpp).
  virtual OsResult<FileInfo> target_info(const std::filesystem::path& path);
  // The entries of a folder in the system's order ("." and ".." left out), each with its own
  // metadata read without following links. Fails when the folder cannot be opened; an entry whose
  // metadata cannot be read is returned with its error.
  virtual OsResult<std::vector<DirEntry>> list_directory(const std::filesystem::path& folder) = 0;
  // The same entries with the same metadata, handed to `visit` one at a time as the system yields
  // them, without holding the listing (a folder of a million entries costs no more memory than
  // one of ten): `visit` gets the entry's name and its metadata (null when that cannot be read),
  // and returns false to stop early. Fails as list_directory does. The base implementation visits
  // what list_directory returns; the live Linux face reads the folder as it goes.
  using EntryVisitor = std::function<bool(const std::filesystem::path::string_type& name, const FileInfo* info)>;
  virtual OsResult<void> visit_directory(const std::filesystem::path& folder, const EntryVisitor& visit);
  // Every entry below `folder`, to any depth, each with its metadata as visit_directory gives it
  // (null when unreadable), handed to `visit`, which answers whether to walk into it (only a
  // walkable folder is walked into), to go on, or to stop the whole walk. Depth first: a folder's
  // entries are all visited before any of its subfolders is walked, the first subfolder first.
  // Fails only when `folder` cannot be listed. The base implementation walks with
  // visit_directory by path; the live Linux face opens each folder relative to the one above with
  // at most 16 folders open and no path longer than the names it needs, as fts does.
  enum class TreeStep { go_on, enter, stop };
  using TreeVisitor = std::function<TreeStep(const std::filesystem::path::string_type& name, const FileInfo* info)>;
  virtual OsResult<void> visit_tree(const std::filesystem::path& folder, const TreeVisitor& visit);
  // Whether the path names an entry, links followed: a broken link does not count.
  virtual bool exists(const std::filesystem::path& path) = 0;
  // Moves the path (a folder with everything below it) to the Recycle Bin / Trash. Linux: GIO's
  // g_file_trash; Windows: SHFileOperationW with FOF_ALLOWUNDO, no UI. On failure the path stays
  // where it was and the error text is the facility's own description.
  virtual OsResult<void> move_to_trash(const std::filesystem::path& path) = 0;
  // The data folders whose "Trash" folder move_to_trash may fill, for the caller to judge before a
  // move. Linux: the user data folder GIO takes for a path on the home folder's file system
  // (g_get_user_data_dir, which GLib reads once per process) and the one XDG_DATA_HOME names now,
  // when the two differ. None elsewhere (the Recycle Bin of each volume belongs to the system).
  virtual std::vector<std::filesystem::path> trash_data_folders() { return {}; }
  // Removes a file, or a link of any kind as itself (never its target). Linux: unlink; Windows:
  // DeleteFileW (which refuses a folder link: remove that with remove_directory). The live
  // implementation serves every face unless a face overrides it (platform/remove_<os>.cpp).
  virtual OsResult<void> remove_file(const std::filesystem::path& path);
  // Removes an empty folder, or a folder link itself. Linux: rmdir; Windows: RemoveDirectoryW.
  virtual OsResult<void> remove_directory(const std::filesystem::path& path);
  // Removes the path for good, never following a link: a link goes as itself, a folder with
  // everything below it (links inside removed, not entered), anything else as a file. `root` is a
  // folder that holds the path as written (empty: the folder just above it); it is trusted and
  // opened as given, and every folder below it on the way down to the path is opened without
  // following a link, so a folder on the way swapped for a link stops the removal before anything
  // goes (Linux ELOOP, Windows ERROR_STOPPED_ON_SYMLINK). The walk works relative to open folders:
  // Linux opens each folder with openat(O_NOFOLLOW | O_DIRECTORY) in the folder above, checks that
  // it is the folder that was listed (device and inode) and removes with unlinkat; Windows opens
  // every entry itself (FILE_FLAG_OPEN_REPARSE_POINT), checks a folder's file id against its
  // listing and holds each folder open without delete sharing, so that it cannot be renamed or
  // replaced, while it removes what is in it, deleting through the handles. A folder swapped for a
  // link after it was listed goes as the link; one swapped for another folder is not entered
  // (EBUSY / ERROR_BUSY). A path not inside `root`, or with "." or ".." below it, is refused. Goes
  // on after a failure so that as much as possible goes; returns the first failure. The live
  // implementation serves every face (platform/remove_<os>.cpp).
  // An entry that lies on another mount than the folder holding the path (a mount point, a bind
  // mount of the same file system too) is left whole, as `rm --one-file-system` leaves it, and is
  // a failure (Linux EXDEV). While a ScopedRemovalCancel of the calling thread is set, the Linux
  // face stops within moments and fails with ECANCELED, having removed part of the tree.
  virtual OsResult<void> remove_all(const std::filesystem::path& path, const std::filesystem::path& root);
  // Test seam of remove_all: a failure to report instead of removing this one entry (a file, a
  // link, or an emptied folder), as a fake makes single removals fail. The live faces refuse none.
  virtual std::optional<OsError> removal_fault(const std::filesystem::path& path);
  // Puts `source` in the place of `target` in one step (rename / MoveFileExW with replace); a
  // reader sees the old or the new file, never a half-written one. Both must be on one volume.
  virtual OsResult<void> replace_file(const std::filesystem::path& source,
                                      const std::filesystem::path& target) = 0;
  // The whole content of a regular file (a link is followed), at most `max_bytes` of it: a longer
  // file fails (kind other, "the file is larger than N bytes"), and so does anything that is no
  // regular file (a folder, a pipe or a device, whose reading could wait for ever). The live
  // implementation serves every face unless a face overrides it (platform/files_<os>.cpp).
  virtual OsResult<std::string> read_file(const std::filesystem::path& path, std::uint64_t max_bytes);
  // Creates the file, or empties an existing one, and writes `bytes` to it. A link at the path is
  // refused on Linux (O_NOFOLLOW) rather than followed. For state files: write a temporary file in
  // the same folder, then replace_file it over the old one.
  virtual OsResult<void> write_file(const std::filesystem::path& path, std::string_view bytes);
  // Creates the folder and every missing folder above it; succeeds when it already is a folder.
  virtual OsResult<void> create_directories(const std::filesystem::path& folder);

  // --- Programs ---

  // Runs argv[0] (a path, or a name looked up on the search path) with the other elements as its
  // arguments, never through a shell, with no console window on Windows; captures both output
  // streams and waits, without a time-out, until it ends. Fails when it cannot be started.
  virtual OsResult<ToolOutput> run_tool(const std::vector<std::string>& argv) = 0;
  // Starts argv as run_tool does but neither waits for it nor keeps anything of it. Fails when it
  // cannot be started.
  virtual OsResult<void> start_detached(const std::vector<std::string>& argv,
                                        Quoting quoting = Quoting::standard) = 0;
  // Hands `target` to the system shell with a verb ("open", "runas") and an optional parameter
  // text, and does not wait (Windows: ShellExecuteExW; Linux: "open" starts xdg-open, other verbs
  // are refused). Fails with the shell's code (Windows: the ShellExecute value, at most 32, or the
  // system error; a declined elevation prompt has kind `cancelled`).
  virtual OsResult<void> shell_execute(std::string_view verb, const std::string& target,
                                       const std::string& parameters = {}) = 0;
  // Like shell_execute, then waits without a time-out until the started program and every process
  // it started (and they started) have ended, and returns the started program's exit code.
  // Windows: the program goes into a job object of its own, started suspended with CreateProcessW
  // for the verb "open" when that can start it, else through ShellExecuteExW
  // (SEE_MASK_NOCLOSEPROCESS, no error message of the shell's own, so a start that fails reports
  // its own error) and put in the job as the shell hands it back; the wait ends when the job's
  // completion port reports no active process or its count of active processes is 0. A process
  // that cannot join the job (elevated beyond this one's reach) is waited for alone. Elsewhere the
  // started program alone.
  virtual OsResult<int> shell_execute_and_wait(std::string_view verb, const std::string& target,
                                               const std::string& parameters = {}) = 0;

  // --- Trust ---

  // The file carries a valid Authenticode signature (Windows: WinVerifyTrust with the generic
  // verification action, no user interface, no revocation check). False for every file where the
  // system has no such check, which is every face but the Windows one.
  virtual bool has_valid_signature(const std::filesystem::path& path);

  // --- Threads ---

  // Names the calling thread (shown by debuggers and process tools; Linux keeps 15 bytes).
  virtual void set_thread_name(const std::string& name) = 0;
  // The calling thread's name, or empty when it has none or it cannot be read.
  virtual std::string thread_name() = 0;
};

// While it lives, a cancel flag that Os::remove_all on the calling thread reads as it goes: once
// the flag is set the removal stops (ECANCELED on Linux). Guards nest; any thread, its own flag.
class ScopedRemovalCancel {
 public:
  explicit ScopedRemovalCancel(const std::atomic<bool>& cancel);
  ~ScopedRemovalCancel();
  ScopedRemovalCancel(const ScopedRemovalCancel&) = delete;
  ScopedRemovalCancel& operator=(const ScopedRemovalCancel&) = delete;
  // The flag of the calling thread's innermost guard is set.
  static bool cancelled();

 private:
  const std::atomic<bool>* previous_;
};

// What Os::remove_all on the calling thread watches for while a ScopedRemovalWatch lives:
// entries to leave in place and the count of what went, for a caller that reports progress.
struct RemovalWatch {
  // Entries below the path whose status changed at or after this instant stay, whole (a folder
  // so marked is not entered), and so do the folders that hold them; that is no failure. The
  // path itself is removed or entered whatever its own time. Absent: nothing stays for its time.
  // Linux face only.
  std::optional<std::chrono::system_clock::time_point> keep_changed_since;
  // Called on the calling thread after every `step` entries that are no folder have gone, with
  // the number gone so far in this removal.
  std::function<void(std::uint64_t removed)> progress;
  std::uint64_t step = 1024;
  std::uint64_t removed = 0;  // entries that are no folder removed so far
  std::uint64_t kept = 0;     // entries left for their status-change time
};

// While it lives, the calling thread's Os::remove_all reports to `watch` (see RemovalWatch).
// Guards nest; any thread, its own watch.
class ScopedRemovalWatch {
 public:
  explicit ScopedRemovalWatch(RemovalWatch& watch);
  ~ScopedRemovalWatch();
  ScopedRemovalWatch(const ScopedRemovalWatch&) = delete;
  ScopedRemovalWatch& operator=(const ScopedRemovalWatch&) = delete;
  // The calling thread's innermost watch, or null.
  static RemovalWatch* current();

 private:
  RemovalWatch* previous_;
};

// The face in use: the live face of this system unless a test put another in place.
Os& os();
// The live face of this system (tests that want the real thing next to a fake).
Os& live();

// Puts `face` in place of the live face until the guard ends, then restores what was there.
// Guards nest. Tests only; not meant to be switched while other threads call os().
class ScopedOs {
 public:
  explicit ScopedOs(Os& face);
  ~ScopedOs();
  ScopedOs(const ScopedOs&) = delete;
  ScopedOs& operator=(const ScopedOs&) = delete;

 private:
  Os* previous_;
};

// "<system message> (os error N)" for a system error code (errno on Linux, a Win32 error code on
// Windows). The message has no trailing period or line break on Linux; on Windows it is
// FormatMessageW's text with its trailing line break removed.
std::string error_text(int code);
// An OsError for a system error code, with its kind and error_text.
OsError os_error(int code);
// The system's error for a path too long to handle (ENAMETOOLONG / ERROR_FILENAME_EXCED_RANGE).
OsError path_too_long();
// The refusal of a file larger than a reader's cap: "the file is larger than N bytes".
OsError file_too_large(std::uint64_t max_bytes);

// --- File times, as both faces read them ---

// A time given as seconds and nanoseconds since the Unix epoch (Linux's timespec). The clock's
// nanoseconds reach about 292 years either side of 1970; a time beyond (file systems keep years
// past 2400) reads as the clock's last or first instant instead of wrapping around.
std::chrono::system_clock::time_point time_from_unix(std::int64_t seconds, std::int64_t nanoseconds);
// A time given in 100 ns units since 1601-01-01 (Windows' FILETIME), clamped the same way (a zero
// FILETIME reads as the first instant).
std::chrono::system_clock::time_point time_from_filetime(std::uint64_t ticks);

// --- Paths as text, for every face (the UTF transforms themselves are utf8.h) ---

// A path as UTF-8 text: Linux takes its bytes lossily, Windows its UTF-16 with unpaired
// surrogates replaced.
std::string path_to_utf8(const std::filesystem::path& path);
// A path from UTF-8 text (the inverse of path_to_utf8 for valid text).
std::filesystem::path utf8_to_path(std::string_view text);
// The path as text that names the same entry again: its bytes on Linux (a name there need not be
// UTF-8, and a lossy form would name another entry), its UTF-8 form on Windows; nothing when a
// Windows name holds an unpaired surrogate.
std::optional<std::string> exact_text(const std::filesystem::path& path);
// The path that a text of exact_text names.
std::filesystem::path exact_path(const std::string& text);

}  // namespace norvel::platform
