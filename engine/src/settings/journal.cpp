// The change journal file.
#include "settings/journal.h"

#include <algorithm>

#include "folders.h"
#include "platform/clock.h"
#include "platform/platform.h"

namespace norvel::settings::journal {

// Turns journal records to and from JSON and edits them in memory, leaving the file itself to the
// state store that store() sets up. Decoding runs from the journal down through its entries to
// their changes, and file_text() gives the text for a save. record() and remove() touch only the
// object they are called on, so an edit reaches the disk only through a save.
Change Change::read_json(json::Object& object) {
  Change change;
  change.location = object.required<settings::Location>("location");
  change.previous = object.required<settings::Observed>("previous");
  change.applied = object.required<settings::Observed>("applied");
  return change;
}

// The keys must match those read_json requires, or journals already on disk lose a required field.
void to_json(json::Value& json, const Change& change) {
  json = {{"location", change.location}, {"previous", change.previous}, {"applied", change.applied}};
}

JournalEntry JournalEntry::read_json(json::Object& object) {
  JournalEntry entry;
  entry.tweak_id = object.required<std::string>("tweak_id");
  entry.applied_at = object.required<std::uint64_t>("applied_at");
  entry.changes = object.required<std::vector<Change>>("changes");
  return entry;
}

void to_json(json::Value& json, const JournalEntry& entry) {
  json = {{"tweak_id", entry.tweak_id}, {"applied_at", entry.applied_at}, {"changes", entry.changes}};
}

Journal Journal::read_json(json::Object& object) {
  Journal journal;
  journal.version = object.required<std::uint32_t>("version");
  journal.entries = object.required<std::vector<JournalEntry>>("entries");
  return journal;
}

void to_json(json::Value& json, const Journal& journal) {
  json = {{"version", journal.version}, {"entries", journal.entries}};
}

// The argument is taken by value, so memory is spared only when the caller moves the journal in.
json::Value into_json(Journal journal) {
  json::Value json = json::Value::object();
  json["version"] = journal.version;
  json::Value& entries = json["entries"] = json::Value::array();
  for (JournalEntry& entry : journal.entries) {
    entries.push_back(json::Value(entry));
    // Frees the converted entry's texts and changes at once. The vector keeps its length, so the
    // loop stays valid, which erasing would break.
    entry = JournalEntry{};
  }
  return json;
}

Journal Journal::load(const std::filesystem::path& file) { return store(file).load().value; }

std::string file_text(const Journal& journal) {
  // The entries go into the text as they stand (no copy of the journal); only the version differs.
  json::Value text = json::Value(journal);
  text["version"] = 1;
  return json::pretty(text);
}

// The pointer reaches into entries, so a later record() or remove() can leave it dangling.
const JournalEntry* Journal::entry(std::string_view tweak_id) const {
  for (const JournalEntry& entry : entries) {
    if (entry.tweak_id == tweak_id) return &entry;
  }
  return nullptr;
}

void Journal::record(JournalEntry entry) {
  // Removing first moves a repeated tweak to the end: with a, b recorded, recording a again gives
  // b, a. An entry without changes just deletes the old one.
  remove(entry.tweak_id);
  if (!entry.changes.empty()) entries.push_back(std::move(entry));
}

void Journal::remove(std::string_view tweak_id) {
  // tweak_id must not view an id held in entries, because erasing moves entries over one another
  // while the comparison still reads it.
  std::erase_if(entries, [&](const JournalEntry& entry) { return entry.tweak_id == tweak_id; });
}

std::filesystem::path path(const Env& env) { return folders::tweaks_journal(env); }

state_store::File<Journal> store(const std::filesystem::path& file) {
  // These two functions must stay a pair: a save that the decoder cannot read would count as
  // damaged at the next load.
  return {{file, kMaxFileBytes, state_store::Damaged::keep_aside},
          [](std::string_view text) { return json::decode<Journal>(text); },
          [](const Journal& journal) { return file_text(journal); }};
}

Result<state_store::Cycle<Journal>> hold(const std::filesystem::path& file) { return store(file).hold(); }

std::uint64_t now() { return platform::unix_stamp_now(); }

}  // namespace norvel::settings::journal
