// The activity history file: read leniently, replaced whole on every append.
#include "history.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <random>
#include <system_error>

#include "app_config.h"
#include "env.h"
#include "platform/platform.h"
#include "text_file.h"

namespace norvel::history {

std::mutex LOCK;

namespace {

enum class FileState { missing, unreadable, valid };

struct Loaded {
  FileState state = FileState::missing;
  std::vector<Record> records;
};

Loaded load(const std::filesystem::path& file) {
  std::error_code ec;
  if (!std::filesystem::exists(std::filesystem::symlink_status(file, ec))) {
    return {ec && ec != std::errc::no_such_file_or_directory ? FileState::unreadable : FileState::missing, {}};
  }
  std::optional<std::string> content = read_text_file(file);
  if (!content) return {FileState::unreadable, {}};
  auto records = parse(*content);
  if (!records) return {FileState::unreadable, {}};
  return {FileState::valid, std::move(*records)};
}

// A temporary name no other instance uses at the same time; it still ends in ".json.tmp".
std::filesystem::path temporary_name(const std::filesystem::path& file) {
  static std::atomic<std::uint64_t> counter{0};
  static const std::uint64_t instance = [] {
    std::random_device seed;
    return (static_cast<std::uint64_t>(seed()) << 32) ^ seed();
  }();
  auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  std::string name = file.stem().string() + "." + std::to_string(instance) + "-" + std::to_string(stamp) + "-" +
                     std::to_string(counter.fetch_add(1)) + ".json.tmp";
  return file.parent_path() / name;
}

// Keeps a copy of an unusable history aside before it is replaced, never overwriting an earlier one;
// the file itself stays until the new list has replaced it. Fails with the system's error text when
// no copy could be made, so the append leaves the file alone instead of losing it.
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

}  // namespace

Record Record::read_json(json::Object& object) {
  Record out;
  out.date = object.required<std::uint64_t>("date");
  out.freed_bytes = object.required<std::uint64_t>("freed_bytes");
  out.removed = object.required<std::uint64_t>("removed");
  out.ids = object.required<std::vector<std::string>>("ids");
  out.title = object.optional<std::string>("title");
  out.duration_secs = object.optional<std::uint64_t>("duration_secs");
  return out;
}

void to_json(json::Value& json, const Record& record) {
  json = json::Value::object();
  json["date"] = record.date;
  json["freed_bytes"] = record.freed_bytes;
  json["removed"] = record.removed;
  json["ids"] = record.ids;
  if (record.title) json["title"] = *record.title;
  if (record.duration_secs) json["duration_secs"] = *record.duration_secs;
}

std::optional<std::filesystem::path> path() {
  // On Windows the history sits beside the settings in the roaming folder; elsewhere in the data folder.
  auto kind = Env::from_system().platform == Platform::windows ? platform::KnownFolder::config
                                                               : platform::KnownFolder::data;
  auto folder = platform::os().known_folder(kind);
  if (!folder || folder->empty()) return std::nullopt;
  return *folder / std::string(config::identifier) / "history.json";
}

std::optional<std::vector<Record>> parse(std::string_view text) {
  Result<std::vector<Record>> read = json::decode<std::vector<Record>>(text);
  if (!read) return std::nullopt;
  return std::move(*read);
}

std::string text(const std::vector<Record>& records) { return json::compact(json::Value(records)); }

std::vector<Record> read() {
  auto file = path();
  if (!file) return {};
  return load(*file).records;
}

Result<std::vector<Record>> append(Record record) {
  std::lock_guard guard(LOCK);
  auto file = path();
  Loaded current = file ? load(*file) : Loaded{};
  std::vector<Record> records;
  records.reserve(std::min(current.records.size() + 1, kMaxRecords));
  records.push_back(std::move(record));
  for (auto& r : current.records) {
    if (records.size() >= kMaxRecords) break;
    records.push_back(std::move(r));
  }
  if (!file) return make_error("No se encontró la carpeta de datos.");
  std::error_code ec;
  std::filesystem::create_directories(file->parent_path(), ec);
  if (ec) return make_error(platform::error_text(ec.value()));
  std::filesystem::path temporary = temporary_name(*file);
  if (auto written = write_text_file(temporary, text(records)); !written) return Error{written.error()};
  if (current.state == FileState::unreadable) {
    if (auto kept = keep_aside(*file); !kept) {
      std::filesystem::remove(temporary, ec);
      return Error{kept.error()};
    }
  }
  if (auto moved = platform::os().replace_file(temporary, *file); !moved) {
    // Names are unique per append, so a temporary file left behind would only pile up.
    std::filesystem::remove(temporary, ec);
    return make_error(moved.error().message);
  }
  return records;
}

std::uint64_t now() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  if (since.count() < 0) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(since).count());
}

Result<std::vector<Record>> history_record(std::uint64_t freed_bytes, std::uint64_t removed,
                                           std::vector<std::string> ids) {
  Record record;
  record.date = now();
  record.freed_bytes = freed_bytes;
  record.removed = removed;
  record.ids = std::move(ids);
  return append(std::move(record));
}

std::vector<Record> history_list() {
  std::lock_guard guard(LOCK);
  return read();
}

}  // namespace norvel::history
