// The cleanup scan: collection, parallel measurement of each rule's candidates, rule events.
#include "cleanup/scan.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <map>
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

// One candidate as measured, with the names it holds of files that have several.
struct MeasuredItem {
  Item item;
  std::vector<LinkedName> linked;
  std::optional<RemovalObstacle> obstacle;
};

// What the clean would take: a deleted path leaves whatever lies on another mount below it in
// place, a moved one takes everything with it (and needs only its own folder's leave to go).
MeasuredItem make_item(const fs::path& path, const Rule& rule, MeasureControl control) {
  MeasuredItem result;
  control.linked = &result.linked;
  control.judge_below = rule.disposal == Disposal::delete_;
  auto measured_one = [&](const fs::path& one) {
    return rule.disposal == Disposal::delete_ ? measure_removable(one, control) : measure(one, control);
  };
  Item& item = result.item;
  item.path = path_text(path);
  item.name = path_text(path.filename());
  std::optional<TrashedEntry> trashed = rule.mode == Mode::trash ? trashed_entry(path) : std::nullopt;
  const std::vector<fs::path> parts = trashed ? trashed->paths : std::vector<fs::path>{path};
  // A trashed entry and its record are measured together, as they go together.
  Measure measured = measured_one(parts.front());
  for (std::size_t i = 1; i < parts.size(); ++i) {
    const Measure more = measured_one(parts[i]);
    measured.bytes = saturating_add(measured.bytes, more.bytes);
    measured.files += more.files;
    if (!measured.obstacle) measured.obstacle = more.obstacle;
  }
  result.obstacle = measured.obstacle;
  if (trashed) {
    item.name = trashed->name;
    item.trash = trashed->kind;
  }
  item.bytes = measured.bytes;
  item.files = measured.files;
  item.is_dir = measured.is_dir;
  item.modified = platform::unix_seconds(measured.modified);
  return result;
}

// Measures every path, each one as a unit of work on the data-parallel pool; the list keeps the
// order of the paths. Once the cancel flag is set, the paths not yet measured are left out and the
// measurements under way stop (what they counted stays).
std::vector<MeasuredItem> measure_all(const std::vector<fs::path>& paths, const Rule& rule,
                                      const MeasureControl& control) {
  std::vector<MeasuredItem> measured(paths.size());
  std::vector<char> done(paths.size(), 0);
  oneapi::tbb::parallel_for(oneapi::tbb::blocked_range<std::size_t>(0, paths.size(), 1),
                            [&](const oneapi::tbb::blocked_range<std::size_t>& range) {
                              for (std::size_t i = range.begin(); i != range.end(); ++i) {
                                if (control.cancel->load(std::memory_order_relaxed)) return;
                                measured[i] = make_item(paths[i], rule, control);
                                done[i] = 1;
                              }
                            });
  // The paths a cancel left unmeasured drop out, in place.
  std::size_t kept = 0;
  for (std::size_t i = 0; i < measured.size(); ++i) {
    if (!done[i]) continue;
    if (kept != i) measured[kept] = std::move(measured[i]);
    ++kept;
  }
  measured.resize(kept);
  return measured;
}

// A file with several names counts once in its rule, in the first item holding one of its names,
// when the rule offers every name; when some name lies outside, removing the rule's names frees
// nothing of it, and the first item holding one tells its size as linked bytes.
void count_linked_once(std::vector<MeasuredItem>& items) {
  struct File {
    std::uint64_t bytes = 0;
    std::uint64_t links = 0;
    std::uint64_t names = 0;  // the names the rule's items hold
    std::size_t first = 0;    // the first item holding one
  };
  std::map<std::pair<std::uint64_t, std::uint64_t>, File> files;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (items[i].obstacle) continue;  // held apart: it counts nothing
    for (const LinkedName& name : items[i].linked) {
      auto [at, added] = files.try_emplace(name.identity, File{name.bytes, name.links, 0, i});
      ++at->second.names;
      // Every name was counted at its size; none stays until the file is settled below.
      items[i].item.bytes -= std::min(items[i].item.bytes, name.bytes);
    }
  }
  for (const auto& [identity, file] : files) {
    Item& first = items[file.first].item;
    if (file.names >= file.links) {
      first.bytes = saturating_add(first.bytes, file.bytes);
    } else {
      first.linked_bytes = saturating_add(first.linked_bytes, file.bytes);
    }
  }
}

// Measures a rule's candidates while the calling thread waits: a rule that takes long (a cache of
// a million files) sends a "progress" event of the task "scan" about every 250 ms, with the
// entries read so far and the rule's id; a quick one sends none.
struct MeasuredRule {
  std::vector<MeasuredItem> items;
  std::vector<MeasuredItem> held;  // the candidates a running program holds
};
MeasuredRule measure_rule(const Collected& entry, const Remover* remover, const std::atomic<bool>& cancel,
                          EventSink& sink) {
  std::atomic<std::uint64_t> entries{0};
  MeasureControl control{&cancel, &entries};
  control.remover = remover;
  MeasuredRule items;
  std::vector<fs::path> held_paths;
  for (const HeldByProgram& held : entry.held) held_paths.push_back(held.path);
  WorkEnd end;
  std::exception_ptr failure;
  std::thread worker([&] {
    try {
      items.items = measure_all(entry.paths, *entry.rule, control);
      if (!held_paths.empty()) {
        MeasureControl unjudged = control;
        unjudged.remover = nullptr;
        items.held = measure_all(held_paths, *entry.rule, unjudged);
      }
    } catch (...) {
      failure = std::current_exception();
    }
    end.mark();
  });
  // A quick rule wakes this thread the moment it ends; a long one sends progress every 250 ms.
  try {
    wait_for_end(end, [&] {
      sink(TaskProgress{"scan", entries.load(std::memory_order_relaxed), std::nullopt, entry.rule->id});
    });
  } catch (...) {
    worker.join();  // the worker uses this frame
    throw;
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

void to_json(json::Value& j, const Hold& hold) { j = {{"kind", hold.kind}, {"reason", hold.reason}, {"path", hold.path}}; }

std::string_view obstacle_reason(RemovalObstacle::Kind kind) {
  switch (kind) {
    case RemovalObstacle::Kind::folder_not_writable: return "folder_not_writable";
    case RemovalObstacle::Kind::sticky_folder: return "sticky_folder";
    case RemovalObstacle::Kind::unreadable_folder: return "unreadable_folder";
  }
  return "folder_not_writable";
}

void to_json(json::Value& j, const Item& item) {
  j = json::Value::object();
  j["path"] = item.path;
  j["name"] = item.name;
  j["bytes"] = item.bytes;
  j["files"] = item.files;
  j["is_dir"] = item.is_dir;
  j["modified"] = item.modified;
  j["trash"] = item.trash;
  j["linked_bytes"] = item.linked_bytes;
  j["held"] = item.held;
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
  j["linked_bytes"] = report.linked_bytes;
  j["held_bytes"] = report.held_bytes;
  j["held_count"] = report.held_count;
  j["held_items"] = report.held_items;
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
  const std::optional<Remover> remover = Remover::current();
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

    MeasuredRule measured = measure_rule(entry, remover ? &*remover : nullptr, cancel, sink);
    // A cancel while the rule was measured: the rule is reported with what was measured.
    if (cancel.load(std::memory_order_relaxed)) report.cancelled = true;
    // What this user may not remove, and what a running program holds, are set apart.
    std::vector<Item> held;
    count_linked_once(measured.items);
    std::vector<Item> items;
    items.reserve(measured.items.size());
    for (MeasuredItem& one : measured.items) {
      if (one.obstacle) {
        one.item.held = Hold{Hold::Kind::needs_admin, std::string(obstacle_reason(one.obstacle->kind)),
                             path_text(one.obstacle->path)};
        held.push_back(std::move(one.item));
      } else {
        items.push_back(std::move(one.item));
      }
    }
    std::vector<MeasuredItem>().swap(measured.items);
    for (MeasuredItem& one : measured.held) {
      std::string apps;
      for (const HeldByProgram& by : entry.held) {
        if (path_text(by.path) != one.item.path) continue;
        for (const std::string& app : by.running_apps) apps += (apps.empty() ? "" : ",") + app;
        break;
      }
      one.item.held = Hold{Hold::Kind::app_running, std::move(apps), one.item.path};
      held.push_back(std::move(one.item));
    }
    auto larger_first = [](const Item& a, const Item& b) {
      if (a.bytes != b.bytes) return a.bytes > b.bytes;
      return a.name < b.name;  // byte order of the UTF-8 names
    };
    std::stable_sort(items.begin(), items.end(), larger_first);
    std::stable_sort(held.begin(), held.end(), larger_first);

    RuleReport rule_report;
    rule_report.rule_id = rule.id;
    rule_report.category = rule.category;
    rule_report.title = rule.title;
    rule_report.description = rule.description;
    rule_report.safety = rule.safety;
    rule_report.default_selected = rule.default_selected;
    rule_report.disposal = rule.disposal;
    for (const Item& item : items) {
      rule_report.bytes = saturating_add(rule_report.bytes, item.bytes);
      rule_report.files += item.files;
      rule_report.linked_bytes = saturating_add(rule_report.linked_bytes, item.linked_bytes);
    }
    for (const Item& item : held) rule_report.held_bytes = saturating_add(rule_report.held_bytes, item.bytes);
    rule_report.held_count = held.size();
    if (held.size() > options.max_items) held.resize(options.max_items);
    rule_report.held_items = std::move(held);
    rule_report.item_count = items.size();
    rule_report.items_truncated = items.size() > options.max_items;
    if (rule_report.items_truncated) items.resize(options.max_items);
    rule_report.items = std::move(items);
    rule_report.running_apps = std::move(entry.running_apps);
    rule_report.blocked = std::move(entry.blocked);

    sink(RuleFinished{rule.id, index, total, rule_report.bytes, rule_report.item_count});
    report.rules.push_back(std::move(rule_report));
    if (report.cancelled) break;
  }

  for (const RuleReport& rule_report : report.rules) {
    report.total_bytes = saturating_add(report.total_bytes, rule_report.bytes);
    if (rule_report.default_selected && rule_report.running_apps.empty()) {
      report.selected_bytes = saturating_add(report.selected_bytes, rule_report.bytes);
    }
  }
  report.duration_ms = elapsed_ms(start);
  return report;
}

ScanReport scan(const Env& env, const std::vector<Rule>& rules, const ScanOptions& options, EventSink& sink) {
  std::atomic<bool> never{false};
  return scan_cancellable(env, rules, options, never, sink);
}

}  // namespace norvel::cleanup
