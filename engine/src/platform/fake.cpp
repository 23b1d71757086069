// The in-memory face of the platform layer for tests.
#include "platform/fake.h"

#include <algorithm>
#include <system_error>

namespace norvel::platform {

namespace fs = std::filesystem;

OsError fake_error(ErrorKind kind, std::string message, int code) {
  OsError error;
  error.kind = kind;
  error.code = code;
  // For example, code 2 gives "No such file or directory (os error 2)".
  error.message = std::move(message) + " (os error " + std::to_string(code) + ")";
  return error;
}

// Orders keys byte by byte, as unsigned values. With Windows paths "/" counts as "\", so C:/a and
// C:\a are one key; letter case still matters.
bool PathKeyLess::operator()(std::string_view a, std::string_view b) const {
  if constexpr (!kWindowsPaths) return a < b;
  auto unit = [](char c) { return static_cast<unsigned char>(c == '/' ? '\\' : c); };
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [&](char x, char y) { return unit(x) < unit(y); });
}

FakeOs::FakeOs() = default;

FakeOs::Calls FakeOs::calls() const {
  // Returns a copy made under the lock, so a test can examine it while other threads go on
  // recording.
  std::lock_guard lock(mutex_);
  return calls_;
}

std::optional<fs::path> FakeOs::known_folder(KnownFolder folder) {
  auto found = folders.find(folder);
  if (found == folders.end()) return std::nullopt;
  return found->second;
}

std::vector<std::pair<std::string, std::string>> FakeOs::environment() { return variables; }

std::optional<unsigned> FakeOs::logical_processors() { return processors; }

OsResult<fs::path> FakeOs::executable_path() { return executable; }

bool FakeOs::is_elevated() { return elevated; }

std::optional<std::uint32_t> FakeOs::user_id() { return uid; }

std::vector<MountedFileSystem> FakeOs::mounted_file_systems() { return mounts; }
std::vector<std::uint32_t> FakeOs::user_groups() { return groups; }

std::vector<std::filesystem::path> FakeOs::user_homes() { return homes; }

std::vector<ProcessInfo> FakeOs::processes() { return process_list; }

void FakeOs::report_owner(const std::string& key, FileInfo& info) const {
  // An owner set for the path wins. Otherwise a file of the real user is reported as belonging to
  // the fake's user: with a real user 1000 and uid 0, its files show owner 0, while those of user
  // 33 stay at 33. An unknown owner stays unknown.
  if (auto set = owners.find(key); set != owners.end()) {
    info.owner = set->second;
  } else if (info.owner && info.owner == live().user_id()) {
    info.owner = uid;
  }
}

OsResult<FileInfo> FakeOs::file_info(const fs::path& path) {
  const std::string key = path_to_utf8(path);
  // A scripted error comes first, then a scripted info, which is returned whole without the link,
  // attribute or owner changes below. Only then is the real disk asked.
  if (auto failed = file_info_errors.find(key); failed != file_info_errors.end()) return failed->second;
  if (auto known = file_infos.find(key); known != file_infos.end()) return known->second;
  auto info = live().file_info(path);
  if (info && links.count(key) != 0) info->is_link = true;
  if (auto bits = attributes.find(key); info && bits != attributes.end()) info->attributes = bits->second;
  if (info) report_owner(key, *info);
  return info;
}

// Uses the same scripted errors and infos as file_info, so an entry there changes both answers.
// The links set is left out, because this answer describes what a link leads to.
OsResult<FileInfo> FakeOs::target_info(const fs::path& path) {
  const std::string key = path_to_utf8(path);
  if (auto failed = file_info_errors.find(key); failed != file_info_errors.end()) return failed->second;
  if (auto known = file_infos.find(key); known != file_infos.end()) return known->second;
  auto info = live().target_info(path);
  if (auto bits = attributes.find(key); info && bits != attributes.end()) info->attributes = bits->second;
  if (info) report_owner(key, *info);
  return info;
}

// Asks the real disk only: a path that exists just as a scripted info is absent here, and a
// scripted error does not hide a real file.
bool FakeOs::exists(const fs::path& path) { return live().exists(path); }

OsResult<std::vector<DirEntry>> FakeOs::list_directory(const fs::path& folder) {
  const std::string key = path_to_utf8(folder);
  if (auto failed = listing_errors.find(key); failed != listing_errors.end()) return failed->second;
  // The entries come from the real folder, and file_infos is not consulted, so a scripted info
  // neither adds an entry nor changes one.
  auto listing = live().list_directory(folder);
  if (!listing) return listing;
  for (auto& entry : *listing) {
    const std::string entry_key = path_to_utf8(entry.path);
    if (auto failed = file_info_errors.find(entry_key); failed != file_info_errors.end()) {
      // The entry stays in the list with its error in place of its info, as one whose details
      // could not be read; the listing itself still succeeds.
      entry.info.reset();
      entry.error = failed->second;
    } else if (entry.info) {
      if (links.count(entry_key) != 0) entry.info->is_link = true;
      if (auto bits = attributes.find(entry_key); bits != attributes.end()) entry.info->attributes = bits->second;
      report_owner(entry_key, *entry.info);
    }
  }
  return listing;
}

bool FakeOs::has_valid_signature(const fs::path& path) { return signed_files.count(path_to_utf8(path)) != 0; }

OsResult<void> FakeOs::move_to_trash(const fs::path& path) {
  const std::string key = path_to_utf8(path);
  if (auto failed = trash_errors.find(key); failed != trash_errors.end()) return failed->second;
  if (trash_folder.empty()) return fake_error(ErrorKind::other, "trash folder not set in the fake");
  if (!live().file_info(path)) return fake_error(ErrorKind::not_found, "No such file or directory", 2);
  unsigned number = 0;
  {
    std::lock_guard lock(mutex_);
    // The number keeps equal names apart: two files called a.txt become 1-a.txt and 2-a.txt. It is
    // taken under the lock, while the disk work runs outside it.
    number = ++trash_counter_;
  }
  std::error_code error;
  // A failure here is not checked on its own, since the rename below overwrites the error and
  // fails too if the folder is missing.
  fs::create_directories(trash_folder, error);
  fs::path name = utf8_to_path(std::to_string(number) + "-");
  name += path.filename();
  const fs::path destination = trash_folder / name;
  // A rename cannot cross file systems, so the trash folder has to be on the same one as the files
  // a test trashes.
  fs::rename(path, destination, error);
  if (error) return fake_error(ErrorKind::other, error.message(), error.value());
  std::lock_guard lock(mutex_);
  // Recorded only once the move has succeeded, so failed attempts do not appear among the calls.
  calls_.trashed.push_back(path);
  return os_success();
}

std::vector<fs::path> FakeOs::trash_data_folders() { return trash_data; }

OsResult<void> FakeOs::replace_file(const fs::path& source, const fs::path& target) {
  {
    std::lock_guard lock(mutex_);
    // Recorded before the attempt, unlike a move to the trash, so a replacement that fails is
    // listed as well.
    calls_.replaced.emplace_back(path_to_utf8(source), path_to_utf8(target));
  }
  return live().replace_file(source, target);
}

OsResult<ToolOutput> FakeOs::run_tool(const std::vector<std::string>& argv) {
  {
    std::lock_guard lock(mutex_);
    calls_.tools.push_back(argv);
  }
  {
    std::lock_guard lock(mutex_);
    // Scripted answers are used up first, in the order they were added and whatever the command.
    // After them the handler decides, and without one the tool counts as not found.
    if (!scripted_tools_.empty()) {
      OsResult<ToolOutput> answer = std::move(scripted_tools_.front());
      scripted_tools_.pop_front();
      return answer;
    }
  }
  // Called with the lock released, so the handler may itself use the fake, for example to read
  // calls().
  if (tool_handler) return tool_handler(argv);
  return cannot_start();
}

void FakeOs::script_tool(OsResult<ToolOutput> answer) {
  std::lock_guard lock(mutex_);
  scripted_tools_.push_back(std::move(answer));
}

std::size_t FakeOs::scripted_tools_left() const {
  // Lets a test check that every scripted answer was asked for.
  std::lock_guard lock(mutex_);
  return scripted_tools_.size();
}

ToolOutput tool_output(int exit_code, std::string out, std::string err) {
  ToolOutput output;
  output.exit_code = exit_code;
  output.out = std::move(out);
  output.err = std::move(err);
  return output;
}

OsError cannot_start() { return fake_error(ErrorKind::not_found, "No such file or directory", 2); }

// The quoting is ignored and not recorded; a test sees only the argument vector. The request is
// recorded even when the handler then refuses it.
OsResult<void> FakeOs::start_detached(const std::vector<std::string>& argv, Quoting) {
  {
    std::lock_guard lock(mutex_);
    calls_.detached.push_back(argv);
  }
  if (start_handler) {
    // Only success or failure matters here; the number a successful handler returns is dropped.
    auto started = start_handler("detached", argv);
    if (!started) return started.error();
  }
  return os_success();
}

OsResult<void> FakeOs::shell_execute(std::string_view verb, const std::string& target,
                                     const std::string& parameters) {
  std::vector<std::string> request{std::string(verb), target, parameters};
  {
    std::lock_guard lock(mutex_);
    calls_.shell.push_back(request);
  }
  if (start_handler) {
    auto started = start_handler("shell", request);
    if (!started) return started.error();
  }
  return os_success();
}

OsResult<int> FakeOs::shell_execute_and_wait(std::string_view verb, const std::string& target,
                                             const std::string& parameters) {
  // Packed as verb, target, parameters, the same three places that shell_execute uses, and
  // recorded in the same list. Only the handler can tell the two apart, by "shell_wait" against
  // "shell".
  std::vector<std::string> request{std::string(verb), target, parameters};
  {
    std::lock_guard lock(mutex_);
    calls_.shell.push_back(request);
  }
  if (start_handler) return start_handler("shell_wait", request);
  // Without a handler the program counts as having run and ended with exit code 0.
  return 0;
}

// Passed to the live face, so the real thread is renamed even under the fake.
void FakeOs::set_thread_name(const std::string& name) { live().set_thread_name(name); }

std::string FakeOs::thread_name() { return live().thread_name(); }

}  // namespace norvel::platform
