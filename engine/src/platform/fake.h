// An in-memory face of the platform layer for tests. Put it in place with platform::ScopedOs:
//
//   platform::FakeOs fake;
//   fake.folders[platform::KnownFolder::home] = temp_home;
//   platform::ScopedOs use(fake);
//
// Files are the real file system by default (tests build small trees in temporary folders), read
// through the live face; a test can make single paths fail or look like links. Nothing here
// touches the real home folder, Trash or any setting: the Trash is a folder the test names, and
// programs are answered by a handler the test sets.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>

#include "platform/platform.h"

namespace norvel::platform {

// Orders the texts of paths as the system tells entries apart: on Windows "/" and "\\" are one
// separator (a test's "C:\\t/locked" is the folder the code lists as "C:\\t\\locked"); elsewhere
// byte for byte.
struct PathKeyLess {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const;
};

class FakeOs : public Os {
 public:
  FakeOs();

  // --- What the fake reports; set these before use. Paths in the maps are keyed by their
  // path_to_utf8 text, as the code under test passes them (on Windows either separator). ---

  std::map<KnownFolder, std::filesystem::path> folders;          // absent: no such folder
  std::vector<std::pair<std::string, std::string>> variables;    // the process environment
  std::optional<unsigned> processors = 4;                        // nothing: unreadable
  std::vector<ProcessInfo> process_list;
  bool elevated = false;
  std::optional<std::uint32_t> uid = 501;                        // user_id(); nothing: no ids
  std::vector<std::uint32_t> groups;                             // user_groups()
  std::vector<std::filesystem::path> homes;                      // user_homes()
  std::vector<MountedFileSystem> mounts;                         // mounted_file_systems() (none by default)
  std::filesystem::path executable = "/opt/norvel/norvel";

  std::map<std::string, OsError, PathKeyLess> file_info_errors;  // file_info and target_info of these fail
  std::map<std::string, OsError, PathKeyLess> listing_errors;    // list_directory of these folders fails
  std::set<std::string, PathKeyLess> links;                      // these report is_link (junctions)
  std::map<std::string, std::uint32_t, PathKeyLess> attributes;  // file_info and listings report these bits
  // file_info, target_info and listings report these owners. Other entries that the test process
  // owns report the fake's uid, so a test's own files belong to the fake's user.
  std::map<std::string, std::uint32_t, PathKeyLess> owners;
  // file_info and target_info of these paths report this metadata, whether or not the path exists
  // (Windows paths on the Linux build).
  std::map<std::string, FileInfo, PathKeyLess> file_infos;
  std::set<std::string, PathKeyLess> signed_files;  // has_valid_signature is true for these

  // move_to_trash moves the path into this folder (under a unique name) when it is set, else it
  // fails with "trash folder not set in the fake". Paths of trash_errors fail with that error.
  std::filesystem::path trash_folder;
  std::map<std::string, OsError, PathKeyLess> trash_errors;
  std::vector<std::filesystem::path> trash_data;  // what trash_data_folders() reports (none by default)

  // Answers run_tool; unset, run_tool fails with a not-found error as for a missing program.
  std::function<OsResult<ToolOutput>(const std::vector<std::string>&)> tool_handler;
  // Scripted answers of run_tool, taken one per call in order before tool_handler is asked: a
  // finished run (output and exit code, see tool_output) or an error (the program cannot start,
  // see cannot_start). Push them before the code under test runs.
  void script_tool(OsResult<ToolOutput> answer);
  // How many scripted answers are left unused.
  std::size_t scripted_tools_left() const;
  // Answers start_detached, shell_execute and shell_execute_and_wait; unset, they succeed (the
  // last with exit code 0).
  std::function<OsResult<int>(const std::string& what, const std::vector<std::string>& argv)>
      start_handler;

  // --- What the code under test asked for, in call order (thread-safe to read after the calls) ---
  struct Calls {
    std::vector<std::filesystem::path> trashed;            // successful moves to the Trash
    std::vector<std::vector<std::string>> tools;           // run_tool argvs
    std::vector<std::vector<std::string>> detached;        // start_detached argvs
    std::vector<std::vector<std::string>> shell;           // {verb, target, parameters}
    std::vector<std::pair<std::string, std::string>> replaced;  // {source, target}
  };
  Calls calls() const;

  // --- Os ---
  std::optional<std::filesystem::path> known_folder(KnownFolder folder) override;
  std::vector<std::pair<std::string, std::string>> environment() override;
  std::optional<unsigned> logical_processors() override;
  OsResult<std::filesystem::path> executable_path() override;
  bool is_elevated() override;
  std::optional<std::uint32_t> user_id() override;
  std::vector<MountedFileSystem> mounted_file_systems() override;
  std::vector<std::uint32_t> user_groups() override;
  std::vector<std::filesystem::path> user_homes() override;
  std::vector<ProcessInfo> processes() override;
  OsResult<FileInfo> file_info(const std::filesystem::path& path) override;
  bool exists(const std::filesystem::path& path) override;
  OsResult<FileInfo> target_info(const std::filesystem::path& path) override;
  OsResult<std::vector<DirEntry>> list_directory(const std::filesystem::path& folder) override;
  OsResult<void> move_to_trash(const std::filesystem::path& path) override;
  std::vector<std::filesystem::path> trash_data_folders() override;
  OsResult<void> replace_file(const std::filesystem::path& source,
                              const std::filesystem::path& target) override;
  OsResult<ToolOutput> run_tool(const std::vector<std::string>& argv) override;
  OsResult<void> start_detached(const std::vector<std::string>& argv, Quoting quoting) override;
  OsResult<void> shell_execute(std::string_view verb, const std::string& target,
                               const std::string& parameters) override;
  OsResult<int> shell_execute_and_wait(std::string_view verb, const std::string& target,
                                       const std::string& parameters) override;
  bool has_valid_signature(const std::filesystem::path& path) override;
  void set_thread_name(const std::string& name) override;
  std::string thread_name() override;

 private:
  // The owner an entry reports: its entry of `owners`, else the fake's uid for one the test
  // process owns.
  void report_owner(const std::string& key, FileInfo& info) const;

  mutable std::mutex mutex_;  // guards calls_, scripted_tools_ and trash_counter_
  Calls calls_;
  std::deque<OsResult<ToolOutput>> scripted_tools_;
  unsigned trash_counter_ = 0;
};

// An OsError as a fake reports it: the kind, a code, and the message "<message> (os error N)".
OsError fake_error(ErrorKind kind, std::string message, int code = 0);

// A finished run as a scripted answer: exit code, standard output, standard error.
ToolOutput tool_output(int exit_code, std::string out, std::string err = {});
// The error of a program that cannot be started: not_found, "No such file or directory (os error 2)".
OsError cannot_start();

}  // namespace norvel::platform
