// The six defences: each one's verdict judged from the probe's JSON, and the probe run through
// PowerShell on Windows.
#include "protection/defences.h"

#include <cstdint>

#include "platform/platform.h"
#include "platform/tools.h"
#include "text.h"
#include "utf8.h"

namespace norvel::protection {
namespace {

using platform::os;

// --- reading the probe's value ---

const json::Value* member(const json::Value& probe, std::string_view key) {
  // Lets every reader below accept a null or non-object probe. A JSON null counts as an absent
  // key, because the script assigns registry values such as EnableLUA without checking them and a
  // missing one is written as null.
  if (!probe.is_object()) return nullptr;
  auto found = probe.find(key);
  return found == probe.end() || found->is_null() ? nullptr : &*found;
}

std::optional<std::int64_t> whole_number(const json::Value& probe, std::string_view key) {
  const json::Value* value = member(probe, key);
  if (!value) return std::nullopt;
  if (value->is_number_integer() && !value->is_number_unsigned()) return value->get<std::int64_t>();
  // An unsigned number above INT64_MAX counts as unreadable; converting it would give a negative
  // value that the judges could misread.
  if (value->is_number_unsigned() && value->get<std::uint64_t>() <= std::uint64_t(INT64_MAX)) {
    return static_cast<std::int64_t>(value->get<std::uint64_t>());
  }
  return std::nullopt;
}

std::optional<std::string> text_of(const json::Value& probe, std::string_view key) {
  const json::Value* value = member(probe, key);
  // A value of another type is treated as absent and is not converted, so the judges see either
  // real text or nothing.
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
      // Names containing "Defender" are left out, so that a registered but switched-off Defender
      // does not count as another antivirus in the second branch below.
      if (name.is_string() && name.get<std::string>().find("Defender") == std::string::npos) {
        others.push_back(name.get<std::string>());
      }
    }
  }
  const std::optional<bool> on = boolean_of(probe, "defender");
  // The order of the branches decides the verdict: Defender running comes first, then another
  // product, then Defender known to be off. Comparing the optional with true or false is false for
  // an absent value, so an unreadable state with no other product falls through to unknown.
  if (on == true) {
    const std::optional<std::int64_t> days = whole_number(probe, "signatures");
    // The script's cast to int rounds the age to the nearest day, so 7.4 days arrives as 7 and
    // stays ok, while 7.6 arrives as 8 and warns. An absent age does not warn.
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
    // The link opens Windows' own threat page, so it is dropped when another product does the
    // protecting.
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
  // These pointers refer into the probe, which outlives them; collecting them lets one loop serve
  // both the array form and the single-object form.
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
    // A profile without a text name and a boolean state is skipped before it is counted, so it can
    // make the firewall look neither on nor off.
    if (name == profile->end() || !name->is_string() || enabled == profile->end() || !enabled->is_boolean()) continue;
    ++kept;
    if (!enabled->get<bool>()) off.push_back(profile_name(name->get<std::string>()));
  }
  // Tested first because an empty list of switched-off profiles also results when nothing could be
  // read. With three readable profiles and only Public off, kept is 3 and the detail reads
  // "Apagado en: redes públicas."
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
  // An absent value becomes 0, which none of the branches below lists, so it ends as unknown
  // together with any other unlisted number.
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
  // An absent optional is not equal to 0, so a value that could not be read does not trigger
  // either warning. This test comes before the consent one: with both at 0 the item says that the
  // control is off, not that it never asks.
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
  // A disabled service outranks the policy, since without it the policy makes no difference. The
  // policy warns even when the service type is absent; any other type, such as "Manual", is ok if
  // no policy stands against it.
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
  // Starts at ok, where the other items start at unknown: only an explicit off value found below
  // changes the verdict.
  SecurityItem item{"smartscreen", "SmartScreen", "", SecurityState::ok, "windowsdefender://appbrowser"};
  const std::optional<std::string> setting = text_of(probe, "smartscreen");
  // Either source is enough. The text is compared without regard to case, so "Off" matches, and a
  // policy of 0 warns even if the text says "Warn".
  const bool off = (setting && ascii_lower(*setting) == "off") || whole_number(probe, "smartscreenPolicy") == 0;
  if (off) {
    item.state = SecurityState::warning;
    item.detail = "Desactivado: Windows no avisa antes de abrir programas descargados desconocidos.";
  } else {
    item.detail = "Avisa antes de abrir programas descargados que no conoce.";
  }
  return item;
}

}  // namespace

// The key names and value types are a contract with the judges above: a renamed key, or a number
// written as text, reads as absent. SilentlyContinue lets the script go on after a query fails,
// leaving that key out or null. The @() wrappers keep a single antivirus or firewall profile in
// array form, and the casts to bool, int and string produce the types that the readers accept. The
// comparison with 'True' turns the profile's Enabled value into a real boolean.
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
  json = {{"id", item.id},
          {"title", item.title},
          {"detail", item.detail},
          {"state", json::text(item.state)},
          {"settings_url", item.settings_url}};
}

// Each judge looks up its own keys in the same probe, so one missing value leaves the other items
// unaffected.
std::vector<SecurityItem> security_items(const json::Value& probe) {
  return {antivirus(probe), firewall(probe), disk_encryption(probe), account_control(probe), updates(probe),
          smartscreen(probe)};
}

std::vector<SecurityItem> checks(const Env& env) {
  // Another system has none of these defences: there is nothing to list, nor to count.
  if (env.platform != Platform::windows) return {};
  json::Value probe;  // null: what a probe that printed nothing usable gives
  // Started by its bare name, and under the machine's own execution policy: the probe only reads.
  auto ran = platform::run("powershell", platform::powershell_arguments(kProbeScript, platform::ExecutionPolicy::machine));
  // The exit code is not consulted: whatever was printed is judged if it parses. If the program
  // could not be run or its output does not parse, the probe stays null and the items are still
  // returned.
  if (ran) {
    // The JSON reader skips the white space around the value (PowerShell ends with a line break).
    if (auto parsed = json::parse(utf8::lossy(ran->out))) probe = std::move(*parsed);
  }
  return security_items(probe);
}

}  // namespace norvel::protection
