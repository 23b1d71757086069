// The protection check: defence verdicts from the probe's JSON, the risks of startup programs,
// the consent store's apps and the report that carries all three.
#include "protection/protection.h"

#include <algorithm>
#include <cstdint>

#include "command_line.h"
#include "paths.h"
#include "platform/platform.h"
#include "platform/registry.h"
#include "platform/tools.h"
#include "text.h"
#include "utf8.h"

namespace norvel::protection {
namespace {

using platform::os;

// --- reading the probe's value ---

const json::Value* member(const json::Value& probe, std::string_view key) {
  if (!probe.is_object()) return nullptr;
  auto found = probe.find(key);
  return found == probe.end() || found->is_null() ? nullptr : &*found;
}

std::optional<std::int64_t> whole_number(const json::Value& probe, std::string_view key) {
  const json::Value* value = member(probe, key);
  if (!value) return std::nullopt;
  if (value->is_number_integer() && !value->is_number_unsigned()) return value->get<std::int64_t>();
  if (value->is_number_unsigned() && value->get<std::uint64_t>() <= std::uint64_t(INT64_MAX)) {
    return static_cast<std::int64_t>(value->get<std::uint64_t>());
  }
  return std::nullopt;
}

std::optional<std::string> text_of(const json::Value& probe, std::string_view key) {
  const json::Value* value = member(probe, key);
  if (!value || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

std::optional<bool> boolean_of(const json::Value& probe, std::string_view key) {
  const json::Value* value = member(probe, key);
  if (!value || !value->is_boolean()) return std::nullopt;
  return value->get<bool>();
}

std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& name : names) {
    if (!out.empty()) out += ", ";
    out += name;
  }
  return out;
}

SecurityItem antivirus(const json::Value& probe) {
  SecurityItem item{"defender", "Protección en tiempo real", "", SecurityState::unknown, "windowsdefender://threat"};
  std::vector<std::string> others;
  if (const json::Value* av = member(probe, "av"); av && av->is_array()) {
    for (const json::Value& name : *av) {
      if (name.is_string() && name.get<std::string>().find("Defender") == std::string::npos) {
        others.push_back(name.get<std::string>());
      }
    }
  }
  const std::optional<bool> on = boolean_of(probe, "defender");
  if (on == true) {
    const std::optional<std::int64_t> days = whole_number(probe, "signatures");
    if (days && *days >= 8) {
      item.state = SecurityState::warning;
      item.detail = "Microsoft Defender está activo, pero sus definiciones tienen más de una semana.";
    } else {
      item.state = SecurityState::ok;
      item.detail = "Microsoft Defender revisa cada archivo al abrirlo o descargarlo.";
    }
  } else if (!others.empty()) {
    item.state = SecurityState::ok;
    item.detail = "Te protege " + joined(others) + ".";
    item.settings_url.reset();
  } else if (on == false) {
    item.state = SecurityState::warning;
    item.detail = "Desactivada: ningún antivirus revisa los archivos que abres o descargas.";
  } else {
    item.detail = "No se pudo leer el estado de Microsoft Defender.";
  }
  return item;
}

std::string profile_name(const std::string& name) {
  if (name == "Domain") return "dominio";
  if (name == "Private") return "redes privadas";
  if (name == "Public") return "redes públicas";
  return name;
}

SecurityItem firewall(const json::Value& probe) {
  SecurityItem item{"firewall", "Firewall de Windows", "", SecurityState::unknown, "windowsdefender://network"};
  std::vector<const json::Value*> elements;
  if (const json::Value* profiles = member(probe, "firewall")) {
    if (profiles->is_array()) {
      for (const json::Value& profile : *profiles) elements.push_back(&profile);
    } else {
      elements.push_back(profiles);  // a single profile written as one object
    }
  }
  std::size_t kept = 0;
  std::vector<std::string> off;
  for (const json::Value* profile : elements) {
    if (!profile->is_object()) continue;
    auto name = profile->find("name");
    auto enabled = profile->find("enabled");
    if (name == profile->end() || !name->is_string() || enabled == profile->end() || !enabled->is_boolean()) continue;
    ++kept;
    if (!enabled->get<bool>()) off.push_back(profile_name(name->get<std::string>()));
  }
  if (kept == 0) {
    item.detail = "No se pudo leer su estado.";
  } else if (off.empty()) {
    item.state = SecurityState::ok;
    item.detail = "Activo en redes de dominio, privadas y públicas.";
  } else {
    item.state = SecurityState::warning;
    item.detail = "Apagado en: " + joined(off) + ".";
  }
  return item;
}

SecurityItem disk_encryption(const json::Value& probe) {
  SecurityItem item{"bitlocker", "Cifrado del disco (BitLocker)", "", SecurityState::unknown,
                    "ms-settings:deviceencryption"};
  const std::int64_t value = whole_number(probe, "bitlocker").value_or(0);
  if (value == 1 || value == 6) {
    item.state = SecurityState::ok;
    item.detail = "El disco está cifrado: si pierdes el equipo, nadie puede leerlo.";
  } else if (value == 3) {
    item.state = SecurityState::ok;
    item.detail = "Cifrando el disco ahora mismo.";
  } else if (value == 2 || value == 4 || value == 5) {
    item.state = SecurityState::warning;
    item.detail = "El disco no está cifrado. Actívalo para proteger tus datos si pierdes el equipo.";
  } else {
    item.detail = "Este equipo no informa del cifrado del disco.";
  }
  return item;
}

SecurityItem account_control(const json::Value& probe) {
  SecurityItem item{"uac", "Control de cuentas de usuario", "", SecurityState::unknown, std::nullopt};
  const std::optional<std::int64_t> lua = whole_number(probe, "lua");
  const std::optional<std::int64_t> consent = whole_number(probe, "consent");
  if (lua == 0) {
    item.state = SecurityState::warning;
    item.detail = "Desactivado: cualquier programa puede hacer cambios de administrador sin avisarte.";
  } else if (consent == 0) {
    item.state = SecurityState::warning;
    item.detail = "Nunca avisa antes de que un programa haga cambios en el equipo.";
  } else if (lua) {
    item.state = SecurityState::ok;
    item.detail = "Windows te pregunta antes de que un programa haga cambios de administrador.";
  } else {
    item.detail = "No se pudo leer su estado.";
  }
  return item;
}

SecurityItem updates(const json::Value& probe) {
  SecurityItem item{"updates", "Windows Update", "", SecurityState::unknown, "ms-settings:windowsupdate"};
  const std::optional<std::string> service = text_of(probe, "wu");
  const bool policy_off = whole_number(probe, "noAutoUpdate") == 1;
  if (service == "Disabled") {
    item.state = SecurityState::warning;
    item.detail = "El servicio está desactivado: Windows no recibe parches de seguridad.";
  } else if (policy_off) {
    item.state = SecurityState::warning;
    item.detail = "Una directiva impide que las actualizaciones se instalen solas.";
  } else if (service) {
    item.state = SecurityState::ok;
    item.detail = "Windows busca e instala los parches de seguridad solo.";
  } else {
    item.detail = "No se pudo leer el estado del servicio.";
  }
  return item;
}

SecurityItem smartscreen(const json::Value& probe) {
  SecurityItem item{"smartscreen", "SmartScreen", "", SecurityState::ok, "windowsdefender://appbrowser"};
  const std::optional<std::string> setting = text_of(probe, "smartscreen");
  const bool off = (setting && ascii_lower(*setting) == "off") || whole_number(probe, "smartscreenPolicy") == 0;
  if (off) {
    item.state = SecurityState::warning;
    item.detail = "Desactivado: Windows no avisa antes de abrir programas descargados desconocidos.";
  } else {
    item.detail = "Avisa antes de abrir programas descargados que no conoce.";
  }
  return item;
}

// --- startup programs ---

constexpr std::string_view kToolFolders[] = {".local", ".var", ".cargo", ".nvm", ".volta", ".sdkman", ".deno", ".bun"};
constexpr std::string_view kHiddenFragments[] = {"\\appdata\\local\\temp\\", "\\windows\\temp\\", "\\$recycle.bin\\"};
constexpr std::uint32_t kHiddenAttribute = 0x2;

bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// "%NAME%" put in, as Windows expands a Run value: nothing when a named variable is not set; a
// percent sign that opens no name stays. Other forms ("$NAME") are left as written, so a program
// under "C:\$Recycle.Bin" keeps its path.
std::optional<std::string> expand_percent(const Env& env, std::string_view text) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '%') {
      std::size_t end = i + 1;
      while (end < text.size() && is_name_char(text[end])) ++end;
      if (end > i + 1 && end < text.size() && text[end] == '%') {
        std::optional<std::string_view> value = env.var(text.substr(i + 1, end - i - 1));
        if (!value) return std::nullopt;
        out += *value;
        i = end + 1;
        continue;
      }
    }
    out += text[i++];
  }
  return out;
}

bool is_absolute(const Env& env, std::string_view path) {
  if (env.platform != Platform::windows) return !path.empty() && path.front() == '/';
  const auto separator = [](char c) { return c == '\\' || c == '/'; };
  if (path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' && separator(path[2])) {
    return true;
  }
  return path.size() >= 2 && separator(path[0]) && separator(path[1]);
}

// The folders of a search-path value: ";"-separated with double-quoted entries on Windows,
// ":"-separated elsewhere; empty entries are dropped.
std::vector<std::string> search_folders(const Env& env, std::string_view value) {
  std::vector<std::string> folders;
  std::string current;
  bool quoted = false;
  const char separator = env.platform == Platform::windows ? ';' : ':';
  for (char c : value) {
    if (env.platform == Platform::windows && c == '"') {
      quoted = !quoted;
    } else if (c == separator && !quoted) {
      if (!current.empty()) folders.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) folders.push_back(current);
  return folders;
}

std::string joined_path(const Env& env, std::string folder, std::string_view name) {
  const char separator = env.platform == Platform::windows ? '\\' : '/';
  if (!folder.empty() && folder.back() != '\\' && folder.back() != '/') folder += separator;
  return folder + std::string(name);
}

bool is_regular_file(const std::string& path) {
  auto info = os().target_info(text_path(path));
  return info && info->kind == platform::FileKind::file;
}

// The program's path: as it stands when absolute, else the first search-path folder holding it,
// else unchanged (relative to the working folder).
std::string resolved(const Env& env, const std::string& program) {
  if (is_absolute(env, program)) return program;
  if (std::optional<std::string_view> path = env.var("PATH")) {
    for (const std::string& folder : search_folders(env, *path)) {
      std::string candidate = joined_path(env, folder, program);
      if (is_regular_file(candidate)) return candidate;
    }
  }
  return program;
}

// --- the consent store ---

struct Capability {
  std::string_view service, title, settings_url;
};
constexpr Capability kCapabilities[] = {
    {"webcam", "Cámara", "ms-settings:privacy-webcam"},
    {"microphone", "Micrófono", "ms-settings:privacy-microphone"},
    {"location", "Ubicación", "ms-settings:privacy-location"},
    {"graphicsCaptureProgrammatic", "Captura de pantalla", "ms-settings:privacy-graphicsCaptureProgrammatic"},
};
constexpr std::string_view kConsentStore = "Software\\Microsoft\\Windows\\CurrentVersion\\CapabilityAccessManager\\ConsentStore";

// A desktop app's name: the file stem of its program path, written with "#" for each backslash.
std::string desktop_app_name(std::string name) {
  std::replace(name.begin(), name.end(), '#', '\\');
  const std::size_t slash = name.find_last_of("\\/");
  const std::string file = slash == std::string::npos ? name : name.substr(slash + 1);
  if (file.empty()) return name;
  const std::size_t dot = file.rfind('.');
  if (dot == std::string::npos || dot == 0 || file == "..") return file;
  return file.substr(0, dot);
}

// A Store app's name: the package name before the first "_", after its last ".".
std::string packaged_app_name(const std::string& family) {
  std::string name = family.substr(0, family.find('_'));
  const std::size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(dot + 1);
}

std::vector<std::string> sorted_unique(std::vector<std::string> names) {
  std::vector<std::pair<std::string, std::string>> keyed;
  for (std::string& name : names) keyed.emplace_back(lower_case(name), std::move(name));
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> out;
  for (auto& [key, name] : keyed) {
    if (!out.empty() && ascii_equal_ignoring_case(out.back(), name)) continue;
    out.push_back(std::move(name));
  }
  return out;
}

}  // namespace

const std::string_view kProbeScript = R"ps($ErrorActionPreference='SilentlyContinue'
$r=[ordered]@{}
$s=Get-MpComputerStatus
if($s){
  $r['defender']=[bool]$s.RealTimeProtectionEnabled
  if($s.AntivirusSignatureLastUpdated){$r['signatures']=[int]((Get-Date)-$s.AntivirusSignatureLastUpdated).TotalDays}
}
$r['av']=@(Get-CimInstance -Namespace 'root/SecurityCenter2' -ClassName 'AntiVirusProduct' | ForEach-Object {[string]$_.displayName})
$f=@(Get-NetFirewallProfile)
if($f.Count -gt 0){$r['firewall']=@($f | ForEach-Object {[ordered]@{name=[string]$_.Name;enabled=([string]$_.Enabled -eq 'True')}})}
$b=(New-Object -ComObject Shell.Application).NameSpace($env:SystemDrive+'\').Self.ExtendedProperty('System.Volume.BitLockerProtection')
if($null -ne $b){$r['bitlocker']=[int]$b}
$p=Get-ItemProperty 'HKLM:\SOFTWARE\Microsoft\Windows\CurrentVersion\Policies\System'
$r['lua']=$p.EnableLUA
$r['consent']=$p.ConsentPromptBehaviorAdmin
$w=Get-Service -Name 'wuauserv'
if($w){$r['wu']=[string]$w.StartType}
$r['noAutoUpdate']=(Get-ItemProperty 'HKLM:\SOFTWARE\Policies\Microsoft\Windows\WindowsUpdate\AU').NoAutoUpdate
$r['smartscreen']=(Get-ItemProperty 'HKLM:\SOFTWARE\Microsoft\Windows\CurrentVersion\Explorer').SmartScreenEnabled
$r['smartscreenPolicy']=(Get-ItemProperty 'HKLM:\SOFTWARE\Policies\Microsoft\Windows\System').EnableSmartScreen
$r | ConvertTo-Json -Compress -Depth 4)ps";

void to_json(json::Value& json, const SecurityItem& item) {
  json = json::Value::object();
  json["id"] = item.id;
  json["title"] = item.title;
  json["detail"] = item.detail;
  json["state"] = json::text(item.state);
  json["settings_url"] = item.settings_url;
}

void to_json(json::Value& json, const PermissionGroup& group) {
  json = json::Value::object();
  json["service"] = group.service;
  json["title"] = group.title;
  json["apps"] = group.apps;
  json["settings_url"] = group.settings_url;
}

void to_json(json::Value& json, const ProtectionReport& report) {
  json = json::Value::object();
  json["security"] = report.security;
  json::Value risky = json::Value::array();
  for (const RiskyItem& entry : report.risky) {
    json::Value row = json::Value::object();
    row["item"] = entry.item;
    row["risks"] = entry.risks;
    risky.push_back(std::move(row));
  }
  json["risky"] = std::move(risky);
  json["startup_checked"] = report.startup_checked;
  json["permissions"] = report.permissions;
}

std::vector<SecurityItem> security_items(const json::Value& probe) {
  return {antivirus(probe), firewall(probe), disk_encryption(probe), account_control(probe), updates(probe),
          smartscreen(probe)};
}

namespace {

// The six items of a system that has none of these defences: titles and links as on Windows.
// Nothing was read, so no state is claimed, not even the default that SmartScreen keeps on Windows
// when its values are missing.
std::vector<SecurityItem> absent_items() {
  std::vector<SecurityItem> items = security_items(json::Value());
  for (SecurityItem& item : items) {
    item.state = SecurityState::unknown;
    item.detail = "Es una defensa de Windows: en este sistema no se comprueba.";
  }
  return items;
}

}  // namespace

std::vector<SecurityItem> checks(const Env& env) {
  if (env.platform != Platform::windows) return absent_items();
  json::Value probe;  // null: what a probe that printed nothing usable gives
  // Started by its bare name, and under the machine's own execution policy: the probe only reads.
  auto ran = platform::run("powershell", platform::powershell_arguments(kProbeScript, platform::ExecutionPolicy::machine));
  if (ran) {
    // The JSON reader skips the white space around the value (PowerShell ends with a line break).
    if (auto parsed = json::parse(utf8::lossy(ran->out))) probe = std::move(*parsed);
  }
  return security_items(probe);
}

bool dot_folder(std::string_view path) {
  const std::optional<std::string> parent = paths::parent(path);
  if (!parent) return false;
  for (const std::string& name : paths::split(*parent).names) {
    if (name.size() < 2 || name.front() != '.' || name == "..") continue;
    if (std::find(std::begin(kToolFolders), std::end(kToolFolders), name) == std::end(kToolFolders)) return true;
  }
  return false;
}

bool hidden_location(const Env& env, const std::filesystem::path& path) {
  const std::string text = lower_case(path_text(path));
  for (std::string_view name : {"TEMP", "TMP"}) {
    if (std::optional<std::string_view> value = env.var(name)) {
      if (text.starts_with(lower_case(*value))) return true;
    }
  }
  for (std::string_view fragment : kHiddenFragments) {
    if (text.find(fragment) != std::string::npos) return true;
  }
  if (auto info = os().file_info(path); info && (info->attributes & kHiddenAttribute) != 0) return true;
  return dot_folder(path_text(path));
}

bool is_signed(const Env& env, const std::filesystem::path& path) {
  std::optional<std::string_view> root = env.var("SystemRoot");
  const std::string windows = lower_case(root ? *root : std::string_view("C:\\Windows"));
  if (lower_case(path_text(path)).starts_with(windows)) return true;
  return os().has_valid_signature(path);
}

std::vector<std::string> risks(const Env& env, const std::optional<std::string>& command) {
  if (!command) return {};
  const std::string program = split_command(*command).first;
  const std::optional<std::string> expanded =
      env.platform == Platform::windows ? expand_percent(env, program) : env.expand(program, false);
  if (!expanded || expanded->empty()) return {};
  const std::string path = resolved(env, *expanded);
  if (!os().target_info(text_path(path))) {
    if (is_absolute(env, path)) return {"missing_program"};
    return {};
  }
  std::vector<std::string> found;
  if (hidden_location(env, text_path(path))) found.push_back("hidden_location");
  // Only Windows can tell a signed program from an unsigned one.
  if (env.platform == Platform::windows && !is_signed(env, text_path(path))) found.push_back("unsigned");
  return found;
}

std::optional<std::vector<PermissionGroup>> permissions(const Env& env) {
  if (env.platform != Platform::windows) return std::nullopt;
  using platform::RegistryAccess;
  using platform::RegistryHive;
  platform::Registry& registry = platform::registry();
  if (!registry.open_key(RegistryHive::current_user, kConsentStore, RegistryAccess::read)) return std::nullopt;
  std::vector<PermissionGroup> groups;
  for (const Capability& capability : kCapabilities) {
    const std::string key = std::string(kConsentStore) + "\\" + std::string(capability.service);
    auto entries = registry.subkeys(RegistryHive::current_user, key);
    if (!entries) continue;
    std::vector<std::string> names;
    for (const std::string& entry : *entries) {
      if (entry == "NonPackaged") {
        auto programs = registry.subkeys(RegistryHive::current_user, key + "\\NonPackaged");
        if (!programs) continue;
        for (const std::string& program : *programs) names.push_back(desktop_app_name(program));
        continue;
      }
      auto value = registry.read_value(RegistryHive::current_user, key + "\\" + entry, "Value");
      if (!value || (value->type != platform::registry_type::string &&
                     value->type != platform::registry_type::expand_string)) {
        continue;
      }
      if (platform::decode_string(value->bytes) == "Allow") names.push_back(packaged_app_name(entry));
    }
    names = sorted_unique(std::move(names));
    if (names.empty()) continue;
    groups.push_back({std::string(capability.service), std::string(capability.title), std::move(names),
                      std::string(capability.settings_url)});
  }
  return groups;
}

ProtectionReport check(const Env& env, std::vector<StartupEntry> startup) {
  ProtectionReport report;
  report.startup_checked = startup.size();
  for (StartupEntry& entry : startup) {
    std::vector<std::string> found = risks(env, entry.program);
    if (!found.empty()) report.risky.push_back({std::move(entry.json), std::move(found)});
  }
  report.security = checks(env);
  report.permissions = permissions(env);
  return report;
}

}  // namespace norvel::protection
