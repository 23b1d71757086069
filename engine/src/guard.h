// The path guard: what the engine must never remove, and the containment and link checks that
// every operation deleting or moving the user's files makes first. Pure functions of their
// arguments (has_symlink reads metadata through the platform layer); any thread.
#pragma once

#include <filesystem>

#include "env.h"

namespace norvel::guard {

// True when the path must never be removed or moved: it has no parent (empty, a root, a bare
// drive, a share root), holds a ".." component, equals the home folder, the home folder joined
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
// is_protected refuses, or a system folder (/dev, /proc, /sys, /run, /var/log and the system
// prefixes, at or below them; the shared /tmp and /var/tmp themselves) or a folder above one.
// The variable's standard place (Env::standard_place: XDG_CACHE_HOME = ~/.cache, USERPROFILE = the
// home folder, ...) is always allowed. Spellings are read as is_protected reads them.
bool is_unsafe_variable_folder(std::string_view name, std::string_view folder, const Env& env);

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
using guard::is_unsafe_variable_folder;
using guard::is_inside;
using guard::is_protected;
}  // namespace norvel
