// Scans a generated home with the built-in cleanup rules and prints candidates and files per second.
// The user caches folder holds 20,000 entries (200,000 files): collection tests every entry against
// the claims of earlier rules and the entries taken so far, then the scan measures them in parallel.
//
//   scan_bench [home]   (default /tmp/norvel-scan-bench; generated when missing)
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "cli.h"
#include "env.h"
#include "cleanup/rules.h"
#include "cleanup/scan.h"

namespace fs = std::filesystem;

namespace {

constexpr int kEntries = 20000;
constexpr int kFilesPerEntry = 10;

void generate(const fs::path& home) {
  const std::string block(2048, 'n');
  for (int entry = 0; entry < kEntries; ++entry) {
    const fs::path dir = home / ".cache" / ("app-" + std::to_string(entry));
    fs::create_directories(dir);
    for (int file = 0; file < kFilesPerEntry; ++file) {
      const fs::path path = dir / ("blob-" + std::to_string(file));
      std::ofstream out(path, std::ios::binary);
      out.write(block.data(), (entry * 31 + file * 17) % 2048);
      if (!out) throw bench::Failure("cannot write " + path.string());
    }
  }
  const fs::path model = home / ".cache/huggingface/hub/models--x";
  fs::create_directories(model);
  std::ofstream weights(model / "weights", std::ios::binary);
  weights << std::string(4096, 'w');
  if (!weights) throw bench::Failure("cannot write " + (model / "weights").string());
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Three scans of the home with the built-in rules.
int scan_home(const fs::path& home) {
  const norvel::Env env = norvel::Env::make(norvel::Platform::linux, home, {});
  const std::vector<norvel::cleanup::Rule> rules = norvel::cleanup::builtin();
  for (int run = 0; run < 3; ++run) {
    norvel::EventSink sink = [](norvel::Event) {};
    const auto start = std::chrono::steady_clock::now();
    norvel::cleanup::ScanReport report = norvel::cleanup::scan(env, rules, norvel::cleanup::ScanOptions{}, sink);
    const double elapsed = seconds_since(start);
    std::uint64_t files = 0;
    std::uint64_t items = 0;
    for (const auto& rule : report.rules) {
      files += rule.files;
      items += rule.item_count;
    }
    std::printf("run %d: %zu rules, %llu candidates, %llu files, %llu bytes in %.3f s: %.0f files/s\n", run + 1,
                report.rules.size(), static_cast<unsigned long long>(items), static_cast<unsigned long long>(files),
                static_cast<unsigned long long>(report.total_bytes), elapsed, files / elapsed);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return bench::run_main(argc, argv, "scan_bench [home]", [&] {
    const auto args = bench::arguments(argc, argv, 0, 1);
    const fs::path home = args.empty() ? fs::path("/tmp/norvel-scan-bench") : fs::path(args[0]);
    return scan_home(bench::tree(home, std::to_string(kEntries * kFilesPerEntry) + " files", generate));
  });
}
