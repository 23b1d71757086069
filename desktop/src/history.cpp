// The activity history file: read leniently, replaced whole on every append.
#include "history.h"

#include <chrono>
#include <system_error>

#include "folders.h"
#include "platform/clock.h"
#include "platform/platform.h"
#include "platform/state_file.h"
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
  std::optional<std::string> content = read_text_file(file, kMaxFileBytes);
  if (!content) return {FileState::unreadable, {}};
  auto records = parse(*content);
  if (!records) return {FileState::unreadable, {}};
  return {FileState::valid, std::move(*records)};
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

std::optional<std::filesystem::path> path() { return folders::history_file(); }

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
  if (!file) return make_error("No se encontró la carpeta de datos.");
  std::error_code ec;
  std::filesystem::create_directories(file->parent_path(), ec);
  if (ec) return make_error(platform::error_text(ec.value()));
  // Another instance of the program may append at the same time: the lock orders the whole
  // load, change and replacement, so neither loses the other's record.
  platform::StateFileLock locked(*file);
  if (auto problem = locked.problem()) return make_error(problem->message);
  Loaded current = load(*file);
  std::vector<Record> records;
  records.reserve(std::min(current.records.size() + 1, kMaxRecords));
  records.push_back(std::move(record));
  for (auto& r : current.records) {
    if (records.size() >= kMaxRecords) break;
    records.push_back(std::move(r));
  }
  if (auto written = replace_state_file(*file, text(records), kMaxFileBytes, current.state == FileState::unreadable);
      !written) {
    return Error{written.error()};
  }
  return records;
}

std::uint64_t now() {
  auto since = platform::clock().wall_now().time_since_epoch();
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
