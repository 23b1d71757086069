// The macOS inventory: application bundles of the system's and the user's Applications folders,
// each with its leftovers under ~/Library found by bundle identifier and name.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "apps/records.h"
#include "env.h"

namespace norvel::apps::mac {

// "/Applications", "/Applications/Utilities", ~/Applications, ~/Applications/Utilities: every
// entry with the extension "app" (any case) that is itself a folder (links not taken), once.
std::vector<std::filesystem::path> bundles(const Env& env);

// One bundle as an application, or nothing when its path has no file name.
std::optional<AppInfo> inspect(const Env& env, const std::filesystem::path& bundle,
                               const std::vector<std::filesystem::path>& running);

// A bundle identifier that may name leftovers: not empty, not "." or "..", and without a path
// separator (such an identifier would offer a whole Library folder).
bool usable_bundle_id(const std::string& bundle_id);

}  // namespace norvel::apps::mac
