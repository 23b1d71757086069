// The Linux inventory: desktop entries of the user's and the system's application folders (with
// an AppImage a user's entry starts), their owning packages, and the Flatpak applications.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "apps/records.h"
#include "env.h"

namespace norvel::apps::linux {

// The program an Exec value starts: its words (blanks outside double quotes separate; a quote
// toggles quoting and is dropped; inside quotes a backslash takes the next character), field codes
// ("%f") dropped, the first word, or after an "env" wrapper the first word that is neither an
// option nor an assignment. Nothing when no word qualifies.
std::optional<std::string> exec_program(const std::string& exec);

// Where the desktop entries are read: the user's folder first, then the system's. The first system
// folder is the one whose copy of an entry hides the user's copy.
struct EntryFolders {
  std::filesystem::path user;
  std::vector<std::filesystem::path> system;
};
// The data folder (XDG_DATA_HOME, else ~/.local/share) + "applications", then
// "/usr/share/applications" and "/usr/local/share/applications".
EntryFolders entry_folders(const Env& env);

// The desktop entries of the folders in folder order (each folder in the order the system lists
// it), with package owners added, then the Flatpak applications. An entry's `id` is its file's
// path; its `path` is the AppImage it starts when one is accepted, else the entry file itself,
// never the program of its Exec line (a system program must never be offered to the Trash). A
// system entry's leftovers are not searched (`leftovers_searched` false).
// Never fails. Caller's thread.
std::vector<AppInfo> list(const Env& env);
std::vector<AppInfo> list_in(const Env& env, const EntryFolders& folders);

}  // namespace norvel::apps::linux
