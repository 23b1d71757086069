// The cleanup clean: fresh collection, per-rule skipping and exclusion, removal and item events.
#include "cleanup/clean.h"

#include <algorithm>
#include <chrono>

#include "cleanup/collect.h"
#include "paths.h"
#include "platform/platform.h"
#include "size.h"
#include "text.h"
#include "disk/trash.h"

namespace norvel::clean {

namespace fs = std::filesystem;

namespace {

// Removes a folder that is not a link, everything below it first. Goes on after a failure so that
// as much as possible goes; returns the first failure.
platform::OsResult<void> remove_tree(const fs::path& folder, int depth) {
  platform::Os& os = platform::os();
  std::optional<platform::OsError> first;
  auto note = [&first](const platform::OsResult<void>& result) {
    if (!result && !first) first = result.error();
  };
  auto listing = os.list_directory(folder);
  if (!listing) {
    first = listing.error();
  } else if (depth > 4096) {
    first = platform::path_too_long();
  } else {
    for (const platform::DirEntry& entry : *listing) {
      if (entry.info && entry.info->is_walkable_dir()) {
        note(remove_tree(entry.path, depth + 1));
        continue;
      }
      platform::OsResult<void> removed = os.remove_file(entry.path);
      // A folder link (a junction on Windows) is not removed as a file: remove the link itself.
      if (!removed && (!entry.info || entry.info->is_link)) {
        platform::OsResult<void> as_folder = os.remove_directory(entry.path);
        if (as_folder) continue;
      }
      note(removed);
    }
  }
  platform::OsResult<void> self = os.remove_directory(folder);
  if (first) return *first;
  return self;
}

bool excluded(const std::string& path_text_form, const std::vector<std::string>& exclude) {
  return std::any_of(exclude.begin(), exclude.end(),
                     [&](const std::string& excluded_path) { return paths::same(path_text_form, excluded_path); });
}

Result<void> dispose(const fs::path& path, rules::Disposal disposal) {
  if (disposal == rules::Disposal::trash) return to_trash(path);
  Result<void> removed = remove_path(path);
  return removed;
}

}  // namespace

Result<void> remove_path(const fs::path& path) {
  platform::Os& os = platform::os();
  auto info = os.file_info(path);
  if (!info) return make_error(info.error().message);
  if (info->is_link) {
    // As a file first; a folder link then goes with the folder removal, which deletes the link
    // itself. The target is never touched.
    if (os.remove_file(path)) return success();
    platform::OsResult<void> as_folder = os.remove_directory(path);
    if (!as_folder) return make_error(as_folder.error().message);
    return success();
  }
  platform::OsResult<void> result =
      info->kind == platform::FileKind::directory ? remove_tree(path, 0) : os.remove_file(path);
  if (!result) return make_error(result.error().message);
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

CleanReport clean_cancellable(const Env& env, const std::vector<rules::Rule>& rules, const CleanRequest& request,
                              const std::atomic<bool>& cancel, EventSink& sink) {
  const auto start = std::chrono::steady_clock::now();
  CleanReport report;

  std::vector<std::string> running = collect::running_process_names();
  std::vector<collect::Collected> collected = collect::collect(env, rules, running);

  if (!request.rule_ids.empty()) {
    for (const collect::Collected& entry : collected) {
      const rules::Rule& rule = *entry.rule;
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
        const std::uint64_t size_before = measure(path).bytes;
        Result<void> removed = dispose(path, rule.disposal);

        // What went: all of it when the path is gone, else what the second measurement misses
        // (a partly removed folder counts the part that went).
        std::uint64_t freed = size_before;
        if (platform::os().file_info(path)) {
          std::uint64_t left = measure(path).bytes;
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

  report.duration_ms = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
  return report;
}

}  // namespace norvel::clean
