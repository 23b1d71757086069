// The leftover search: files and folders named after an installed application directly inside
// given data folders, offered for removal with it. Never offers a generic or shared folder, a
// link, a path the guard protects, or a whole data folder.
#pragma once

#include <string>
#include <vector>

#include "apps/records.h"
#include "env.h"

namespace norvel::apps {

// A folder searched, with the `kind` its leftovers carry.
struct SearchRoot {
  std::string folder;
  std::string kind;
};

// A name searched, with the `matched_by` its leftovers carry.
struct SearchName {
  std::string name;
  std::string matched_by;
};

// Leftovers root by root, and within a root name by name, in the given orders. A name is skipped
// when it has fewer than 3 characters, holds "/" or "\", begins with ".", is made only of blanks
// and dots (Windows drops those at a name's end, so such a name would open the data folder
// itself), or is one of the generic folder names (ASCII case ignored; on Windows after its
// trailing blanks and dots are dropped). A candidate (the root joined with the name) is taken
// when it exists, is no link or junction, lies strictly inside the root, is not protected and was
// not taken before in this call (on Windows ASCII case ignored). Sizes are measured. Reads the
// file system on the caller's thread.
std::vector<Leftover> named_leftovers(const Env& env, const std::vector<SearchRoot>& roots,
                                      const std::vector<SearchName>& names);

// The Windows search: roots APPDATA ("application_data") then LOCALAPPDATA ("local_data"), each
// left out when unset; every name matched_by "name".
std::vector<Leftover> windows_leftovers(const Env& env, const std::vector<std::string>& names);

// The leftovers without those that are the application itself or hold other programs' data: a
// leftover is dropped when `install_folder` (not empty) is that leftover or lies below it (whole
// components, ASCII case ignored on Windows; a leading "%NAME%" of the folder stands for that
// variable's value), and when it is a folder holding, directly, a folder whose name is one of
// `others` (the searchable names of the other listed programs; ASCII case ignored on Windows) and
// none of `own` (this program's own names). Such a folder is never offered in part. Reads the
// folders on the caller's thread.
std::vector<Leftover> own_leftovers(const Env& env, std::vector<Leftover> leftovers, const std::string& install_folder,
                                    const std::vector<std::string>& own, const std::vector<std::string>& others);

// The folder text with a leading "%NAME%" replaced by that variable's value (when set); any other
// text as it is.
std::string expand_leading_variable(const Env& env, const std::string& folder);

// The display name cut before its first word that begins with "(" or begins with an ASCII digit and
// holds ".", keeping at least the first word; words joined by single blanks. "Photo Studio 12.0.3 (64-bit)"
// gives "Photo Studio"; a name of blanks only gives "".
std::string base_display_name(const std::string& display_name);

// The name is one of the 29 generic folder names ("Microsoft", "Temp", "applications", ...),
// compared without regard to ASCII case.
bool is_generic_name(std::string_view name);

}  // namespace norvel::apps
