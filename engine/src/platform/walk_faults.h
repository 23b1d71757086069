// Internal to the folder listing: the test seam that makes chosen subfolders refuse to open.
#pragma once

#include "platform/walk.h"

namespace norvel::platform {

// True while a ScopedRefusedFolders guard refuses this name. Cheap when no guard is set.
bool refused_by_test(const NativeName& name);

}  // namespace norvel::platform
