// The protection check: defence verdicts from probe values, the risks of startup programs on both
// platforms, the consent store's apps and the report's exact JSON.
#include "protection/protection.h"

#include <gtest/gtest.h>

#include "base64.h"
#include "fake_home.h"
#include "platform/registry_fake.h"

namespace norvel::protection {
namespace {

using testing::write_file;

std::string item_text(const SecurityItem& item) { return json::compact(json::Value(item)); }

const SecurityItem& find(const std::vector<SecurityItem>& items, std::string_view id) {
  for (const SecurityItem& item : items) {
    if (item.id == id) return item;
  }
  throw std::runtime_error("no item " + std::string(id));
}

struct Verdict {
  const char* name;
  const char* probe;
  const char* id;
  SecurityState state;
  const char* detail;
};

TEST(SecurityItems, JudgeEachDefenceFromTheProbe) {
  const Verdict cases[] = {
      {"defender on, fresh", R"({"defender":true,"signatures":7})", "defender", SecurityState::ok,
       "Microsoft Defender revisa cada archivo al abrirlo o descargarlo."},
      {"defender on, a week old", R"({"defender":true,"signatures":8})", "defender", SecurityState::warning,
       "Microsoft Defender está activo, pero sus definiciones tienen más de una semana."},
      {"defender on, no age", R"({"defender":true})", "defender", SecurityState::ok,
       "Microsoft Defender revisa cada archivo al abrirlo o descargarlo."},
      {"another antivirus", R"({"defender":false,"av":["Windows Defender","A","B"]})", "defender",
       SecurityState::ok, "Te protege A, B."},
      {"only Defender registered", R"({"defender":false,"av":["Windows Defender"]})", "defender",
       SecurityState::warning, "Desactivada: ningún antivirus revisa los archivos que abres o descargas."},
      {"defender unreadable", R"({"av":[]})", "defender", SecurityState::unknown,
       "No se pudo leer el estado de Microsoft Defender."},
      {"public profile off", R"({"firewall":[{"name":"Domain","enabled":true},{"name":"Public","enabled":false}]})",
       "firewall", SecurityState::warning, "Apagado en: redes públicas."},
      {"two profiles off and an odd one",
       R"({"firewall":[{"name":"Domain","enabled":false},{"name":"Private","enabled":false},{"name":"Lab","enabled":false}]})",
       "firewall", SecurityState::warning, "Apagado en: dominio, redes privadas, Lab."},
      {"one profile as an object", R"({"firewall":{"name":"Public","enabled":true}})", "firewall",
       SecurityState::ok, "Activo en redes de dominio, privadas y públicas."},
      {"profiles without usable fields", R"({"firewall":[{"name":1,"enabled":true}]})", "firewall",
       SecurityState::unknown, "No se pudo leer su estado."},
      {"bitlocker 0", R"({"bitlocker":0})", "bitlocker", SecurityState::unknown,
       "Este equipo no informa del cifrado del disco."},
      {"bitlocker 3", R"({"bitlocker":3})", "bitlocker", SecurityState::ok, "Cifrando el disco ahora mismo."},
      {"bitlocker 5", R"({"bitlocker":5})", "bitlocker", SecurityState::warning,
       "El disco no está cifrado. Actívalo para proteger tus datos si pierdes el equipo."},
      {"bitlocker 6", R"({"bitlocker":6})", "bitlocker", SecurityState::ok,
       "El disco está cifrado: si pierdes el equipo, nadie puede leerlo."},
      {"uac off beats consent", R"({"lua":0,"consent":0})", "uac", SecurityState::warning,
       "Desactivado: cualquier programa puede hacer cambios de administrador sin avisarte."},
      {"uac never asks", R"({"lua":1,"consent":0})", "uac", SecurityState::warning,
       "Nunca avisa antes de que un programa haga cambios en el equipo."},
      {"uac on", R"({"lua":1,"consent":5})", "uac", SecurityState::ok,
       "Windows te pregunta antes de que un programa haga cambios de administrador."},
      {"uac lua missing", R"({"consent":5})", "uac", SecurityState::unknown, "No se pudo leer su estado."},
      {"uac lua missing, consent 0", R"({"consent":0})", "uac", SecurityState::warning,
       "Nunca avisa antes de que un programa haga cambios en el equipo."},
      {"update service disabled", R"({"wu":"Disabled"})", "updates", SecurityState::warning,
       "El servicio está desactivado: Windows no recibe parches de seguridad."},
      {"lower-case disabled is a name", R"({"wu":"disabled"})", "updates", SecurityState::ok,
       "Windows busca e instala los parches de seguridad solo."},
      {"update policy", R"({"wu":"","noAutoUpdate":1})", "updates", SecurityState::warning,
       "Una directiva impide que las actualizaciones se instalen solas."},
      {"update unreadable", R"({})", "updates", SecurityState::unknown, "No se pudo leer el estado del servicio."},
      {"smartscreen OFF", R"({"smartscreen":"OFF"})", "smartscreen", SecurityState::warning,
       "Desactivado: Windows no avisa antes de abrir programas descargados desconocidos."},
      {"smartscreen policy 0", R"({"smartscreenPolicy":0})", "smartscreen", SecurityState::warning,
       "Desactivado: Windows no avisa antes de abrir programas descargados desconocidos."},
      {"smartscreen default", R"({"smartscreenPolicy":1})", "smartscreen", SecurityState::ok,
       "Avisa antes de abrir programas descargados que no conoce."},
      {"a fraction is no number", R"({"bitlocker":1.0})", "bitlocker", SecurityState::unknown,
       "Este equipo no informa del cifrado del disco."},
  };
  for (const Verdict& c : cases) {
    SCOPED_TRACE(c.name);
    const auto items = security_items(*json::parse(c.probe));
    ASSERT_EQ(items.size(), 6u);
    const SecurityItem& item = find(items, c.id);
    EXPECT_EQ(item.state, c.state);
    EXPECT_EQ(item.detail, c.detail);
  }
}

TEST(SecurityItems, AnotherAntivirusHasNoSettingsLink) {
  const auto items = security_items(*json::parse(R"({"defender":false,"av":["Avast"]})"));
  EXPECT_EQ(item_text(items[0]),
            R"({"id":"defender","title":"Protección en tiempo real","detail":"Te protege Avast.","state":"ok","settings_url":null})");
}

TEST(SecurityItems, NothingReadGivesFiveUnknownsAndSmartScreenOnInOrder) {
  json::Value all = security_items(json::Value());
  EXPECT_EQ(json::compact(all),
            R"j([{"id":"defender","title":"Protección en tiempo real","detail":"No se pudo leer el estado de Microsoft Defender.","state":"unknown","settings_url":"windowsdefender://threat"},)j"
            R"j({"id":"firewall","title":"Firewall de Windows","detail":"No se pudo leer su estado.","state":"unknown","settings_url":"windowsdefender://network"},)j"
            R"j({"id":"bitlocker","title":"Cifrado del disco (BitLocker)","detail":"Este equipo no informa del cifrado del disco.","state":"unknown","settings_url":"ms-settings:deviceencryption"},)j"
            R"j({"id":"uac","title":"Control de cuentas de usuario","detail":"No se pudo leer su estado.","state":"unknown","settings_url":null},)j"
            R"j({"id":"updates","title":"Windows Update","detail":"No se pudo leer el estado del servicio.","state":"unknown","settings_url":"ms-settings:windowsupdate"},)j"
            R"j({"id":"smartscreen","title":"SmartScreen","detail":"Avisa antes de abrir programas descargados que no conoce.","state":"ok","settings_url":"windowsdefender://appbrowser"}])j");
}

class ProtectionTest : public testing::FakeHome {
 protected:
  Env windows(std::map<std::string, std::string> vars = {}) {
    vars.emplace("SystemRoot", "C:\\Windows");
    return Env::make(Platform::windows, "C:\\Users\\ana", std::move(vars));
  }
  Env linux_env(std::map<std::string, std::string> vars = {}) {
    return Env::make(Platform::linux, home_, std::move(vars));
  }
  void exists(const std::string& path) { fake_.file_infos[path] = platform::FileInfo{}; }
};

TEST_F(ProtectionTest, ChecksRunTheProbeThroughPowerShellAndReadItsObject) {
  std::vector<std::string> argv;
  fake_.tool_handler = [&](const std::vector<std::string>& given) -> platform::OsResult<platform::ToolOutput> {
    argv = given;
    return platform::ToolOutput{1, "\r\n {\"defender\":true,\"bitlocker\":1}\r\n", "noise"};
  };
  const auto items = checks(windows());
  ASSERT_EQ(argv.size(), 5u);
  EXPECT_EQ((std::vector<std::string>(argv.begin(), argv.begin() + 4)),
            (std::vector<std::string>{"powershell", "-NoProfile", "-NonInteractive", "-EncodedCommand"}));
  EXPECT_EQ(argv[4], powershell_encoded(kProbeScript));
  EXPECT_EQ(items[0].state, SecurityState::ok);  // the exit code is ignored
  EXPECT_EQ(items[2].state, SecurityState::ok);

  fake_.tool_handler = [](const std::vector<std::string>&) -> platform::OsResult<platform::ToolOutput> {
    return platform::ToolOutput{0, "WARNING: x\n{\"defender\":true}", ""};
  };
  EXPECT_EQ(checks(windows())[0].state, SecurityState::unknown);  // text around the object: nothing read
}

TEST_F(ProtectionTest, LinuxRunsNoProbeAndClaimsNoWindowsDefence) {
  bool ran = false;
  fake_.tool_handler = [&](const std::vector<std::string>&) -> platform::OsResult<platform::ToolOutput> {
    ran = true;
    return platform::ToolOutput{};
  };
  // Every one unknown, SmartScreen too: its Windows default is no reading of this system.
  EXPECT_EQ(json::compact(json::Value(checks(linux_env()))),
            R"j([{"id":"defender","title":"Protección en tiempo real","detail":"Es una defensa de Windows: en este sistema no se comprueba.","state":"unknown","settings_url":"windowsdefender://threat"},)j"
            R"j({"id":"firewall","title":"Firewall de Windows","detail":"Es una defensa de Windows: en este sistema no se comprueba.","state":"unknown","settings_url":"windowsdefender://network"},)j"
            R"j({"id":"bitlocker","title":"Cifrado del disco (BitLocker)","detail":"Es una defensa de Windows: en este sistema no se comprueba.","state":"unknown","settings_url":"ms-settings:deviceencryption"},)j"
            R"j({"id":"uac","title":"Control de cuentas de usuario","detail":"Es una defensa de Windows: en este sistema no se comprueba.","state":"unknown","settings_url":null},)j"
            R"j({"id":"updates","title":"Windows Update","detail":"Es una defensa de Windows: en este sistema no se comprueba.","state":"unknown","settings_url":"ms-settings:windowsupdate"},)j"
            R"j({"id":"smartscreen","title":"SmartScreen","detail":"Es una defensa de Windows: en este sistema no se comprueba.","state":"unknown","settings_url":"windowsdefender://appbrowser"}])j");
  EXPECT_FALSE(ran);
}

TEST_F(ProtectionTest, WindowsWithoutPowerShellKeepsSmartScreensDefault) {
  fake_.tool_handler = [](const std::vector<std::string>&) -> platform::OsResult<platform::ToolOutput> {
    return platform::os_error(2);
  };
  EXPECT_EQ(json::compact(json::Value(checks(windows()))), json::compact(json::Value(security_items(json::Value()))));
  EXPECT_EQ(checks(windows())[5].state, SecurityState::ok);
}

struct RiskCase {
  const char* name;
  const char* command;
  std::vector<std::string> risks;
};

TEST_F(ProtectionTest, WindowsRisksOfStartupPrograms) {
  exists("C:\\Users\\ana\\AppData\\Local\\Temp\\x.exe");
  exists("C:\\Users\\ana\\AppData\\Local\\Tempest\\y.exe");
  exists("C:\\Tools\\signed.exe");
  exists("C:\\Tools\\plain.exe");
  exists("C:\\Users\\ana\\.hidden\\z.exe");
  exists("C:\\Users\\ana\\.cargo\\bin\\cargo.exe");
  exists("C:\\Users\\ana\\.x\\..\\w.exe");
  exists("C:\\Windows\\System32\\ctfmon.exe");
  exists("C:\\WindowsOld\\app.exe");
  exists("C:\\$Recycle.Bin\\S-1\\evil.exe");
  exists("C:\\Tools\\.dotfile.exe");
  fake_.signed_files = {"C:\\Tools\\signed.exe", "C:\\Users\\ana\\.cargo\\bin\\cargo.exe"};
  fake_.attributes["C:\\Tools\\signed.exe"] = 0x2;
  const Env env = windows({{"TEMP", "C:\\Users\\ana\\AppData\\Local\\Temp"},
                           {"PATH", "C:\\Nowhere;\"C:\\Windows\\System32\""},
                           {"TOOLS", "C:\\Tools"}});
  fake_.file_infos["C:\\Tools\\signed.exe"].attributes = 0x2;
  const RiskCase cases[] = {
      {"missing absolute program", "\"C:\\Gone\\app.exe\" --start", {"missing_program"}},
      {"in the temporary folder, unsigned", "C:\\Users\\ana\\AppData\\Local\\Temp\\x.exe", {"hidden_location", "unsigned"}},
      {"a sibling of TEMP by prefix", "C:\\Users\\ana\\AppData\\Local\\Tempest\\y.exe", {"hidden_location", "unsigned"}},
      {"hidden attribute, signed", "C:\\Tools\\signed.exe", {"hidden_location"}},
      {"plain unsigned", "%TOOLS%\\plain.exe /tray", {"unsigned"}},
      {"dot folder", "C:\\Users\\ana\\.hidden\\z.exe", {"hidden_location", "unsigned"}},
      {"known tool folder", "C:\\Users\\ana\\.cargo\\bin\\cargo.exe", {}},
      {"a dot file in a plain folder", "C:\\Tools\\.dotfile.exe", {"unsigned"}},
      {"found on the search path inside Windows", "ctfmon.exe", {}},
      {"relative and nowhere", "helper.exe", {}},
      {"Windows folder by plain prefix", "C:\\WindowsOld\\app.exe", {}},
      {"recycle bin kept with its dollar sign", "C:\\$Recycle.Bin\\S-1\\evil.exe", {"hidden_location", "unsigned"}},
      {"unset variable", "%NOPE%\\a.exe", {}},
  };
  for (const RiskCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(risks(env, std::string(c.command)), c.risks);
  }
  EXPECT_TRUE(risks(env, std::nullopt).empty());
}

#ifndef _WIN32  // Linux command lines name their programs by Linux paths
TEST_F(ProtectionTest, LinuxRisksNeverSayUnsigned) {
  write_file(home_ / ".hidden" / "tool", "x");
  write_file(home_ / ".local" / "bin" / "ok", "x");
  write_file(home_ / "bin" / "named", "x");
  const Env env = linux_env({{"PATH", (home_ / "none").string() + ":" + (home_ / "bin").string()}});
  EXPECT_EQ(risks(env, (home_ / ".hidden" / "tool").string() + " --min"), std::vector<std::string>{"hidden_location"});
  EXPECT_TRUE(risks(env, (home_ / ".local" / "bin" / "ok").string()).empty());
  EXPECT_EQ(risks(env, (home_ / "gone").string()), std::vector<std::string>{"missing_program"});
  EXPECT_TRUE(risks(env, std::string("named %U")).empty());
  EXPECT_TRUE(risks(env, std::string("absent-tool")).empty());
}
#endif

TEST(DotFolder, LooksOnlyAtTheFoldersAboveTheFile) {
  EXPECT_TRUE(dot_folder("C:\\Users\\ana\\.x\\a.exe"));
  EXPECT_FALSE(dot_folder("C:\\Users\\ana\\.local\\a.exe"));
  EXPECT_FALSE(dot_folder("C:\\Users\\ana\\..\\a.exe"));
  EXPECT_FALSE(dot_folder("C:\\Users\\ana\\.exe"));
  EXPECT_FALSE(dot_folder("a.exe"));
}

TEST_F(ProtectionTest, PermissionsFromTheConsentStore) {
  platform::FakeRegistry registry;
  platform::ScopedRegistry use(registry);
  EXPECT_EQ(permissions(windows()), std::nullopt);
  EXPECT_EQ(permissions(linux_env()), std::nullopt);

  const std::string store = "Software\\Microsoft\\Windows\\CurrentVersion\\CapabilityAccessManager\\ConsentStore";
  auto set = [&](const std::string& key, const std::string& value) {
    ASSERT_TRUE(registry.create_key(platform::RegistryHive::current_user, store + "\\" + key));
    ASSERT_TRUE(registry.write_value(platform::RegistryHive::current_user, store + "\\" + key, "Value",
                                     {platform::registry_type::string, platform::string_bytes(value)}));
  };
  ASSERT_TRUE(registry.create_key(platform::RegistryHive::current_user, store));
  EXPECT_EQ(json::compact(json::Value(permissions(windows()))), "[]");

  set("webcam\\Microsoft.WindowsCamera_8wekyb3d8bbwe", "Allow");
  set("webcam\\Contoso.Denied_abc", "Deny");
  set("webcam\\NonPackaged\\C:#Program Files#Zoom#zoom.exe", "Deny");
  set("webcam\\NonPackaged\\C:#A#app.exe", "Allow");
  set("webcam\\NonPackaged\\C:#B#App.exe", "Allow");
  set("webcam\\Plain", "Allow");
  set("microphone\\Contoso.Denied_abc", "Deny");
  set("location\\NonPackaged\\C:#M1#Ébano.exe", "Allow");
  set("location\\NonPackaged\\C:#M2#ébano.exe", "Allow");
  EXPECT_EQ(json::compact(json::Value(permissions(windows()))),
            R"([{"service":"webcam","title":"Cámara","apps":["app","Plain","WindowsCamera","zoom"],"settings_url":"ms-settings:privacy-webcam"},)"
            R"({"service":"location","title":"Ubicación","apps":["Ébano","ébano"],"settings_url":"ms-settings:privacy-location"}])");
}

#ifndef _WIN32  // the entries are Linux command lines (as above)
TEST_F(ProtectionTest, ReportKeepsRiskyEntriesInOrderAndWritesEveryKey) {
  const Env env = linux_env();
  write_file(home_ / ".x" / "bad", "x");
  std::vector<StartupEntry> entries = {
      {std::nullopt, json::Value{{"id", "a"}}},
      {(home_ / "gone").string(), json::Value{{"id", "b"}}},
      {(home_ / ".x" / "bad").string(), json::Value{{"id", "c"}}},
  };
  const json::Value report = check(env, std::move(entries));
  EXPECT_EQ(json::compact(report["risky"]),
            R"([{"item":{"id":"b"},"risks":["missing_program"]},{"item":{"id":"c"},"risks":["hidden_location"]}])");
  EXPECT_EQ(report["startup_checked"], 3);
  EXPECT_TRUE(report["permissions"].is_null());
  std::vector<std::string> keys;
  for (auto it = report.begin(); it != report.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"security", "risky", "startup_checked", "permissions"}));

  const json::Value empty = check(env, {});
  EXPECT_EQ(json::compact(empty["risky"]), "[]");
  EXPECT_EQ(empty["startup_checked"], 0);
}
#endif

}  // namespace
}  // namespace norvel::protection
