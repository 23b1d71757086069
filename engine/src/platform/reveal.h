// Showing an item in the system's file manager: the program that does it on each system, as an
// argument vector (never through a shell), and the operation that starts it.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace norvel::platform {

// A program with its arguments, and how the arguments reach it.
struct RevealCommand {
  std::vector<std::string> argv;
  Quoting quoting = Quoting::standard;
  bool operator==(const RevealCommand&) const = default;
};

// What shows `item` on `system`. Windows: explorer with "/select," and the item's path in double
// quotes, the command line as it stands (Quoting::verbatim), so that Explorer opens the folder with
// the item selected. Elsewhere: xdg-open with the folder that holds the item (a relative item is
// taken from the working folder), which opens that folder in the file manager.
RevealCommand reveal_command(Platform system, const std::filesystem::path& item);

// Starts reveal_command(kSystem, item) through os().start_detached and does not wait. Fails when
// the program cannot be started. Whether the item exists is the caller's question.
OsResult<void> reveal(const std::filesystem::path& item);

}  // namespace norvel::platform
