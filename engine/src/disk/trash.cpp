// Moving the chosen files to the Recycle Bin after their checks.
#include "disk/trash.h"

#include "disk/walk.h"
#include "guard.h"
#include "paths.h"
#include "platform/platform.h"
#include "recycle_bin.h"
#include "size.h"
#include "text.h"

namespace norvel::disk {

namespace fs = std::filesystem;

void to_json(json::Value& j, const TrashReport& report) {
  j = {{"removed", report.removed}, {"failures", report.failures}, {"moved_bytes", report.moved_bytes}};
}

bool is_walkable_item(const Env& env, const fs::path& path) {
  // The system would read a path only up to a NUL, so the checks below would judge another entry.
  if (platform::holds_nul(path)) return false;
  if (!path.is_absolute()) return false;
  if (!guard::is_inside(path, env.home)) return false;
  if (guard::is_protected(path, env)) return false;
  auto parts = paths::split(path_text(path));
  auto home = paths::split(path_text(env.home));
  if (parts.names.size() <= home.names.size()) return false;
  std::vector<std::string> below(parts.names.begin() + static_cast<std::ptrdiff_t>(home.names.size()),
                                 parts.names.end());
  for (const auto& name : below)
    if (name.empty() || name == "." || name == ".." || name[0] == '.') return false;
  // Every folder between home and the item, top down: no excluded folder, no document package,
  // and no link, so that a link under home cannot lead the move to a file elsewhere. Each folder
  // by its own name, which its text may not give back (a name that is no valid text).
  std::vector<fs::path> own_names;
  for (const fs::path& part : path) {
    if (!part.empty()) own_names.push_back(part);
  }
  std::size_t home_parts = 0;
  for (const fs::path& part : env.home) home_parts += part.empty() ? 0 : 1;
  // The own names stand for the names below home when they split alike (a "\\" inside a Linux
  // name splits the text, not the path).
  const bool by_own_names = own_names.size() == home_parts + below.size();
  fs::path built = env.home;
  for (std::size_t i = 0; i + 1 < below.size(); ++i) {
    built /= by_own_names ? own_names[own_names.size() - below.size() + i] : text_path(below[i]);
    if (is_excluded_dir(env, built) || is_doc_package(built)) return false;
    auto info = platform::os().file_info(built);
    if (!info || info->is_link) return false;
  }
  auto info = platform::os().file_info(path);
  if (!info || info->is_link) return false;
  if (info->kind == platform::FileKind::directory) return is_doc_package(path);
  return true;
}

TrashReport trash_files(const Env& env, const std::vector<std::string>& chosen, EventSink& sink) {
  std::vector<SentPath> sent;
  sent.reserve(chosen.size());
  for (const std::string& text : chosen) sent.push_back(SentPath{text, std::nullopt});
  return trash_files(env, sent, sink);
}

TrashReport trash_files(const Env& env, const std::vector<SentPath>& chosen, EventSink& sink) {
  static constexpr const char* kRule = "files";
  TrashReport report;
  TrashMover trash(env);
  for (const SentPath& sent : chosen) {
    const std::string& text = sent.path;
    Result<fs::path> named = path_of(sent);
    const fs::path path = named ? *named : fs::path();
    if (!named || !is_walkable_item(env, path)) {
      report.failures.push_back(Failure{text, "not_allowed"});
      sink(ItemFailed{kRule, text, "not_allowed"});
      continue;
    }
    Measure measured = measure(path);
    Result<void> moved = trash.move(path);
    if (!moved) {
      report.failures.push_back(Failure{text, moved.error()});
      sink(ItemFailed{kRule, text, moved.error()});
      continue;
    }
    report.moved_bytes = saturating_add(report.moved_bytes, measured.bytes);
    report.removed.push_back(text);
    sink(ItemRemoved{kRule, text, measured.bytes});
  }
  return report;
}

}  // namespace norvel::disk
