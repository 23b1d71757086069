// The change journal "tweaks-journal.json": for every applied tweak, the places it changed, what
// each held before the tweak's first application and what was written there, so every change can
// be undone, also after a restart. Read leniently (a missing or damaged file is the empty
// journal), written whole through a temporary file renamed over the old one.
//
// Every user of the file (tweak apply and undo, the startup switch, game mode's network priority)
// changes it in one journal::hold() cycle, locked across its whole load -> change -> save, so overlapping requests of
// this process and of other running instances all land instead of the last writer dropping the
// others' entries. The file is one store of state_store.h.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "env.h"
#include "json.h"
#include "result.h"
#include "state_store.h"
#include "settings/observed.h"
#include "settings/place.h"

namespace norvel::settings::journal {

// One changed place.
struct Change {
  settings::Location location;
  settings::Observed previous;  // before the tweak's first application (absent: did not exist)
  settings::Observed applied;   // what the tweak wrote (absent: it removed the setting)
  friend bool operator==(const Change&, const Change&) = default;

  static constexpr std::string_view json_name = "Change";
  static Change read_json(json::Object& object);
};
void to_json(json::Value& json, const Change& change);

// One journalled tweak.
struct JournalEntry {
  std::string tweak_id;          // a catalogue id, or "startup:<item>" / "qos:<exe>"; case counts
  std::uint64_t applied_at = 0;  // seconds since the Unix epoch, when last applied
  std::vector<Change> changes;
  friend bool operator==(const JournalEntry&, const JournalEntry&) = default;

  static constexpr std::string_view json_name = "JournalEntry";
  static JournalEntry read_json(json::Object& object);
};
void to_json(json::Value& json, const JournalEntry& entry);

struct Journal {
  std::uint32_t version = 0;  // 0 for the stand-in empty journal; as read otherwise; saves write 1
  std::vector<JournalEntry> entries;  // in recording order
  friend bool operator==(const Journal&, const Journal&) = default;

  static constexpr std::string_view json_name = "Journal";
  static Journal read_json(json::Object& object);

  // The journal in the file; the empty journal (version 0) when it is missing or damaged
  // (store(file).load() says which, and why).
  static Journal load(const std::filesystem::path& file);

  // The first entry with this id, or nullptr.
  const JournalEntry* entry(std::string_view tweak_id) const;
  // Drops every entry with the entry's id, then appends it when it has changes.
  void record(JournalEntry entry);
  // Drops every entry with this id.
  void remove(std::string_view tweak_id);
};
// {"version", "entries"}: json::compact of it is the tweak_journal reply.
void to_json(json::Value& json, const Journal& journal);
// The same value, built while the journal's entries are let go one by one, so that a journal near
// the cap is not held twice (once as records, once as the value).
json::Value into_json(Journal journal);

// The file's text for a journal: indented, version 1, no final line break, UTF-8 as it stands.
std::string file_text(const Journal& journal);

// "tweaks-journal.json" in the engine's data folder (folders::tweaks_journal).
std::filesystem::path path(const Env& env);

// The stamp of an entry made now: platform::unix_stamp_now(), 0 when the clock reads before 1970.
std::uint64_t now();

// The largest journal file read (a bigger one is damaged), and so the largest one written.
inline constexpr std::uint64_t kMaxFileBytes = 64ull << 20;

// The journal file at `file` as a store: its cap, a damaged file kept aside, the journal's text.
// A missing or damaged file loads as the empty journal (version 0); a damaged one (a file is there
// but cannot be read or parsed) is kept aside as "<name>.bad" by the next save. A save creates the
// missing folders, writes file_text (version 1) to a temporary file of its own in the same folder
// ("tweaks-journal.<pid>.<unique>.json.tmp"), keeps the damaged file aside, then renames the
// temporary file over the journal; the file is not read again. A text larger than kMaxFileBytes,
// which no load would read back, is refused, naming the file. A failed save says so or gives the
// system's error text of the step that failed; the journal file then keeps its earlier content and
// no temporary file is left behind. A folder in the journal's place stays where it is (the rename
// then fails and says so).
state_store::File<Journal> store(const std::filesystem::path& file);

// One cycle of the journal file at `file` (store(file).hold()), locked across its load -> change
// -> save: the threads of this process and other running instances wait for it (refused when
// other instances cannot be kept out). A holder that calls the tweak engine (the startup switch
// deciding between apply and undo) hands the cycle on. Any thread.
[[nodiscard]] Result<state_store::Cycle<Journal>> hold(const std::filesystem::path& file);

}  // namespace norvel::settings::journal
