// Preinstalled apps: the list the page shows, with the journal's apps beside the installed ones,
// and removal and restore.
#include "apps/debloat.h"

#include <algorithm>

#include "platform/clock.h"
#include "platform/platform.h"
#include "platform/tools.h"
#include "text.h"

namespace norvel::apps {

namespace fs = std::filesystem;

namespace {

// A value that holds a control character or a line break never goes into a script, quoted or not.
bool unsafe_for_script(std::string_view text) {
  // Works on raw UTF-8 bytes, and each lookahead checks the length first, so a lead byte at the
  // very end of the text is never read past. Other multi-byte characters, such as accented
  // letters, pass.
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // The unsigned cast matters here: where char is signed, each byte from 0x80 up would be
    // negative, fall below 0x20 and make all non-ASCII text count as unsafe.
    if (c < 0x20 || c == 0x7f) return true;
    // U+0085 (C2 85), U+2028 and U+2029 (E2 80 A8/A9) break lines too.
    if (c == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x85) return true;
    if (c == 0xe2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
        (static_cast<unsigned char>(text[i + 2]) == 0xa8 || static_cast<unsigned char>(text[i + 2]) == 0xa9)) {
      return true;
    }
  }
  return false;
}

constexpr std::string_view kUnsafeValue = "unsafe value";

// The trimmed output without every leading "ERR:" marker.
std::string script_error(std::string_view trimmed) {
  while (trimmed.starts_with("ERR:")) trimmed.remove_prefix(4);
  // "ERR:ERR:denied" gives "denied", and a bare "ERR:" gives an empty string. Text without the
  // marker comes back whole.
  return std::string(trimmed);
}

void sort_lines(std::vector<PreinstalledApp>& lines) {
  std::stable_sort(lines.begin(), lines.end(), [](const PreinstalledApp& a, const PreinstalledApp& b) {
    // When the flags differ, the recommended line goes first. Only lines with equal flags reach
    // the title comparison, and equal titles keep the order they were added in.
    if (a.recommended != b.recommended) return a.recommended;
    return a.title.es < b.title.es;  // char_traits<char> compares as unsigned bytes
  });
}

// The installed lines of the platform.
std::vector<PreinstalledApp> installed_lines(const Env& env, const DebloatFile& list) {
  switch (env.platform) {
    case Platform::windows: return windows_apps(packages(env), list);
    case Platform::macos: return mac_apps("/Applications", list);
    case Platform::linux: return {};
  }
  return {};
}

// The listing in the journal's cycle: prunes the journal, saves it, and returns the sorted lines.
std::vector<PreinstalledApp> list_locked(const Env& env, state_store::Cycle<Removed>& journal, const DebloatFile& list,
                                         Result<void>& saved) {
  // The installed lines come first because pruning compares the journal with them: an app that has
  // been installed again loses its entry here, so the loop below can't list it a second time.
  std::vector<PreinstalledApp> lines = installed_lines(env, list);
  prune(journal.value(), lines);
  // The save's result goes out through the parameter and the lines are still built, which leaves
  // the caller to decide whether a failed write matters.
  saved = journal.save();
  for (const RemovedApp& entry : journal.value().entries) {
    // An entry whose id has no row in the built-in list yields no line, but it stays in the
    // journal.
    std::optional<PreinstalledApp> line = curated(env.platform, list, entry.id);
    if (!line) continue;
    line->removed_by_norvel = true;
    // The row knows nothing of this machine, so the folder and package name come from what was
    // saved at removal.
    line->path = entry.path;
    line->package = entry.package;
    lines.push_back(std::move(*line));
  }
  sort_lines(lines);
  return lines;
}

std::string journal_error(const std::string& error) { return "journal not saved: " + error; }

// Adds the journal's write error to the outcomes that changed it.
void report_unsaved(DebloatReport& report, const std::vector<std::size_t>& changed, const Result<void>& saved) {
  if (saved) return;
  // Only the error is set. The status stays removed or restored, because the change to the system
  // did happen.
  for (std::size_t index : changed) report.outcomes[index].error = journal_error(saved.error());
}

// The report of a removal or restore refused before anything ran: every id failed with `error`.
DebloatReport refused_without_journal(const std::vector<std::string>& ids, const std::string& error) {
  DebloatReport report;
  for (const std::string& id : ids) report.outcomes.push_back({id, DebloatStatus::failed, error});
  return report;
}

}  // namespace

// --- The list ---

Result<PreinstalledReport> preinstalled(const Env& env) {
  const DebloatFile list = builtin();
  // The cycle stays held until the function returns, so the load, the prune and the save happen
  // under one lock.
  Result<state_store::Cycle<Removed>> journal = removed_store(env).hold();
  if (!journal) return Error{journal.error()};
  Result<void> saved = success();
  PreinstalledReport report{list_locked(env, *journal, list, saved)};
  if (!saved) return make_error("No se pudo guardar la lista de apps quitadas: " + saved.error());
  return report;
}

// --- Outcomes ---

void to_json(json::Value& j, const DebloatOutcome& outcome) {
  j = {{"id", outcome.id}, {"status", outcome.status}};
  if (outcome.error) j["error"] = *outcome.error;
}

void to_json(json::Value& j, const DebloatReport& report) { j = {{"outcomes", report.outcomes}}; }

// --- Removal and restore ---

DebloatReport remove(const Env& env, const std::vector<std::string>& ids) {
  const DebloatFile list = builtin();
  Result<state_store::Cycle<Removed>> journal = removed_store(env).hold();
  if (!journal) return refused_without_journal(ids, journal.error());
  Result<void> listed_save = success();
  const std::vector<PreinstalledApp> lines = list_locked(env, *journal, list, listed_save);

  DebloatReport report;
  std::vector<std::size_t> changed;
  for (const std::string& id : ids) {
    DebloatOutcome outcome{id, DebloatStatus::not_found, std::nullopt};
    // The installed test is needed because the lines also include journalled apps, which are
    // already gone and must come out as not_found.
    auto line = std::find_if(lines.begin(), lines.end(),
                             [&](const PreinstalledApp& l) { return l.installed && l.id == id; });
    if (line == lines.end()) {
      report.outcomes.push_back(std::move(outcome));
      continue;
    }
    bool removed = false;
    if (env.platform == Platform::windows) {
      const std::string package = line->package.value_or("");
      if (unsafe_for_script(package)) {
        outcome.status = DebloatStatus::failed;
        outcome.error = std::string(kUnsafeValue);
      } else {
        // The script reports through its output: "OK", or "ERR:" and the message. -ErrorAction
        // Stop turns a non-terminating error into an exception; without it the catch would be
        // skipped and 'OK' printed after a failed removal.
        const std::string script = "try { Remove-AppxPackage -Package " + platform::ps_quote(package) +
                                   " -ErrorAction Stop; 'OK' } catch { 'ERR:' + $_.Exception.Message }";
        std::optional<std::string> output = powershell(script);
        if (!output) {
          outcome.status = DebloatStatus::failed;
          outcome.error = "PowerShell no respondió";
        } else if (trim_ascii(*output) == "OK") {
          removed = true;
        } else {
          outcome.status = DebloatStatus::failed;
          outcome.error = script_error(trim_ascii(*output));
        }
      }
    } else {
      // Moving a bundle away goes through the application uninstall, which this build does not
      // reach from here.
      outcome.status = DebloatStatus::failed;
      outcome.error = "not_supported";
    }
    if (removed) {
      // This changes the journal in memory only; the single save after the loop writes all the
      // removals together.
      journal->value().entries.push_back(RemovedApp{id, line->package, line->path, platform::unix_stamp_now()});
      outcome.status = DebloatStatus::removed;
      // Taken before the outcome is appended, the current size is the index it will get: with two
      // outcomes already in the report, this one is recorded as 2.
      changed.push_back(report.outcomes.size());
    }
    report.outcomes.push_back(std::move(outcome));
  }
  report_unsaved(report, changed, journal->save());
  return report;
}

DebloatReport restore(const Env& env, const std::vector<std::string>& ids) {
  const DebloatFile list = builtin();
  Result<state_store::Cycle<Removed>> journal = removed_store(env).hold();
  if (!journal) return refused_without_journal(ids, journal.error());

  DebloatReport report;
  std::vector<std::size_t> changed;
  for (const std::string& id : ids) {
    DebloatOutcome outcome{id, DebloatStatus::not_found, std::nullopt};
    // Searched afresh for each id, since erasing an entry in an earlier round invalidates
    // iterators into the vector.
    auto entry = std::find_if(journal->value().entries.begin(), journal->value().entries.end(),
                              [&](const RemovedApp& e) { return e.id == id; });
    if (entry == journal->value().entries.end()) {
      report.outcomes.push_back(std::move(outcome));
      continue;
    }
    // On other platforms, or when no folder was saved, control goes straight to the store page.
    if (env.platform == Platform::windows && entry->path) {
      if (unsafe_for_script(*entry->path)) {
        outcome.status = DebloatStatus::failed;
        outcome.error = std::string(kUnsafeValue);
        report.outcomes.push_back(std::move(outcome));
        continue;
      }
      const fs::path manifest = text_path(*entry->path) / "AppxManifest.xml";
      // If the manifest is no longer there, nothing is run and the store page is tried instead.
      if (platform::os().file_info(manifest)) {
        const std::string manifest_text = path_text(manifest);
        // Checks the exact text that goes into the script, after the trip through a filesystem
        // path and back.
        if (unsafe_for_script(manifest_text)) {
          outcome.status = DebloatStatus::failed;
          outcome.error = std::string(kUnsafeValue);
          report.outcomes.push_back(std::move(outcome));
          continue;
        }
        // The catch prints a bare 'ERR' because the message isn't used: any result but "OK" falls
        // through to the store page.
        const std::string script = "try { Add-AppxPackage -DisableDevelopmentMode -Register " +
                                   platform::ps_quote(manifest_text) +
                                   " -ErrorAction Stop; 'OK' } catch { 'ERR' }";
        std::optional<std::string> output = powershell(script);
        if (output && trim_ascii(*output) == "OK") {
          // The iterator is invalid from here on, and the continue below keeps the rest of the
          // round from using it.
          journal->value().entries.erase(entry);
          outcome.status = DebloatStatus::restored;
          changed.push_back(report.outcomes.size());
          report.outcomes.push_back(std::move(outcome));
          continue;
        }
      }
    }
    // Fall back to the store page; a restore that opens nothing has failed.
    std::optional<PreinstalledApp> line = curated(env.platform, list, id);
    // A null opener marks a platform with no store to open, and the next test turns it into a
    // failure.
    const char* opener = env.platform == Platform::windows ? "explorer.exe"
                         : env.platform == Platform::macos ? "/usr/bin/open"
                                                           : nullptr;
    if (!line || line->reinstall_url.empty() || !opener) {
      outcome.status = DebloatStatus::failed;
      outcome.error = "no store link";
    } else if (auto started = platform::os().start_detached({opener, line->reinstall_url}); !started) {
      outcome.status = DebloatStatus::failed;
      outcome.error = "store not opened: " + started.error().message;
    } else {
      // The journal entry stays because opening the page installs nothing. Once the app is
      // installed, the next listing prunes it.
      outcome.status = DebloatStatus::store_opened;
    }
    report.outcomes.push_back(std::move(outcome));
  }
  // Store openings aren't in the changed list, so a failed save leaves their outcomes without an
  // error.
  report_unsaved(report, changed, journal->save());
  return report;
}

}  // namespace norvel::apps
