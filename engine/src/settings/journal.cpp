// The change journal file.
#include "settings/journal.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <random>

#include "data_dir.h"
#include "platform/clock.h"
#include "platform/platform.h"
#include "platform/state_file.h"

namespace norvel::settings::journal {

namespace {

std::recursive_mutex& file_lock() {
  static std::recursive_mutex lock;
  return lock;
}

// A temporary name in the journal's folder that no other save uses: the file name with
// ".<process>-<n>" before its ".json", so it still ends in ".json.tmp".
std::filesystem::path temporary_name(const std::filesystem::path& file) {
  static std::atomic<std::uint64_t> counter{0};
  static const std::uint64_t instance = [] {
    std::random_device seed;
    return (static_cast<std::uint64_t>(seed()) << 32) ^ seed();
  }();
  char unique[40];
  std::snprintf(unique, sizeof(unique), "%016llx-%llu", static_cast<unsigned long long>(instance),
                static_cast<unsigned long long>(counter.fetch_add(1)));
  return file.parent_path() / (file.stem().string() + "." + unique + ".json.tmp");
}

bool path_exists(const std::filesystem::path& path) {
  auto info = platform::os().file_info(path);
  return info.ok() || info.error().kind != platform::ErrorKind::not_found;
}

// Moves a damaged journal to "<name>.bad" (or "<name>.N.bad" when that is taken).
Result<void> keep_aside(const std::filesystem::path& file) {
  std::filesystem::path aside = file;
  aside += ".bad";
  for (int n = 1; path_exists(aside); ++n) {
    if (n > 1000) return make_error("no free name to keep the damaged journal aside");
    aside = file;
    aside += "." + std::to_string(n) + ".bad";
  }
  if (auto moved = platform::os().replace_file(file, aside); !moved) return make_error(moved.error().message);
  return success();
}

}  // namespace

Change Change::read_json(json::Object& object) {
  Change change;
  change.location = object.required<settings::Location>("location");
  change.previous = object.required<settings::Observed>("previous");
  change.applied = object.required<settings::Observed>("applied");
  return change;
}

void to_json(json::Value& json, const Change& change) {
  json = json::Value::object();
  json["location"] = change.location;
  json["previous"] = change.previous;
  json["applied"] = change.applied;
}

JournalEntry JournalEntry::read_json(json::Object& object) {
  JournalEntry entry;
  entry.tweak_id = object.required<std::string>("tweak_id");
  entry.applied_at = object.required<std::uint64_t>("applied_at");
  entry.changes = object.required<std::vector<Change>>("changes");
  return entry;
}

void to_json(json::Value& json, const JournalEntry& entry) {
  json = json::Value::object();
  json["tweak_id"] = entry.tweak_id;
  json["applied_at"] = entry.applied_at;
  json["changes"] = json::Value::array();
  for (const Change& change : entry.changes) json["changes"].push_back(change);
}

Journal Journal::read_json(json::Object& object) {
  Journal journal;
  journal.version = object.required<std::uint32_t>("version");
  journal.entries = object.required<std::vector<JournalEntry>>("entries");
  return journal;
}

void to_json(json::Value& json, const Journal& journal) {
  json = json::Value::object();
  json["version"] = journal.version;
  json["entries"] = json::Value::array();
  for (const JournalEntry& entry : journal.entries) json["entries"].push_back(entry);
}

Loaded Journal::read(const std::filesystem::path& file) {
  auto content = platform::os().read_file(file, kMaxFileBytes);
  if (!content) {
    if (content.error().kind == platform::ErrorKind::not_found) return {};
    return {Journal{}, FileState::damaged, content.error().message};
  }
  auto parsed = json::decode<Journal>(*content);
  if (!parsed) return {Journal{}, FileState::damaged, parsed.error()};
  return {std::move(*parsed), FileState::valid, {}};
}

Journal Journal::load(const std::filesystem::path& file) { return read(file).journal; }

std::string file_text(const Journal& journal) {
  Journal saved;
  saved.version = 1;
  saved.entries = journal.entries;
  return json::pretty(json::Value(saved));
}

Result<void> Journal::save(const std::filesystem::path& file) const {
  platform::Os& os = platform::os();
  if (auto folder = file.parent_path(); !folder.empty()) {
    if (auto made = os.create_directories(folder); !made) return make_error(made.error().message);
  }
  // A damaged file is kept; a folder in the journal's place stays where it is (the rename then
  // fails and says so).
  const auto keep_damaged = [&]() -> platform::OsResult<void> {
    const auto info = os.file_info(file);
    const bool is_folder = info.ok() && info->kind == platform::FileKind::directory;
    if (!is_folder && read(file).state == FileState::damaged) {
      if (auto kept = keep_aside(file); !kept) return platform::OsError{0, platform::ErrorKind::other, kept.error()};
    }
    return platform::os_success();
  };
  if (auto replaced = platform::replace_through(temporary_name(file), file, file_text(*this), keep_damaged); !replaced) {
    return make_error(replaced.error().message);
  }
  return success();
}

const JournalEntry* Journal::entry(std::string_view tweak_id) const {
  for (const JournalEntry& entry : entries) {
    if (entry.tweak_id == tweak_id) return &entry;
  }
  return nullptr;
}

void Journal::record(JournalEntry entry) {
  remove(entry.tweak_id);
  if (!entry.changes.empty()) entries.push_back(std::move(entry));
}

void Journal::remove(std::string_view tweak_id) {
  std::erase_if(entries, [&](const JournalEntry& entry) { return entry.tweak_id == tweak_id; });
}

std::filesystem::path path(const Env& env) { return data_dir(env) / "tweaks-journal.json"; }

std::uint64_t seconds_since_epoch(std::chrono::system_clock::time_point time) {
  const auto since = std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count();
  return since < 0 ? 0 : static_cast<std::uint64_t>(since);
}

std::uint64_t now() { return seconds_since_epoch(platform::clock().wall_now()); }

std::unique_lock<std::recursive_mutex> hold() { return std::unique_lock<std::recursive_mutex>(file_lock()); }

}  // namespace norvel::settings::journal
