// The duplicate finder: size buckets, partial keys, full BLAKE3 hashes, groups.
#include "disk/dupes.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <set>
#include <unordered_map>

#include <oneapi/tbb/parallel_for.h>

#include "blake3.h"
#include "elapsed.h"
#include "json.h"  // std::optional written as null
#include "paths.h"
#include "platform/clock.h"
#include "platform/walk.h"
#include "progress.h"
#include "reply_path.h"
#include "text.h"
#include "size.h"

namespace norvel::disk {
namespace {

namespace fs = std::filesystem;

// Finds files of equal content in stages that read more and more: first the listed sizes, then
// partial_key over a file's ends, then full_key_cancellable over its whole content. A file drops
// out as soon as no other shares its key, so the costly reads are left to likely matches. The
// lists of one stage are worked on in parallel, sharing the progress counter and the stop flag.
// Afterwards group ranks the members of each surviving list and marks the one to keep, and the
// report sorts, totals and cuts the groups.
constexpr std::size_t kBlock = 64 * 1024;
// The full hash reads in large blocks: fewer calls, and BLAKE3 hashes many chunks at once.
constexpr std::size_t kFullBlock = 256 * 1024;

// Reads until `buffer` is full or the file ends; none on a read error.
std::optional<std::size_t> fill(platform::FileReader& reader, std::uint8_t* buffer, std::size_t size) {
  std::size_t filled = 0;
  while (filled < size) {
    // A read may bring fewer bytes than asked, so the loop goes on. Otherwise two equal files
    // could get different keys merely because their reads were split differently. A total below
    // `size` means that the file ended.
    auto count = reader.read(buffer + filled, size - filled);
    if (!count) return std::nullopt;
    if (*count == 0) break;
    filled += *count;
  }
  return filled;
}

std::string hex(const std::uint8_t* digest, std::size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text(size * 2, '0');
  for (std::size_t i = 0; i < size; ++i) {
    // The high half of the byte comes first: 0xAF is written "af".
    text[2 * i] = kDigits[digest[i] >> 4];
    text[2 * i + 1] = kDigits[digest[i] & 0xF];
  }
  return text;
}


template <class Groups>
std::size_t file_count(const Groups& groups) {
  std::size_t count = 0;
  for (const auto& group : groups) count += group.size();
  return count;
}

}  // namespace

std::uint64_t kilobytes_to_bytes(std::uint64_t kilobytes) {
  constexpr std::uint64_t kKilo = 1024;
  // Saturates instead of wrapping. The largest value that still fits is 2^54 - 1; 2^54 kilobytes
  // would be 2^64 bytes, which would wrap to 0.
  if (kilobytes > std::numeric_limits<std::uint64_t>::max() / kKilo) return std::numeric_limits<std::uint64_t>::max();
  return kilobytes * kKilo;
}

// Hashes the listed size, the first block and, for larger files, the last block. Equal keys only
// make two files likely duplicates; the full hash has to confirm it. A file that cannot be opened
// or read has no key.
std::optional<std::string> partial_key(const Candidate& candidate) {
  platform::FileReader reader = platform::FileReader::open(candidate.path);
  if (!reader.valid()) return std::nullopt;
  blake3_hasher hasher;
  blake3_hasher_init(&hasher);
  std::uint8_t size_bytes[8];
  // Writes the size lowest byte first, whatever the machine's byte order: 1000 (0x3E8) becomes E8
  // 03 and six zeros.
  for (int i = 0; i < 8; ++i) size_bytes[i] = static_cast<std::uint8_t>(candidate.bytes >> (8 * i));
  blake3_hasher_update(&hasher, size_bytes, sizeof size_bytes);
  auto buffer = std::make_unique<std::uint8_t[]>(kBlock);
  auto filled = fill(reader, buffer.get(), kBlock);
  if (!filled) return std::nullopt;
  blake3_hasher_update(&hasher, buffer.get(), *filled);
  // The tail is read only when the file is longer than both blocks together (131072 bytes), so
  // they never overlap. In a file of 100 KiB the bytes after the first 64 KiB go unseen here, and
  // a difference there shows only in the full hash.
  if (candidate.bytes > 2 * kBlock) {
    if (!reader.seek_from_end(kBlock)) return std::nullopt;
    filled = fill(reader, buffer.get(), kBlock);
    if (!filled) return std::nullopt;
    blake3_hasher_update(&hasher, buffer.get(), *filled);
  }
  // The raw digest, not hex: this key serves for comparison within one run and is not reported.
  std::string key(BLAKE3_OUT_LEN, '\0');
  blake3_hasher_finalize(&hasher, reinterpret_cast<std::uint8_t*>(key.data()), key.size());
  return key;
}

// Hashes what `read` delivers until it returns zero bytes, and gives the digest as hex. None
// stands alike for a cancelled run, a read error and content that outgrew `listed`; the caller
// drops the file in each case.
std::optional<std::string> content_key(const ReadFunction& read, std::uint64_t listed, const std::atomic<bool>& cancel) {
  // One buffer per pool thread; a key function never yields to other pool work while it reads.
  thread_local std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[kFullBlock]);
  blake3_hasher hasher;
  blake3_hasher_init(&hasher);
  std::uint64_t total = 0;
  for (;;) {
    // Asked before each block, so a cancel takes effect after at most one more read, even in a
    // huge file.
    if (cancel.load(std::memory_order_relaxed)) return std::nullopt;
    auto count = read(buffer.get(), kFullBlock);
    if (!count) return std::nullopt;
    if (*count == 0) break;
    total += *count;
    // Longer than listed: the file changed after the listing (it may still be growing). Its
    // content is not what the listing grouped it by, so it leaves its group.
    if (total > listed) return std::nullopt;
    blake3_hasher_update(&hasher, buffer.get(), *count);
  }
  std::uint8_t digest[BLAKE3_OUT_LEN];
  blake3_hasher_finalize(&hasher, digest, BLAKE3_OUT_LEN);
  return hex(digest, BLAKE3_OUT_LEN);
}

std::optional<std::string> full_key_cancellable(const Candidate& candidate, const std::atomic<bool>& cancel) {
  platform::FileReader reader = platform::FileReader::open(candidate.path);
  if (!reader.valid()) return std::nullopt;
  // The lambda borrows the local reader, which is sound because content_key uses it only during
  // this call. The listed size becomes the limit for content that grows.
  return content_key([&](std::uint8_t* buffer, std::size_t size) { return reader.read(buffer, size); }, candidate.bytes,
                     cancel);
}

std::optional<std::string> full_key(const Candidate& candidate) {
  const std::atomic<bool> never{false};
  return full_key_cancellable(candidate, never);
}

// Computes one key per candidate and gathers equal keys, keeping lists in the order their keys
// first appear and members in input order. Keys A, B, A, C leave one list under A with the first
// and third candidate. A candidate without a key is dropped.
std::vector<std::pair<std::string, std::vector<Candidate>>> regroup_keyed(std::vector<Candidate> candidates,
                                                                          Progress& progress,
                                                                          const std::atomic<bool>& cancel,
                                                                          const KeyFunction& key) {
  std::vector<std::pair<std::string, std::vector<Candidate>>> keyed;
  std::unordered_map<std::string, std::size_t> index;
  for (auto& candidate : candidates) {
    progress.add(1);
    // Goes on rather than breaking off, so that the remaining candidates are still counted and the
    // stage's progress reaches its total.
    if (cancel.load(std::memory_order_relaxed)) continue;
    auto value = key(candidate);
    if (!value) continue;
    // The index maps a key to its place in `keyed`; the current size is the place a new list takes
    // on the next line. It holds its own copy of the key, so the value can then be moved.
    auto [at, inserted] = index.try_emplace(*value, keyed.size());
    if (inserted) keyed.emplace_back(std::move(*value), std::vector<Candidate>{});
    keyed[at->second].second.push_back(std::move(candidate));
  }
  // Erasing shifts the lists, so the places in `index` no longer hold from here on.
  std::erase_if(keyed, [](const auto& entry) { return entry.second.size() < 2; });
  return keyed;
}

// As regroup_keyed, with the keys discarded: the next stage computes its own.
std::vector<std::vector<Candidate>> regroup(std::vector<Candidate> candidates, Progress& progress,
                                            const std::atomic<bool>& cancel, const KeyFunction& key) {
  auto keyed = regroup_keyed(std::move(candidates), progress, cancel, key);
  std::vector<std::vector<Candidate>> lists;
  lists.reserve(keyed.size());
  for (auto& entry : keyed) lists.push_back(std::move(entry.second));
  return lists;
}

KeepPlaces keep_places(const Env& env) {
  static constexpr std::pair<UserFolder, const char*> kOwn[] = {{UserFolder::desktop, "Desktop"},
                                                                {UserFolder::documents, "Documents"},
                                                                {UserFolder::music, "Music"},
                                                                {UserFolder::pictures, "Pictures"},
                                                                {UserFolder::videos, "Videos"}};
  KeepPlaces places;
  places.downloads = env.downloads();
  for (const auto& [folder, standard] : kOwn) {
    // A folder named in the environment wins over the standard name under the home folder.
    auto named = env.user_folders.find(folder);
    places.own.push_back(named != env.user_folders.end() ? named->second : env.home / standard);
  }
  return places;
}

// Tells by the name alone whether a file looks like a copy, in any ASCII letter case. The result
// only ranks files that are already known to be equal; it never makes two files duplicates.
bool is_copy_name(std::string_view name) {
  const std::string lower = ascii_lower(name);
  const std::string_view text = lower;
  // A copy's number has one to three digits; "Vacaciones (2019)" names a year, not a copy.
  auto digits_at = [](std::string_view s, std::size_t from, std::size_t to) {
    // An empty range is no number, so "x ()" is not marked.
    if (from >= to || to - from > 3) return false;
    for (std::size_t i = from; i < to; ++i)
      if (s[i] < '0' || s[i] > '9') return false;
    return true;
  };
  // "Copia de x", "Copia (2) de x", "Copy of x".
  if (text.starts_with("copia de ") || text.starts_with("copy of ")) return true;
  if (text.starts_with("copia (")) {
    // In "copia (2) de x" the number starts at 7, right after "copia (", and the closing bracket
    // is at 8, which leaves the one digit "2".
    const std::size_t close = text.find(") de ");
    if (close != std::string_view::npos && digits_at(text, 7, close)) return true;
  }
  // A copy's mark ends the stem: the whole name, or the name up to one of its dots (so that
  // "x (1).tar.gz" is seen as well as "x (1).txt").
  auto marked_stem = [&](std::string_view stem) {
    // " (N)": a browser's or a file manager's second copy.
    if (stem.ends_with(')')) {
      // In "x (1)" the space is at 1, so the digits run from 3 up to the closing bracket at 4.
      // Something must stand before the mark: " (1)" alone does not count.
      const std::size_t open = stem.rfind(" (");
      if (open != std::string_view::npos && open > 0 && digits_at(stem, open + 2, stem.size() - 1)) return true;
    }
    // " copy 3", " - copia 2": a numbered copy.
    std::string_view bare = stem;
    // Steps back over trailing digits. They are cut, with the blank before them, only when there
    // are one to three: "informe copy 3" becomes "informe copy", while "informe copy3" stays
    // whole.
    std::size_t end = bare.size();
    while (end > 0 && bare[end - 1] >= '0' && bare[end - 1] <= '9') --end;
    if (end < bare.size() && bare.size() - end <= 3 && end > 0 && bare[end - 1] == ' ') bare = bare.substr(0, end - 1);
    // The marks are 8 and 5 characters long, so a stem made of nothing but the mark is not taken
    // for a copy.
    return (bare.ends_with(" - copia") && bare.size() > 8) || (bare.ends_with(" copy") && bare.size() > 5);
  };
  if (marked_stem(text)) return true;
  // Starts at 1 so that the leading dot of a hidden file does not give an empty stem. For "x
  // (1).tar.gz" the first dot leaves "x (1)", which is marked.
  for (std::size_t dot = text.find('.', 1); dot != std::string_view::npos; dot = text.find('.', dot + 1)) {
    if (marked_stem(text.substr(0, dot))) return true;
  }
  return false;
}

// Ranks the members, puts the one to keep first and fills in the group. `hash` is taken as given,
// and the size comes from the first member, since members share their listed size.
DupGroup group(std::string hash, std::vector<Candidate> candidates, const KeepPlaces& places) {
  const fs::path& downloads = places.downloads;
  struct Ranked {
    Candidate candidate;
    bool copy_named = false;
    bool in_own = false;
  };
  std::vector<Ranked> ranked;
  ranked.reserve(candidates.size());
  for (Candidate& candidate : candidates) {
    // Both traits are worked out once per file, before the candidate is moved away, so that the
    // sort need not repeat them at every comparison.
    const bool copy_named = is_copy_name(path_text(candidate.path.filename()));
    const bool in_own = std::any_of(places.own.begin(), places.own.end(), [&](const fs::path& folder) {
      return !folder.empty() && paths::path_starts_with(candidate.path, folder);
    });
    ranked.push_back(Ranked{std::move(candidate), copy_named, in_own});
  }
  // Among copies of one date, the original is the one whose name no copy was given, and the one
  // the user keeps in their own folders rather than in a folder of backups or a phone's.
  std::stable_sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) {
    // Files without a date come first, then the oldest. The later rules are reached only when the
    // dates are equal or both missing.
    if (a.candidate.modified != b.candidate.modified) {
      if (!a.candidate.modified) return true;
      if (!b.candidate.modified) return false;
      return *a.candidate.modified < *b.candidate.modified;
    }
    if (a.copy_named != b.copy_named) return !a.copy_named;
    if (a.in_own != b.in_own) return a.in_own;
    // The path settles what is left, so the choice does not depend on the order in which files
    // were found.
    return a.candidate.path.compare(b.candidate.path) < 0;
  });
  for (std::size_t i = 0; i < ranked.size(); ++i) candidates[i] = std::move(ranked[i].candidate);
  auto in_downloads = [&](const Candidate& candidate) { return paths::path_starts_with(candidate.path, downloads); };
  auto keep = std::find_if(candidates.begin(), candidates.end(),
                           [&](const Candidate& candidate) { return !in_downloads(candidate); });
  // Moves the first file outside Downloads to the front and shifts those before it back by one:
  // D1, D2, X becomes X, D1, D2. When all lie in Downloads the order stands, and the first of them
  // is kept.
  if (keep != candidates.end()) std::rotate(candidates.begin(), keep, keep + 1);

  DupGroup result;
  result.hash = std::move(hash);
  result.bytes = candidates.empty() ? 0 : candidates.front().bytes;
  // One copy stays, so three files of 10 MB waste 20 MB.
  result.wasted = candidates.empty() ? 0 : saturating_mul(result.bytes, candidates.size() - 1);
  result.files.reserve(candidates.size());
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const Candidate& candidate = candidates[i];
    auto parts = paths::split(path_text(candidate.path));
    // Exactly the first file is marked to keep, so the ranking above must be finished by now.
    result.files.push_back(DupFile{path_text(candidate.path), path_bytes(candidate.path),
                                   parts.names.empty() ? std::string() : parts.names.back(),
                                   platform::unix_seconds(candidate.modified), in_downloads(candidate), i == 0});
  }
  return result;
}

void to_json(json::Value& j, const DupFile& file) {
  j = {{"path", file.path},         {"path_bytes", file.path_bytes},     {"name", file.name},
       {"modified", file.modified}, {"in_downloads", file.in_downloads}, {"keep", file.keep}};
}

void to_json(json::Value& j, const DupGroup& group) {
  j = {{"bytes", group.bytes}, {"hash", group.hash}, {"files", group.files}, {"wasted", group.wasted}};
}

void to_json(json::Value& j, const DupesReport& report) {
  j = {{"groups", report.groups},
       {"group_count", report.group_count},
       {"wasted_bytes", report.wasted_bytes},
       {"scanned_files", report.scanned_files},
       {"hashed_files", report.hashed_files},
       {"duration_ms", report.duration_ms},
       {"cancelled", report.cancelled}};
}

// Runs the walk and both hash stages as work that can be abandoned, then builds the report after
// it returns. An error from the work is passed on. A cancel can end in two ways: no result at all,
// which gives an empty report, or a result with the groups completed so far; both are marked
// cancelled.
Result<DupesReport> duplicates_cancellable(const Env& env, const DupesOptions& options,
                                           const std::atomic<bool>& cancel, EventSink& sink) {
  auto start = std::chrono::steady_clock::now();
  std::vector<fs::path> roots = options.roots.empty() ? std::vector<fs::path>{env.home} : options.roots;
  const KeepPlaces places = keep_places(env);

  struct Found {
    std::vector<std::pair<std::string, std::vector<Candidate>>> groups;
    std::uint64_t scanned = 0;
    std::uint64_t hashed = 0;
  };
  // The work owns copies of what it reads: a walk or a read blocked on a share that stopped
  // answering is left behind when the caller cancels.
  auto found = run_abandonable("duplicates", sink, cancel, [env, roots, min_bytes = options.min_bytes](
                                                               Progress& progress, const std::atomic<bool>& stop) {
    Found result;
    progress.set_detail("walk");
    // The minimum size is raised to at least 1, so a `min_bytes` of 0 does not bring in empty
    // files, which would all be duplicates of one another.
    std::vector<Candidate> candidates =
        walk_candidates(env, roots, std::max<std::uint64_t>(min_bytes, 1), false, stop, progress);
    // Must be read before the restart below, which begins a new count for the next stage.
    result.scanned = progress.done();

    std::unordered_map<std::uint64_t, std::vector<Candidate>> by_size;
    for (auto& candidate : candidates) by_size[candidate.bytes].push_back(std::move(candidate));
    candidates.clear();
    std::vector<std::vector<Candidate>> buckets;
    for (auto& [size, bucket] : by_size) {
      // A file whose size no other shares cannot have a duplicate, so it is dropped without being
      // opened.
      if (bucket.size() < 2) continue;
      // Two names of one file (hard links, which share their size) count once: the first met
      // stays. A listing that carried no identity has it read here, only for files that share
      // their size with another.
      for (Candidate& candidate : bucket) {
        if (!candidate.file_id) candidate.file_id = platform::file_identity(candidate.path);
      }
      std::set<platform::FileId> seen;
      // Candidates whose identity is still unknown are all kept, since nothing shows them to be
      // the same file.
      std::erase_if(bucket, [&](const Candidate& candidate) {
        return candidate.file_id && !seen.insert(*candidate.file_id).second;
      });
      // Checked again, because dropping hard links may have left a single file.
      if (bucket.size() >= 2) buckets.push_back(std::move(bucket));
    }
    by_size.clear();

    progress.restart(file_count(buckets), "partial");
    // Sized beforehand so that each task writes to its own slot; the parallel loop needs no lock
    // for its results.
    std::vector<std::vector<std::vector<Candidate>>> partial_groups(buckets.size());
    tbb::parallel_for(std::size_t{0}, buckets.size(), [&](std::size_t i) {
      partial_groups[i] = regroup(std::move(buckets[i]), progress, stop, partial_key);
    });
    std::vector<std::vector<Candidate>> partial;
    for (auto& lists : partial_groups)
      for (auto& list : lists) partial.push_back(std::move(list));
    partial_groups.clear();

    // Counts the files that enter the full hash, including those that later fail to read or are
    // skipped by a cancel.
    result.hashed = file_count(partial);
    progress.restart(result.hashed, "full");
    std::vector<std::vector<std::pair<std::string, std::vector<Candidate>>>> full_groups(partial.size());
    tbb::parallel_for(std::size_t{0}, partial.size(), [&](std::size_t i) {
      full_groups[i] = regroup_keyed(std::move(partial[i]), progress, stop,
                                     [&](const Candidate& candidate) { return full_key_cancellable(candidate, stop); });
    });
    for (auto& keyed : full_groups)
      for (auto& entry : keyed) result.groups.push_back(std::move(entry));
    return result;
  });
  if (!found) return Error{found.error()};

  DupesReport report;
  // The outer result carries an error, the inner one is empty when the work was left behind.
  if (!*found) {
    report.duration_ms = elapsed_ms(start);
    report.cancelled = true;
    return report;
  }
  report.groups.reserve((*found)->groups.size());
  for (auto& [hash, members] : (*found)->groups) report.groups.push_back(group(hash, std::move(members), places));
  // Largest waste first, then by hash. The size buckets come out of an unordered map, so without
  // this the order of the groups could differ between runs.
  std::stable_sort(report.groups.begin(), report.groups.end(), [](const DupGroup& a, const DupGroup& b) {
    if (a.wasted != b.wasted) return a.wasted > b.wasted;
    return a.hash < b.hash;
  });
  // Count and total are taken before the list is cut to `max_groups`, so they cover the groups
  // left out as well. With 500 groups and a limit of 200, `group_count` is still 500.
  report.group_count = report.groups.size();
  for (const auto& one : report.groups) report.wasted_bytes = saturating_add(report.wasted_bytes, one.wasted);
  if (report.groups.size() > options.max_groups) report.groups.resize(options.max_groups);
  report.scanned_files = (*found)->scanned;
  report.hashed_files = (*found)->hashed;
  report.duration_ms = elapsed_ms(start);
  report.cancelled = cancel.load();
  return report;
}

Result<DupesReport> duplicates(const Env& env, const DupesOptions& options, EventSink& sink) {
  // A flag that nothing sets, so this run goes on to its end.
  std::atomic<bool> never{false};
  return duplicates_cancellable(env, options, never, sink);
}

}  // namespace norvel::disk
