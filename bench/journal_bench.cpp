// Loads a hand-made compact change journal near the read cap and prints, for each step, the time it
// took and the process's peak memory so far: the load (the size it reads back), the compact text of
// the tweak_journal reply, and a save of the journal (refused: its indented text is larger than
// the cap). The journal holds entries of two changes each, one registry and one gsettings place.
//
//   journal_bench [megabytes] [folder]   (default 60 and /tmp/norvel-journal-bench; the file is made
//                                         when missing)
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "cli.h"
#include "json.h"
#include "settings/journal.h"

namespace fs = std::filesystem;

namespace {

std::string entry(std::size_t i) {
  const std::string n = std::to_string(i);
  return R"({"tweak_id":"hand.made.)" + n + R"(","applied_at":1700000000,"changes":[)"
         R"({"location":{"kind":"registry","hive":"HKCU","key":"Software\\Norvel\\Test","name":"V)" + n + R"("},)"
         R"("previous":{"state":"absent"},"applied":{"state":"present","value":{"data":)" + std::to_string(i % 7) +
         R"(,"type":"dword"}}},{"location":{"kind":"gsettings","schema":"org.gnome.desktop.interface","key":"k)" + n +
         R"("},"previous":{"state":"present","value":"true"},"applied":{"state":"present","value":"false"}}]})";
}

void generate(const fs::path& file, std::uint64_t bytes) {
  fs::create_directories(file.parent_path());
  std::string text = R"({"version":1,"entries":[)";
  for (std::size_t i = 0;; ++i) {
    std::string next = entry(i);
    if (text.size() + next.size() + 3 > bytes) break;
    if (i) text += ',';
    text += next;
  }
  text += "]}";
  std::ofstream out(file, std::ios::binary);
  out << text;
  if (!out) throw bench::Failure("cannot write " + file.string());
}

double peak_megabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int run(int argc, char** argv) {
  const auto args = bench::arguments(argc, argv, 0, 2);
  const std::uint64_t megabytes = args.size() > 0 ? bench::count(args[0], "megabytes", 1, 64) : 60;
  const fs::path folder = args.size() > 1 ? fs::path(args[1]) : fs::path("/tmp/norvel-journal-bench");
  const fs::path file = folder / ("tweaks-journal-" + std::to_string(megabytes) + "mb.json");
  if (!fs::exists(file)) generate(file, megabytes * 1000 * 1000);
  std::printf("journal %s: %.1f MB, peak before loading %.0f MB\n", file.c_str(),
              static_cast<double>(fs::file_size(file)) / 1e6, peak_megabytes());

  auto start = std::chrono::steady_clock::now();
  norvel::settings::journal::Journal journal = norvel::settings::journal::Journal::load(file);
  std::printf("load: %zu entries in %.2f s, peak %.0f MB\n", journal.entries.size(), seconds_since(start),
              peak_megabytes());

  start = std::chrono::steady_clock::now();
  const std::size_t reply = norvel::json::compact(norvel::json::Value(journal)).size();
  std::printf("reply text: %.1f MB in %.2f s, peak %.0f MB\n", static_cast<double>(reply) / 1e6,
              seconds_since(start), peak_megabytes());

  start = std::chrono::steady_clock::now();
  const fs::path target = folder / "saved" / "tweaks-journal.json";
  auto held = norvel::settings::journal::hold(target);
  if (held) held->value() = std::move(journal);
  const auto saved = held ? held->save() : norvel::Result<void>(norvel::Error{held.error()});
  std::printf("save: %s in %.2f s, peak %.0f MB\n", saved ? "written" : saved.error().c_str(), seconds_since(start),
              peak_megabytes());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return bench::run_main(argc, argv, "journal_bench [megabytes] [folder]", [&] { return run(argc, argv); });
}
