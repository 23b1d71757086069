// Candidate collection over the rules, in catalogue order, with claims between rules.
#include "cleanup/collect.h"

#include "cleanup/trash_entries.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <type_traits>

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/parallel_for.h>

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
  static constexpr Node kTop = UINT32_MAX;  // above every root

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
  Marks& marks(Node node) { return nodes_[node].marks; }

  // Marks the path of `node` as claimed, and the paths above it as holding a claim.
  void claim(Node node) {
    nodes_[node].marks.claimed = true;
    for (Node up = nodes_[node].marks.parent; up != kTop && !nodes_[up].marks.holds_claim; up = nodes_[up].marks.parent) {
      nodes_[up].marks.holds_claim = true;
    }
  }

  // The node of the component `name` below `parent` (kTop: a root), made when missing with `add`.
  std::optional<Node> child(Node parent, std::string_view name, bool add) {
    const std::uint32_t hash = hash_of(parent, name);
    if (!slots_.empty()) {
      for (std::size_t at = hash & (slots_.size() - 1);; at = (at + 1) & (slots_.size() - 1)) {
        const Node node = slots_[at];
        if (node == kTop) break;
        const Entry& entry = nodes_[node];
        if (entry.hash == hash && entry.marks.parent == parent && name_of(entry) == name) return node;
      }
    }
    if (!add) return std::nullopt;
    if ((nodes_.size() + 1) * 2 > slots_.size()) grow();
    const Node node = static_cast<Node>(nodes_.size());
    nodes_.push_back(Entry{Marks{parent}, hash, static_cast<std::uint32_t>(name.size()), names_.size()});
    names_.append(name);
    place(node);
    return node;
  }

 private:
  // A node: its marks, its name (in names_) and the hash of (parent, name). The names of every
  // node lie end to end in one text, and the table holds node numbers only: a million entries of
  // one folder cost some forty bytes each.
  struct Entry {
    Marks marks;
    std::uint32_t hash = 0;
    std::uint32_t length = 0;
    std::size_t offset = 0;
  };
  static_assert(sizeof(Marks) <= 12);

  static std::uint32_t hash_of(Node parent, std::string_view name) {
    const std::uint64_t mixed = std::hash<std::string_view>{}(name) ^ (std::uint64_t{parent} * 0x9E3779B97F4A7C15ull);
    return static_cast<std::uint32_t>(mixed ^ (mixed >> 32));
  }
  std::string_view name_of(const Entry& entry) const { return std::string_view(names_).substr(entry.offset, entry.length); }
  void place(Node node) {
    for (std::size_t at = nodes_[node].hash & (slots_.size() - 1);; at = (at + 1) & (slots_.size() - 1)) {
      if (slots_[at] == kTop) {
        slots_[at] = node;
        return;
      }
    }
  }
  void grow() {
    slots_.assign(std::max<std::size_t>(64, slots_.size() * 2), kTop);
    for (Node node = 0; node < nodes_.size(); ++node) place(node);
  }

  std::deque<Entry> nodes_;  // in blocks: growing never holds two copies
  std::string names_;
  std::vector<Node> slots_;  // open addressing, kTop for an empty slot; a power of two long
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

// The name as one component of the path tree (the text of its bytes), or none when it is not
// plainly one: a name holding a backslash (a separator to the text form), "." or "..", or one
// not written in bytes (Windows), which is then looked up by its whole path. A template, so that
// the branch for the other kind of name is never compiled.
template <class Name>
std::optional<std::string_view> plain_component(Name name) {
  if constexpr (std::is_same_v<Name, std::string_view>) {
    if (name.empty() || name == "." || name == ".." || name.find_first_of("/\\") != std::string_view::npos) {
      return std::nullopt;
    }
    return name;
  } else {
    return std::nullopt;
  }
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
  // The tests of each candidate that need nothing but the candidate (its name, the guard) run on
  // the data-parallel pool; the claims, repeats and ages are then settled in the order taken.
  Candidates& taken = collected.paths;
  auto take_matched = [&](const fs::path& matched, TrashLayout layout) {
    // The entries of a root (a drive, "/") are never junk: a temp variable pointing at the drive
    // would otherwise offer every old folder on it.
    if (rule.mode != Mode::item && !paths::parent(path_text(matched))) return;

    const std::size_t first = taken.size();
    if (rule.mode == Mode::item) {
      taken.push_back(matched);
    } else if (rule.mode == Mode::trash) {
      platform::OsResult<std::vector<fs::path>> trashed = trash_candidates(matched, layout);
      if (!trashed) {
        if (trashed.error().kind == platform::ErrorKind::permission_denied) {
          collected.blocked = Blocked{Blocked::Kind::permission_denied, path_text(matched)};
        }
        return;
      }
      for (fs::path& candidate : *trashed) taken.push_back(std::move(candidate));
    } else {
      // Read as a stream: a folder of a million entries holds their names only.
      // The folder's mount and device tell which entries lie on it (measured from the listing).
      platform::OsResult<platform::FileInfo> folder_info = platform::os().file_info(matched);
      const std::uint32_t folder =
          taken.add_folder(matched, folder_info ? std::optional<platform::FileInfo>(std::move(*folder_info)) : std::nullopt);
      const platform::OsResult<void> listing = platform::os().visit_directory(
          matched, [&](const fs::path::string_type& name, const platform::FileInfo* info) {
            // A share mounted in the folder: the listing left it unread, and so does the rule.
            if (!remote.empty() && remote.is_remote(matched / name)) return true;
            taken.push_entry(folder, name, info);
            return true;
          });
      if (!listing) {
        if (listing.error().kind == platform::ErrorKind::permission_denied) {
          collected.blocked = Blocked{Blocked::Kind::permission_denied, path_text(matched)};
        }
        taken.keep_if(first, [](std::size_t) { return false; });
        return;
      }
    }

    const std::size_t count = taken.size() - first;
    std::vector<char> passes(count, 0);
    // An entry of the listed folder by a plain name lies inside the folder when the folder's own
    // path climbs nowhere: told once, not taken apart again for each of a million entries.
    const bool matched_plain = rule.mode != Mode::item && !paths::has_parent_reference(path_text(matched));
    auto judge_range = [&](std::size_t begin, std::size_t end) {
      for (std::size_t i = begin; i != end; ++i) {
        const fs::path candidate = taken[first + i];
        if (excluded_by_name(candidate, exclude)) continue;
        if (rule.mode != Mode::item) {
          const bool plain_entry = taken.is_entry(first + i) && plain_component(taken.name(first + i));
          if (plain_entry ? !matched_plain : !is_inside(candidate, matched)) continue;
        }
        if (is_protected(candidate, env) || holds_home(candidate, env)) continue;
        passes[i] = 1;
      }
    };
    if (count < 256) {
      judge_range(0, count);
    } else {
      oneapi::tbb::parallel_for(oneapi::tbb::blocked_range<std::size_t>(0, count, 1024),
                                [&](const oneapi::tbb::blocked_range<std::size_t>& range) {
                                  judge_range(range.begin(), range.end());
                                });
    }

    // The entries of the listed folder are looked up below the folder's own nodes, found once.
    std::vector<PathTree::Node> folder_nodes;
    bool folder_whole = false;
    bool folder_claimed = false;
    bool folder_found = false;
    auto find_folder = [&] {
      folder_whole = tree.nodes(matched, false, folder_nodes);
      folder_claimed = false;
      for (PathTree::Node node : folder_nodes) folder_claimed = folder_claimed || tree.marks(node).claimed;
      folder_found = true;
    };
    std::vector<char> kept(count, 0);
    for (std::size_t i = 0; i < count; ++i) {
      if (!passes[i]) continue;
      const std::size_t at = first + i;
      const std::optional<std::string_view> component = taken.is_entry(at) ? plain_component(taken.name(at)) : std::nullopt;
      std::optional<PathTree::Node> node;  // the candidate's node, when it is in the tree
      bool claimed = false;
      fs::path candidate;
      if (component) {
        // Claimed: the folder or one above it is claimed, or the entry is or holds a claim.
        if (!folder_found) find_folder();
        claimed = folder_claimed;
        if (folder_whole) node = tree.child(folder_nodes.back(), *component, false);
        if (node && (tree.marks(*node).claimed || tree.marks(*node).holds_claim)) claimed = true;
      } else {
        // Claimed: the candidate equals or lies inside a claim (one of its leading runs is
        // claimed), or contains one. Repeated: this rule took it already.
        candidate = taken[at];
        const bool whole = tree.nodes(candidate, false, nodes);
        for (PathTree::Node one : nodes) claimed = claimed || tree.marks(one).claimed;
        if (whole) node = nodes.back();
        if (whole && tree.marks(nodes.back()).holds_claim) claimed = true;
      }
      if (claimed) continue;
      if (node && tree.marks(*node).taken_by == number) continue;
      if (cutoff) {
        if (candidate.empty()) candidate = taken[at];
        auto info = platform::os().file_info(candidate);
        if (!info || !info->modified || *info->modified > *cutoff) continue;
      }
      if (component) {
        if (!folder_whole) {
          tree.nodes(matched, true, folder_nodes);
          folder_whole = true;
        }
        node = tree.child(folder_nodes.back(), *component, true);
      } else {
        tree.nodes(candidate, true, nodes);
        node = nodes.back();
      }
      tree.marks(*node).taken_by = number;
      taken_nodes.push_back(*node);
      kept[i] = 1;
    }
    taken.keep_if(first, [&](std::size_t at) { return kept[at - first] != 0; });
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

fs::path Candidates::operator[](std::size_t i) const {
  const Entry& entry = entries_[i];
  if (entry.length == kWhole) return folders_[entry.folder].path;
  return folders_[entry.folder].path / Name(name(i));
}

void Candidates::push_back(fs::path path) {
  folders_.push_back(Folder{std::move(path), std::nullopt});
  entries_.push_back(Entry{static_cast<std::uint32_t>(folders_.size() - 1), kNone, 0, 0, kWhole});
}

std::uint32_t Candidates::add_folder(fs::path folder, std::optional<platform::FileInfo> info) {
  folders_.push_back(Folder{std::move(folder), std::move(info)});
  return static_cast<std::uint32_t>(folders_.size() - 1);
}

void Candidates::push_entry(std::uint32_t folder, const Name& name, const platform::FileInfo* info) {
  const std::size_t offset = names_.size();
  Entry entry{folder, kNone, static_cast<std::uint32_t>(offset & 0xFFFFFFFFu),
              static_cast<std::uint16_t>(offset >> 32), static_cast<std::uint16_t>(std::min<std::size_t>(name.size(), kWhole - 1))};
  // A name longer than any system allows, or text past 2^48 units, is kept whole instead.
  if (name.size() >= kWhole || (offset >> 48) != 0) {
    push_back(folders_[folder].path / name);
    return;
  }
  const platform::FileInfo* own_folder = folders_[folder].info ? &*folders_[folder].info : nullptr;
  // Only what lies on the folder's mount and device, with a count of names that fits, is kept: the
  // rest is read again when measured.
  if (info != nullptr && info->identity && own_folder != nullptr && own_folder->identity && own_folder->mount &&
      info->mount == own_folder->mount && info->identity->first == own_folder->identity->first &&
      info->links <= UINT16_MAX) {
    Listed listed;
    listed.size = info->size;
    if (info->modified) {
      listed.modified = info->modified->time_since_epoch().count();
      listed.flags |= kModified;
    }
    listed.inode = info->identity->second;
    if (info->owner) {
      listed.owner = *info->owner;
      listed.flags |= kOwner;
    }
    if (info->is_link) listed.flags |= kLink;
    listed.links = static_cast<std::uint16_t>(info->links);
    listed.kind = static_cast<std::uint8_t>(info->kind);
    entry.listed = static_cast<std::uint32_t>(listed_.size());
    listed_.push_back(listed);
  }
  entries_.push_back(entry);
  names_ += name;
}

std::optional<platform::FileInfo> Candidates::listed(std::size_t i) const {
  const Entry& entry = entries_[i];
  if (entry.length == kWhole || entry.listed == kNone) return std::nullopt;
  const Listed& listed = listed_[entry.listed];
  const platform::FileInfo& folder = *folders_[entry.folder].info;
  platform::FileInfo info;
  info.kind = static_cast<platform::FileKind>(listed.kind);
  info.is_link = (listed.flags & kLink) != 0;
  info.size = listed.size;
  if ((listed.flags & kModified) != 0) {
    info.modified = std::chrono::system_clock::time_point(std::chrono::system_clock::duration(listed.modified));
  }
  if ((listed.flags & kOwner) != 0) info.owner = listed.owner;
  info.mount = folder.mount;
  info.links = listed.links;
  info.identity = std::pair<std::uint64_t, std::uint64_t>{folder.identity->first, listed.inode};
  return info;
}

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
    // The entries of one folder share its components, split once.
    std::uint32_t parts_folder = UINT32_MAX;
    paths::Parts folder_parts;
    entry.paths.keep_if(0, [&](std::size_t i) {
      paths::Parts parts;
      const std::optional<std::string_view> component =
          entry.paths.is_entry(i) ? plain_component(entry.paths.name(i)) : std::nullopt;
      if (component) {
        if (parts_folder != entry.paths.folder_of(i)) {
          parts_folder = entry.paths.folder_of(i);
          folder_parts = held_folder_parts(path_text(entry.paths.folder(parts_folder)), fold_case);
        }
        parts = folder_parts;
        parts.names.push_back(path_text(fs::path(std::string(*component))));
        if (fold_case) parts.names.back() = lower_case(parts.names.back());
      } else {
        parts = held_folder_parts(path_text(entry.paths[i]), fold_case);
      }
      const ProgramFolder* holder = nullptr;
      for (const ProgramFolder& program : program_folders) {
        if (program.rule == entry.rule) continue;
        if (held_folder_leads(parts, program.folder) || held_folder_leads(program.folder, parts)) {
          holder = &program;
          break;
        }
      }
      if (!holder) return true;
      entry.held.push_back(HeldByProgram{entry.paths[i], *holder->running_apps});
      return false;
    });
  }
  return result;
}

}  // namespace norvel::cleanup
