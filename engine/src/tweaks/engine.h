// The tweak engine: the tweaks of the running platform with their state on this machine, applying
// chosen tweaks (after an optional restore point, rolling a tweak back when one of its writes fails,
// journalling what changed) and undoing journalled tweaks from the journal alone. It touches the
// system only through a SystemAccess and keeps nothing between objects but the journal file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "env.h"
#include "events.h"
#include "machine/machine.h"  // the profile a tweak's requirements are checked against
#include "settings/access.h"
#include "settings/journal.h"
#include "settings/restore.h"
#include "tweaks/results.h"
#include "tweaks/tweak.h"

namespace norvel::tweaks {

// What an engine's list of tweaks starts with.
enum class Catalogue {
  builtin,  // the built-in catalogue
  none,     // nothing: a caller that runs only a run-time tweak of its own (a startup item's switch)
};

// One engine object serves one piece of work on one thread: build it, call one operation, drop it.
class Tweaks {
 public:
  // The live engine of the environment: the built-in catalogue (parsed again on every call; an
  // invalid one throws std::logic_error) unless `catalogue` says none, the live system of the
  // environment's platform, and the journal in data_dir(env). Reads and writes nothing yet.
  static Tweaks for_env(const Env& env, Catalogue catalogue = Catalogue::builtin);
  // The same over another system access and data folder, and with the machine profile given (none:
  // detected when first needed).
  static Tweaks make(Env env, std::unique_ptr<settings::SystemAccess> access, std::filesystem::path data_folder,
                     std::optional<machine::Machine> machine = std::nullopt,
                     Catalogue catalogue = Catalogue::builtin);

  Tweaks(Tweaks&&) = default;
  Tweaks& operator=(Tweaks&&) = default;

  // The built-in catalogue in file order (nothing with Catalogue::none), then any tweak a caller
  // appends (a startup item's or a game's run-time tweak) before calling an operation.
  std::vector<Tweak> tweaks;

  const Env& env() const { return env_; }
  const std::filesystem::path& journal_path() const { return journal_path_; }

  // The tweaks whose platform is the environment's, in list order.
  std::vector<const Tweak*> applicable() const;

  // One row per applicable tweak, in order. Reads the system and the journal; writes nothing. The
  // machine profile is detected while the first row is built (not at all when there is no row).
  std::vector<TweakStatus> status();
  // Reads the tweak's places in order: applied, partial or not_applied by how many hold their
  // wanted value; the first failed read answers not_applicable (not supported here) or unknown.
  TweakState state_of(const Tweak& tweak) const;

  // The profile, detected on the first call and kept for the life of the object.
  const machine::Machine& machine();
  void set_machine(machine::Machine machine) { machine_ = std::move(machine); }

  // The journal file as it stands (empty when missing or damaged): the tweak_journal reply.
  settings::journal::Journal journal() const;

  // Applies the tweaks with these ids (one outcome each, in order; an id no applicable tweak has is
  // "unknown_tweak"), after asking for a restore point when `restore_point` is set. Sends one
  // "tweak-apply" progress event per id that names a tweak. Holds the journal lock throughout and
  // saves the journal once at the end (always), then relaunches the macOS processes the applied
  // tweaks name.
  TweakReport apply(const std::vector<std::string>& ids, bool restore_point, const EventSink& sink);

  // Undoes the journalled tweaks with these ids, or every journal entry newest first when `ids` is
  // empty: writes each change's previous value back, last change first. A journalled place that no
  // tweak of the engine (nor a startup item's or game's run-time tweak of that id) can write is not
  // touched, not even read; a journalled value that its tweak could not have found there
  // (not_found_why) is not written. Either way the change stays journalled and the outcome
  // fails with a text that says so. Changes whose write-back fails stay journalled. Sends one
  // "tweak-undo" progress event per id; saves the journal once at the end and relaunches.
  TweakReport undo(const std::vector<std::string>& ids, const EventSink& sink);

  // apply (without a restore point) and undo in the caller's cycle of journal_path()
  // (journal::hold()), handed on here: the file is neither locked nor read again. For a caller that
  // reads the journal to choose between the two (the startup switch).
  TweakReport apply(state_store::Cycle<settings::journal::Journal>& journal, const std::vector<std::string>& ids,
                    const EventSink& sink);
  TweakReport undo(state_store::Cycle<settings::journal::Journal>& journal, const std::vector<std::string>& ids,
                   const EventSink& sink);

 private:
  Tweaks(Env env, std::unique_ptr<settings::SystemAccess> access, std::filesystem::path journal_path,
         std::optional<machine::Machine> machine, std::vector<Tweak> catalogue);

  // Plans, writes the differing places, rolls back on a failed write, records the journal entry.
  TweakOutcome apply_one(const Tweak& tweak, settings::journal::Journal& journal) const;
  // Saves the journal; on failure every applied or undone outcome gets the save's text as error.
  void save(state_store::Cycle<settings::journal::Journal>& journal, std::vector<TweakOutcome>& outcomes) const;
  // Relaunches each named process once, in the order Dock, Finder, SystemUIServer.
  void relaunch(std::vector<settings::RelaunchApp> apps) const;
  // Whether undo may write this journalled place back: as runtime_write_back decides for a run-time
  // tweak's id (a startup item's approval value, launchd job or autostart entry; a "qos:" entry
  // only the values of its own executable's policy key), else a place that a tweak of the list
  // writes.
  bool may_write_back(const std::string& tweak_id, const settings::Location& location) const;
  // Nothing when the change's previous value is one that a read of its place could have given
  // before the tweak ran, so one that undo may write back: none (the setting was not there), or a
  // value of the form the place's kind reads (a registry value of one of the six types, a start
  // type of the four, a boolean task, launchd or autostart state, two 32-bit power indexes, a
  // preference value, a GNOME setting's text), and one that runtime_previous_fits lets pass (under a
  // game's policy key an "Application Name" names the id's own executable).
  // Otherwise why not: the conversion's message for a registry value, preference value or start
  // type that does not convert, else the journal text for a value the tweak could not have found.
  std::optional<std::string> not_found_why(const std::string& tweak_id, const settings::journal::Change& change) const;

  Env env_;
  std::filesystem::path journal_path_;
  std::unique_ptr<settings::SystemAccess> access_;
  std::optional<machine::Machine> machine_;
};

// The "progress" event of the engine: task "tweak-apply" or "tweak-undo", total and detail always set.
Event progress(std::string task, std::uint64_t done, std::uint64_t total, std::string detail);

// The text an outcome carries when its tweak's journal could not be saved (the system's text follows).
inline constexpr std::string_view kJournalSaveFailed = "No se pudo guardar el diario de cambios: ";

}  // namespace norvel::tweaks
