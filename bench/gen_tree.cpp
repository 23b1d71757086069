// Builds a reproducible home-like tree for the disk benchmarks: by default 320,000 files in 32,000
// folders with a realistic size mix (mostly small files, some photos and archives, a few large
// videos and disk images), hidden files and folders, folders the walk excludes (node_modules,
// __pycache__, Python environments, bundles, home's Library), document packages, links, and
// duplicate sets whose same-size neighbours differ in the first block, the last block or only in
// the middle. Files above 16 KiB are sparse: a written head and tail around a hole (plus a marker
// in the middle), so the tree stays small on disk while its logical sizes are realistic.
//
//   gen_tree <folder> [--files N] [--folders M] [--seed S]
//
// The same arguments always give the same tree. The folder must not exist yet; the tree is built
// beside it and renamed into place once complete, so an interrupted run leaves no partial tree.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "cli.h"

namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t KiB = 1024;
constexpr std::uint64_t MiB = 1024 * KiB;
constexpr std::uint64_t kSparseAbove = 16 * KiB;
constexpr std::uint64_t kEdge = 8 * KiB;       // written head and tail of a sparse file
constexpr std::uint64_t kDupMin = 1 * MiB;     // files of at least this size live only in clean folders

struct Folder {
  std::string path;
  int parent = -1;
  int depth = 0;
  bool clean = true;    // not inside anything hidden, excluded or packaged: duplicates may live here
  std::vector<std::string> special_children;
};

struct Rng {
  std::mt19937_64 engine;
  explicit Rng(std::uint64_t seed) : engine(seed) {}
  std::uint64_t below(std::uint64_t n) { return std::uniform_int_distribution<std::uint64_t>(0, n - 1)(engine); }
  double unit() { return std::uniform_real_distribution<double>(0.0, 1.0)(engine); }
  // Log-uniform between lo and hi.
  std::uint64_t log_uniform(std::uint64_t lo, std::uint64_t hi) {
    double value = std::exp(std::log(double(lo)) + unit() * (std::log(double(hi)) - std::log(double(lo))));
    return std::clamp<std::uint64_t>(static_cast<std::uint64_t>(value), lo, hi);
  }
};

void fill(std::vector<char>& buffer, std::uint64_t seed) {
  std::mt19937_64 engine(seed);
  for (std::size_t i = 0; i + 8 <= buffer.size(); i += 8) {
    std::uint64_t word = engine();
    std::memcpy(buffer.data() + i, &word, 8);
  }
}

[[noreturn]] void die(const std::string& what) { throw bench::Failure(what + ": " + std::strerror(errno)); }

void write_at(int fd, const char* data, std::size_t size, std::uint64_t offset, const std::string& path) {
  while (size > 0) {
    ssize_t written = ::pwrite(fd, data, size, static_cast<off_t>(offset));
    if (written <= 0) die("write " + path);
    data += written;
    size -= static_cast<std::size_t>(written);
    offset += static_cast<std::uint64_t>(written);
  }
}

// Content from three seeds: the head, the tail and a 16-byte marker in the middle. Files with the
// same size and seeds are identical.
void write_file(const std::string& path, std::uint64_t size, std::uint64_t head, std::uint64_t tail,
                std::uint64_t middle) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) die("create " + path);
  static std::vector<char> buffer;
  if (size <= kSparseAbove) {
    buffer.assign(size + 8, 0);
    fill(buffer, head);
    write_at(fd, buffer.data(), size, 0, path);
  } else {
    buffer.assign(kEdge, 0);
    fill(buffer, head);
    write_at(fd, buffer.data(), kEdge, 0, path);
    fill(buffer, middle);
    write_at(fd, buffer.data(), 16, size / 2, path);
    fill(buffer, tail);
    write_at(fd, buffer.data(), kEdge, size - kEdge, path);
  }
  ::close(fd);
}

const char* kSmallExt[] = {"txt", "json", "js", "py", "c", "h", "md", "html", "css", "xml", "log", "cfg", "ini"};
const char* kMediumExt[] = {"jpg", "png", "pdf", "docx", "xlsx", "mp3", "zip", "heic", "odt"};
const char* kLargeExt[] = {"mp4", "mkv", "mov", "iso", "img", "zip", "tar", "qcow2", "dmg", "vmdk"};

struct Options {
  std::string root;
  std::uint64_t file_count = 320000;
  std::uint64_t folder_count = 32000;
  std::uint64_t seed = 20261215;
};

Options parse(int argc, char** argv) {
  if (argc < 2) throw bench::UsageError("missing folder");
  Options options;
  options.root = argv[1];
  if (options.root.starts_with('-')) throw bench::UsageError("the folder comes first, not " + options.root);
  for (int i = 2; i < argc; i += 2) {
    const std::string flag = argv[i];
    std::uint64_t* value = flag == "--files"     ? &options.file_count
                           : flag == "--folders" ? &options.folder_count
                           : flag == "--seed"    ? &options.seed
                                                 : nullptr;
    if (!value) throw bench::UsageError("unknown option " + flag);
    if (i + 1 >= argc) throw bench::UsageError(flag + " needs a value");
    *value = bench::count(argv[i + 1], flag, 0);
  }
  return options;
}

// Writes the tree into `staging`, its links pointing to where their targets will be once the tree
// is renamed to `root`, and returns the summary line.
std::string generate(const std::string& root, const std::string& staging, std::uint64_t file_count,
                     std::uint64_t folder_count, std::uint64_t seed) {
  Rng rng(seed);

  // --- Folders ---------------------------------------------------------------------------------
  std::vector<Folder> folders;
  folders.reserve(folder_count);
  folders.push_back(Folder{staging, -1, 0, true, {}});
  auto add_folder = [&](int parent, const std::string& name, bool clean) {
    Folder folder{folders[parent].path + "/" + name, parent, folders[parent].depth + 1, clean && folders[parent].clean, {}};
    folders.push_back(folder);
    return static_cast<int>(folders.size() - 1);
  };
  // A few well-known folders of a home.
  int downloads = add_folder(0, "Downloads", true);
  add_folder(0, "Documents", true);
  add_folder(0, "Pictures", true);
  add_folder(0, "Library", false);     // the walk never enters home's Library
  add_folder(0, ".cache", false);
  add_folder(0, ".config", false);
  add_folder(0, ".local", false);

  struct Special {
    const char* name;
    double share;
    bool clean;
  } specials[] = {
      {"node_modules", 0.012, false}, {".git", 0.006, false},        {"__pycache__", 0.006, false},
      {"site-packages", 0.002, false}, {"Tool.app", 0.002, false},   {"Photos.photoslibrary", 0.001, false},
      {"Report.pages", 0.002, false}, {"Film.fcpbundle", 0.001, false}, {".thumbnails", 0.004, false},
      {"Pods", 0.001, false},         {"DerivedData", 0.001, false},
  };
  std::vector<int> venvs;
  while (folders.size() < folder_count) {
    // Parents favour the recent and the shallow: a bushy tree 6 to 12 levels deep.
    int parent;
    do {
      parent = static_cast<int>(rng.unit() < 0.6 ? folders.size() - 1 - rng.below(std::min<std::size_t>(folders.size(), 200))
                                                 : rng.below(folders.size()));
    } while (folders[parent].depth >= 12 || (!folders[parent].clean && rng.unit() < 0.85));
    std::string name = "d" + std::to_string(folders.size());
    bool clean = true;
    double roll = rng.unit(), acc = 0;
    for (const auto& special : specials) {
      acc += special.share;
      if (roll < acc) {
        auto& used = folders[parent].special_children;
        if (std::find(used.begin(), used.end(), special.name) == used.end()) {
          used.push_back(special.name);
          name = special.name;
          clean = special.clean;
        }
        break;
      }
    }
    int index = add_folder(parent, name, clean);
    if (clean && folders[index].clean && rng.unit() < 0.003) {
      folders[index].clean = false;  // a Python environment: holds pyvenv.cfg
      venvs.push_back(index);
    }
  }
  for (std::size_t i = 1; i < folders.size(); ++i)  // the staging folder is the root
    if (::mkdir(folders[i].path.c_str(), 0755) != 0) die("mkdir " + folders[i].path);
  std::vector<int> clean_folders;
  for (std::size_t i = 0; i < folders.size(); ++i)
    if (folders[i].clean) clean_folders.push_back(static_cast<int>(i));

  // --- Files -----------------------------------------------------------------------------------
  std::uint64_t written_files = 0, logical = 0, next_seed = seed * 1000003 + 7;
  auto file_name = [&](std::uint64_t index, const char* ext, bool hidden) {
    return std::string(hidden ? "." : "") + "f" + std::to_string(index) + "." + ext;
  };
  for (int venv : venvs) {
    write_file(folders[venv].path + "/pyvenv.cfg", 64, next_seed++, 0, 0);
    ++written_files;
  }

  // Duplicate sets (of at least 1 MiB, in clean folders) and their same-size neighbours.
  std::uint64_t dup_sets = std::max<std::uint64_t>(file_count / 400, 10);
  std::uint64_t dup_files = 0;
  for (std::uint64_t set = 0; set < dup_sets; ++set) {
    std::uint64_t size = rng.log_uniform(kDupMin, 8 * MiB);
    std::uint64_t copies = 2 + rng.below(3);
    std::uint64_t head = next_seed++, tail = next_seed++, middle = next_seed++;
    const char* ext = kMediumExt[rng.below(std::size(kMediumExt))];
    for (std::uint64_t c = 0; c < copies; ++c) {
      int folder = (c == 0 && rng.unit() < 0.3) ? downloads : clean_folders[rng.below(clean_folders.size())];
      write_file(folders[folder].path + "/" + file_name(written_files, ext, false), size, head, tail, middle);
      ++written_files;
      ++dup_files;
      logical += size;
    }
    // The neighbour: same size, differing in the first block, the last block or only the middle.
    int folder = clean_folders[rng.below(clean_folders.size())];
    std::uint64_t variant = set % 3;
    std::uint64_t fresh = next_seed++;
    write_file(folders[folder].path + "/" + file_name(written_files, ext, false), size,
               variant == 0 ? fresh : head, variant == 1 ? fresh : tail, variant == 2 ? fresh : middle);
    ++written_files;
    logical += size;
  }
  // Small duplicates, below the command's minimum, as homes have them (copied configs, icons).
  for (std::uint64_t set = 0; set < dup_sets; ++set) {
    std::uint64_t size = rng.log_uniform(512, 256 * KiB);
    std::uint64_t head = next_seed++;
    for (int c = 0; c < 2; ++c) {
      int folder = static_cast<int>(rng.below(folders.size()));
      write_file(folders[folder].path + "/" + file_name(written_files, "png", false), size, head, head + 1, head + 2);
      ++written_files;
      logical += size;
    }
  }

  // Everything else: 80% up to 32 KiB, 17% up to 1 MiB, 2.7% up to 20 MiB, 0.3% large (20 MiB to
  // 2 GiB; in clean folders only, like all files from 1 MiB up).
  std::uint64_t links = 0;
  while (written_files < file_count) {
    int folder = static_cast<int>(rng.below(folders.size()));
    double roll = rng.unit();
    std::uint64_t size;
    const char* ext;
    if (roll < 0.80) {
      size = rng.below(20) == 0 ? 0 : rng.log_uniform(64, 32 * KiB);
      ext = kSmallExt[rng.below(std::size(kSmallExt))];
    } else if (roll < 0.97) {
      size = rng.log_uniform(32 * KiB, 1 * MiB - 1);
      ext = kMediumExt[rng.below(std::size(kMediumExt))];
    } else if (roll < 0.997) {
      size = rng.log_uniform(1 * MiB, 20 * MiB);
      ext = kMediumExt[rng.below(std::size(kMediumExt))];
    } else {
      size = rng.log_uniform(20 * MiB, 2048 * MiB);
      ext = kLargeExt[rng.below(std::size(kLargeExt))];
    }
    if (size >= kDupMin && !folders[folder].clean) folder = clean_folders[rng.below(clean_folders.size())];
    bool hidden = rng.unit() < 0.03;
    std::string path = folders[folder].path + "/" + file_name(written_files, ext, hidden);
    // The seeds in the order GCC used to take them from one call's arguments (the last one first),
    // so that a tree generated before is generated again byte for byte.
    const std::uint64_t middle = next_seed++;
    const std::uint64_t tail = next_seed++;
    const std::uint64_t head = next_seed++;
    write_file(path, size, head, tail, middle);
    ++written_files;
    logical += size;
    if (size < 64 * KiB && rng.unit() < 0.002) {
      // A link to a small file, now and then.
      std::string link = folders[folder].path + "/link" + std::to_string(links++);
      const std::string target = root + path.substr(staging.size());
      if (::symlink(target.c_str(), link.c_str()) != 0) die("symlink " + link);
    }
  }

  char summary[200];
  std::snprintf(summary, sizeof summary,
                "gen_tree: %llu files (%llu in %llu duplicate sets of 1 MiB or more), %zu folders, %llu links, "
                "%.1f GiB logical",
                static_cast<unsigned long long>(written_files), static_cast<unsigned long long>(dup_files),
                static_cast<unsigned long long>(dup_sets), folders.size(), static_cast<unsigned long long>(links),
                double(logical) / double(1024 * MiB));
  return summary;
}

}  // namespace

int main(int argc, char** argv) {
  return bench::run_main(argc, argv, "gen_tree <folder> [--files N] [--folders M] [--seed S]", [&] {
    const Options options = parse(argc, argv);
    std::string summary;
    bench::generate_tree(options.root, [&](const fs::path& staging) {
      summary = generate(options.root, staging.string(), options.file_count, options.folder_count, options.seed);
    });
    std::printf("%s\n", summary.c_str());
    return 0;
  });
}
