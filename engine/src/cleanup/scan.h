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
#include "size.h"

namespace norvel::cleanup {

struct ScanOptions {
  std::optional<std::vector<std::string>> only;  // rule ids to report; absent: every rule
  std::size_t max_items = 200;                   // items kept in each rule report
};

// Why a candidate cannot go now, though its rule offers it.
struct Hold {
  enum class Kind {
    app_running,  // it lies in (or holds) the folder of a running program's rule
    needs_admin,  // this user may not remove all of it: administrator rights are needed
  };
  Kind kind = Kind::app_running;
  // app_running: the running programs, as their rule's requires_closed names them, joined by ",".
  // needs_admin: "folder_not_writable", "sticky_folder" or "unreadable_folder" (see RemovalObstacle).
  std::string reason;
  std::string path;  // what stops it: the entry that cannot go (needs_admin), else the item itself
  bool operator==(const Hold&) const = default;
};
constexpr std::array<std::string_view, 2> json_names(Hold::Kind) { return {"app_running", "needs_admin"}; }
// {"kind": ..., "reason": ..., "path": ...}
void to_json(json::Value& j, const Hold& hold);
// The reason text of a removal obstacle.
std::string_view obstacle_reason(RemovalObstacle::Kind kind);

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
  // Bytes of files in it that have other names the rule does not offer: removing the item frees
  // none of them. Not in `bytes`: a file with several names counts once in its rule, in the first
  // item (candidate order) holding one of its names, and only when the rule offers all of them.
  std::uint64_t linked_bytes = 0;
  // Why it cannot go now; null for the items that can. Only the rule's `held_items` have one.
  std::optional<Hold> held;
};
void to_json(json::Value& j, const Item& item);

// The one summary item of a rule whose list was cut: the candidates counted but not listed, which
// the user ticks or unticks together. Ticked, the clean takes those of them that have not changed
// since the analysis (the confirmed analysis's `cut`).
struct OtherItems {
  std::uint64_t count = 0;  // item_count less the listed items
  std::uint64_t bytes = 0;  // the rule's bytes less the listed items' bytes
  std::uint64_t files = 0;  // the rule's files less the listed items' files
  bool operator==(const OtherItems&) const = default;
};
// {"count": ..., "bytes": ..., "files": ...}
void to_json(json::Value& j, const OtherItems& others);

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
  std::optional<OtherItems> others;  // what the cut left out; written as null when nothing was cut
  std::uint64_t linked_bytes = 0;  // over all items, before the cut
  // Candidates that cannot go now (a running program holds them, or this user may not remove
  // them), apart from the items and out of `bytes`, `files` and `item_count`: their own count and
  // bytes before the cut, and the list in the items' order cut to max_items.
  std::uint64_t held_bytes = 0;
  std::uint64_t held_count = 0;
  std::vector<Item> held_items;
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
// would remove them (measure_removable for deleted ones). What cannot go now goes to the rule's
// held items, out of its bytes: a candidate a running program holds (Collected::held) and one this
// user may not remove wholly, told from the owners, modes and sticky bits the measuring walk reads
// (no call of its own). A file with several names counts once in its rule, and not at all while a
// name lies outside the rule's items (Item::linked_bytes). Never writes the flag and never fails.
// The sink is called on the caller's thread only.
ScanReport scan_cancellable(const Env& env, const std::vector<Rule>& rules, const ScanOptions& options,
                            const std::atomic<bool>& cancel, EventSink& sink);

// The same without a cancel flag.
ScanReport scan(const Env& env, const std::vector<Rule>& rules, const ScanOptions& options, EventSink& sink);

}  // namespace norvel::cleanup
