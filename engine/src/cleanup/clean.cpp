// The cleanup clean: fresh collection, per-rule skipping and exclusion, removal and item events.
#include "cleanup/clean.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <set>
#include <unordered_map>

#include "cleanup/collect.h"
#include "cleanup/trash_entries.h"
#include "elapsed.h"
#include "paths.h"
#include "platform/platform.h"
#include "platform/walk.h"
#include "progress.h"
#include "recycle_bin.h"
#include "size.h"
#include "text.h"

namespace norvel::cleanup {

namespace fs = std::filesystem;

namespace {

// A path text in the form in which paths::same compares it: its root (drive letter in upper case)
// and its components joined by "/".
std::string same_key(std::string_view text) {
  paths::Parts parts = paths::split(text);
  std::string key = std::move(parts.root);
  if (key.size() >= 2 && key[1] == ':' && key[0] >= 'a' && key[0] <= 'z') key[0] = static_cast<char>(key[0] - 32);
  for (const std::string& name : parts.names) {
    key += '\0';
    key += name;
  }
  return key;
}

// What the confirmed analysis says of the candidates: the items it listed (with their kind then),
// the rules it counted beyond their shown items, and the instant from which a change of status
// means that an entry is not what it showed. A second's margin before the analysis began covers
// the coarse clock that the file systems stamp with.
class Confirmation {
 public:
  explicit Confirmation(const ConfirmedAnalysis& analysis)
      : since_(std::chrono::system_clock::time_point(std::chrono::milliseconds(analysis.started)) -
               std::chrono::seconds(1)),
        cut_(analysis.cut) {
    listed_.reserve(analysis.items.size());
    for (const ConfirmedItem& item : analysis.items) listed_.emplace(same_key(item.path), item.is_dir);
  }

  // The listed item's kind then; none when the analysis did not list the path.
  std::optional<bool> listed_kind(const std::string& text) const {
    auto found = listed_.find(same_key(text));
    if (found == listed_.end()) return std::nullopt;
    return found->second;
  }
  bool counted_beyond_list(const std::string& rule_id) const {
    return std::find(cut_.begin(), cut_.end(), rule_id) != cut_.end();
  }
  std::chrono::system_clock::time_point since() const { return since_; }
  // Where the system keeps no status-change time (Windows), the last-write time tells.
  bool changed(const platform::FileInfo& info) const {
    const auto& stamp = info.changed ? info.changed : info.modified;
    return !stamp || *stamp >= since_;
  }

 private:
  std::chrono::system_clock::time_point since_;
  std::vector<std::string> cut_;
  std::unordered_map<std::string, bool> listed_;
};

// What the confirmation decides for one candidate before anything is removed.
enum class Verdict { go, stay_silently, stay_changed };

Verdict judge(const Confirmation& confirmation, const Rule& rule, const fs::path& path, const std::string& text) {
  const std::optional<bool> listed = confirmation.listed_kind(text);
  if (!listed && !confirmation.counted_beyond_list(rule.id)) return Verdict::stay_silently;
  platform::OsResult<platform::FileInfo> info = platform::os().file_info(path);
  // One that is gone fails as it did before, when the removal finds it missing.
  if (!info) return Verdict::go;
  const bool folder = info->is_walkable_dir();
  const Verdict changed = listed ? Verdict::stay_changed : Verdict::stay_silently;
  if (listed && folder != *listed) return Verdict::stay_changed;
  if (!confirmation.changed(*info)) return Verdict::go;
  // A folder deleted entry by entry keeps what changed inside it; one moved whole cannot.
  if (folder && rule.disposal == Disposal::delete_) return Verdict::go;
  return changed;
}

bool excluded(const std::string& path_text_form, const std::vector<std::string>& exclude) {
  return std::any_of(exclude.begin(), exclude.end(),
                     [&](const std::string& excluded_path) { return paths::same(path_text_form, excluded_path); });
}

// The folder a pattern of the rule starts from (its literal base) that holds the path, as the
// path's own leading part; the nearest one when several do, empty when none does. The collection
// found no link between that folder and the path; the removal walks down from it without
// following one, so a folder on the way swapped for a link since cannot lead it elsewhere.
fs::path trusted_root(const Env& env, const Rule& rule, const fs::path& path) {
  const paths::Case letter_case = env.platform == Platform::windows ? paths::Case::insensitive : paths::Case::exact;
  fs::path nearest;
  for (const std::string& target : rule.targets.for_platform(env.platform)) {
    std::optional<fs::path> base = env.literal_base(target);
    if (!base) continue;
    const std::string base_text = path_text(*base);
    for (fs::path up = path.parent_path(); !up.empty(); up = up.parent_path()) {
      if (paths::same(path_text(up), base_text, letter_case)) {
        if (up.native().size() > nearest.native().size()) nearest = up;
        break;
      }
      if (!up.has_relative_path()) break;
    }
  }
  // A Trash of a mounted disk is no pattern's: the removal walks down from that Trash, found to
  // be no link when it was collected.
  if (nearest.empty() && rule.mode == Mode::trash) {
    if (std::optional<fs::path> trash = trash_of(path)) nearest = *trash;
  }
  return nearest;
}

// The order in which the candidates go: as taken, except that a run of many entries of one
// listed folder goes in the order of their inode numbers (as rm does for a large folder), which
// spares the disk most of its seeks and journal work: a folder of a million files goes in about
// the time rm takes instead of twice that. Which candidates go does not change.
std::vector<std::size_t> removal_order(const Candidates& candidates) {
  constexpr std::size_t kManyEntries = 10000;
  std::vector<std::size_t> order(candidates.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::size_t run = 0;
  while (run < order.size()) {
    std::size_t end = run + 1;
    if (candidates.is_entry(run)) {
      while (end < order.size() && candidates.is_entry(end) && candidates.folder_of(end) == candidates.folder_of(run)) {
        ++end;
      }
      if (end - run >= kManyEntries) {
        std::stable_sort(order.begin() + static_cast<std::ptrdiff_t>(run), order.begin() + static_cast<std::ptrdiff_t>(end),
                         [&](std::size_t a, std::size_t b) { return candidates.inode(a) < candidates.inode(b); });
      }
    }
    run = end;
  }
  return order;
}

Result<void> dispose(TrashMover& trash, const fs::path& path, const fs::path& root, Disposal disposal) {
  if (disposal == Disposal::trash) return trash.move(path);
  Result<void> removed = remove_path(path, root);
  return removed;
}

}  // namespace

Result<void> remove_path(const fs::path& path, const fs::path& root) {
  // Relative to open folders and never through a link, so that a folder swapped for a link while
  // the removal runs cannot lead it outside the path.
  return platform::to_result(platform::os().remove_all(path, root));
}

void to_json(json::Value& j, const RuleOutcome& outcome) {
  j = {{"rule_id", outcome.rule_id},
       {"freed_bytes", outcome.freed_bytes},
       {"moved_bytes", outcome.moved_bytes},
       {"removed", outcome.removed},
       {"skipped", outcome.skipped}};
}

void to_json(json::Value& j, const CleanReport& report) {
  j = {{"dry_run", report.dry_run},
       {"freed_bytes", report.freed_bytes},
       {"moved_bytes", report.moved_bytes},
       {"removed", report.removed},
       {"rules", report.rules},
       {"failures", report.failures},
       {"duration_ms", report.duration_ms},
       {"cancelled", report.cancelled}};
}

CleanReport clean_cancellable(const Env& env, const std::vector<Rule>& rules, const CleanRequest& request,
                              const std::atomic<bool>& cancel, EventSink& sink) {
  const auto start = std::chrono::steady_clock::now();
  CleanReport report;

  std::vector<std::string> running = running_process_names();
  std::vector<Collected> collected = collect(env, rules, running);
  const std::optional<Remover> remover = Remover::current();
  const platform::ScopedRemovalCancel stops_removals(cancel);
  TrashMover trash(env);
  std::optional<Confirmation> confirmation;
  if (request.analysis) confirmation.emplace(*request.analysis);

  if (!request.rule_ids.empty()) {
    for (const Collected& entry : collected) {
      const Rule& rule = *entry.rule;
      if (std::find(request.rule_ids.begin(), request.rule_ids.end(), rule.id) == request.rule_ids.end()) continue;

      RuleOutcome outcome;
      outcome.rule_id = rule.id;
      if (!entry.running_apps.empty()) {
        std::string names;
        for (const std::string& app : entry.running_apps) {
          if (!names.empty()) names += ',';
          names += app;
        }
        outcome.skipped = "app_running:" + names;
        report.rules.push_back(std::move(outcome));
        continue;
      }

      std::set<std::string> touched_trash;
      // A listed item that can no longer go fails with why; one the analysis did not list (or
      // counted beyond its list) stays without a word, as the page showed it apart.
      auto refuse = [&](const std::string& text, const std::string& error) {
        if (confirmation && !confirmation->listed_kind(text)) return;
        sink(ItemFailed{rule.id, text, error});
        report.failures.push_back(Failure{text, error});
      };
      for (const HeldByProgram& held : entry.held) {
        const std::string text = path_text(held.path);
        if (excluded(text, request.exclude)) continue;
        std::string names;
        for (const std::string& app : held.running_apps) names += (names.empty() ? "" : ",") + app;
        refuse(text, "app_running:" + names);
      }
      // The folder holding a listed folder's entries, and the trusted root they are removed from,
      // are found once for all of them.
      std::vector<std::optional<platform::FileInfo>> folder_infos;
      std::vector<std::optional<fs::path>> folder_roots;
      for (const std::size_t index : removal_order(entry.paths)) {
        const fs::path path = entry.paths[index];
        const platform::FileInfo* folder_info = nullptr;
        const fs::path* folder_root = nullptr;
        if (entry.paths.is_entry(index)) {
          const std::uint32_t number = entry.paths.folder_of(index);
          if (folder_infos.size() <= number) {
            folder_infos.resize(number + 1);
            folder_roots.resize(number + 1);
          }
          if (!folder_roots[number]) {
            folder_roots[number] = trusted_root(env, rule, path);
            platform::OsResult<platform::FileInfo> info = platform::os().file_info(entry.paths.folder(number));
            if (info) folder_infos[number] = std::move(*info);
          }
          if (folder_infos[number]) folder_info = &*folder_infos[number];
          folder_root = &*folder_roots[number];
        }
        std::string text = path_text(path);
        if (excluded(text, request.exclude)) continue;
        const Verdict verdict = confirmation ? judge(*confirmation, rule, path, text) : Verdict::go;
        if (verdict == Verdict::stay_silently) continue;
        if (cancel.load(std::memory_order_relaxed)) {
          report.cancelled = true;
          break;
        }
        if (verdict == Verdict::stay_changed) {
          const std::string error(kChangedSinceAnalysis);
          sink(ItemFailed{rule.id, text, error});
          report.failures.push_back(Failure{text, error});
          continue;
        }
        // What the removal takes: a deleted item leaves what lies on another mount below it. A
        // cancel stops the first measurement and the removal of a large item within moments; an
        // item whose measurement it stopped is left alone. The first measurement also tells what
        // this user may not remove, and the names of files that have several.
        auto measured = [&rule, &path, folder_info](const fs::path& item, const std::atomic<bool>* stop,
                                                    const Remover* by, std::vector<LinkedName>* linked) {
          MeasureControl control{stop, nullptr, by, rule.disposal == Disposal::delete_, linked};
          // The folder read once serves the item's own path (a Trash record lies in another).
          if (&item == &path || item == path) control.folder = folder_info;
          return rule.disposal == Disposal::delete_ ? measure_removable(item, control) : measure(item, control);
        };
        // A trashed entry goes with its record, the entry first: a record goes only after its
        // entry, so that what stays can still be restored.
        std::optional<TrashedEntry> trashed = rule.mode == Mode::trash ? trashed_entry(path) : std::nullopt;
        const std::vector<fs::path> parts = trashed ? trashed->paths : std::vector<fs::path>{path};
        std::vector<std::uint64_t> part_before;
        std::vector<std::vector<LinkedName>> part_linked(parts.size());
        std::uint64_t size_before = 0;
        std::uint64_t files_before = 0;
        std::optional<RemovalObstacle> obstacle;
        for (std::size_t i = 0; i < parts.size(); ++i) {
          const Measure before = measured(parts[i], &cancel, remover ? &*remover : nullptr, &part_linked[i]);
          part_before.push_back(before.bytes);
          size_before += before.bytes;
          files_before += before.files;
          if (!obstacle) obstacle = before.obstacle;
        }
        if (cancel.load(std::memory_order_relaxed)) {
          report.cancelled = true;
          break;
        }
        // Nothing of an item this user cannot remove wholly is tried: it would go in part and
        // fail every time.
        if (obstacle) {
          refuse(text, std::string(kNeedsAdmin));
          continue;
        }
        // The removal tells how many files went as it goes, and keeps what changed since the
        // confirmed analysis.
        platform::RemovalWatch watch;
        if (confirmation) watch.keep_changed_since = confirmation->since();
        watch.progress = [&sink, &text, files_before](std::uint64_t removed_files) {
          sink(TaskProgress{"clean", removed_files, files_before, text});
        };
        Result<void> removed = success();
        std::uint64_t went = 0;   // every name's bytes that left the item's place
        std::uint64_t freed = 0;  // of those, what the disk got back
        // Files with several names: the names the item held and how many of them went.
        struct LinkedFile {
          std::uint64_t bytes = 0;
          std::uint64_t links = 0;
          std::uint64_t gone = 0;
        };
        std::map<std::pair<std::uint64_t, std::uint64_t>, LinkedFile> linked_files;
        for (std::size_t i = 0; i < parts.size(); ++i) {
          const fs::path& part = parts[i];
          // The entry by its identity, so that the second look sees the same entry: where names
          // are looked up without regard to letter case, the path of a removed "Caso.tmp" would
          // reach its twin "caso.tmp".
          const std::optional<platform::FileId> identity = platform::file_identity(part);
          removed = [&] {
            const platform::ScopedRemovalWatch watching(watch);
            return dispose(trash, part, folder_root != nullptr && part == path ? *folder_root : trusted_root(env, rule, part),
                           rule.disposal);
          }();
          // What went: all of it when the entry is gone, else what the second measurement misses
          // (a partly removed folder counts the part that went).
          std::uint64_t linked_before = 0;
          for (const LinkedName& name : part_linked[i]) {
            LinkedFile& file = linked_files[name.identity];
            file.bytes = name.bytes;
            file.links = name.links;
            ++file.gone;
            linked_before += name.bytes;
          }
          std::uint64_t part_went = part_before[i];
          std::uint64_t part_freed = part_before[i] - std::min(part_before[i], linked_before);
          const std::optional<platform::FileId> after = platform::file_identity(part);
          if (after ? after == identity : !identity && platform::os().file_info(part)) {
            std::vector<LinkedName> linked_left;
            const std::uint64_t left = measured(part, nullptr, nullptr, &linked_left).bytes;
            part_went = left < part_before[i] ? part_before[i] - left : 0;
            std::uint64_t linked_after = 0;
            for (const LinkedName& name : linked_left) {
              linked_after += name.bytes;
              auto file = linked_files.find(name.identity);
              if (file != linked_files.end() && file->second.gone > 0) --file->second.gone;
            }
            const std::uint64_t plain_before = part_before[i] - std::min(part_before[i], linked_before);
            const std::uint64_t plain_left = left - std::min(left, linked_after);
            part_freed = plain_left < plain_before ? plain_before - plain_left : 0;
          }
          went = saturating_add(went, part_went);
          freed = saturating_add(freed, part_freed);
          // An entry that did not go wholly keeps its record.
          if (!removed || platform::os().file_info(part)) break;
        }
        // A file with several names frees its bytes only when its last name goes.
        for (const auto& [file_identity, file] : linked_files) {
          if (file.gone >= file.links) freed += file.bytes;
        }
        if (cancel.load(std::memory_order_relaxed)) report.cancelled = true;
        // A folder that kept entries changed since the analysis stays, and says so.
        if (removed && watch.kept > 0) removed = make_error(std::string(kChangedSinceAnalysis));
        if (trashed && trashed->kind == TrashKind::entry && removed) {
          if (std::optional<fs::path> folder = trash_of(path)) touched_trash.insert(path_text(*folder));
        }

        if (removed) {
          sink(ItemRemoved{rule.id, text, size_before});
          ++outcome.removed;
        } else {
          sink(ItemFailed{rule.id, text, removed.error()});
          report.failures.push_back(Failure{text, removed.error()});
        }
        // What moved to the Recycle Bin is still on the disk: it counts as moved, never as freed.
        if (rule.disposal == Disposal::trash) {
          outcome.moved_bytes = saturating_add(outcome.moved_bytes, went);
        } else {
          outcome.freed_bytes = saturating_add(outcome.freed_bytes, freed);
        }
      }
      // The Trash's folder sizes name no folder that went.
      for (const std::string& folder : touched_trash) tidy_directory_sizes(text_path(folder));
      report.freed_bytes = saturating_add(report.freed_bytes, outcome.freed_bytes);
      report.moved_bytes = saturating_add(report.moved_bytes, outcome.moved_bytes);
      report.removed += outcome.removed;
      report.rules.push_back(std::move(outcome));
      if (report.cancelled) break;
    }
  }

  report.duration_ms = elapsed_ms(start);
  return report;
}

}  // namespace norvel::cleanup
