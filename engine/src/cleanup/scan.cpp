// The cleanup scan: collection, parallel measurement of each rule's candidates, rule events.
#include "cleanup/scan.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/parallel_for.h>

#include "elapsed.h"
#include "platform/clock.h"
#include "progress.h"
#include "size.h"
#include "text.h"

namespace norvel::cleanup {

namespace fs = std::filesystem;

namespace {

// What the clean would take: a deleted path leaves whatever lies on another mount below it in
// place, a moved one takes everything with it.
// The item's path and name texts are left empty (but a trashed entry's name): the scan makes them
// only for the items its report keeps.
Item make_item(const fs::path& path, const Rule& rule, const MeasureControl& control) {
  auto measured_one = [&](const fs::path& one) {
    return rule.disposal == Disposal::delete_ ? measure_removable(one, control) : measure(one);
  };
  Item item;
  std::optional<TrashedEntry> trashed = rule.mode == Mode::trash ? trashed_entry(path) : std::nullopt;
  const std::vector<fs::path> parts = trashed ? trashed->paths : std::vector<fs::path>{path};
  // A trashed entry and its record are measured together, as they go together.
  Measure measured = measured_one(parts.front());
  for (std::size_t i = 1; i < parts.size(); ++i) {
    const Measure more = measured_one(parts[i]);
    measured.bytes = saturating_add(measured.bytes, more.bytes);
    measured.files += more.files;
  }
  if (trashed) {
    item.name = trashed->name;
    item.trash = trashed->kind;
  }
  item.bytes = measured.bytes;
  item.files = measured.files;
  item.is_dir = measured.is_dir;
  item.modified = platform::unix_seconds(measured.modified);
  return item;
}

// What the scan keeps of one measured path until it knows which items its report shows: a rule
// of a million items holds no text for most of them.
struct Measured {
  std::size_t index = 0;  // in the rule's paths
  Item item;              // without its path and name texts (but a trashed entry's name)
};

// Measures every path, each one as a unit of work on the data-parallel pool; the list keeps the
// order of the paths. Once the cancel flag is set, the paths not yet measured are left out and the
// measurements under way stop (what they counted stays).
std::vector<Measured> measure_all(const std::vector<fs::path>& paths, const Rule& rule, const MeasureControl& control) {
  // Filled in place (an entry left unmeasured keeps an index past the end), then compacted.
  std::vector<Measured> items(paths.size(), Measured{paths.size(), Item{}});
  oneapi::tbb::parallel_for(oneapi::tbb::blocked_range<std::size_t>(0, paths.size(), 1),
                            [&](const oneapi::tbb::blocked_range<std::size_t>& range) {
                              for (std::size_t i = range.begin(); i != range.end(); ++i) {
                                if (control.cancel->load(std::memory_order_relaxed)) return;
                                items[i] = Measured{i, make_item(paths[i], rule, control)};
                              }
                            });
  std::erase_if(items, [&](const Measured& one) { return one.index == paths.size(); });
  return items;
}

// The item's name as the report orders it: a trashed entry's own, else the path's last component.
std::string item_name(const Measured& measured, const std::vector<fs::path>& paths) {
  return measured.item.trash ? measured.item.name : path_text(paths[measured.index].filename());
}

// The `keep` items that come first, largest first and equal sizes by name (byte order of the UTF-8
// names), with their texts. Names are made only for the items whose place their name decides:
// those at or above the size at the cut, so that a rule of a million items makes a few hundred.
std::vector<Item> first_items(std::vector<Measured>& all, std::size_t keep, const std::vector<fs::path>& paths) {
  if (keep == 0) return {};
  auto larger = [](const Measured& a, const Measured& b) { return a.item.bytes > b.item.bytes; };
  std::size_t candidates = all.size();
  if (keep < all.size()) {
    std::nth_element(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(keep - 1), all.end(), larger);
    const std::uint64_t cut = all[keep - 1].item.bytes;
    const auto end = std::partition(all.begin(), all.end(), [cut](const Measured& m) { return m.item.bytes >= cut; });
    candidates = static_cast<std::size_t>(end - all.begin());
  }
  std::vector<std::pair<std::string, Measured*>> named;
  named.reserve(candidates);
  for (std::size_t i = 0; i < candidates; ++i) named.emplace_back(item_name(all[i], paths), &all[i]);
  std::stable_sort(named.begin(), named.end(), [](const auto& a, const auto& b) {
    if (a.second->item.bytes != b.second->item.bytes) return a.second->item.bytes > b.second->item.bytes;
    if (a.first != b.first) return a.first < b.first;
    return a.second->index < b.second->index;
  });
  if (named.size() > keep) named.resize(keep);
  std::vector<Item> items;
  items.reserve(named.size());
  for (auto& [name, measured] : named) {
    Item item = std::move(measured->item);
    item.path = path_text(paths[measured->index]);
    item.name = std::move(name);
    items.push_back(std::move(item));
  }
  return items;
}

// Measures a rule's candidates while the calling thread waits: a rule that takes long (a cache of
// a million files) sends a "progress" event of the task "scan" about every 250 ms, with the
// entries read so far and the rule's id; a quick one sends none.
std::vector<Measured> measure_rule(const Collected& entry, const std::atomic<bool>& cancel, EventSink& sink) {
  std::atomic<std::uint64_t> entries{0};
  const MeasureControl control{&cancel, &entries};
  std::vector<Measured> items;
  std::mutex lock;
  std::condition_variable done;
  bool finished = false;
  std::exception_ptr failure;
  std::thread worker([&] {
    try {
      items = measure_all(entry.paths, *entry.rule, control);
    } catch (...) {
      failure = std::current_exception();
    }
    std::lock_guard guard(lock);
    finished = true;
    done.notify_one();
  });
  // A quick rule wakes this thread the moment it ends; a long one sends progress every 250 ms.
  {
    std::unique_lock guard(lock);
    while (!done.wait_for(guard, std::chrono::milliseconds(250), [&] { return finished; })) {
      guard.unlock();
      sink(TaskProgress{"scan", entries.load(std::memory_order_relaxed), std::nullopt, entry.rule->id});
      guard.lock();
    }
  }
  worker.join();
  if (failure) std::rethrow_exception(failure);
  return items;
}

bool wanted(const Rule& rule, const ScanOptions& options) {
  if (!options.only) return true;
  return std::find(options.only->begin(), options.only->end(), rule.id) != options.only->end();
}

}  // namespace

void to_json(json::Value& j, const Item& item) {
  j = json::Value::object();
  j["path"] = item.path;
  j["name"] = item.name;
  j["bytes"] = item.bytes;
  j["files"] = item.files;
  j["is_dir"] = item.is_dir;
  j["modified"] = item.modified;
  j["trash"] = item.trash;
}

void to_json(json::Value& j, const RuleReport& report) {
  j = json::Value::object();
  j["rule_id"] = report.rule_id;
  j["category"] = report.category;
  j["title"] = report.title;
  j["description"] = report.description;
  j["safety"] = report.safety;
  j["default_selected"] = report.default_selected;
  j["disposal"] = report.disposal;
  j["bytes"] = report.bytes;
  j["files"] = report.files;
  j["item_count"] = report.item_count;
  j["items"] = report.items;
  j["items_truncated"] = report.items_truncated;
  j["running_apps"] = report.running_apps;
  j["blocked"] = report.blocked;
}

void to_json(json::Value& j, const ScanReport& report) {
  j = json::Value::object();
  j["platform"] = std::string(platform_name(report.platform));
  j["total_bytes"] = report.total_bytes;
  j["selected_bytes"] = report.selected_bytes;
  j["duration_ms"] = report.duration_ms;
  j["started"] = report.started;
  j["rules"] = report.rules;
  j["cancelled"] = report.cancelled;
}

ScanReport scan_cancellable(const Env& env, const std::vector<Rule>& rules, const ScanOptions& options,
                            const std::atomic<bool>& cancel, EventSink& sink) {
  const auto start = std::chrono::steady_clock::now();
  ScanReport report;
  report.platform = env.platform;
  report.started = static_cast<std::uint64_t>(std::max<std::int64_t>(
      0, std::chrono::duration_cast<std::chrono::milliseconds>(platform::clock().wall_now().time_since_epoch()).count()));

  std::vector<std::string> running = running_process_names();
  std::vector<Collected> collected = collect(env, rules, running);
  std::vector<Collected*> kept;
  for (Collected& entry : collected) {
    if (wanted(*entry.rule, options)) kept.push_back(&entry);
  }
  const std::uint64_t total = kept.size();

  for (std::size_t index = 0; index < kept.size(); ++index) {
    if (cancel.load(std::memory_order_relaxed)) {
      report.cancelled = true;
      break;
    }
    Collected& entry = *kept[index];
    const Rule& rule = *entry.rule;
    sink(RuleStarted{rule.id, index, total});

    std::vector<Measured> measured = measure_rule(entry, cancel, sink);
    // A cancel while the rule was measured: the rule is reported with what was measured.
    if (cancel.load(std::memory_order_relaxed)) report.cancelled = true;

    RuleReport rule_report;
    rule_report.rule_id = rule.id;
    rule_report.category = rule.category;
    rule_report.title = rule.title;
    rule_report.description = rule.description;
    rule_report.safety = rule.safety;
    rule_report.default_selected = rule.default_selected;
    rule_report.disposal = rule.disposal;
    for (const Measured& one : measured) {
      rule_report.bytes = saturating_add(rule_report.bytes, one.item.bytes);
      rule_report.files += one.item.files;
    }
    rule_report.item_count = measured.size();
    rule_report.items_truncated = measured.size() > options.max_items;
    rule_report.items = first_items(measured, options.max_items, entry.paths);
    rule_report.running_apps = std::move(entry.running_apps);
    rule_report.blocked = std::move(entry.blocked);

    sink(RuleFinished{rule.id, index, total, rule_report.bytes, rule_report.item_count});
    report.rules.push_back(std::move(rule_report));
    if (report.cancelled) break;
  }

  for (const RuleReport& rule_report : report.rules) {
    report.total_bytes = saturating_add(report.total_bytes, rule_report.bytes);
    if (rule_report.default_selected && rule_report.running_apps.empty()) report.selected_bytes = saturating_add(report.selected_bytes, rule_report.bytes);
  }
  report.duration_ms = elapsed_ms(start);
  return report;
}

ScanReport scan(const Env& env, const std::vector<Rule>& rules, const ScanOptions& options, EventSink& sink) {
  std::atomic<bool> never{false};
  return scan_cancellable(env, rules, options, never, sink);
}

}  // namespace norvel::cleanup
