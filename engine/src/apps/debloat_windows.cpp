// The Windows listing of the preinstalled-app list: the current user's Store packages through
// PowerShell, the package rows it prints, and their lines. Also the module's PowerShell runner,
// which removal and restore use too.
#include "apps/debloat.h"

#include "platform/tools.h"
#include "text.h"
#include "utf8.h"

namespace norvel::apps {

// Asks PowerShell for the current user's Store packages and turns those on the preinstalled-app
// list into lines. packages runs the script through this runner, read_packages decodes the printed
// JSON, and windows_apps keeps the packages whose name matches a row. A run that fails and output
// that does not decode both end as an empty list, so a caller cannot tell them from having no
// packages.
std::optional<std::string> powershell(std::string_view script) {
  auto run = platform::powershell(script);
  if (!run) return std::nullopt;
  return utf8::lossy(run->out);
}

Package Package::read_json(json::Object& o) {
  Package package;
  package.name = o.required<std::string>("Name");
  package.full_name = o.required<std::string>("PackageFullName");
  package.family_name = o.required<std::string>("PackageFamilyName");
  package.install_location = o.optional<std::string>("InstallLocation");
  return package;
}

// ConvertTo-Json prints an array for several packages, a bare object for a single one and nothing
// for none, so each shape has its own branch. An array that does not decode gives no packages.
std::vector<Package> read_packages(std::string_view output) {
  const std::string_view trimmed = trim_ascii(output);
  if (trimmed.empty()) return {};
  if (trimmed.front() == '[') {
    Result<std::vector<Package>> rows = json::decode<std::vector<Package>>(trimmed);
    if (rows) return std::move(rows).value();
    return {};
  }
  if (trimmed.front() != '{') return {};
  Result<Package> one = json::decode<Package>(trimmed);
  if (!one) return {};
  return {std::move(one).value()};
}

// The selected property names are the keys Package::read_json looks up, so change both together.
const std::string_view kListingScript =
    "Get-AppxPackage | Where-Object { -not $_.IsFramework -and -not $_.NonRemovable -and "
    "$_.SignatureKind -ne 'System' } | Select-Object Name, PackageFullName, PackageFamilyName, "
    "InstallLocation | ConvertTo-Json -Compress";

std::vector<Package> packages(const Env&) {
  std::optional<std::string> output = powershell(kListingScript);
  if (!output) return {};
  return read_packages(*output);
}

// The row is found by the package name, but the id is the family name, which stays the same across
// updates, while the full name contains the version.
std::optional<PreinstalledApp> windows_app(const Package& package, const DebloatFile& list) {
  const WinEntry* row = windows_row(list, package.name);
  if (!row) return std::nullopt;
  PreinstalledApp line;
  line.id = package.family_name;
  line.title = row->title;
  line.note = row->note;
  line.recommended = row->recommended;
  line.installed = true;
  line.path = package.install_location;
  line.package = package.full_name;
  line.reinstall_url = store_link(package.family_name);
  return line;
}

std::vector<PreinstalledApp> windows_apps(const std::vector<Package>& packages, const DebloatFile& list) {
  std::vector<PreinstalledApp> lines;
  for (const Package& package : packages) {
    if (std::optional<PreinstalledApp> line = windows_app(package, list)) lines.push_back(std::move(*line));
  }
  return lines;
}

}  // namespace norvel::apps
