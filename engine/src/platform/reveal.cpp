// The file manager's command for an item, started without a shell.
#include "platform/reveal.h"

namespace norvel::platform {

// Picks the file manager's command for a given system as plain data, which reveal then starts
// detached for the running system.
RevealCommand reveal_command(Platform system, const std::filesystem::path& item) {
  if (system == Platform::windows) return {{"explorer", "/select,\"" + path_to_utf8(item) + "\""}, Quoting::verbatim};
  // A bare relative name like a.txt has an empty parent, so it is made absolute first.
  const std::filesystem::path folder =
      item.is_absolute() ? item.parent_path() : std::filesystem::absolute(item).parent_path();
  return {{"xdg-open", path_to_utf8(folder)}, Quoting::standard};
}

OsResult<void> reveal(const std::filesystem::path& item) {
  const RevealCommand command = reveal_command(kSystem, item);
  return os().start_detached(command.argv, command.quoting);
}

}  // namespace norvel::platform
