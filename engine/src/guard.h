// The path guard: what the engine must never remove, and the containment and link checks that
// every operation deleting or moving the user's files makes first. Pure functions of their
// arguments (has_symlink and is_unsafe_variable_folder read the system through the platform
// layer); any thread.
#pragma once

#include <filesystem>

#include "env.h"

namespace norvel::guard {

// True when the path must never be removed or moved: it has no parent (empty, a root, a bare
// drive, a share root), holds a ".." component (anywhere between separators: a share's server or
// share name too), equals the home folder, the home folder joined
// with one of the user's main folders (Desktop, Documents, AppData/Local, .ssh, ...) or one of the
// snapshot's user_folders (the XDG folders on Linux: "Descargas", "Documentos"...), or lies at
// or below a system folder (/usr, /etc, C:\Windows, C:\Program Files, ...; compared as lower-cased
// text, repeated separators and "." components left out). Every spelling of a path counts: off
// Windows a leading run of separators is the root ("//home/ana" is "/home/ana"); on a windows
// snapshot the device prefixes "\\?\", "\\.\" and "\??\" are left out, the home and
// main-folder rules ignore letter case, names are taken as Windows opens them (periods and blanks
// at their ends dropped) and a ".." right after a drive ("c:..\x") stays a "..".
bool is_protected(const std::filesystem::path& path, const Env& env);

// True when the folder that the environment variable `name` holds (its value, `folder`) is no
// place whose entries a cleanup rule may take: the home folder or a folder above it, a folder
// is_protected refuses, a system folder (/dev, /proc, /sys, /run, /var/log and the system
// prefixes, at or below them) or a folder above one, a folder that every user shares itself (/tmp,
// /var/tmp, /home, /root, /srv, /mnt, /media; a folder of one's own below them is fine), the home
// folder of any account the platform lists (Os::user_homes) or a folder above one; each as written
// and as it reads once its links are followed (platform::resolved_path). Off Windows also a folder
// that is not there or that another user owns (Os::target_info's owner against Os::user_id). The
// variable's standard place (Env::standard_place: XDG_CACHE_HOME = ~/.cache, USERPROFILE = the
// home folder, ...), as written or once resolved, is always allowed. Spellings are read as
// is_protected reads them. Reads the platform: the accounts' homes, the folder's owner and links.
bool is_unsafe_variable_folder(std::string_view name, std::string_view folder, const Env& env);

// True when `path` names `folder` or a folder above it (a drive root above C:\Windows, C:\Users
// above a profile), both read in every spelling as is_protected reads them; on a windows snapshot
// letter case is ignored.
bool is_at_or_above(const std::filesystem::path& path, const std::filesystem::path& folder, const Env& env);

// True when `path` lies strictly inside `base` (compared component by component) and holds no
// ".." component.
bool is_inside(const std::filesystem::path& path, const std::filesystem::path& base);

// True when `path`, a folder between it and `base`, or `base` itself is a symbolic link or a
// junction (read without following links; an unreadable entry counts as no link). Nothing above
// `base` is looked at; a path outside `base` gives false. A Windows name that cannot be written as
// text (an unpaired surrogate) gives true: it cannot be checked.
bool has_symlink(const std::filesystem::path& base, const std::filesystem::path& path);

}  // namespace norvel::guard

namespace norvel {
using guard::has_symlink;
using guard::is_at_or_above;
using guard::is_unsafe_variable_folder;
using guard::is_inside;
using guard::is_protected;
}  // namespace norvel
