// The cleanup scan: collection, parallel measurement of each rule's candidates, rule events.
#include "cleanup/scan.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <functional>
#include <map>
#include <memory>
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

// One candidate as measured, in few bytes: a rule of a million items keeps a million of these
// and makes a full Item only for those it lists. What few candidates have (a Trash entry's name
// and kind, the names they hold of files that have several, what stops their removal) lies apart.
struct MeasuredItem {
  struct Rare {
    std::optional<TrashKind> trash;
    std::string trash_name;
    std::vector<LinkedName> linked;
    std::optional<RemovalObstacle> obstacle;
    std::uint64_t linked_bytes = 0;
  };
  static constexpr std::uint64_t kUnknown = UINT64_MAX;  // no time: seconds never reach it
  std::uint64_t bytes = 0;
  std::uint64_t files = 0;
  std::uint64_t modified = kUnknown;
  std::uint32_t index = 0;  // the candidate's place in its list
  bool is_dir = false;
  std::unique_ptr<Rare> rare;

  Rare& more() {
    if (!rare) rare = std::make_unique<Rare>();
    return *rare;
  }
  bool held_back() const { return rare && rare->obstacle; }
};

// What the clean would take: a deleted path leaves whatever lies on another mount below it in
// place, a moved one takes everything with it (and needs only its own folder's leave to go).
MeasuredItem make_item(const fs::path& path, const Rule& rule, MeasureControl control) {
  MeasuredItem result;
  std::vector<LinkedName> linked;
  control.linked = &linked;
  control.judge_below = rule.disposal == Disposal::delete_;
  auto measured_one = [&](const fs::path& one) {
    return rule.disposal == Disposal::delete_ ? measure_removable(one, control) : measure(one, control);
  };
  std::optional<TrashedEntry> trashed = rule.mode == Mode::trash ? trashed_entry(path) : std::nullopt;
  const std::vector<fs::path> parts = trashed ? trashed->paths : std::vector<fs::path>{path};
  // A trashed entry and its record are measured together, as they go together (the record lies
  // in another folder: its own is read).
  Measure measured = measured_one(parts.front());
  control.folder = nullptr;
  control.own = nullptr;
  for (std::size_t i = 1; i < parts.size(); ++i) {
    const Measure more = measured_one(parts[i]);
    measured.bytes = saturating_add(measured.bytes, more.bytes);
    measured.files += more.files;
    if (!measured.obstacle) measured.obstacle = more.obstacle;
  }
  if (measured.obstacle) result.more().obstacle = std::move(measured.obstacle);
  if (trashed) {
    result.more().trash = trashed->kind;
    result.more().trash_name = std::move(trashed->name);
  }
  if (!linked.empty()) result.more().linked = std::move(linked);
  result.bytes = measured.bytes;
  result.files = measured.files;
  result.is_dir = measured.is_dir;
  result.modified = platform::unix_seconds(measured.modified).value_or(MeasuredItem::kUnknown);
  return result;
}

// The candidates of a rule, or the paths a running program holds, as a list of paths.
struct PathList {
  const Candidates* candidates = nullptr;
  const std::vector<fs::path>* paths = nullptr;
  std::size_t size() const { return candidates ? candidates->size() : paths->size(); }
  fs::path operator[](std::size_t i) const { return candidates ? (*candidates)[i] : (*paths)[i]; }
};

// Measures every path, each one as a unit of work on the data-parallel pool; the list keeps the
// order of the paths. Once the cancel flag is set, the paths not yet measured are left out and the
// measurements under way stop (what they counted stays). The folder that holds the entries of a
// listed folder is read once for all of them.
std::vector<MeasuredItem> measure_all(const PathList& paths, const Rule& rule, const MeasureControl& control) {
  std::vector<std::optional<platform::FileInfo>> folders;
  if (paths.candidates != nullptr) {
    const Candidates& list = *paths.candidates;
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (!list.is_entry(i)) continue;
      const std::uint32_t number = list.folder_of(i);
      if (folders.size() <= number) folders.resize(number + 1);
      if (!folders[number]) {
        platform::OsResult<platform::FileInfo> info = platform::os().file_info(list.folder(number));
        // An unreadable folder is read again with each entry, as the measuring does alone.
        if (info) folders[number] = std::move(*info);
      }
    }
  }
  std::vector<MeasuredItem> measured(paths.size());
  std::vector<char> done(paths.size(), 0);
  oneapi::tbb::parallel_for(oneapi::tbb::blocked_range<std::size_t>(0, paths.size(), 1),
                            [&](const oneapi::tbb::blocked_range<std::size_t>& range) {
                              for (std::size_t i = range.begin(); i != range.end(); ++i) {
                                if (control.cancel->load(std::memory_order_relaxed)) return;
                                MeasureControl one = control;
                                std::optional<platform::FileInfo> listed;
                                if (paths.candidates != nullptr && paths.candidates->is_entry(i)) {
                                  const std::uint32_t number = paths.candidates->folder_of(i);
                                  if (number < folders.size() && folders[number]) one.folder = &*folders[number];
                                  // A file of a listed folder is measured from what the listing read.
                                  listed = paths.candidates->listed(i);
                                  if (listed && !listed->is_walkable_dir() && rule.mode != Mode::trash) one.own = &*listed;
                                }
                                measured[i] = make_item(paths[i], rule, one);
                                measured[i].index = static_cast<std::uint32_t>(i);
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
    if (!items[i].rare || items[i].held_back()) continue;  // held apart: it counts nothing
    for (const LinkedName& name : items[i].rare->linked) {
      auto [at, added] = files.try_emplace(name.identity, File{name.bytes, name.links, 0, i});
      ++at->second.names;
      // Every name was counted at its size; none stays until the file is settled below.
      items[i].bytes -= std::min(items[i].bytes, name.bytes);
    }
  }
  for (const auto& [identity, file] : files) {
    MeasuredItem& first = items[file.first];
    if (file.names >= file.links) {
      first.bytes = saturating_add(first.bytes, file.bytes);
    } else {
      first.more().linked_bytes = saturating_add(first.more().linked_bytes, file.bytes);
    }
  }
}

// The full item of a measured candidate.
Item item_of(MeasuredItem& one, const PathList& paths) {
  Item item;
  const fs::path path = paths[one.index];
  item.path = path_text(path);
  item.name = path_text(path.filename());
  item.bytes = one.bytes;
  item.files = one.files;
  item.is_dir = one.is_dir;
  if (one.modified != MeasuredItem::kUnknown) item.modified = one.modified;
  if (one.rare) {
    if (one.rare->trash) {
      item.trash = one.rare->trash;
      item.name = std::move(one.rare->trash_name);
    }
    item.linked_bytes = one.rare->linked_bytes;
  }
  return item;
}

// The largest items first (equal sizes by name, then in the order measured), at most `most` of
// them: only the candidates that can reach the list are made into items and sorted.
template <class Make>
std::vector<Item> largest_items(std::vector<MeasuredItem*>& chosen, std::size_t most, Make make) {
  if (chosen.size() > most) {
    std::vector<std::uint64_t> sizes;
    sizes.reserve(chosen.size());
    for (const MeasuredItem* one : chosen) sizes.push_back(one->bytes);
    // The size of the most-th largest: nothing smaller can be listed.
    std::nth_element(sizes.begin(), sizes.begin() + static_cast<std::ptrdiff_t>(most - 1), sizes.end(),
                     std::greater<>());
    const std::uint64_t least = most == 0 ? UINT64_MAX : sizes[most - 1];
    std::erase_if(chosen, [&](const MeasuredItem* one) { return most == 0 || one->bytes < least; });
  }
  std::vector<Item> items;
  items.reserve(chosen.size());
  for (MeasuredItem* one : chosen) items.push_back(make(*one));
  auto larger_first = [](const Item& a, const Item& b) {
    if (a.bytes != b.bytes) return a.bytes > b.bytes;
    return a.name < b.name;  // byte order of the UTF-8 names
  };
  std::stable_sort(items.begin(), items.end(), larger_first);
  if (items.size() > most) items.resize(most);
  return items;
}

// Measures a rule's candidates while the calling thread waits: a rule that takes long (a cache of
// a million files) sends a "progress" event of the task "scan" about every 250 ms, with the
// entries read so far and the rule's id; a quick one sends none.
struct MeasuredRule {
  std::vector<MeasuredItem> items;
  std::vector<MeasuredItem> held;  // the candidates a running program holds
  std::vector<fs::path> held_paths;  // their paths
};
MeasuredRule measure_rule(const Collected& entry, const Remover* remover, const std::atomic<bool>& cancel,
                          EventSink& sink) {
  std::atomic<std::uint64_t> entries{0};
  MeasureControl control{&cancel, &entries};
  control.remover = remover;
  MeasuredRule items;
  std::vector<fs::path>& held_paths = items.held_paths;
  for (const HeldByProgram& held : entry.held) held_paths.push_back(held.path);
  WorkEnd end;
  std::exception_ptr failure;
  std::thread worker([&] {
    try {
      items.items = measure_all(PathList{&entry.paths, nullptr}, *entry.rule, control);
      if (!held_paths.empty()) {
        MeasureControl unjudged = control;
        unjudged.remover = nullptr;
        items.held = measure_all(PathList{nullptr, &held_paths}, *entry.rule, unjudged);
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
  j = {{"path", item.path},     {"name", item.name},         {"bytes", item.bytes}, {"files", item.files},
       {"is_dir", item.is_dir}, {"modified", item.modified}, {"trash", item.trash}, {"linked_bytes", item.linked_bytes},
       {"held", item.held}};
}

void to_json(json::Value& j, const OtherItems& others) {
  j = {{"count", others.count}, {"bytes", others.bytes}, {"files", others.files}};
}

void to_json(json::Value& j, const RuleReport& report) {
  j = {{"rule_id", report.rule_id},       {"category", report.category},
       {"title", report.title},           {"description", report.description},
       {"safety", report.safety},         {"default_selected", report.default_selected},
       {"disposal", report.disposal},     {"bytes", report.bytes},
       {"files", report.files},           {"item_count", report.item_count},
       {"items", report.items},           {"items_truncated", report.items_truncated},
       {"others", report.others},         {"linked_bytes", report.linked_bytes},
       {"held_bytes", report.held_bytes}, {"held_count", report.held_count},
       {"held_items", report.held_items}, {"running_apps", report.running_apps},
       {"blocked", report.blocked}};
}

void to_json(json::Value& j, const ScanReport& report) {
  j = {{"platform", std::string(platform_name(report.platform))},
       {"total_bytes", report.total_bytes},
       {"selected_bytes", report.selected_bytes},
       {"duration_ms", report.duration_ms},
       {"started", report.started},
       {"rules", report.rules},
       {"cancelled", report.cancelled}};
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
    count_linked_once(measured.items);
    const PathList candidates{&entry.paths, nullptr};
    const PathList held_paths{nullptr, &measured.held_paths};
    std::vector<MeasuredItem*> items;
    std::vector<MeasuredItem*> held_back;
    items.reserve(measured.items.size());
    for (MeasuredItem& one : measured.items) (one.held_back() ? held_back : items).push_back(&one);

    RuleReport rule_report;
    rule_report.rule_id = rule.id;
    rule_report.category = rule.category;
    rule_report.title = rule.title;
    rule_report.description = rule.description;
    rule_report.safety = rule.safety;
    rule_report.default_selected = rule.default_selected;
    rule_report.disposal = rule.disposal;
    for (const MeasuredItem* one : items) {
      rule_report.bytes = saturating_add(rule_report.bytes, one->bytes);
      rule_report.files += one->files;
      if (one->rare) rule_report.linked_bytes = saturating_add(rule_report.linked_bytes, one->rare->linked_bytes);
    }
    for (const MeasuredItem* one : held_back) rule_report.held_bytes = saturating_add(rule_report.held_bytes, one->bytes);
    for (const MeasuredItem& one : measured.held) rule_report.held_bytes = saturating_add(rule_report.held_bytes, one.bytes);
    rule_report.held_count = held_back.size() + measured.held.size();
    rule_report.item_count = items.size();
    rule_report.items_truncated = items.size() > options.max_items;
    rule_report.items = largest_items(items, options.max_items, [&](MeasuredItem& one) { return item_of(one, candidates); });
    if (rule_report.items_truncated) {
      // The rest in one item: the rule's sums less what is listed (a saturated sum keeps its ceiling).
      OtherItems others{rule_report.item_count - rule_report.items.size(), rule_report.bytes, rule_report.files};
      for (const Item& item : rule_report.items) {
        if (rule_report.bytes != UINT64_MAX) others.bytes -= std::min(others.bytes, item.bytes);
        others.files -= std::min(others.files, item.files);
      }
      rule_report.others = others;
    }
    // The held ones: first those this user may not remove, then those a running program holds.
    std::vector<MeasuredItem*> held;
    held.reserve(rule_report.held_count);
    for (MeasuredItem* one : held_back) held.push_back(one);
    for (MeasuredItem& one : measured.held) held.push_back(&one);
    auto held_item = [&](MeasuredItem& one) {
      const bool admin = one.held_back();
      Item item = item_of(one, admin ? candidates : held_paths);
      if (admin) {
        item.held = Hold{Hold::Kind::needs_admin, std::string(obstacle_reason(one.rare->obstacle->kind)),
                         path_text(one.rare->obstacle->path)};
      } else {
        std::string apps;
        for (const HeldByProgram& by : entry.held) {
          if (path_text(by.path) != item.path) continue;
          for (const std::string& app : by.running_apps) apps += (apps.empty() ? "" : ",") + app;
          break;
        }
        item.held = Hold{Hold::Kind::app_running, std::move(apps), item.path};
      }
      return item;
    };
    rule_report.held_items = largest_items(held, options.max_items, held_item);
    std::vector<MeasuredItem>().swap(measured.items);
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
