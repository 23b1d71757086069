// The activity history file: read leniently, replaced whole on every append.
#include "history.h"

#include <algorithm>
#include <system_error>

#include "folders.h"
#include "platform/clock.h"
#include "platform/platform.h"
#include "state_store.h"

namespace norvel::history {

namespace {

// The history file as a store: its cap, an unreadable file kept aside, the list's text.
state_store::File<std::vector<Record>> history_store(const std::filesystem::path& file) {
  return {{file, kMaxFileBytes, state_store::Damaged::keep_aside},
          [](std::string_view text) { return json::decode<std::vector<Record>>(text); },
          [](const std::vector<Record>& records) { return text(records); }};
}

// The pages whose every record is a move to the Trash.
bool moves_only(const std::vector<std::string>& ids) {
  return !ids.empty() && std::all_of(ids.begin(), ids.end(), [](const std::string& id) {
    return id == "clutter" || id == "spacemap";
  });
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
  if (std::optional<std::uint64_t> moved = object.optional<std::uint64_t>("moved_bytes")) {
    out.moved_bytes = *moved;
  } else if (moves_only(out.ids)) {
    out.moved_bytes = out.freed_bytes;
    out.freed_bytes = 0;
  }
  return out;
}

void to_json(json::Value& json, const Record& record) {
  json = {{"date", record.date},
          {"freed_bytes", record.freed_bytes},
          {"moved_bytes", record.moved_bytes},
          {"removed", record.removed},
          {"ids", record.ids}};
  if (record.moved_bytes == 0) json.erase("moved_bytes");  // written only when something was moved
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
  return history_store(*file).load().value;
}

Result<std::vector<Record>> append(Record record) {
  auto file = path();
  if (!file) return make_error("No se encontró la carpeta de datos.");
  std::error_code ec;
  std::filesystem::create_directories(file->parent_path(), ec);
  if (ec) return make_error(platform::error_text(ec.value()));
  // Another thread or instance of the program may append at the same time: the lock orders the
  // whole load, change and replacement, so neither loses the other's record.
  Result<state_store::Cycle<std::vector<Record>>> current = history_store(*file).hold();
  if (!current) return Error{current.error()};
  std::vector<Record> records;
  records.reserve(std::min(current->value().size() + 1, kMaxRecords));
  records.push_back(std::move(record));
  for (auto& r : current->value()) {
    if (records.size() >= kMaxRecords) break;
    records.push_back(std::move(r));
  }
  current->value() = std::move(records);
  if (auto written = current->save(); !written) return Error{written.error()};
  return std::move(current->value());
}

Result<std::vector<Record>> history_record(std::uint64_t freed_bytes, std::uint64_t removed,
                                           std::vector<std::string> ids, std::uint64_t moved_bytes) {
  Record record;
  record.date = platform::unix_stamp_now();
  record.freed_bytes = freed_bytes;
  record.moved_bytes = moved_bytes;
  record.removed = removed;
  record.ids = std::move(ids);
  return append(std::move(record));
}

std::vector<Record> history_list() {
  return read();
}

}  // namespace norvel::history
