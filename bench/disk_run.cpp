// Runs one disk-analysis operation of the engine on a folder taken as the home folder, for the
// benchmark script: the same engine calls the commands make, without the desktop shell.
//
//   disk_run large_files <home> <minMb>
//   disk_run duplicates <home> <minKb> [<groups file>]   (one line per group: its paths, tab-separated)
//   disk_run lens <root> <depth> <top>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "disk/dupes.h"
#include "disk/large_files.h"
#include "disk/lens.h"

using namespace norvel;

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: disk_run large_files|duplicates|lens <folder> <args...>\n");
    return 2;
  }
  std::string what = argv[1];
  std::filesystem::path folder = argv[2];
  Env env = Env::make(Platform::linux, folder, {});
  std::atomic<bool> cancel{false};
  EventSink sink = [](Event) {};
  if (what == "large_files") {
    auto report = disk::large_files_cancellable(
        env, disk::LargeFilesOptions{disk::megabytes_to_bytes(std::strtoull(argv[3], nullptr, 10)), 300, 0}, cancel,
        sink);
    if (!report) return 1;
    std::printf("large_files: %llu qualifying, %llu scanned, %llu ms\n",
                static_cast<unsigned long long>(report->total_count),
                static_cast<unsigned long long>(report->scanned_files),
                static_cast<unsigned long long>(report->duration_ms));
  } else if (what == "duplicates") {
    auto report = disk::duplicates(
        env, disk::DupesOptions{{}, disk::kilobytes_to_bytes(std::strtoull(argv[3], nullptr, 10)), SIZE_MAX}, sink);
    if (!report) return 1;
    std::printf("duplicates: %llu groups, %llu wasted bytes, %llu scanned, %llu hashed, %llu ms\n",
                static_cast<unsigned long long>(report->group_count),
                static_cast<unsigned long long>(report->wasted_bytes),
                static_cast<unsigned long long>(report->scanned_files),
                static_cast<unsigned long long>(report->hashed_files),
                static_cast<unsigned long long>(report->duration_ms));
    if (argc > 4) {
      std::ofstream out(argv[4]);
      for (const auto& group : report->groups) {
        for (std::size_t i = 0; i < group.files.size(); ++i) out << (i ? "\t" : "") << group.files[i].path;
        out << '\n';
      }
    }
  } else if (what == "lens") {
    if (argc < 5) return 2;
    auto report = disk::lens_cancellable(
        env, disk::LensOptions{folder, std::strtoull(argv[3], nullptr, 10), std::strtoull(argv[4], nullptr, 10)},
        cancel, sink);
    if (!report) return 1;
    std::printf("lens: %llu files, %llu bytes, %llu unreadable, %llu ms\n",
                static_cast<unsigned long long>(report->total_files),
                static_cast<unsigned long long>(report->root.bytes),
                static_cast<unsigned long long>(report->unreadable_count),
                static_cast<unsigned long long>(report->duration_ms));
  } else {
    return 2;
  }
  return 0;
}
