// The path with its links resolved, for the one reader that needs where a link really leads (an
// application bundle that lies under /System once its links are followed).
#pragma once

#include <filesystem>

#include "platform/platform.h"

namespace norvel::platform {

// The path with every link resolved (Linux and macOS realpath; Windows GetFinalPathNameByHandleW
// without the "\\?\" prefix). Fails when the path does not exist.
OsResult<std::filesystem::path> resolved_path(const std::filesystem::path& path);

}  // namespace norvel::platform
