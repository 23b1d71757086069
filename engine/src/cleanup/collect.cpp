// Candidate collection over the rules, in catalogue order, with claims between rules.
#include "cleanup/collect.h"

#include <chrono>
#include <unordered_set>

#include "glob.h"
#include "guard.h"
#include "paths.h"
#include "platform/clock.h"
#include "platform/platform.h"
#include "text.h"

namespace norvel::cleanup {

namespace fs = std::filesystem;

namespace {

// The form in which program names are compared: trailing ".exe" suffixes, then trailing ".EXE"
// suffixes removed, the rest lower-cased.
std::string program_key(std::string_view name) {
  auto strip = [&name](std::string_view suffix) {
    while (name.size() >= suffix.size() && name.substr(name.size() - suffix.size()) == suffix) {
      name.remove_suffix(suffix.size());
    }
  };
  strip(".exe");
  strip(".EXE");
  return lower_case(name);
}

// Paths taken apart once, so that the claim and duplicate tests cost a few hash look-ups per
// candidate instead of a scan over every path taken so far. Keys compare component by component,
// exactly, except for the drive letter (the rules of paths::same and paths::starts_with).
class PathKeys {
 public:
  // The keys of the path and of each of its leading runs of components, shortest first.
  static std::vector<std::string> prefixes(const fs::path& path) {
    paths::Parts parts = paths::split(path_text(path));
    std::string key = parts.root;
    if (key.size() >= 2 && key[1] == ':' && key[0] >= 'a' && key[0] <= 'z') key[0] = static_cast<char>(key[0] - 32);
    key += '|';
    std::vector<std::string> out;
    out.reserve(parts.names.size() + 1);
    out.push_back(key);
    for (const std::string& name : parts.names) {
      key += '/';
      key += name;
      out.push_back(key);
    }
    return out;
  }
};

// The paths claimed by earlier rules: a candidate is claimed when it equals or lies inside a claim
// (one of its prefixes is a claim) or contains one (it is a prefix of a claim).
class Claims {
 public:
  bool covers(const std::vector<std::string>& candidate_prefixes) const {
    for (const std::string& prefix : candidate_prefixes) {
      if (claims_.count(prefix)) return true;
    }
    return prefixes_of_claims_.count(candidate_prefixes.back()) != 0;
  }
  void add(const fs::path& path) {
    std::vector<std::string> prefixes = PathKeys::prefixes(path);
    claims_.insert(prefixes.back());
    prefixes_of_claims_.insert(prefixes.begin(), prefixes.end());
  }

 private:
  std::unordered_set<std::string> claims_;
  std::unordered_set<std::string> prefixes_of_claims_;
};

// The latest last-write time a candidate of a rule with this minimum age may have: now minus the
// days of 86,400 s. An age that reaches back past the earliest time the clock can hold gives that
// earliest time (nothing is that old), instead of an overflow in the clock's unit.
std::chrono::system_clock::time_point age_cutoff(std::uint32_t days) {
  using namespace std::chrono;
  const system_clock::time_point now = platform::clock().wall_now();
  const system_clock::time_point earliest = system_clock::time_point::min();
  // In whole seconds, where the sums cannot overflow; the part of a second of now is kept.
  const seconds now_seconds = floor<seconds>(now.time_since_epoch());
  const seconds cutoff_seconds = now_seconds - seconds(std::int64_t{days} * 86400);
  if (cutoff_seconds <= ceil<seconds>(earliest.time_since_epoch()) + seconds(1)) return earliest;
  return system_clock::time_point(cutoff_seconds + (now.time_since_epoch() - now_seconds));
}

// Whether removing the candidate would take the home folder with it: the candidate is the home
// folder or one of the folders above it (a variable such as TEMP pointing at "C:\" or at the
// folder of every profile makes those the entries of a matched folder).
bool holds_home(const fs::path& candidate, const Env& env) {
  const paths::Case letter_case = env.platform == Platform::windows ? paths::Case::insensitive : paths::Case::exact;
  return paths::starts_with(env.home_text(), path_text(candidate), letter_case);
}

bool excluded_by_name(const fs::path& candidate, const std::vector<glob::Pattern>& exclude) {
  if (exclude.empty()) return false;
  std::string name = path_text(candidate.filename());
  for (const glob::Pattern& pattern : exclude) {
    if (pattern.matches(name)) return true;
  }
  return false;
}

}  // namespace

void to_json(json::Value& j, const Blocked& blocked) { j = {{"kind", blocked.kind}, {"path", blocked.path}}; }

std::vector<std::string> running_process_names() {
  std::vector<std::string> names;
  for (const platform::ProcessInfo& process : platform::os().processes()) {
    if (process.alive) names.push_back(process.name);
  }
  return names;
}

std::vector<std::string> running_matches(const Rule& rule, const std::vector<std::string>& running) {
  std::vector<std::string> running_keys;
  running_keys.reserve(running.size());
  for (const std::string& name : running) running_keys.push_back(program_key(name));

  std::vector<std::string> kept;
  std::string previous_key;
  for (const std::string& entry : rule.requires_closed) {
    std::string key = program_key(entry);
    bool runs = false;
    for (const std::string& running_key : running_keys) {
      if (running_key == key) {
        runs = true;
        break;
      }
    }
    if (!runs) continue;
    // Only neighbours are compared: "chrome" then "chrome.exe" keeps "chrome" alone.
    if (!kept.empty() && key == previous_key) continue;
    kept.push_back(entry);
    previous_key = std::move(key);
  }
  return kept;
}

namespace {

Collected collect_one(const Env& env, const Rule& rule, const std::vector<std::string>& running,
                      const Claims& claims) {
  Collected collected;
  std::unordered_set<std::string> taken;
  collected.rule = &rule;
  collected.running_apps = running_matches(rule, running);

  std::vector<glob::Pattern> exclude;
  for (const std::string& text : rule.exclude) {
    if (auto pattern = glob::Pattern::compile(text)) exclude.push_back(std::move(*pattern));
  }

  std::optional<std::chrono::system_clock::time_point> cutoff;
  if (rule.min_age_days != 0) cutoff = age_cutoff(rule.min_age_days);

  for (const std::string& target : rule.targets.for_platform(env.platform)) {
    std::optional<std::string> expanded = env.expand(target, true);
    std::optional<fs::path> base = env.literal_base(target);
    if (!expanded || !base) continue;
    // A variable holding a relative path ("." for a cache folder) would make the pattern walk
    // from the current folder, whose entries the guard does not know by those names ("Documents"
    // is not "<home>/Documents"): such a pattern is skipped. With a relative home, "~" patterns
    // and the guard's home folders are relative alike.
    if (base->is_relative() && !env.home.is_relative()) continue;
    // A variable the pattern starts from that names the home folder, a folder above it, one of
    // the user's main folders or a system folder would make their entries junk ("XDG_CACHE_HOME=~"
    // turns the user caches into the whole home): such a pattern is skipped. The literal bases of
    // the rules (~/.config/<browser>/...) are unaffected.
    if (const auto variable = Env::leading_variable(target)) {
      const auto value = env.var(*variable);
      if (value && is_unsafe_variable_folder(*variable, *value, env)) continue;
    }
    std::optional<std::vector<fs::path>> matches = glob::walk(*expanded);
    if (!matches) continue;

    for (const fs::path& matched : *matches) {
      if (has_symlink(*base, matched)) {
        collected.blocked = Blocked{Blocked::Kind::symlink, path_text(matched)};
        continue;
      }

      // The entries of a root (a drive, "/") are never junk: a temp variable pointing at the drive
      // would otherwise offer every old folder on it.
      if (rule.mode == Mode::contents && !paths::parent(path_text(matched))) continue;

      std::vector<fs::path> candidates;
      if (rule.mode == Mode::item) {
        candidates.push_back(matched);
      } else {
        auto listing = platform::os().list_directory(matched);
        if (!listing) {
          if (listing.error().kind == platform::ErrorKind::permission_denied) {
            collected.blocked = Blocked{Blocked::Kind::permission_denied, path_text(matched)};
          }
          continue;
        }
        for (platform::DirEntry& entry : *listing) candidates.push_back(std::move(entry.path));
      }

      for (fs::path& candidate : candidates) {
        if (excluded_by_name(candidate, exclude)) continue;
        if (rule.mode == Mode::contents && !is_inside(candidate, matched)) continue;
        if (is_protected(candidate, env) || holds_home(candidate, env)) continue;
        std::vector<std::string> prefixes = PathKeys::prefixes(candidate);
        if (claims.covers(prefixes)) continue;
        if (taken.count(prefixes.back())) continue;
        if (cutoff) {
          auto info = platform::os().file_info(candidate);
          if (!info || !info->modified || *info->modified > *cutoff) continue;
        }
        taken.insert(std::move(prefixes.back()));
        collected.paths.push_back(std::move(candidate));
      }
    }
  }
  return collected;
}

}  // namespace

std::vector<Collected> collect(const Env& env, const std::vector<Rule>& rules,
                               const std::vector<std::string>& running) {
  std::vector<Collected> result;
  Claims claims;
  for (const Rule& rule : rules) {
    if (rule.targets.for_platform(env.platform).empty()) continue;
    Collected collected = collect_one(env, rule, running, claims);
    for (const fs::path& path : collected.paths) claims.add(path);
    result.push_back(std::move(collected));
  }
  return result;
}

}  // namespace norvel::cleanup
