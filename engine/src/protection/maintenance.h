// The four one-click maintenance tasks of Windows: flushing the DNS cache, resetting Explorer's
// thumbnail cache, rebuilding its icon cache and removing superseded components. Built in; each
// call probes the machine afresh. Off Windows the four are listed as unavailable, with a note
// saying why. Runs on the calling thread (a job of the blocking pool).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "env.h"
#include "json.h"

namespace norvel::protection::maintenance {

struct Task {
  std::string id;  // "dns", "thumbnails", "icons", "components"
  std::string title;
  std::string detail;
  bool needs_admin = false;
  bool available = false;
  std::optional<std::string> note;  // how to make an unavailable task available
  bool recommended = false;
};
void to_json(json::Value& json, const Task& task);

// LOCALAPPDATA joined with "Microsoft\Windows\Explorer"; none when the variable is not set.
std::optional<std::filesystem::path> explorer_cache(const Env& env);

// The four tasks, always in the order above.
std::vector<Task> probe(const Env& env);

// Runs one task; true when it succeeded. An id outside the four runs nothing and gives false.
bool run(const Env& env, const std::string& id);

// The ids of the requested tasks that are available and succeeded, in the order requested; a
// repeated id runs again.
std::vector<std::string> run_all(const Env& env, const std::vector<std::string>& ids);

}  // namespace norvel::protection::maintenance
