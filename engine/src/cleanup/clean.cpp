// The cleanup clean: fresh collection, per-rule skipping and exclusion, removal and item events.
#include "cleanup/clean.h"

#include <algorithm>
#include <chrono>

#include "cleanup/collect.h"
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
  return nearest;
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
  platform::OsResult<void> removed = platform::os().remove_all(path, root);
  if (!removed) return make_error(removed.error().message);
  return success();
}

void to_json(json::Value& j, const RuleOutcome& outcome) {
  j = json::Value::object();
  j["rule_id"] = outcome.rule_id;
  j["freed_bytes"] = outcome.freed_bytes;
  j["removed"] = outcome.removed;
  j["skipped"] = outcome.skipped;
}

void to_json(json::Value& j, const CleanReport& report) {
  j = json::Value::object();
  j["dry_run"] = report.dry_run;
  j["freed_bytes"] = report.freed_bytes;
  j["removed"] = report.removed;
  j["rules"] = report.rules;
  j["failures"] = report.failures;
  j["duration_ms"] = report.duration_ms;
  j["cancelled"] = report.cancelled;
}

CleanReport clean_cancellable(const Env& env, const std::vector<Rule>& rules, const CleanRequest& request,
                              const std::atomic<bool>& cancel, EventSink& sink) {
  const auto start = std::chrono::steady_clock::now();
  CleanReport report;

  std::vector<std::string> running = running_process_names();
  std::vector<Collected> collected = collect(env, rules, running);
  const platform::ScopedRemovalCancel stops_removals(cancel);
  TrashMover trash(env);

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

      for (const fs::path& path : entry.paths) {
        std::string text = path_text(path);
        if (excluded(text, request.exclude)) continue;
        if (cancel.load(std::memory_order_relaxed)) {
          report.cancelled = true;
          break;
        }
        // What the removal takes: a deleted item leaves what lies on another mount below it. A
        // cancel stops the first measurement and the removal of a large item within moments; an
        // item whose measurement it stopped is left alone.
        auto measured = [&rule](const fs::path& item, const std::atomic<bool>* stop) {
          return rule.disposal == Disposal::delete_ ? measure_removable(item, MeasureControl{stop, nullptr})
                                                    : measure(item);
        };
        const std::uint64_t size_before = measured(path, &cancel).bytes;
        if (cancel.load(std::memory_order_relaxed)) {
          report.cancelled = true;
          break;
        }
        // The entry by its identity, so that the second look sees the same entry: where names are
        // looked up without regard to letter case, the path of a removed "Caso.tmp" would reach its
        // twin "caso.tmp".
        const std::optional<platform::FileId> identity = platform::file_identity(path);
        Result<void> removed = dispose(trash, path, trusted_root(env, rule, path), rule.disposal);
        if (cancel.load(std::memory_order_relaxed)) report.cancelled = true;

        // What went: all of it when the entry is gone, else what the second measurement misses
        // (a partly removed folder counts the part that went).
        std::uint64_t freed = size_before;
        const std::optional<platform::FileId> after = platform::file_identity(path);
        if (after ? after == identity : !identity && platform::os().file_info(path)) {
          std::uint64_t left = measured(path, nullptr).bytes;
          freed = left < size_before ? size_before - left : 0;
        }

        if (removed) {
          sink(ItemRemoved{rule.id, text, size_before});
          ++outcome.removed;
        } else {
          sink(ItemFailed{rule.id, text, removed.error()});
          report.failures.push_back(Failure{text, removed.error()});
        }
        outcome.freed_bytes += freed;
      }
      report.freed_bytes += outcome.freed_bytes;
      report.removed += outcome.removed;
      report.rules.push_back(std::move(outcome));
      if (report.cancelled) break;
    }
  }

  report.duration_ms = elapsed_ms(start);
  return report;
}

}  // namespace norvel::cleanup
