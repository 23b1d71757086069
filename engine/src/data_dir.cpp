// The engine's data folder.
#include "data_dir.h"

#include "platform/platform.h"

namespace norvel {

// Joins a fixed subfolder to the system's data folder, or to the home folder when that lookup
// fails or is empty.
std::filesystem::path data_dir(const Env& env) {
  if (auto local = platform::os().known_folder(platform::KnownFolder::data); local && !local->empty()) {
    return *local / "Norvel";
  }
  return env.home / ".norvel" / "Norvel";
}

}  // namespace norvel
