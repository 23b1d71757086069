// Runs one disk-analysis operation of the engine on a folder taken as the home folder, for the
// benchmark script: the same engine calls the commands make, without the desktop shell. The
// folder must exist (bench/disk_bench.sh generates its tree with gen_tree); `deep` makes the tree of
// bench/disk_depth_bench.sh.
//
//   disk_run large_files <home> <minMb>
//   disk_run duplicates <home> <minKb> [<groups file>]   (one line per group: its paths, tab-separated)
//   disk_run lens <root> <depth> <top>
//   disk_run deep <home> <levels>   <home>/Documentos/d/d/..., a chain of <levels> folders with a
//                                   3-byte file "f" in each and a sparse 200 MB "deep.iso" at the bottom
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "cli.h"
#include "disk/dupes.h"
#include "disk/large_files.h"
#include "disk/lens.h"

using namespace norvel;

namespace {

constexpr const char* kUsage =
    "disk_run large_files <home> <minMb>\n"
    "       disk_run duplicates <home> <minKb> [<groups file>]\n"
    "       disk_run lens <root> <depth> <top>\n"
    "       disk_run deep <home> <levels>";

// The sparse file at the bottom of the deep chain: a large file for large_files to find.
constexpr off_t kDeepFileBytes = 200000000;

// Made relative to the folder above: the whole path is far past what the system accepts.
void make_deep(const std::filesystem::path& home, std::uint64_t levels) {
  const std::filesystem::path top = home / "Documentos";
  std::filesystem::create_directories(top);
  int at = ::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (std::uint64_t level = 0; level < levels && at >= 0; ++level) {
    if (::mkdirat(at, "d", 0755) != 0) throw bench::Failure("cannot make level " + std::to_string(level));
    const int next = ::openat(at, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(at);
    at = next;
    if (at < 0) break;
    const int out = ::openat(at, "f", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (out < 0 || ::write(out, "abc", 3) != 3 || ::close(out) != 0) throw bench::Failure("cannot write a file");
  }
  if (at < 0) throw bench::Failure("cannot open a level");
  const int big = ::openat(at, "deep.iso", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (big < 0 || ::ftruncate(big, kDeepFileBytes) != 0 || ::close(big) != 0)
    throw bench::Failure("cannot make the large file");
  ::close(at);
}

template <class T>
T checked(Result<T> report, const std::string& what) {
  if (!report) throw bench::Failure(what + ": " + report.error());
  return std::move(report).value();
}

int run(const std::vector<std::string>& args) {
  const std::string& what = args[0];
  if (what == "deep") {
    if (args.size() != 3) throw bench::UsageError("deep: wrong number of arguments");
    const auto levels = bench::count(args[2], "levels");
    bench::generate_tree(args[1], [&](const std::filesystem::path& staging) { make_deep(staging, levels); });
    return 0;
  }
  if (what != "large_files" && what != "duplicates" && what != "lens")
    throw bench::UsageError("unknown operation " + what);
  const std::size_t least = what == "lens" ? 4 : 3, most = what == "large_files" ? 3 : 4;
  if (args.size() < least || args.size() > most) throw bench::UsageError(what + ": wrong number of arguments");
  const std::filesystem::path folder = bench::existing_folder(args[1]);
  Env env = Env::make(Platform::linux, folder, {});
  std::atomic<bool> cancel{false};
  EventSink sink = [](Event) {};
  if (what == "large_files") {
    const auto min_mb = bench::count(args[2], "minMb", 0);
    const auto report = checked(
        disk::large_files_cancellable(env, disk::LargeFilesOptions{disk::megabytes_to_bytes(min_mb), 300, 0},
                                       cancel, sink),
        what);
    std::printf("large_files: %llu qualifying, %llu scanned, %llu ms\n",
                static_cast<unsigned long long>(report.total_count),
                static_cast<unsigned long long>(report.scanned_files),
                static_cast<unsigned long long>(report.duration_ms));
  } else if (what == "duplicates") {
    const auto min_kb = bench::count(args[2], "minKb", 0);
    const auto report =
        checked(disk::duplicates(env, disk::DupesOptions{{}, disk::kilobytes_to_bytes(min_kb), SIZE_MAX}, sink), what);
    std::printf("duplicates: %llu groups, %llu wasted bytes, %llu scanned, %llu hashed, %llu ms\n",
                static_cast<unsigned long long>(report.group_count),
                static_cast<unsigned long long>(report.wasted_bytes),
                static_cast<unsigned long long>(report.scanned_files),
                static_cast<unsigned long long>(report.hashed_files),
                static_cast<unsigned long long>(report.duration_ms));
    if (args.size() > 3) {
      std::ofstream out(args[3]);
      for (const auto& group : report.groups) {
        for (std::size_t i = 0; i < group.files.size(); ++i) out << (i ? "\t" : "") << group.files[i].path;
        out << '\n';
      }
      if (!out) throw bench::Failure("cannot write " + args[3]);
    }
  } else {
    const auto depth = bench::count(args[2], "depth", 0);
    const auto top = bench::count(args[3], "top", 0);
    const auto report = checked(disk::lens_cancellable(env, disk::LensOptions{folder, depth, top}, cancel, sink), what);
    std::printf("lens: %llu files, %llu bytes, %llu unreadable, %llu ms\n",
                static_cast<unsigned long long>(report.total_files),
                static_cast<unsigned long long>(report.root.bytes),
                static_cast<unsigned long long>(report.unreadable_count),
                static_cast<unsigned long long>(report.duration_ms));
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return bench::run_main(argc, argv, kUsage, [&] { return run(bench::arguments(argc, argv, 3, 4)); });
}
