// Package ownership on Linux: which package of dpkg, rpm or pacman owns a system desktop entry
// (for its version, size and removal command), and the Flatpak applications. Every tool is started
// with an argument vector and waited for; its standard output counts whatever its exit status.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "apps/records.h"
#include "env.h"

namespace norvel::apps::linux {

// The owner of one desktop entry file.
struct Package {
  std::string path;     // the desktop entry file
  std::string name;     // the owning package
  std::string command;  // the command line that removes it, shown to the user
  std::optional<std::string> version;
  std::uint64_t size = 0;  // bytes; 0 when unknown
};

// The program's standard output (invalid UTF-8 replaced), whatever its exit status; nothing when
// it cannot be started. Standard error is dropped. Blocks until the program ends.
std::optional<std::string> run(const std::string& program, const std::vector<std::string>& arguments);

// (path, package) pairs of "dpkg-query -S" output: each line holding ": " splits there; the
// package is the first of several owners (", ") without its ":arch" suffix; the path is trimmed.
std::vector<std::pair<std::string, std::string>> parse_dpkg_owners(const std::string& output);

// Owner records from the second dpkg query's output ("${Package}\t${Version}\t${Installed-Size}"),
// one per pair in pair order; version from the first line of that package, size in KiB × 1024.
std::vector<Package> dpkg_packages(const std::vector<std::pair<std::string, std::string>>& pairs,
                                   const std::string& versions_output);

// The record of one path from the line "rpm -qf --qf '%{NAME}\t%{VERSION}\t%{SIZE}\n' <path>"
// printed first, or nothing when that line has fewer than three fields (no package owns it).
std::optional<Package> parse_rpm_line(const std::string& path, std::string_view line, const std::string& remover);

// Owner records of "pacman -Qo" output: "<path> is owned by <name> <version>".
std::vector<Package> parse_pacman_owners(const std::string& output);

// An unsigned decimal number with an optional leading "+", or nothing.
std::optional<std::uint64_t> parse_whole_number(std::string_view text);

// The bytes of a Flatpak size text ("1,5 GB", "920.1 kB", "12 KiB"): the first word read as a
// decimal number (a comma taken as the decimal point), times the unit's power of 1000.
std::uint64_t flatpak_size(std::string_view text);

// The owner queries. Each gives nothing when its tool cannot be started or yields no record.
// dpkg: one "dpkg-query -S" with every path, then one "dpkg-query -W" with the packages found.
std::optional<std::vector<Package>> dpkg_owners(const std::vector<std::string>& paths);
// rpm: one "rpm -qf" per path, so that a path two packages own cannot shift the later answers.
std::optional<std::vector<Package>> rpm_owners(const std::vector<std::string>& paths);
// pacman: one "pacman -Qo" with every path.
std::optional<std::vector<Package>> pacman_owners(const std::vector<std::string>& paths);

// Writes the owners of the system entries (is_system) into them: version, bytes, publisher (the
// package name) and uninstall_command, from dpkg, else rpm, else pacman. Starts no tool when no
// entry is a system one.
void add_packages(std::vector<AppInfo>& apps);

// The Flatpak applications from "flatpak list --app --columns=application,name,version,size",
// each with its leftovers in "~/.var/app".
std::vector<AppInfo> flatpaks(const Env& env);
// The same from recorded output.
std::vector<AppInfo> parse_flatpaks(const Env& env, const std::string& output);

}  // namespace norvel::apps::linux
