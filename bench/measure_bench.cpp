// Measures a tree of 200,000 files with `measure` and prints files per second, once on the calling
// thread (as the clean measures) and once split over the data-parallel pool by the folders two
// levels down (as the scan measures a rule's items). Compare the byte total with
// `du -s --apparent-size`.
//
//   measure_bench [tree]   (default /tmp/norvel-measure-bench; generated when missing)
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <oneapi/tbb/parallel_for.h>

#include "cli.h"
#include "size.h"

namespace fs = std::filesystem;

namespace {

constexpr int kFolders = 200;
constexpr int kFilesPerFolder = 1000;

// 200 folders of 1,000 files each, two levels deep, sizes 0 to 4,095 bytes.
void generate(const fs::path& root) {
  const std::string block(4096, 'n');
  for (int folder = 0; folder < kFolders; ++folder) {
    const fs::path dir = root / ("group-" + std::to_string(folder / 20)) / ("folder-" + std::to_string(folder));
    fs::create_directories(dir);
    for (int file = 0; file < kFilesPerFolder; ++file) {
      const fs::path path = dir / ("file-" + std::to_string(file) + ".tmp");
      std::ofstream out(path, std::ios::binary);
      out.write(block.data(), (folder * 7919 + file * 104729) % 4096);
      if (!out) throw bench::Failure("cannot write " + path.string());
    }
  }
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Three runs on one thread, then three split by folder.
int measure_tree(const fs::path& root) {
  for (int run = 0; run < 3; ++run) {
    const auto start = std::chrono::steady_clock::now();
    const norvel::Measure m = norvel::measure(root);
    const double elapsed = seconds_since(start);
    std::printf("single thread, run %d: %llu files, %llu bytes in %.3f s: %.0f files/s\n", run + 1,
                static_cast<unsigned long long>(m.files), static_cast<unsigned long long>(m.bytes), elapsed,
                m.files / elapsed);
  }

  // The items: every entry two levels down, and the entries one level down that are not folders,
  // so that the parallel totals are the single-thread ones on any tree (links are never entered).
  std::vector<fs::path> parts;
  for (const auto& group : fs::directory_iterator(root)) {
    if (!group.is_directory() || group.is_symlink()) {
      parts.push_back(group.path());
      continue;
    }
    std::error_code unreadable;  // measure adds nothing of a folder it cannot list
    for (fs::directory_iterator it(group.path(), unreadable), end; !unreadable && it != end; it.increment(unreadable))
      parts.push_back(it->path());
  }
  for (int run = 0; run < 3; ++run) {
    std::vector<norvel::Measure> results(parts.size());
    const auto start = std::chrono::steady_clock::now();
    tbb::parallel_for(std::size_t{0}, parts.size(), [&](std::size_t i) { results[i] = norvel::measure(parts[i]); });
    const double elapsed = seconds_since(start);
    unsigned long long files = 0, bytes = 0;
    for (const auto& m : results) {
      files += m.files;
      bytes += m.bytes;
    }
    std::printf("parallel by folder (%zu items), run %d: %llu files, %llu bytes in %.3f s: %.0f files/s\n",
                parts.size(), run + 1, files, bytes, elapsed, files / elapsed);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return bench::run_main(argc, argv, "measure_bench [tree]", [&] {
    const auto args = bench::arguments(argc, argv, 0, 1);
    const fs::path root = args.empty() ? fs::path("/tmp/norvel-measure-bench") : fs::path(args[0]);
    return measure_tree(bench::tree(root, std::to_string(kFolders * kFilesPerFolder) + " files", generate));
  });
}
