// The tweak engine: status, apply with rollback, undo from the journal.
#include "tweaks/engine.h"

#include <algorithm>
#include <initializer_list>

#include "folders.h"
#include "text.h"
#include "tweaks/runtime.h"

namespace norvel::tweaks {

namespace {

using settings::AccessError;
using settings::Location;
using settings::Observed;

constexpr std::string_view kRestoreDescription = "Norvel: antes de aplicar ajustes";

// Only a plain failure carries its message on; for the other two kinds the status alone says what
// happened. There is no default label: `failed` leaves the switch and reaches the last return.
// Drift is set to false here, and undo fills it in afterwards.
TweakOutcome outcome_of(const std::string& id, const AccessError& error) {
  switch (error.kind) {
    case AccessError::Kind::unsupported: return {id, OutcomeStatus::not_applicable, std::nullopt, false};
    case AccessError::Kind::denied: return {id, OutcomeStatus::needs_admin, std::nullopt, false};
    case AccessError::Kind::failed: break;
  }
  return {id, OutcomeStatus::failed, error.message, false};
}

// What a failed rollback adds to the outcome: the place keeps the tweak's value and its journal entry.
std::string rollback_text(const AccessError& error) {
  std::string text = "No se pudo devolver un ajuste a su valor anterior; queda en el diario de cambios para deshacerlo";
  if (error.kind == AccessError::Kind::denied) text += " (permiso denegado)";
  if (error.kind == AccessError::Kind::failed && !error.message.empty()) text += ": " + error.message;
  return text;
}

constexpr std::string_view kUnknownPlace =
    "El diario de cambios nombra un ajuste que Norvel no cambia; no se ha tocado";
constexpr std::string_view kUnfitValue =
    "El diario de cambios guarda para un ajuste un valor que ese ajuste no podía tener; no se ha tocado";

// Whether the JSON value is an object with exactly these keys.
bool has_exactly(const json::Value& value, std::initializer_list<std::string_view> keys) {
  // Equal size plus every key present leaves no room for extra keys, provided the keys passed are
  // distinct. {"ac": 1, "dc": 2, "x": 3} has size 3 and fails against the two power keys.
  if (!value.is_object() || value.size() != keys.size()) return false;
  for (std::string_view key : keys) {
    if (!value.contains(key)) return false;
  }
  return true;
}

// Why a read of a place of this kind could not have given the value, or nothing when it could:
// a registry value, a start type ({"start": one of the four}), {"enabled": true or false} for a
// task, a launchd job or an autostart entry, the two power indexes ({"ac": n, "dc": n}, each of 32
// bits), a preference value, or a GNOME setting's text. A value that the write of the place would
// not even convert (a registry value, a preference value or a start type) gives that conversion's
// own message; one that converts but is not of the form the read gives, kUnfitValue.
std::optional<std::string> kind_misfit(const Location& location, const json::Value& value) {
  // Held as an optional so that the conditional expressions below can yield either this or
  // std::nullopt; a bare string has no common type with nullopt.
  const std::optional<std::string> unfit = std::string(kUnfitValue);
  if (location.as<Location::Registry>()) {
    Result<settings::RegValue> converted = settings::RegValue::from_value(value);
    if (!converted) return converted.error();
    return std::nullopt;
  }
  if (location.as<Location::Defaults>()) {
    Result<settings::PrefValue> converted = settings::PrefValue::from_value(value);
    if (!converted) return converted.error();
    return std::nullopt;
  }
  if (location.as<Location::Service>()) {
    // As the service write reads it.
    Result<settings::ServiceStart> converted = settings::wanted_service_start(value);
    if (!converted) return converted.error();
    return has_exactly(value, {"start"}) ? std::nullopt : unfit;
  }
  if (location.as<Location::ScheduledTask>() || location.as<Location::Launchd>() ||
      location.as<Location::Autostart>()) {
    // The key check must come first: the lookup on a const value needs a key that is present.
    return has_exactly(value, {"enabled"}) && value["enabled"].is_boolean() ? std::nullopt : unfit;
  }
  if (location.as<Location::PowerSetting>()) {
    auto index = [&](const char* key) {
      const json::Value& number = value[key];
      // A negative number or a fraction already fails the first test, so the conversion only sees
      // unsigned numbers. 4294967295 passes and 4294967296 does not.
      return number.is_number_unsigned() && number.get<std::uint64_t>() <= 0xFFFFFFFFu;
    };
    return has_exactly(value, {"ac", "dc"}) && index("ac") && index("dc") ? std::nullopt : unfit;
  }
  return value.is_string() ? std::nullopt : unfit;  // gsettings
}

// One action of a tweak as apply_one works on it. `read` is the value found before this run wrote
// anything; it decides whether a write is needed, is what a rollback writes back, and becomes the
// journalled previous value when no earlier entry has one.
struct Planned {
  Location location;
  Observed wanted;
  Observed read;
};

// The report of a run refused before anything was read or written: every id failed with `error`.
TweakReport journal_refused(const std::vector<std::string>& ids, const std::string& error) {
  TweakReport report;
  for (const std::string& id : ids) report.outcomes.push_back({id, OutcomeStatus::failed, error, false});
  return report;
}

}  // namespace

Event progress(std::string task, std::uint64_t done, std::uint64_t total, std::string detail) {
  return TaskProgress{std::move(task), done, total, std::move(detail)};
}

Tweaks::Tweaks(Env env, std::unique_ptr<settings::SystemAccess> access, std::filesystem::path journal_path,
               std::optional<machine::Machine> machine, std::vector<Tweak> catalogue)
    : tweaks(std::move(catalogue)),
      env_(std::move(env)),
      journal_path_(std::move(journal_path)),
      access_(std::move(access)),
      machine_(std::move(machine)) {}

Tweaks Tweaks::for_env(const Env& env, Catalogue catalogue) {
  return make(env, std::make_unique<settings::RealSystem>(env.platform), folders::data_dir(env), std::nullopt, catalogue);
}

Tweaks Tweaks::make(Env env, std::unique_ptr<settings::SystemAccess> access, std::filesystem::path data_folder,
                    std::optional<machine::Machine> machine, Catalogue catalogue) {
  // The built-in catalogue is only built when asked for; otherwise the list starts empty.
  return Tweaks(std::move(env), std::move(access), data_folder / text_path(folders::kTweaksJournal), std::move(machine),
                catalogue == Catalogue::builtin ? builtin() : std::vector<Tweak>{});
}

std::vector<const Tweak*> Tweaks::applicable() const {
  std::vector<const Tweak*> out;
  for (const Tweak& tweak : tweaks) {
    // The pointers lead into `tweaks`, so they are good only until that list is changed. Append
    // run-time tweaks before calling this, not while the result is in use.
    if (tweak.platform == env_.platform) out.push_back(&tweak);
  }
  return out;
}

const machine::Machine& Tweaks::machine() {
  if (!machine_) machine_ = machine::Machine::detect(env_);
  return *machine_;
}

settings::journal::Journal Tweaks::journal() const { return settings::journal::Journal::load(journal_path_); }

TweakState Tweaks::state_of(const Tweak& tweak) const {
  if (tweak.actions.empty()) return TweakState::not_applied;
  std::size_t matching = 0;
  for (const Action& action : tweak.actions) {
    auto [location, wanted] = action.target();
    settings::AccessResult<Observed> read = access_->read(location);
    // The first failed read settles the answer, whatever matched before it. With three readable
    // places of which two hold their wanted value, the result is partial.
    if (!read) {
      return read.error().kind == AccessError::Kind::unsupported ? TweakState::not_applicable : TweakState::unknown;
    }
    if (*read == wanted) ++matching;
  }
  if (matching == 0) return TweakState::not_applied;
  return matching == tweak.actions.size() ? TweakState::applied : TweakState::partial;
}

std::vector<TweakStatus> Tweaks::status() {
  // Loaded once, so that every row's `undoable` comes from the same state of the journal.
  const settings::journal::Journal journal = this->journal();
  std::vector<TweakStatus> rows;
  for (const Tweak* tweak : applicable()) {
    TweakStatus row;
    row.tweak = *tweak;
    row.state = state_of(*tweak);
    row.undoable = journal.entry(tweak->id) != nullptr;
    row.needs_admin = tweak->needs_admin();
    row.misfit = tweak->requires_.misfit(machine());
    rows.push_back(std::move(row));
  }
  return rows;
}

// Works in two passes: every place is read before the first one is written, so a failed read
// returns with the system untouched. The journal is changed in memory only; the caller saves it
// after the last tweak.
TweakOutcome Tweaks::apply_one(const Tweak& tweak, settings::journal::Journal& journal) const {
  std::vector<Planned> plan;
  for (const Action& action : tweak.actions) {
    auto [location, wanted] = action.target();
    settings::AccessResult<Observed> read = access_->read(location);
    if (!read) return outcome_of(tweak.id, read.error());
    plan.push_back({std::move(location), std::move(wanted), *read});
  }
  // Also true for an empty plan, so a tweak without actions ends here. The journal is left alone:
  // an earlier entry stays undoable, and none is created for values that were there anyway.
  if (std::all_of(plan.begin(), plan.end(), [](const Planned& p) { return p.read == p.wanted; })) {
    return {tweak.id, OutcomeStatus::already_applied, std::nullopt, false};
  }
  std::optional<settings::journal::JournalEntry> earlier;
  // Copied, because the entry is still needed while record() below changes the journal that the
  // pointer leads into.
  if (const settings::journal::JournalEntry* found = journal.entry(tweak.id)) earlier = *found;
  // The value from before the first application: the earlier entry's, else the one read now.
  auto previous_of = [&](const Planned& p) {
    // Keeps repeated applications from losing the original. If the first run found 1 and wrote 0,
    // and the place was later set to 2, a second run reads 2 but journals 1 again, so undo goes
    // back to 1.
    if (earlier) {
      for (const settings::journal::Change& change : earlier->changes) {
        if (change.location == p.location) return change.previous;
      }
    }
    return p.read;
  };

  // Points into `plan`, which must not grow from here on. The order is that of the writes, which
  // the rollback walks backwards.
  std::vector<const Planned*> written;
  for (const Planned& p : plan) {
    // Places that already hold the wanted value are not written, and so are not rolled back
    // either.
    if (p.read == p.wanted) continue;
    settings::AccessResult<void> write = access_->write(p.location, p.wanted);
    if (write) {
      written.push_back(&p);
      continue;
    }
    // Put back what this run wrote, last first. A place whose rollback fails keeps the tweak's value,
    // so it goes into the journal, where an undo can still put it back.
    TweakOutcome outcome = outcome_of(tweak.id, write.error());
    std::vector<const Planned*> stuck;
    std::optional<AccessError> rollback_error;
    for (auto it = written.rbegin(); it != written.rend(); ++it) {
      // Goes back to the value read at the start of this run, not to the one from before the first
      // application: a failed second run leaves things as it found them.
      settings::AccessResult<void> back = access_->write((*it)->location, (*it)->read);
      if (!back) {
        stuck.push_back(*it);
        // One failed rollback does not stop the others; only the first error is put into words.
        if (!rollback_error) rollback_error = back.error();
      }
    }
    if (!stuck.empty()) {
      const std::string text = rollback_text(*rollback_error);
      // The status stays that of the write that failed. Its message, if there is one, comes first
      // and the rollback text follows; after a refused write there is no message, so the rollback
      // text stands alone.
      outcome.error = outcome.error && !outcome.error->empty() ? *outcome.error + ". " + text : text;
      settings::journal::JournalEntry entry;
      entry.tweak_id = tweak.id;
      // The earlier entry is extended rather than replaced: it keeps its date and its changes, and
      // the stuck places join them.
      entry.applied_at = earlier ? earlier->applied_at : settings::journal::now();
      if (earlier) entry.changes = earlier->changes;
      // Walks the plan instead of `stuck`, which is in reverse order, so that the added changes
      // keep the order of the actions. Undo relies on that when it goes backwards.
      for (const Planned& q : plan) {
        // `stuck` holds addresses of plan elements, so `q` has to be a reference; a copy would
        // never be found.
        if (std::find(stuck.begin(), stuck.end(), &q) == stuck.end()) continue;
        const bool known = std::any_of(entry.changes.begin(), entry.changes.end(),
                                       [&](const settings::journal::Change& c) { return c.location == q.location; });
        // A place the earlier entry already names keeps that entry's previous value, the older
        // one.
        if (!known) entry.changes.push_back({q.location, q.read, q.wanted});
      }
      journal.record(std::move(entry));
    }
    return outcome;
  }

  settings::journal::JournalEntry entry;
  entry.tweak_id = tweak.id;
  entry.applied_at = settings::journal::now();
  // Takes in every place of the plan, also those that needed no write. Without an earlier entry,
  // such a place has equal previous and applied values, and undo passes over it if it still holds
  // that value.
  for (const Planned& p : plan) entry.changes.push_back({p.location, previous_of(p), p.wanted});
  journal.record(std::move(entry));
  return {tweak.id, OutcomeStatus::applied, std::nullopt, false};
}

TweakReport Tweaks::apply(const std::vector<std::string>& ids, bool restore_point, const EventSink& sink) {
  // The journal is held before anything else, so when that fails not even a restore point is asked
  // for.
  Result<state_store::Cycle<settings::journal::Journal>> held = settings::journal::hold(journal_path_);
  if (!held) return journal_refused(ids, held.error());
  std::optional<settings::restore::RestorePointReport> point;
  // What comes of the restore point is only reported; the tweaks are applied either way.
  if (restore_point) point = access_->create_restore_point(std::string(kRestoreDescription));
  TweakReport report = apply(*held, ids, sink);
  report.restore_point = std::move(point);
  return report;
}

TweakReport Tweaks::apply(state_store::Cycle<settings::journal::Journal>& held, const std::vector<std::string>& ids,
                          const EventSink& sink) {
  TweakReport report;
  settings::journal::Journal& journal = held.value();
  std::vector<settings::RelaunchApp> relaunch_list;
  const std::vector<const Tweak*> candidates = applicable();
  for (std::size_t i = 0; i < ids.size(); ++i) {
    const std::string& id = ids[i];
    // An id that is given twice is worked through twice; the second pass reads the places anew,
    // and normally finds them already applied.
    auto found = std::find_if(candidates.begin(), candidates.end(), [&](const Tweak* t) { return t->id == id; });
    if (found == candidates.end()) {
      report.outcomes.push_back({id, OutcomeStatus::unknown_tweak, std::nullopt, false});
      continue;
    }
    const Tweak tweak = **found;
    // `i` counts the ids before this one, unknown ones included: three known ids send 0, 1 and 2
    // of 3, and no event says 3 of 3.
    if (sink) sink(progress("tweak-apply", i, ids.size(), tweak.title.es));
    if (std::optional<std::string> misfit = tweak.requires_.misfit(machine())) {
      report.outcomes.push_back({id, OutcomeStatus::not_applicable, std::move(misfit), false});
      continue;
    }
    TweakOutcome outcome = apply_one(tweak, journal);
    if (outcome.status == OutcomeStatus::applied) {
      // Taking the maximum relies on Reboot's enumerators being declared from the least to the
      // most demanding. Only tweaks applied in this run count, not those already in force.
      report.reboot = std::max(report.reboot, tweak.reboot);
      relaunch_list.insert(relaunch_list.end(), tweak.relaunch.begin(), tweak.relaunch.end());
    }
    report.outcomes.push_back(std::move(outcome));
  }
  // Must follow the last outcome, since a failed save writes its text into them, and comes before
  // the relaunch so that the journal is dealt with before any process restarts.
  save(held, report.outcomes);
  relaunch(std::move(relaunch_list));
  return report;
}

bool Tweaks::may_write_back(const std::string& tweak_id, const Location& location) const {
  // A run-time verdict is final in both directions; only `undecided` goes on to the list. A "qos:"
  // id is thus refused a foreign place even if a listed tweak writes it.
  switch (runtime_write_back(tweak_id, location)) {
    case WriteBack::allowed: return true;
    case WriteBack::refused: return false;
    case WriteBack::undecided: break;
  }
  // Any tweak of the list will do, whatever its id or platform.
  for (const Tweak& tweak : tweaks) {
    for (const Action& action : tweak.actions) {
      if (action.target().first == location) return true;
    }
  }
  return false;
}

std::optional<std::string> Tweaks::not_found_why(const std::string& tweak_id,
                                                 const settings::journal::Change& change) const {
  // A setting that was not there before: undo takes the tweak's value away again.
  if (change.previous.is_absent()) return std::nullopt;
  // The form is checked before the run-time rule, so a value that fails both is reported with the
  // conversion's message where there is one.
  if (std::optional<std::string> misfit = kind_misfit(change.location, change.previous.value())) return misfit;
  if (!runtime_previous_fits(tweak_id, change.location, change.previous.value())) return std::string(kUnfitValue);
  return std::nullopt;
}

TweakReport Tweaks::undo(const std::vector<std::string>& ids, const EventSink& sink) {
  Result<state_store::Cycle<settings::journal::Journal>> held = settings::journal::hold(journal_path_);
  if (!held) {
    // Every entry when no id is named, as the undo itself would go through them.
    std::vector<std::string> list = ids;
    if (list.empty()) {
      const settings::journal::Journal journal = settings::journal::Journal::load(journal_path_);
      for (auto it = journal.entries.rbegin(); it != journal.entries.rend(); ++it) list.push_back(it->tweak_id);
    }
    return journal_refused(list, held.error());
  }
  return undo(*held, ids, sink);
}

TweakReport Tweaks::undo(state_store::Cycle<settings::journal::Journal>& held, const std::vector<std::string>& ids,
                         const EventSink& sink) {
  TweakReport report;
  settings::journal::Journal& journal = held.value();
  std::vector<std::string> list = ids;
  if (list.empty()) {
    // Newest first matters when two tweaks share a place. If A changed 1 to 0 and B then 0 to 5,
    // undoing B gives 0 and undoing A gives 1; the other way round would end at 0. The ids are
    // collected up front because the loop below removes entries.
    for (auto it = journal.entries.rbegin(); it != journal.entries.rend(); ++it) list.push_back(it->tweak_id);
  }
  std::vector<settings::RelaunchApp> relaunch_list;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const std::string& id = list[i];
    auto known = std::find_if(tweaks.begin(), tweaks.end(), [&](const Tweak& t) { return t.id == id; });
    // Null for an entry whose tweak is not in the list. It can still be undone from the journal,
    // but then adds no reboot or relaunch, and its id stands in for the title.
    const Tweak* tweak = known == tweaks.end() ? nullptr : &*known;
    if (sink) sink(progress("tweak-undo", i, list.size(), tweak ? tweak->title.es : id));
    const settings::journal::JournalEntry* found = journal.entry(id);
    if (!found) {
      report.outcomes.push_back({id, OutcomeStatus::not_in_journal, std::nullopt, false});
      continue;
    }
    // Copied, because remove() and record() below change the journal while the entry is still in
    // use.
    const settings::journal::JournalEntry entry = *found;
    std::vector<settings::journal::Change> kept;  // last change first while undoing
    std::optional<AccessError> first_error;
    bool drifted = false;
    for (auto it = entry.changes.rbegin(); it != entry.changes.rend(); ++it) {
      const settings::journal::Change& change = *it;
      // A place of a journal edited by hand that no tweak writes is not even read.
      if (!may_write_back(entry.tweak_id, change.location)) {
        if (!first_error) first_error = AccessError::failed(std::string(kUnknownPlace));
        kept.push_back(change);
        continue;
      }
      settings::AccessResult<Observed> read = access_->read(change.location);
      // A place this system does not have counts as dealt with: the change is dropped without an
      // error. After other read errors the write is still tried, and its result decides.
      if (!read && read.error().kind == AccessError::Kind::unsupported) continue;
      if (read) {
        // Comes before the check of the journalled value, so a place already back at its old value
        // needs no write and cannot be refused.
        if (*read == change.previous) continue;
        // Drift is reported but does not stop the undo: with previous 1, applied 0 and 2 found,
        // the flag is set and 1 is written.
        if (!(*read == change.applied)) drifted = true;
      }
      if (std::optional<std::string> refusal = not_found_why(entry.tweak_id, change)) {
        if (!first_error) first_error = AccessError::failed(std::move(*refusal));
        kept.push_back(change);
        continue;
      }
      settings::AccessResult<void> write = access_->write(change.location, change.previous);
      if (!write) {
        if (!first_error) first_error = write.error();
        kept.push_back(change);
      }
    }
    // Nothing kept means that each change was written back, was already in place, or belongs to a
    // place not supported here. The entry goes, so the same id later in the list answers
    // not_in_journal.
    if (kept.empty()) {
      journal.remove(id);
      if (tweak) {
        report.reboot = std::max(report.reboot, tweak->reboot);
        relaunch_list.insert(relaunch_list.end(), tweak->relaunch.begin(), tweak->relaunch.end());
      }
      report.outcomes.push_back({id, OutcomeStatus::undone, std::nullopt, drifted});
      continue;
    }
    std::reverse(kept.begin(), kept.end());
    // Back in the order of application and under the original date, with only the changes still
    // open, so the next undo has just those to try.
    journal.record({entry.tweak_id, entry.applied_at, std::move(kept)});
    // `first_error` is set wherever a change is kept, so it holds a value here.
    TweakOutcome outcome = outcome_of(id, *first_error);
    outcome.drifted = drifted;
    report.outcomes.push_back(std::move(outcome));
  }
  save(held, report.outcomes);
  relaunch(std::move(relaunch_list));
  return report;
}

void Tweaks::save(state_store::Cycle<settings::journal::Journal>& held, std::vector<TweakOutcome>& outcomes) const {
  Result<void> saved = held.save();
  if (saved) return;
  // The status stands, because the system was changed; the error only adds that the journal on
  // disk does not show it.
  for (TweakOutcome& outcome : outcomes) {
    if (outcome.status == OutcomeStatus::applied || outcome.status == OutcomeStatus::undone) {
      outcome.error = std::string(kJournalSaveFailed) + saved.error();
    }
  }
}

void Tweaks::relaunch(std::vector<settings::RelaunchApp> apps) const {
  // Sorting comes first because std::unique only drops equal neighbours: Finder, Dock, Finder
  // becomes Dock, Finder.
  std::sort(apps.begin(), apps.end());
  apps.erase(std::unique(apps.begin(), apps.end()), apps.end());
  for (settings::RelaunchApp app : apps) access_->relaunch(app);
}

}  // namespace norvel::tweaks
