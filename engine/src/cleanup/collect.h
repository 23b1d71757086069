// Candidate collection: turns the cleanup rules into the concrete paths they would remove on this
// machine. Reads the file system and the process list; changes nothing; never fails as a whole.
// Runs on the calling thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "env.h"
#include "json.h"
#include "cleanup/rules.h"

namespace norvel::cleanup {

// Why part of a rule could not be examined.
struct Blocked {
  enum class Kind { permission_denied, symlink };
  Kind kind = Kind::permission_denied;
  std::string path;  // the matched path as text (invalid parts replaced by U+FFFD)

  bool operator==(const Blocked&) const = default;
};
constexpr std::array<std::string_view, 2> json_names(Blocked::Kind) { return {"permission_denied", "symlink"}; }
// {"kind": ..., "path": ...}
void to_json(json::Value& j, const Blocked& blocked);

// A candidate that lies in, or holds, a folder of a program that is running (the folder a pattern of
// the program's rule starts from): it stays while the program runs, whichever rule offers it.
struct HeldByProgram {
  std::filesystem::path path;
  std::vector<std::string> running_apps;  // the running entries of that rule's requires_closed
};

// What collection found for one rule.
struct Collected {
  const Rule* rule = nullptr;             // into the caller's rule list, which must outlive this
  std::vector<std::string> running_apps;  // entries of requires_closed that are running, as written
  std::optional<Blocked> blocked;         // the last obstacle met; absent when none
  std::vector<std::filesystem::path> paths;  // the candidates, in the order taken
  std::vector<HeldByProgram> held;           // candidates of the rule held by another rule's program
};

// The names of the running processes (zombie and dead ones left out), in the system's order; the
// same name may appear several times. Empty when the process list cannot be read.
std::vector<std::string> running_process_names();

// The entries of the rule's requires_closed that match a running name, in the rule's order and as
// written. Both sides are compared without trailing ".exe" (then ".EXE") suffixes and lower-cased;
// of two neighbouring kept entries with the same compared form only the first stays.
std::vector<std::string> running_matches(const Rule& rule, const std::vector<std::string>& running);

// Applies the rules, in order, to the file system: one entry per rule that has target patterns for
// the snapshot's platform (a rule that finds nothing still gets one). An earlier rule claims its
// paths: a later rule drops a candidate equal to, inside or containing a claimed path. Candidates
// that are excluded by name, outside their matched folder, protected by the guard, the home folder
// or a folder above it, repeated, or too young are dropped; a matched path reached through a link
// is skipped and reported as blocked. A pattern that expands to a relative path is skipped (unless
// the home folder itself is relative), and so is one that starts from a variable naming no place
// to clean (guard::is_unsafe_variable_folder: the home folder or above, a protected or a system
// folder, a folder every user shares, any account's home or above, a folder another user owns or
// that is not there; as written and where its links lead). On a Linux snapshot a rule of mode
// "trash" also takes the Trashes of the user's mounted disks (mounted_trashes, over Env::mounts),
// which hold nothing while they have no "files" folder. A candidate of one rule that equals, lies
// in or holds a folder that a pattern of a rule with running applications starts from (a running
// browser's cache folder under the user caches) moves from `paths` to `held`.
std::vector<Collected> collect(const Env& env, const std::vector<Rule>& rules,
                               const std::vector<std::string>& running);

}  // namespace norvel::cleanup
