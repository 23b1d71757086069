// Fixtures of the cleanup tests: a temporary home folder with files of chosen sizes and times,
// entries of a freedesktop Trash with their records, snapshots of it for each platform, hand-made rules, an event recorder and a platform fake whose
// removals can be made to fail.
#pragma once

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cleanup/rules.h"
#include "env.h"
#include "events.h"
#include "platform/fake.h"
#include "portable.h"
#include "text.h"

namespace norvel::cleanup_testing {

namespace fs = std::filesystem;

// A fresh folder under the system's temporary folder, removed with everything in it at the end.
class TempHome {
 public:
  TempHome() {
    static std::atomic<unsigned> counter{0};
    root_ = fs::temp_directory_path() /
            ("norvel-rules-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  ~TempHome() {
    std::error_code error;
    fs::remove_all(root_, error);
  }
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;

  const fs::path& root() const { return root_; }
  // The path below the home, `relative` being UTF-8 text; a "/" in it is the system's own separator
  // ("\\" on Windows), as the code under test writes the paths it joins.
  fs::path operator/(const std::string& relative) const { return (root_ / text_path(relative)).make_preferred(); }
  std::string text(const std::string& relative) const { return path_text(*this / relative); }
  // That text as it stands inside a JSON string, for golden replies.
  std::string json(const std::string& relative) const { return testing::json_escaped(text(relative)); }

  // A file of `size` bytes (its folders created), optionally with a last-write time.
  fs::path file(const std::string& relative, std::size_t size,
                std::optional<fs::file_time_type> modified = std::nullopt) const {
    fs::path path = *this / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << std::string(size, 'x');
    if (modified) fs::last_write_time(path, *modified);
    return path;
  }
  fs::path folder(const std::string& relative) const {
    fs::path path = *this / relative;
    fs::create_directories(path);
    return path;
  }
  // A symbolic link (the test calls NORVEL_NEEDS_SYMLINKS first).
  fs::path link(const std::string& relative, const fs::path& target) const {
    fs::path path = *this / relative;
    fs::create_directories(path.parent_path());
    fs::create_symlink(target, path);
    return path;
  }

 private:
  fs::path root_;
};

// A freedesktop Trash record, info/<name>.trashinfo below `trash`, of an entry whose original place
// was `original` (percent-encoded, as the record keeps it).
inline fs::path trash_record(const fs::path& trash, const std::string& name, const std::string& original,
                             const std::string& deleted = "2026-01-01T00:00:00") {
  const fs::path info = trash / "info" / (name + ".trashinfo");
  fs::create_directories(info.parent_path());
  std::ofstream(info) << "[Trash Info]\nPath=" << original << "\nDeletionDate=" << deleted << "\n";
  return info;
}

// A file of `size` bytes as a move to the Trash leaves it: files/<name> in the Trash at `trash`
// (below the home) with its record.
inline void trashed_file(const TempHome& home, const std::string& trash, const std::string& name, std::size_t size,
                         const std::string& original) {
  home.file(trash + "/files/" + name, size);
  trash_record(home / trash, name, original);
}

// A file time `seconds` away from now (negative: in the past).
inline fs::file_time_type file_time_from_now(std::int64_t seconds) {
  return fs::file_time_type::clock::now() + std::chrono::seconds(seconds);
}

// Sets the last-write time of a file or folder `seconds` away from now.
inline void set_time_from_now(const fs::path& path, std::int64_t seconds) {
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  ASSERT_TRUE(testing::set_file_times(path, now.count() + seconds)) << path_text(path);
}

inline Env linux_env(const fs::path& home, std::map<std::string, std::string> vars = {}) {
  return Env::make(Platform::linux, home, std::move(vars));
}

// A Windows snapshot over a temporary home: the known folders as variables below it.
inline Env windows_env(const fs::path& home) {
  return Env::make(Platform::windows, home,
                   {{"LOCALAPPDATA", path_text((home / "AppData/Local").make_preferred())},
                    {"APPDATA", path_text((home / "AppData/Roaming").make_preferred())},
                    {"TEMP", path_text((home / "AppData/Local/Temp").make_preferred())}});
}

// A rule with the given targets on every platform and the catalogue's defaults otherwise.
inline cleanup::Rule make_rule(std::string id, std::vector<std::string> targets,
                               cleanup::Mode mode = cleanup::Mode::contents) {
  cleanup::Rule rule;
  rule.id = std::move(id);
  rule.title = {"t", "t"};
  rule.description = {"d", "d"};
  rule.targets.linux = targets;
  rule.targets.windows = targets;
  rule.targets.macos = std::move(targets);
  rule.mode = mode;
  return rule;
}

// A fixed last-write time, 2023-11-14 22:13:20 UTC.
constexpr std::int64_t kFixedTime = 1700000000;

inline void set_time(const fs::path& path) { ASSERT_TRUE(testing::set_file_times(path, kFixedTime)); }

// The Linux targets of the built-in rules, with known sizes.
inline void build_linux_home(const TempHome& home) {
  home.file(".cache/huggingface/hub/models--bert/blobs/b1", 1000);
  home.file(".cache/huggingface/hub/models--bert/refs/main", 40);
  home.file(".ollama/models/blobs/sha256-1", 2000);
  home.file(".lmstudio/models/m.gguf", 3000);
  home.file(".cache/lm-studio/models/x", 10);
  home.file(".config/google-chrome/Default/GPUCache/data_0", 100);
  home.file(".config/google-chrome/Default/GPUCache/data_1", 50);
  home.file(".cache/google-chrome/Profile 1/Code Cache/js/index", 30);
  home.file(".config/google-chrome/Local State", 9);
  home.file(".npm/_cacache/index-v5/x", 500);
  home.file(".cargo/registry/cache/index.crates.io-6f17d22bba15001f/serde.crate", 400);
  home.file(".cargo/registry/cache/index.crates.io-6f17d22bba15001f/tokio.crate", 400);
  home.file(".cache/other-app/cache.bin", 70);
  home.file(".cache/norvel/x", 5);
  home.file(".cache/app.norvel.desktop/y", 5);
  home.file(".cache/fontconfig/z", 20);
  home.file(".local/share/Trash/files/old.txt", 60);
  home.file(".local/share/Trash/info/old.txt.trashinfo", 25);
  for (const char* item : {".config/google-chrome/Default/GPUCache/data_0", ".config/google-chrome/Default/GPUCache/data_1",
                           ".cache/google-chrome/Profile 1/Code Cache/js"}) {
    set_time(home / item);
  }
}

// Records every event it receives, as JSON text. "progress" events come on a clock (a rule that
// takes over 250 ms sends them), so how many arrive depends on the machine's speed: `texts` holds
// every other event, in order, and `all` holds everything as it came.
struct EventLog {
  std::vector<std::string> texts;
  std::vector<std::string> all;
  std::function<void(const Event&)> also;
  EventSink sink() {
    return [this](Event event) {
      std::string text = event_text(event);
      if (!std::holds_alternative<TaskProgress>(event)) texts.push_back(text);
      all.push_back(std::move(text));
      if (also) also(event);
    };
  }
  void clear() {
    texts.clear();
    all.clear();
  }
};

// The fake face with removals that fail for chosen paths (CI runs as root, so permission failures
// come from here).
class RemovalFake : public platform::FakeOs {
 public:
  std::map<std::string, platform::OsError, platform::PathKeyLess> remove_errors;  // keyed by the path's text

  platform::OsResult<void> remove_file(const fs::path& path) override {
    if (auto failed = remove_errors.find(path_text(path)); failed != remove_errors.end()) return failed->second;
    return FakeOs::remove_file(path);
  }
  platform::OsResult<void> remove_directory(const fs::path& path) override {
    if (auto failed = remove_errors.find(path_text(path)); failed != remove_errors.end()) return failed->second;
    return FakeOs::remove_directory(path);
  }
  // Runs before each whole removal starts, after the clean collected its candidates (where another
  // process could swap what was collected).
  std::function<void(const fs::path&)> before_removal;
  platform::OsResult<void> remove_all(const fs::path& path, const fs::path& root) override {
    if (before_removal) before_removal(path);
    return FakeOs::remove_all(path, root);
  }
  std::optional<platform::OsError> removal_fault(const fs::path& path) override {
    if (auto failed = remove_errors.find(path_text(path)); failed != remove_errors.end()) return failed->second;
    return std::nullopt;
  }
};

}  // namespace norvel::cleanup_testing
