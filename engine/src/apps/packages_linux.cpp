// Package ownership readers and the Flatpak listing.
#include "apps/packages_linux.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <set>

#include "apps/leftovers.h"
#include "platform/platform.h"
#include "platform/tools.h"
#include "text.h"
#include "utf8.h"

namespace norvel::apps::linux {
namespace {

// Lines as the tools print them: ended by a line feed, a carriage return before it dropped, the
// last line without one kept.
std::vector<std::string_view> lines(std::string_view text) {
  // The views point into the caller's text, which must outlive them. "a\n" gives one line,
  // "a\n\nb" gives three with an empty one in the middle, and an empty text gives none.
  std::vector<std::string_view> result;
  while (!text.empty()) {
    auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    result.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return result;
}

// Empty fields are kept so that columns hold their positions: "a\t\tb" gives "a", "" and "b".
// There is at least one field even for an empty line, which is why callers may read fields[0]
// without a check.
std::vector<std::string_view> split_tabs(std::string_view line) {
  std::vector<std::string_view> fields;
  for (;;) {
    auto tab = line.find('\t');
    fields.push_back(line.substr(0, tab));
    if (tab == std::string_view::npos) break;
    line.remove_prefix(tab + 1);
  }
  return fields;
}

}  // namespace

// The result depends on whether platform::run returned something, not on the tool's exit status,
// which is not looked at here. Bytes that are not valid UTF-8 are replaced, so the parsers get
// valid text.
std::optional<std::string> run(const std::string& program, const std::vector<std::string>& arguments) {
  auto ran = platform::run(program, arguments);
  if (!ran) return std::nullopt;
  return utf8::lossy(ran->out);
}

// Accepts one leading "+" and then digits only; an empty text, a lone "+", a sign "-" or any blank
// gives nothing, so callers trim first.
std::optional<std::uint64_t> parse_whole_number(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    // Tests for overflow before it happens. With 1844674407370955161 read so far, a 5 still fits
    // and gives the largest 64-bit value, while a 6 lowers the limit to 1844674407370955160 and is
    // refused.
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

std::vector<std::pair<std::string, std::string>> parse_dpkg_owners(const std::string& output) {
  std::vector<std::pair<std::string, std::string>> pairs;
  for (std::string_view line : lines(output)) {
    // The marker is a colon with a blank, so the colon of an architecture does not match.
    // "libc6:amd64, libc6:i386: /lib/x" splits before "/lib/x".
    auto marker = line.find(": ");
    if (marker == std::string_view::npos) continue;
    std::string_view owners = line.substr(0, marker);
    // Of several owners only the first is taken, and its architecture is then cut off:
    // "libc6:amd64" becomes "libc6".
    std::string_view package = owners.substr(0, owners.find(", "));
    package = package.substr(0, package.find(':'));
    pairs.emplace_back(std::string(trim_ascii(line.substr(marker + 2))), std::string(package));
  }
  return pairs;
}

// Joins each owned path with the row of its package. A path whose package has no row is still
// returned with its removal command, only without a version and with size 0.
std::vector<Package> dpkg_packages(const std::vector<std::pair<std::string, std::string>>& pairs,
                                   const std::string& versions_output) {
  const std::vector<std::string_view> rows = lines(versions_output);
  std::vector<Package> packages;
  for (const auto& [path, name] : pairs) {
    Package package{path, name, "sudo apt remove " + name, std::nullopt, 0};
    for (std::string_view row : rows) {
      auto fields = split_tabs(row);
      if (fields[0] != name) continue;
      if (fields.size() > 1 && !fields[1].empty()) package.version = std::string(fields[1]);
      if (fields.size() > 2) {
        // The installed size is in KiB. A text that is no number, or one whose product with 1024
        // would not fit into 64 bits, gives 0.
        auto kib = parse_whole_number(trim_ascii(fields[2]));
        package.size = kib && *kib <= std::numeric_limits<std::uint64_t>::max() / 1024 ? *kib * 1024 : 0;
      }
      break;
    }
    packages.push_back(std::move(package));
  }
  return packages;
}

std::optional<Package> parse_rpm_line(const std::string& path, std::string_view line, const std::string& remover) {
  auto fields = split_tabs(line);
  // An answer without the tabs of the query format, such as the message that no package owns the
  // file, has a single field and is dropped here.
  if (fields.size() < 3) return std::nullopt;
  Package package;
  package.path = path;
  package.name = std::string(fields[0]);
  package.version = std::string(fields[1]);
  package.size = parse_whole_number(trim_ascii(fields[2])).value_or(0);
  package.command = "sudo " + remover + " " + package.name;
  return package;
}

// "/usr/bin/tool is owned by tool 1.2-3" gives the path before the marker, the name "tool" and the
// version "1.2-3". Lines without the marker are passed over.
std::vector<Package> parse_pacman_owners(const std::string& output) {
  constexpr std::string_view kMarker = " is owned by ";
  std::vector<Package> packages;
  for (std::string_view line : lines(output)) {
    auto marker = line.find(kMarker);
    if (marker == std::string_view::npos) continue;
    auto owner = ascii_words(line.substr(marker + kMarker.size()));
    if (owner.empty()) continue;
    Package package;
    package.path = std::string(line.substr(0, marker));
    package.name = std::string(owner[0]);
    if (owner.size() > 1) package.version = std::string(owner[1]);
    package.command = "sudo pacman -R " + package.name;
    packages.push_back(std::move(package));
  }
  return packages;
}

// Turns text such as "1,5 GB" into bytes: the comma becomes a dot, 1.5 is multiplied by 1e9, and
// the result is 1500000000. Without a unit the number counts as bytes, and text that cannot be
// read gives 0.
std::uint64_t flatpak_size(std::string_view text) {
  auto parts = ascii_words(text);
  if (parts.empty()) return 0;
  std::string number(parts[0]);
  std::replace(number.begin(), number.end(), ',', '.');
  char* end = nullptr;
  double value = std::strtod(number.c_str(), &end);
  // The whole word has to be a number; strtod would otherwise accept "12abc" as 12.
  if (number.empty() || end != number.c_str() + number.size()) value = 0;
  std::string unit = parts.size() > 1 ? ascii_lower(parts[1]) : "b";
  double factor = 1;
  if (unit == "kb" || unit == "kib") factor = 1e3;
  else if (unit == "mb" || unit == "mib") factor = 1e6;
  else if (unit == "gb" || unit == "gib") factor = 1e9;
  else if (unit == "tb" || unit == "tib") factor = 1e12;
  double product = value * factor;
  if (std::isnan(product) || product <= 0) return 0;
  // As a double this limit is 2 to the power of 64. Converting such a value or a larger one to the
  // integer type is undefined, so it is capped before the cast.
  if (product >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
  // A decimal text times a power of ten can land a hair below the whole number it means
  // ("0.29 kB" as 289.99999999999997): such a product counts as that whole number.
  const double rounded = std::nearbyint(product);
  // The tolerance grows with the value: at 1.5 GB it is 0.0015 of a byte, so a real fraction is
  // still cut off by the cast.
  if (std::fabs(product - rounded) <= product * 1e-12) product = rounded;
  return static_cast<std::uint64_t>(product);
}

// Asks in two steps: first who owns the paths, then version and size of those packages.
std::optional<std::vector<Package>> dpkg_owners(const std::vector<std::string>& paths) {
  std::vector<std::string> arguments{"-S"};
  arguments.insert(arguments.end(), paths.begin(), paths.end());
  auto owners = run("dpkg-query", arguments);
  if (!owners) return std::nullopt;
  auto pairs = parse_dpkg_owners(*owners);
  // No owner at all is reported as nothing, which makes add_packages go on to the next package
  // manager.
  if (pairs.empty()) return std::nullopt;
  // The set asks for each package once, even if it owns several of the paths.
  std::set<std::string> names;
  for (const auto& pair : pairs) names.insert(pair.second);
  std::vector<std::string> query{"-W", "-f=${Package}\t${Version}\t${Installed-Size}\n"};
  query.insert(query.end(), names.begin(), names.end());
  // If the second query gives nothing, the owners found so far are still returned.
  std::string versions = run("dpkg-query", query).value_or("");
  return dpkg_packages(pairs, versions);
}

std::optional<std::vector<Package>> rpm_owners(const std::vector<std::string>& paths) {
  const bool zypper = platform::os().exists("/usr/bin/zypper");
  const std::string remover = zypper ? "zypper remove" : "dnf remove";
  std::vector<Package> packages;
  // One call per path, because the query format prints no path and an answer could not be matched
  // to its file otherwise.
  for (const auto& path : paths) {
    auto output = run("rpm", {"-qf", "--qf", "%{NAME}\t%{VERSION}\t%{SIZE}\n", path});
    if (!output) return std::nullopt;  // rpm is not there
    auto rows = lines(*output);
    if (rows.empty()) continue;
    // When several packages own the file, only the first row is used.
    if (auto package = parse_rpm_line(path, rows.front(), remover)) packages.push_back(std::move(*package));
  }
  if (packages.empty()) return std::nullopt;
  return packages;
}

// One call serves all paths, since each line of the answer names its own path.
std::optional<std::vector<Package>> pacman_owners(const std::vector<std::string>& paths) {
  std::vector<std::string> arguments{"-Qo"};
  arguments.insert(arguments.end(), paths.begin(), paths.end());
  auto output = run("pacman", arguments);
  if (!output) return std::nullopt;
  auto packages = parse_pacman_owners(*output);
  if (packages.empty()) return std::nullopt;
  return packages;
}

// Fills in package data for system entries in place. Their id must be the path handed to the
// package tools, as it is also what the answers are matched by.
void add_packages(std::vector<AppInfo>& apps) {
  std::vector<std::string> paths;
  for (const auto& app : apps) {
    if (app.is_system) paths.push_back(app.id);
  }
  if (paths.empty()) return;
  // The first manager that finds any owner answers for the whole list; results of two managers are
  // never mixed.
  std::optional<std::vector<Package>> owners = dpkg_owners(paths);
  if (!owners) owners = rpm_owners(paths);
  if (!owners) owners = pacman_owners(paths);
  if (!owners) return;
  for (auto& app : apps) {
    if (!app.is_system) continue;
    auto owner = std::find_if(owners->begin(), owners->end(), [&](const Package& p) { return p.path == app.id; });
    // An entry without an owner keeps the values it came with.
    if (owner == owners->end()) continue;
    app.version = owner->version;
    app.bytes = owner->size;
    // For a packaged application the publisher field carries the package name.
    app.publisher = owner->name;
    app.uninstall_command = owner->command;
  }
}

std::vector<AppInfo> parse_flatpaks(const Env& env, const std::string& output) {
  std::vector<AppInfo> found;
  const std::string data_root = path_text(env.home / ".var" / "app");
  for (std::string_view line : lines(output)) {
    auto fields = split_tabs(line);
    AppInfo app;
    app.id = std::string(trim_ascii(fields[0]));
    // The id goes through the same name rules as other leftovers, so one that named_leftovers does
    // not search simply has no data folder listed.
    app.leftovers = named_leftovers(env, {{data_root, "data"}}, {{app.id, "app_id"}});
    for (const auto& leftover : app.leftovers) app.leftovers_bytes += leftover.bytes;
    // Columns may be missing at the end of a line: without a name column the id serves as the
    // name, and version and size are then left alone.
    app.name = fields.size() > 1 ? std::string(trim_ascii(fields[1])) : app.id;
    if (fields.size() > 2 && !trim_ascii(fields[2]).empty()) app.version = std::string(trim_ascii(fields[2]));
    if (fields.size() > 3) app.bytes = flatpak_size(fields[3]);
    app.path = app.id;
    app.removable = true;
    app.uninstall_command = "flatpak uninstall " + app.id;
    app.source = AppSource::flatpak;
    found.push_back(std::move(app));
  }
  return found;
}

std::vector<AppInfo> flatpaks(const Env& env) {
  auto output = run("flatpak", {"list", "--app", "--columns=application,name,version,size"});
  // No result from the tool means an empty list, not an error.
  if (!output) return {};
  return parse_flatpaks(env, *output);
}

}  // namespace norvel::apps::linux
