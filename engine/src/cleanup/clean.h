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

// What to clean; also the clean command's decoded arguments ("ruleIds", "exclude").
struct CleanRequest {
  std::vector<std::string> rule_ids;  // the rules to clean
  std::vector<std::string> exclude;   // paths to leave alone (the `path` texts of the scan's items)
};

struct RuleOutcome {
  std::string rule_id;
  std::uint64_t freed_bytes = 0;
  std::uint64_t removed = 0;           // items removed without error
  std::optional<std::string> skipped;  // "app_running:" + the running applications joined by ","
};
void to_json(json::Value& j, const RuleOutcome& outcome);

struct CleanReport {
  bool dry_run = false;  // always false: the clean always removes
  std::uint64_t freed_bytes = 0;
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
// is not excluded (equal as a path, no prefix match), sending "item_removed" or "item_failed". A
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
