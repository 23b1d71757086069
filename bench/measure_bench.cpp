// Measures a tree of 200,000 files with `measure` and prints files per second, once on the calling
// thread (as the clean measures) and once split over the data-parallel pool by top-level folder
// (as the scan measures a rule's items). Compare the byte total with `du -s --apparent-size`.
//
//   measure_bench [tree]   (default /tmp/norvel-measure-bench; generated when missing)
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <oneapi/tbb/parallel_for.h>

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
      std::ofstream out(dir / ("file-" + std::to_string(file) + ".tmp"), std::ios::binary);
      out.write(block.data(), (folder * 7919 + file * 104729) % 4096);
    }
  }
  std::ofstream(fs::path(root.string() + ".complete")) << "done";
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path root = argc > 1 ? fs::path(argv[1]) : fs::path("/tmp/norvel-measure-bench");
  if (argc <= 1 && !fs::exists(fs::path(root.string() + ".complete"))) {
    std::printf("generating %d files in %s ...\n", kFolders * kFilesPerFolder, root.c_str());
    const auto start = std::chrono::steady_clock::now();
    fs::remove_all(root);
    generate(root);
    std::printf("generated in %.2f s\n", seconds_since(start));
  }

  for (int run = 0; run < 3; ++run) {
    const auto start = std::chrono::steady_clock::now();
    const norvel::Measure m = norvel::measure(root);
    const double elapsed = seconds_since(start);
    std::printf("single thread, run %d: %llu files, %llu bytes in %.3f s: %.0f files/s\n", run + 1,
                static_cast<unsigned long long>(m.files), static_cast<unsigned long long>(m.bytes), elapsed,
                m.files / elapsed);
  }

  std::vector<fs::path> parts;
  for (const auto& group : fs::directory_iterator(root)) {
    if (!group.is_directory()) continue;
    for (const auto& folder : fs::directory_iterator(group.path())) parts.push_back(folder.path());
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
