// The cleanup clean: removes what the user chose, deleting or moving to the Recycle Bin per rule.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "env.h"
#include "events.h"
#include "json.h"
#include "result.h"
#include "cleanup/rules.h"

namespace norvel::cleanup {

// One item of the analysis that the user confirmed, as that analysis showed it.
struct ConfirmedItem {
  std::string path;     // the `path` text of the scan's item
  bool is_dir = false;  // the item's `is_dir` then
  static constexpr std::string_view json_name = "ConfirmedItem";
  static ConfirmedItem read_json(json::Object& o) { return {o.required<std::string>("path"), o.required<bool>("is_dir")}; }
};

// The analysis that the user confirmed: when it began and what it showed. The clean takes nothing
// else from it: every item is still a candidate of a fresh collection first.
struct ConfirmedAnalysis {
  std::uint64_t started = 0;         // the scan report's `started` (Unix milliseconds)
  std::vector<ConfirmedItem> items;  // the items shown and left ticked, of the chosen rules
  // Rules whose shown items the report cut: their candidates beyond the shown ones, which the
  // analysis counted but did not list, are confirmed too when nothing about them changed since
  // the analysis began.
  std::vector<std::string> cut;
  static constexpr std::string_view json_name = "ConfirmedAnalysis";
  static ConfirmedAnalysis read_json(json::Object& o) {
    return {o.required<std::uint64_t>("started"), o.required<std::vector<ConfirmedItem>>("items"),
            o.required<std::vector<std::string>>("cut")};
  }
};

// What to clean; also the clean command's decoded arguments ("ruleIds", "exclude", "analysis").
struct CleanRequest {
  std::vector<std::string> rule_ids;  // the rules to clean
  std::vector<std::string> exclude;   // paths to leave alone (the `path` texts of the scan's items)
  // The analysis the user confirmed. Absent: every fresh candidate of the chosen rules that is
  // not excluded (the engine's own callers and tests; the clean command always sends one).
  std::optional<ConfirmedAnalysis> analysis{};
};

// The failure of an item that the clean left because it is no longer what the analysis showed
// (a folder that kept entries changed since then among them).
inline constexpr std::string_view kChangedSinceAnalysis = "changed since the analysis";
// The failure of a listed item that this user may not remove wholly: administrator rights are
// needed. Nothing of it is tried.
inline constexpr std::string_view kNeedsAdmin = "needs_admin";

struct RuleOutcome {
  std::string rule_id;
  std::uint64_t freed_bytes = 0;       // what the disk got back (rules that delete)
  std::uint64_t moved_bytes = 0;       // what went to the Recycle Bin (rules that move there)
  std::uint64_t removed = 0;           // items removed without error
  std::optional<std::string> skipped;  // "app_running:" + the running applications joined by ","
};
void to_json(json::Value& j, const RuleOutcome& outcome);

struct CleanReport {
  bool dry_run = false;  // always false: the clean always removes
  std::uint64_t freed_bytes = 0;
  std::uint64_t moved_bytes = 0;
  std::uint64_t removed = 0;
  std::vector<RuleOutcome> rules;  // one per chosen rule reached, in catalogue order
  std::vector<Failure> failures;   // in the order they happened
  std::uint64_t duration_ms = 0;
  bool cancelled = false;
};
// The compact reply: every key always present, in declaration order.
void to_json(json::Value& j, const CleanReport& report);

// Cleans: lists the running processes, collects afresh over every rule, and for each chosen rule
// (catalogue order) either skips it because its applications run, or removes each candidate that
// is not excluded (equal as a path, no prefix match), sending "item_removed" or "item_failed".
// With a confirmed analysis, a fresh candidate goes only when that analysis listed it (or counted
// it beyond a cut list, and its status has not changed since): one it did not list stays without
// an event; a listed one that changed kind, or whose status changed since the analysis began (a
// file written or renamed, anything moved to the Recycle Bin), stays and fails "changed since the
// analysis"; inside a listed folder, entries whose status changed since then stay (Linux), and
// so do the folders that hold them (such a folder fails "changed since the analysis" and is no
// removed item; what went from it counts as freed). A candidate a running program holds
// (Collected::held) and one this user may not remove wholly (the first measurement tells, from the
// metadata it reads) are never tried: they fail "app_running:<programs>" or "needs_admin" when the
// analysis listed them (or without an analysis), else they stay without an event. Freed bytes
// count a file with several names only when its last name goes; a rule that moves to the Recycle
// Bin frees nothing and counts what went as moved bytes. The fresh collection and the guard decide
// first: no path of the analysis goes that they do not offer. While a deleted item goes, "progress" events of the
// task "clean" tell every 1024 files removed (done, the item's file count, the item's path). A
// deleted item leaves whatever lies on another mount than its folder (a mount point, a bind mount)
// and then fails "Invalid cross-device link"; its freed bytes count what went. The cancel flag is
// read before each candidate that is not excluded and while a large item is measured and removed
// (Linux): an item whose removal it stops fails "Operation canceled" with the part that went
// counted, and the rule that saw the flag still gets its outcome. Runs on the caller's thread;
// never fails: every failed removal is a Failure.
CleanReport clean_cancellable(const Env& env, const std::vector<Rule>& rules, const CleanRequest& request,
                              const std::atomic<bool>& cancel, EventSink& sink);

// Removes one path for good without following links: a link goes as itself (as a file, else as a
// folder link), a folder with everything below it (links inside removed, not entered), anything else
// as a file. A folder whose contents cannot all be removed loses what can go; the error is the
// first one met. Works relative to open folders, walking down from `root` (a folder that holds the
// path as written; empty: the folder just above it) without following a link: a folder swapped for
// a link, on the way or while the removal runs, is not followed, and one swapped for another folder
// is not entered; nothing on another mount than the folder holding the path is entered or removed.
// Through the platform layer (Os::remove_all); any thread.
Result<void> remove_path(const std::filesystem::path& path, const std::filesystem::path& root = {});

}  // namespace norvel::cleanup
