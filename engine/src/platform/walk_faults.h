// Internal to the folder listing: the test seam that makes chosen subfolders refuse to open.
#pragma once

#include "platform/walk.h"

namespace norvel::platform {

// True while a ScopedRefusedFolders guard refuses this name. Cheap when no guard is set.
bool refused_by_test(const NativeName& name);
// Runs the ScopedRemovalHook's function, if one is set, for a folder remove_all has just listed.
void after_removal_listing(const std::filesystem::path& folder);
// Whether a ScopedRemovalHook is set (a removal makes its folders' paths only then). Cheap.
bool removal_hook_set();

}  // namespace norvel::platform
