// Makes the large cleanup trees and runs the cleanup scan or clean of the built-in rules over a
// folder taken as the home folder, for bench/cleanup_bench.sh: the same engine calls the scan and
// clean commands make, without the desktop shell.
//
//   cleanup_run make spread <home>   ~/.cache with 100,000 folders of 9 files (1,000,000 entries)
//   cleanup_run make flat <home>     ~/.cache/big holding 1,000,000 files
//   cleanup_run make million <home>  1,000,000 files straight in ~/.cache (1,000,000 items)
//   cleanup_run make deep <home>     ~/.cache/deep, a chain of 100,000 folders, a file in each
//   cleanup_run scan <home> [<analysis>]   prints "bytes files items" over every rule; writes the
//                                          analysis the page would confirm (every item ticked)
//   cleanup_run clean <home> <analysis>    cleans every rule, confirming that analysis; prints
//                                          "freed removed failures"
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "cleanup/clean.h"
#include "cleanup/rules.h"
#include "cleanup/scan.h"
#include "cli.h"
#include "env.h"
#include "json.h"

namespace fs = std::filesystem;
using namespace norvel;

namespace {

constexpr const char* kUsage =
    "cleanup_run make spread|flat|million|deep <home>\n"
    "       cleanup_run scan <home> [<analysis>]\n"
    "       cleanup_run clean <home> <analysis>";

// A file of `size` bytes, written without the stream library (a million of them).
void small_file(const fs::path& path, std::size_t size) {
  static const std::string block(64, 'c');
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0 || ::write(fd, block.data(), size) != static_cast<ssize_t>(size) || ::close(fd) != 0) {
    throw bench::Failure("cannot write " + path.string());
  }
}

void make_spread(const fs::path& home) {
  for (int folder = 0; folder < 100000; ++folder) {
    const fs::path dir = home / ".cache" / ("app-" + std::to_string(folder));
    fs::create_directories(dir);
    for (int file = 0; file < 9; ++file) small_file(dir / ("blob-" + std::to_string(file)), (folder * 7 + file) % 64);
  }
}

void make_flat(const fs::path& home) {
  const fs::path dir = home / ".cache" / "big";
  fs::create_directories(dir);
  for (int file = 0; file < 1000000; ++file) small_file(dir / ("f" + std::to_string(file)), file % 64);
}

void make_million(const fs::path& home) {
  const fs::path dir = home / ".cache";
  fs::create_directories(dir);
  for (int file = 0; file < 1000000; ++file) small_file(dir / ("f" + std::to_string(file)), file % 64);
}

// Made relative to the folder above: the whole path is far past what the system accepts.
void make_deep(const fs::path& home) {
  const fs::path top = home / ".cache" / "deep";
  fs::create_directories(top);
  int at = ::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (int level = 0; level < 100000 && at >= 0; ++level) {
    if (::mkdirat(at, "d", 0755) != 0) throw bench::Failure("cannot make level " + std::to_string(level));
    const int next = ::openat(at, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(at);
    at = next;
    const int out = ::openat(at, "f", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (out < 0 || ::write(out, "abc", 3) != 3 || ::close(out) != 0) throw bench::Failure("cannot write a file");
  }
  if (at < 0) throw bench::Failure("cannot open a level");
  ::close(at);
}

int run(const std::vector<std::string>& args) {
  const std::string& what = args[0];
  if (what == "make") {
    const std::string& kind = args.size() == 3 ? args[1] : std::string();
    void (*make)(const fs::path&) = kind == "spread"    ? make_spread
                                    : kind == "flat"    ? make_flat
                                    : kind == "million" ? make_million
                                    : kind == "deep"    ? make_deep
                                                        : nullptr;
    if (make == nullptr) throw bench::UsageError("make spread|flat|million|deep <home>");
    bench::generate_tree(args[2], make);
    return 0;
  }
  if (what != "scan" && what != "clean") throw bench::UsageError("unknown operation " + what);
  if (what == "clean" && args.size() != 3) throw bench::UsageError("clean <home> <analysis>");
  const fs::path home = bench::existing_folder(args[1]);
  const Env env = Env::make(Platform::linux, home, {});
  const std::vector<cleanup::Rule> rules = cleanup::builtin();
  std::atomic<bool> never{false};
  EventSink sink = [](Event) {};
  if (what == "scan") {
    cleanup::ScanReport report = cleanup::scan_cancellable(env, rules, cleanup::ScanOptions{}, never, sink);
    std::uint64_t files = 0, items = 0;
    for (const auto& rule : report.rules) {
      files += rule.files;
      items += rule.item_count;
    }
    std::printf("%llu %llu %llu\n", static_cast<unsigned long long>(report.total_bytes),
                static_cast<unsigned long long>(files), static_cast<unsigned long long>(items));
    if (args.size() == 3) {
      // What the page sends when every rule is chosen and every item left ticked.
      json::Value analysis = {{"started", report.started}, {"items", json::Value::array()}, {"cut", json::Value::array()}};
      for (const auto& rule : report.rules) {
        for (const auto& item : rule.items) analysis["items"].push_back({{"path", item.path}, {"is_dir", item.is_dir}});
        if (rule.items_truncated) analysis["cut"].push_back(rule.rule_id);
      }
      std::ofstream out(args[2], std::ios::binary | std::ios::trunc);
      out << json::compact(analysis);
      if (!out.flush()) throw bench::Failure("cannot write " + args[2]);
    }
    return 0;
  }
  cleanup::CleanRequest request;
  for (const auto& rule : rules) request.rule_ids.push_back(rule.id);
  std::ifstream in(args[2], std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  if (!in) throw bench::Failure("cannot read " + args[2]);
  Result<cleanup::ConfirmedAnalysis> analysis = json::decode<cleanup::ConfirmedAnalysis>(text.str());
  if (!analysis) throw bench::Failure(args[2] + ": " + analysis.error());
  request.analysis = std::move(*analysis);
  cleanup::CleanReport report = cleanup::clean_cancellable(env, rules, request, never, sink);
  std::printf("%llu %llu %zu\n", static_cast<unsigned long long>(report.freed_bytes),
              static_cast<unsigned long long>(report.removed), report.failures.size());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return bench::run_main(argc, argv, kUsage, [&] { return run(bench::arguments(argc, argv, 2, 3)); });
}
