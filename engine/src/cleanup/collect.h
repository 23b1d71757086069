// Candidate collection: turns the cleanup rules into the concrete paths they would remove on this
// machine. Reads the file system and the process list; changes nothing; never fails as a whole.
// Runs on the calling thread.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "env.h"
#include "json.h"
#include "platform/platform.h"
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

// The candidates of a rule, in the order taken, held compactly: the entries of one folder listing
// share that folder's path and keep only their names (a cache of a million files costs a few
// dozen bytes per entry, not a path object each). Each path is made when it is asked for.
class Candidates {
 public:
  using Name = std::filesystem::path::string_type;
  using NameView = std::basic_string_view<Name::value_type>;
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  // The i-th candidate's path.
  std::filesystem::path operator[](std::size_t i) const;
  // The folder whose entry the i-th candidate is (the candidate itself when it was taken whole),
  // by its number (see folder).
  std::uint32_t folder_of(std::size_t i) const { return entries_[i].folder; }
  const std::filesystem::path& folder(std::uint32_t number) const { return folders_[number].path; }
  // The folder's own metadata as read before its entries were listed; null when not read.
  const platform::FileInfo* folder_info(std::uint32_t number) const {
    return folders_[number].info ? &*folders_[number].info : nullptr;
  }
  // Whether the i-th candidate is an entry of folder_of(i), by name (else it is that path whole).
  bool is_entry(std::size_t i) const { return entries_[i].length != kWhole; }
  // The i-th candidate's name in its folder (is_entry); valid until the next entry is added.
  NameView name(std::size_t i) const {
    return NameView(names_).substr(entries_[i].offset(), entries_[i].length);
  }
  // The inode number the folder listing gave the i-th candidate; 0 when unknown.
  std::uint64_t inode(std::size_t i) const {
    return entries_[i].listed == kNone ? 0 : listed_[entries_[i].listed].inode;
  }
  // The metadata the folder listing read of the i-th candidate (links not followed), when it lies
  // on the folder's own mount; none for a candidate taken whole or not read.
  std::optional<platform::FileInfo> listed(std::size_t i) const;

  // A candidate taken whole.
  void push_back(std::filesystem::path path);
  // A folder whose entries follow (push_entry with the number returned), with its own metadata
  // read just before the listing (none when it could not be read).
  std::uint32_t add_folder(std::filesystem::path folder, std::optional<platform::FileInfo> info);
  // An entry of the folder and what its listing read (null: nothing).
  void push_entry(std::uint32_t folder, const Name& name, const platform::FileInfo* info);
  // Keeps the candidates from the `from`-th on for which keep(i) is true, in their order (the
  // names of those dropped stay in the text until the list goes).
  template <class Keep>
  void keep_if(std::size_t from, Keep keep) {
    std::size_t kept = from;
    for (std::size_t i = from; i < entries_.size(); ++i) {
      if (keep(i)) entries_[kept++] = entries_[i];
    }
    entries_.resize(kept);
  }

  // Iteration yields each path by value.
  class const_iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = std::filesystem::path;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = std::filesystem::path;
    const_iterator(const Candidates* list, std::size_t at) : list_(list), at_(at) {}
    std::filesystem::path operator*() const { return (*list_)[at_]; }
    const_iterator& operator++() {
      ++at_;
      return *this;
    }
    bool operator==(const const_iterator& other) const { return at_ == other.at_; }

   private:
    const Candidates* list_;
    std::size_t at_;
  };
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, entries_.size()}; }

 private:
  static constexpr std::uint16_t kWhole = UINT16_MAX;
  static constexpr std::uint32_t kNone = UINT32_MAX;
  // 16 bytes: a name is at most 255 units long, and the text of the names is offset by 48 bits.
  struct Entry {
    std::uint32_t folder = 0;
    std::uint32_t listed = kNone;  // in listed_
    std::uint32_t offset_low = 0;  // of the name in names_
    std::uint16_t offset_high = 0;
    std::uint16_t length = kWhole;  // of the name; kWhole: the folder itself
    std::size_t offset() const { return (std::size_t{offset_high} << 32) | offset_low; }
  };
  // What a listing read of an entry on the folder's own mount and device, in the few fields a
  // measurement of a file takes (32 bytes).
  struct Listed {
    std::uint64_t size = 0;
    std::int64_t modified = 0;  // in the system clock's unit
    std::uint64_t inode = 0;
    std::uint32_t owner = 0;
    std::uint16_t links = 1;
    std::uint8_t kind = 0;  // a platform::FileKind
    std::uint8_t flags = 0;
  };
  static constexpr std::uint8_t kLink = 1, kModified = 2, kOwner = 4;
  struct Folder {
    std::filesystem::path path;
    std::optional<platform::FileInfo> info;  // as its entries were listed
  };
  std::deque<Folder> folders_;
  Name names_;
  // In blocks, so that growing never holds two copies of a million entries.
  std::deque<Entry> entries_;
  std::deque<Listed> listed_;
};

// What collection found for one rule.
struct Collected {
  const Rule* rule = nullptr;             // into the caller's rule list, which must outlive this
  std::vector<std::string> running_apps;  // entries of requires_closed that are running, as written
  std::optional<Blocked> blocked;         // the last obstacle met; absent when none
  Candidates paths;                          // the candidates, in the order taken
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
