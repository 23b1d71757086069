// The risks of a startup entry: a program that is missing, lies in a hidden place, or is unsigned.
// Outside Windows an entry can be missing or hidden, never unsigned: the system has no signature
// check. Every function runs on the calling thread, keeps nothing between calls and never fails.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "env.h"

namespace norvel::protection {

// The risks of one startup entry's command line (program and arguments), in this order and at
// most: "missing_program" (alone), "hidden_location", "unsigned" (Windows only).
std::vector<std::string> risks(const Env& env, const std::optional<std::string>& command);
// The path lies in a temporary, recycle-bin, hidden or dot-named folder, or is itself hidden.
bool hidden_location(const Env& env, const std::filesystem::path& path);
// One of the folders above the file has a dot name other than the known tool folders (".local",
// ".cargo", ...). The file's own name is never looked at.
bool dot_folder(std::string_view path);
// The file lies under the Windows folder, or its signature verifies.
bool is_signed(const Env& env, const std::filesystem::path& path);

}  // namespace norvel::protection
