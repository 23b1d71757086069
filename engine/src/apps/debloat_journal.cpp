// The removal journal "debloat-journal.json": its records and file text, its store with lock,
// cap and damaged-file keeping, and pruning the apps that are installed again.
#include "apps/debloat.h"

#include <algorithm>

#include "folders.h"

namespace norvel::apps {

namespace fs = std::filesystem;

namespace {

// The journal holds one short entry per removed app; anything this large is not ours.
constexpr std::uint64_t kJournalMaxBytes = 4 * 1024 * 1024;

}  // namespace

// The keys here must stay the same as those journal_text writes, or a saved journal could not be
// read back.
RemovedApp RemovedApp::read_json(json::Object& o) {
  RemovedApp entry;
  entry.id = o.required<std::string>("id");
  entry.package = o.optional<std::string>("package");
  entry.path = o.optional<std::string>("path");
  entry.removed_at = o.required<std::uint64_t>("removed_at");
  return entry;
}

Removed Removed::read_json(json::Object& o) {
  Removed journal;
  journal.entries = o.required<std::vector<RemovedApp>>("entries");
  return journal;
}

std::string journal_text(const Removed& journal) {
  json::Value entries = json::Value::array();
  for (const RemovedApp& entry : journal.entries) {
    entries.push_back(json::Value{
        {"id", entry.id}, {"package", entry.package}, {"path", entry.path}, {"removed_at", entry.removed_at}});
  }
  return json::pretty({{"entries", std::move(entries)}});
}

fs::path journal_path(const Env& env) { return folders::debloat_journal(env); }

// Loading and holding both go through this one description, so they share the path, the size cap,
// the treatment of a damaged file and the pair of text conversions.
state_store::File<Removed> removed_store(const Env& env) {
  return {{journal_path(env), kJournalMaxBytes, state_store::Damaged::keep_aside},
          [](std::string_view text) { return json::decode<Removed>(text); },
          [](const Removed& journal) { return journal_text(journal); }};
}

// The cycle is moved into the returned Held, which save_removed asks for; a caller therefore has
// to get the hold before it can save.
Result<state_store::Held> hold_removed(const Env& env) {
  Result<state_store::Cycle<Removed>> cycle = removed_store(env).hold();
  if (!cycle) return Error{cycle.error()};
  return state_store::Held(std::move(*cycle));
}

LoadedJournal load_removed(const Env& env) { return {removed_store(env).load().value}; }

// Writes just the entries in `loaded`, so whatever was dropped from it beforehand is gone from the
// saved text as well.
Result<void> save_removed(state_store::Held& held, const LoadedJournal& loaded) {
  return held.save_text(journal_text(loaded.journal));
}

// An entry goes when a line with the same id is installed; a line of the same id that is not
// installed leaves it in place. Only the journal in memory changes, so the caller must save it.
void prune(Removed& journal, const std::vector<PreinstalledApp>& lines) {
  std::erase_if(journal.entries, [&](const RemovedApp& entry) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const PreinstalledApp& line) { return line.installed && line.id == entry.id; });
  });
}

}  // namespace norvel::apps
