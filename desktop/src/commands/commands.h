// The contract between the command table and the command bodies that run as jobs: the typed,
// already decoded arguments of each command and what every body receives besides them. Bodies live
// in one file per wing beside this header (cleanup.cpp, disk.cpp, machine.cpp, tweaks.cpp,
// apps.cpp, preinstalled.cpp, startup.cpp, games.cpp, protection.cpp); table.cpp says which body a
// command runs.
//
// A body runs on a thread of the blocking pool, one call per job. It returns the reply value, or the
// command's own failure text; an exception that leaves it is the job's panic (the dispatcher turns it
// into the failed-task text).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cleanup/clean.h"
#include "env.h"
#include "events.h"
#include "jobs.h"
#include "json.h"
#include "reply_path.h"
#include "result.h"

namespace norvel {

struct Shared;

// What a job body receives besides its arguments.
struct JobContext {
  const Env& env;        // a snapshot built afresh for this job (Env::from_system)
  Jobs& jobs;            // the shell's named cancel flags
  EventSink& on_event;   // forwards to the command's progress channel; drops events without one
  CancelFlag flag;       // the command's own flag, already cleared; null for commands without one
  Shared& shared;        // the shell's long-lived state (live sampler, game-mode state)
  std::uint64_t task = 0;  // the job's task number, as the texts of a failed job name it
};

using Reply = Result<json::Value>;

// The reply of an engine call that can fail: its value as JSON (null for none), or its error text.
template <class T>
Reply reply_of(const Result<T>& result) {
  if (!result) return make_error(result.error());
  return json::Value(*result);
}
inline Reply reply_of(const Result<void>& result) {
  if (!result) return make_error(result.error());
  return json::Value(nullptr);
}

// --- Arguments (JSON keys in camelCase; a record argument keeps its own keys) ---

struct ScanArgs { std::optional<std::vector<std::string>> rule_ids; };
struct SystemInfoArgs { std::optional<std::uint64_t> junk_bytes; };
struct CloseAppArgs { std::string name; };
struct CloseAppByIdArgs { std::string id; };
struct GameNetworkArgs { std::string process; std::string name; bool on = false; };
struct GameModeStartArgs { std::uint32_t pid = 0; bool power = false; bool priority = false; };
struct RestorePointCreateArgs { std::string description; };
struct TweakIdsArgs { std::vector<std::string> ids; };
struct TweakApplyArgs { std::vector<std::string> ids; bool restore_point = false; };
struct IdsArgs { std::vector<std::string> ids; };            // maintenance_run, preinstalled_*
struct PathsArgs { std::vector<std::string> paths; };        // cloud_free
struct SentPathsArgs { std::vector<SentPath> paths; };       // trash_files: paths as replies gave them
struct StartupToggleArgs { std::string id; bool enabled = false; };
struct StartupRemoveArgs { std::string id; };
struct UninstallAppArgs { std::string app; std::vector<std::string> leftovers; };
struct LargeFilesArgs { std::uint64_t min_mb = 0; };
struct DuplicatesArgs { std::uint64_t min_kb = 0; };
struct LensArgs { std::optional<SentPath> path; std::size_t depth = 0; std::size_t top = 0; };

namespace commands {

// Junk cleanup (cleanup.cpp). `list_rules` runs on the main thread.
Reply list_rules();
Reply scan(const ScanArgs& args, JobContext& job);
// The clean records itself in the activity history before it replies, so that a clean the end of
// the program stopped still leaves its record; the page no longer records it.
Reply clean(const cleanup::CleanRequest& request, JobContext& job);
// The reply of a clean: the report with "history_error", null, or the text of an append that
// failed. A clean that freed nothing and removed nothing leaves no record (history::history_record
// with the chosen rules, the freed bytes and the removed items otherwise).
json::Value record_clean(const std::vector<std::string>& rule_ids, const cleanup::CleanReport& report);
// Closing the applications a cleanup rule names (cleanup.cpp).
Reply close_app(const CloseAppArgs& args, JobContext& job);

// Disk analysis (disk.cpp). Flags: "clutter" for large_files and duplicates, "spacemap" for lens.
Reply large_files(const LargeFilesArgs& args, JobContext& job);
Reply duplicates(const DuplicatesArgs& args, JobContext& job);
Reply lens(const LensArgs& args, JobContext& job);
Reply trash_files(const SentPathsArgs& args, JobContext& job);

// Machine profile, system health and live monitor (machine.cpp).
Reply machine_info(JobContext& job);
Reply system_info(const SystemInfoArgs& args, JobContext& job);
Reply system_live(JobContext& job);

// Tweaks, the change journal and restore points (tweaks.cpp).
Reply restore_point_enable(JobContext& job);
Reply restore_point_create(const RestorePointCreateArgs& args, JobContext& job);
Reply restore_points(JobContext& job);
Reply tweak_journal(JobContext& job);
Reply tweak_undo(const TweakIdsArgs& args, JobContext& job);
Reply tweak_apply(const TweakApplyArgs& args, JobContext& job);
Reply tweaks_status(JobContext& job);

// Installed apps (apps.cpp). Flag "apps" for apps.
Reply close_app_by_id(const CloseAppByIdArgs& args, JobContext& job);
Reply uninstall_app(const UninstallAppArgs& args, JobContext& job);
Reply apps(JobContext& job);

// Preinstalled apps (preinstalled.cpp).
Reply preinstalled_restore(const IdsArgs& args, JobContext& job);
Reply preinstalled_remove(const IdsArgs& args, JobContext& job);
Reply preinstalled_report(JobContext& job);
// Startup items (startup.cpp).
Reply startup_toggle(const StartupToggleArgs& args, JobContext& job);
Reply startup_remove(const StartupRemoveArgs& args, JobContext& job);
Reply startup(JobContext& job);

// Games and game mode (games.cpp). `game_mode_settings` runs on the main thread.
Reply game_network(const GameNetworkArgs& args, JobContext& job);
Reply game_mode_settings(bool automatic, bool power, bool priority);
Reply game_mode_stop(JobContext& job);
Reply game_mode_start(const GameModeStartArgs& args, JobContext& job);
Reply games_report(JobContext& job);

// The protection check, cloud files and maintenance tasks (protection.cpp). Flag "cloud".
Reply cloud_free(const PathsArgs& args, JobContext& job);
Reply cloud_scan(JobContext& job);
Reply protection_check(JobContext& job);
Reply maintenance_run(const IdsArgs& args, JobContext& job);
Reply maintenance_probe(JobContext& job);

}  // namespace commands
}  // namespace norvel
