// The activity history: finished operations, newest first, at most 500, in "history.json" of the
// application data folder. Every append holds the file's lock, which orders the threads of this
// process and other running instances alike, so two appends (of one instance or of two) never lose
// each other's records; a read takes no lock, since the file is only ever replaced whole.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json.h"
#include "result.h"

namespace norvel::history {

struct Record {
  std::uint64_t date = 0;          // seconds since the Unix epoch
  std::uint64_t freed_bytes = 0;   // bytes that left the disk
  std::uint64_t removed = 0;
  std::vector<std::string> ids;
  std::optional<std::string> title;            // game mode only
  std::optional<std::uint64_t> duration_secs;  // game mode only
  // Bytes moved to the Trash: still on the disk until the Trash is emptied, which frees them.
  std::uint64_t moved_bytes = 0;

  static constexpr std::string_view json_name = "Record";
  static Record read_json(json::Object& object);
  bool operator==(const Record&) const = default;
};
// `moved_bytes` is written after `freed_bytes`, and only when above 0; `title` and
// `duration_secs` are left out when they have no value (never written as null). A record read
// without `moved_bytes` whose ids are only "clutter" or "spacemap" was written when their moves to
// the Trash were recorded as freed: it reads with those bytes as moved and none freed.
void to_json(json::Value& json, const Record& record);

inline constexpr std::size_t kMaxRecords = 500;
// Far above what 500 records take (a record is about a hundred bytes, a game mode title at most a
// few hundred); a larger file is damaged.
inline constexpr std::size_t kMaxFileBytes = 4 * 1024 * 1024;

// "history.json" in the shell's data folder (folders::history_file), or nothing.
std::optional<std::filesystem::path> path();
// The records of the text, or nothing when the text is invalid.
std::optional<std::vector<Record>> parse(std::string_view text);
// The file's text: the list, compact.
std::string text(const std::vector<Record>& records);
// The stored list; empty when the file is missing, unreadable or invalid. Takes no lock.
std::vector<Record> read();
// Puts the record first, keeps 500, and replaces the file through a temporary file of its own in
// the same folder (unique per append, removed again when the move fails; stale ones that crashed
// writes left are removed first). A file that exists but cannot be read as a history (larger than
// kMaxFileBytes included) is first copied aside as "history.json.bad" (".1.bad", ... when that
// exists); when that copy cannot be made the append fails and the file stays. A list whose text
// would be larger than kMaxFileBytes is not written (the error names the file). Fails with "No se
// encontró la carpeta de datos." or the system's error text, leaving the file as it was. Any thread;
// takes the file's platform::StateFileLock ("history.json.lock" beside it), held from loading the
// list to replacing it, so that appends of two threads or two running instances never lose a record.
Result<std::vector<Record>> append(Record record);

// The commands.
Result<std::vector<Record>> history_record(std::uint64_t freed_bytes, std::uint64_t removed,
                                           std::vector<std::string> ids, std::uint64_t moved_bytes = 0);
std::vector<Record> history_list();

}  // namespace norvel::history
