// The Windows inventory: the applications registered under the Uninstall keys of HKCU and HKLM
// (both registry views), HKCU first, read through the platform registry.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "apps/records.h"
#include "env.h"

namespace norvel::apps::windows {

// The registered applications in walk order: HKCU, HKLM, HKLM's 32-bit key, each in the
// registry's subkey order. Skips entries without a DisplayName, with SystemComponent = 1 (a
// number), with a ParentKeyName, and a repeat of a (name, version) already listed. Never fails:
// what cannot be read is left out. Leftovers are searched once every entry is known: a data folder
// that is or holds the entry's install folder, or that holds a folder named after another listed
// entry, is not offered (own_leftovers). Caller's thread.
std::vector<AppInfo> list(const Env& env);

// The install folder of an InstallLocation text: every '"' at both ends removed, then every '\' at
// the end. May be empty.
std::string clean_install_location(std::string_view location);

// A process started from inside the folder (whole components; the folder needs three or more,
// counting a drive and its root as two) belongs to the application.
bool runs_inside(const std::string& folder, const std::vector<std::filesystem::path>& running);

// The number of components of a path text, counting a drive letter and a root separator each as
// one ("C:\Tools" has 3, "C:\" 2, "/usr/bin" 3).
std::size_t component_count(std::string_view path);

}  // namespace norvel::apps::windows
