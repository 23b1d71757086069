// Candidate collection over the rules, in catalogue order, with claims between rules.
#include "cleanup/collect.h"

#include "cleanup/trash_entries.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <unordered_map>

#include "glob.h"
#include "guard.h"
#include "paths.h"
#include "platform/clock.h"
#include "platform/mounts.h"
#include "platform/platform.h"
#include "text.h"

namespace norvel::cleanup {

namespace fs = std::filesystem;

namespace {

// Every path that collection has taken, as one tree of components, so that the claim and
// duplicate tests cost a few hash look-ups per candidate instead of a scan over every path taken
// so far, and a path adds only its new components. Components come from the names' bytes (a name
// that is not UTF-8 stays itself: two names that read alike as text are two entries) and compare
// exactly, except for the drive letter (the rules of paths::same and paths::starts_with).
class PathTree {
 public:
  using Node = std::uint32_t;

  // The nodes of the path's root and of each of its leading runs of components, shortest first,
  // into `out`. With `add` every missing node is made; without, `out` ends at the first component
  // that is not in the tree. True when the whole path is in the tree.
  bool nodes(const fs::path& path, bool add, std::vector<Node>& out) {
    out.clear();
    const std::optional<std::string> exact = platform::exact_text(path);
    paths::Parts parts = paths::split(exact ? *exact : path_text(path));
    std::string& root = parts.root;
    if (root.size() >= 2 && root[1] == ':' && root[0] >= 'a' && root[0] <= 'z') root[0] = static_cast<char>(root[0] - 32);
    std::optional<Node> at = child(kTop, root, add);
    if (!at) return false;
    out.push_back(*at);
    for (const std::string& name : parts.names) {
      at = child(*at, name, add);
      if (!at) return false;
      out.push_back(*at);
    }
    return true;
  }

  // What the tree knows of each node.
  struct Marks {
    Node parent = kTop;
    bool claimed = false;      // a path an earlier rule took
    bool holds_claim = false;  // a claimed path lies strictly below it
    std::uint32_t taken_by = 0;  // the number of the rule (from 1) that took this path last
  };
  Marks& marks(Node node) { return marks_[node]; }

  // Marks the path of `node` as claimed, and the paths above it as holding a claim.
  void claim(Node node) {
    marks_[node].claimed = true;
    for (Node up = marks_[node].parent; up != kTop && !marks_[up].holds_claim; up = marks_[up].parent) {
      marks_[up].holds_claim = true;
    }
  }

 private:
  static constexpr Node kTop = UINT32_MAX;  // above every root

  std::optional<Node> child(Node parent, const std::string& name, bool add) {
    key_.assign(reinterpret_cast<const char*>(&parent), sizeof parent);
    key_ += name;
    if (auto found = children_.find(key_); found != children_.end()) return found->second;
    if (!add) return std::nullopt;
    const Node node = static_cast<Node>(marks_.size());
    marks_.push_back(Marks{parent});
    children_.emplace(key_, node);
    return node;
  }

  std::unordered_map<std::string, Node> children_;  // (parent node, name) to the child's node
  std::vector<Marks> marks_;
  std::string key_;  // the look-up key, kept to spare an allocation per component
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

// A path's components, split once, lower-cased where letter case does not count (Windows), so that
// the holds of running programs cost one split per candidate however many folders they hold.
paths::Parts held_folder_parts(std::string_view text, bool fold_case) {
  paths::Parts parts = paths::split(text);
  if (fold_case) {
    parts.root = lower_case(parts.root);
    for (std::string& name : parts.names) name = lower_case(name);
  }
  return parts;
}

// `lead`'s root and components are the first of `whole`'s (the rule of paths::starts_with).
bool held_folder_leads(const paths::Parts& whole, const paths::Parts& lead) {
  if (lead.names.size() > whole.names.size() || whole.root != lead.root) return false;
  return std::equal(lead.names.begin(), lead.names.end(), whole.names.begin());
}

bool excluded_by_name(const fs::path& candidate, const std::vector<glob::Pattern>& exclude) {
  if (exclude.empty()) return false;
  std::string name = path_text(candidate.filename());
  for (const glob::Pattern& pattern : exclude) {
    if (pattern.matches(name)) return true;
  }
  return false;
}

// Whether the matched path is, or lies below, a network or FUSE share mounted below the base the
// pattern starts from: such a share is never read (its root may never answer). A base on a share
// is walked as any other.
bool through_remote(const fs::path& base, const fs::path& matched, const platform::RemoteMounts& remote) {
  if (remote.empty()) return false;
  const fs::path normal_base = base.lexically_normal();
  for (fs::path at = matched.lexically_normal(); at.has_relative_path() && at != normal_base; at = at.parent_path()) {
    if (remote.is_remote(at)) return true;
    if (at.parent_path() == at) break;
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

// Collects one rule, the `number`-th (from 1), against the claims of the rules before it in `tree`;
// the nodes of the paths it takes go to `taken_nodes`, in the order of its paths.
Collected collect_one(const Env& env, const Rule& rule, const std::vector<std::string>& running, PathTree& tree,
                      std::uint32_t number, std::vector<PathTree::Node>& taken_nodes,
                      const platform::RemoteMounts& remote) {
  Collected collected;
  std::vector<PathTree::Node> nodes;
  collected.rule = &rule;
  collected.running_apps = running_matches(rule, running);

  std::vector<glob::Pattern> exclude;
  for (const std::string& text : rule.exclude) {
    if (auto pattern = glob::Pattern::compile(text)) exclude.push_back(std::move(*pattern));
  }

  std::optional<std::chrono::system_clock::time_point> cutoff;
  if (rule.min_age_days != 0) cutoff = age_cutoff(rule.min_age_days);

  // Takes the candidates of one matched path, a folder of the rule's mode (a Trash in its layout).
  auto take_matched = [&](const fs::path& matched, TrashLayout layout) {
    // The entries of a root (a drive, "/") are never junk: a temp variable pointing at the drive
    // would otherwise offer every old folder on it.
    if (rule.mode != Mode::item && !paths::parent(path_text(matched))) return;

    std::vector<fs::path> candidates;
    if (rule.mode == Mode::item) {
      candidates.push_back(matched);
    } else if (rule.mode == Mode::trash) {
      platform::OsResult<std::vector<fs::path>> trashed = trash_candidates(matched, layout);
      if (!trashed) {
        if (trashed.error().kind == platform::ErrorKind::permission_denied) {
          collected.blocked = Blocked{Blocked::Kind::permission_denied, path_text(matched)};
        }
        return;
      }
      candidates = std::move(*trashed);
    } else {
      // Read as a stream: a folder of a million entries holds their paths only.
      const platform::OsResult<void> listing = platform::os().visit_directory(
          matched, [&](const fs::path::string_type& name, const platform::FileInfo*) {
            fs::path entry = matched / name;
            // A share mounted in the folder: the listing left it unread, and so does the rule.
            if (!remote.empty() && remote.is_remote(entry)) return true;
            candidates.push_back(std::move(entry));
            return true;
          });
      if (!listing) {
        if (listing.error().kind == platform::ErrorKind::permission_denied) {
          collected.blocked = Blocked{Blocked::Kind::permission_denied, path_text(matched)};
        }
        return;
      }
    }

    for (fs::path& candidate : candidates) {
      if (excluded_by_name(candidate, exclude)) continue;
      if (rule.mode != Mode::item && !is_inside(candidate, matched)) continue;
      if (is_protected(candidate, env) || holds_home(candidate, env)) continue;
      // Claimed: the candidate equals or lies inside a claim (one of its leading runs is
      // claimed), or contains one. Repeated: this rule took it already.
      const bool whole = tree.nodes(candidate, false, nodes);
      bool claimed = false;
      for (PathTree::Node node : nodes) claimed = claimed || tree.marks(node).claimed;
      if (whole && tree.marks(nodes.back()).holds_claim) claimed = true;
      if (claimed) continue;
      if (whole && tree.marks(nodes.back()).taken_by == number) continue;
      if (cutoff) {
        auto info = platform::os().file_info(candidate);
        if (!info || !info->modified || *info->modified > *cutoff) continue;
      }
      tree.nodes(candidate, true, nodes);
      tree.marks(nodes.back()).taken_by = number;
      taken_nodes.push_back(nodes.back());
      collected.paths.push_back(std::move(candidate));
    }
  };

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
      if (through_remote(*base, matched, remote)) continue;
      if (has_symlink(*base, matched)) {
        collected.blocked = Blocked{Blocked::Kind::symlink, path_text(matched)};
        continue;
      }
      take_matched(matched, TrashLayout::own_entries_without_files);
    }
  }
  // The Trashes of the user's mounted disks hold what the user trashed there (the desktop's file
  // manager lists them with the home Trash); each was found to be no link where it was looked for.
  if (rule.mode == Mode::trash && env.platform == Platform::linux) {
    for (const fs::path& trash : mounted_trashes(env)) take_matched(trash, TrashLayout::freedesktop);
  }
  return collected;
}

}  // namespace

std::vector<Collected> collect(const Env& env, const std::vector<Rule>& rules,
                               const std::vector<std::string>& running) {
  std::vector<Collected> result;
  // The mount table is read before anything else: the listings below leave its shares unread.
  const std::shared_ptr<const platform::RemoteMounts> remote = platform::refresh_remote_mounts();
  PathTree tree;
  std::vector<PathTree::Node> taken;
  std::uint32_t number = 0;
  for (const Rule& rule : rules) {
    if (rule.targets.for_platform(env.platform).empty()) continue;
    taken.clear();
    Collected collected = collect_one(env, rule, running, tree, ++number, taken, *remote);
    // A rule's paths join the claims once it is finished.
    for (PathTree::Node node : taken) tree.claim(node);
    result.push_back(std::move(collected));
  }

  // The folders of the programs that run: where each pattern of their rules starts. Another rule's
  // candidate in, at or above one of them stays while the program runs (the user caches hold
  // ~/.cache/mozilla, the folder of Firefox's own cache).
  const bool fold_case = env.platform == Platform::windows;
  struct ProgramFolder {
    paths::Parts folder;
    const std::vector<std::string>* running_apps;
    const Rule* rule;
  };
  std::vector<ProgramFolder> program_folders;
  for (const Collected& entry : result) {
    if (entry.running_apps.empty()) continue;
    for (const std::string& target : entry.rule->targets.for_platform(env.platform)) {
      std::optional<fs::path> base = env.literal_base(target);
      if (!base || base->is_relative() || !paths::parent(path_text(*base))) continue;
      program_folders.push_back(
          ProgramFolder{held_folder_parts(path_text(*base), fold_case), &entry.running_apps, entry.rule});
    }
  }
  if (program_folders.empty()) return result;
  for (Collected& entry : result) {
    // A rule whose own program runs is skipped whole; its candidates need no look.
    const bool others = std::any_of(program_folders.begin(), program_folders.end(),
                                    [&](const ProgramFolder& program) { return program.rule != entry.rule; });
    if (!others) continue;
    std::vector<fs::path> kept;
    kept.reserve(entry.paths.size());
    for (fs::path& candidate : entry.paths) {
      const paths::Parts parts = held_folder_parts(path_text(candidate), fold_case);
      const ProgramFolder* holder = nullptr;
      for (const ProgramFolder& program : program_folders) {
        if (program.rule == entry.rule) continue;
        if (held_folder_leads(parts, program.folder) || held_folder_leads(program.folder, parts)) {
          holder = &program;
          break;
        }
      }
      if (holder) {
        entry.held.push_back(HeldByProgram{std::move(candidate), *holder->running_apps});
      } else {
        kept.push_back(std::move(candidate));
      }
    }
    entry.paths = std::move(kept);
  }
  return result;
}

}  // namespace norvel::cleanup
