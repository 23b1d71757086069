// The cleanup scan: how much the rules would free, without changing anything on disk.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cleanup/collect.h"
#include "cleanup/rules.h"
#include "cleanup/trash_entries.h"
#include "env.h"
#include "events.h"
#include "json.h"
#include "localized.h"

namespace norvel::cleanup {

struct ScanOptions {
  std::optional<std::vector<std::string>> only;  // rule ids to report; absent: every rule
  std::size_t max_items = 200;                   // items kept in each rule report
};

// One candidate path, as measured.
struct Item {
  std::string path;  // the full path as text (invalid parts replaced by U+FFFD)
  std::string name;  // its last component; "" when it has none
  std::uint64_t bytes = 0;
  std::uint64_t files = 0;
  bool is_dir = false;
  std::optional<std::uint64_t> modified;  // seconds since the Unix epoch; null when unknown or earlier
  // In a Trash rule, what the item is (an entry with its record, or an orphan of either half);
  // null elsewhere. An entry's `name` is the name it had before it was trashed.
  std::optional<TrashKind> trash;
};
void to_json(json::Value& j, const Item& item);

struct RuleReport {
  std::string rule_id;
  Category category = Category::system_junk;
  Localized title;
  Localized description;
  Safety safety = Safety::safe;
  bool default_selected = true;
  Disposal disposal = Disposal::delete_;
  std::uint64_t bytes = 0;       // over all items, before the cut
  std::uint64_t files = 0;       // over all items, before the cut
  std::uint64_t item_count = 0;  // before the cut
  std::vector<Item> items;       // largest first (equal sizes by name), cut to max_items
  bool items_truncated = false;
  std::vector<std::string> running_apps;
  std::optional<Blocked> blocked;  // written as null when absent
};
void to_json(json::Value& j, const RuleReport& report);

struct ScanReport {
  Platform platform = Platform::windows;
  std::uint64_t total_bytes = 0;     // over every rule report
  std::uint64_t selected_bytes = 0;  // over rules selected by default whose applications are not running
  std::uint64_t duration_ms = 0;
  // When the scan began, in Unix milliseconds (wall clock): the clean keeps what changed since.
  std::uint64_t started = 0;
  std::vector<RuleReport> rules;     // the rules reached, in catalogue order
  bool cancelled = false;            // the cancel flag stopped the scan before a rule
};
// The compact reply: every key always present, in declaration order.
void to_json(json::Value& j, const ScanReport& report);

// Scans: lists the running processes, collects over every rule (so that rules left out by `only`
// still claim their paths), then for each kept rule reads the cancel flag, sends "rule_started",
// measures its candidates in parallel on the default data-parallel pool, sorts them and sends
// "rule_finished". A rule that takes longer than 250 ms sends "progress" events of the task
// "scan" meanwhile (entries read so far, the rule's id as detail). The flag is also read while a
// rule is measured: a cancel then stops the measuring within moments, and the rule is reported
// with what was measured before the scan ends as cancelled. Items are measured as the clean
// would remove them (measure_removable for deleted ones). Never writes the flag and never fails.
// The sink is called on the caller's thread only.
ScanReport scan_cancellable(const Env& env, const std::vector<Rule>& rules, const ScanOptions& options,
                            const std::atomic<bool>& cancel, EventSink& sink);

// The same without a cancel flag.
ScanReport scan(const Env& env, const std::vector<Rule>& rules, const ScanOptions& options, EventSink& sink);

}  // namespace norvel::cleanup
