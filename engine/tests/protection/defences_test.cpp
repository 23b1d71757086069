// The defences: verdicts from probe values, the probe run through PowerShell on Windows, and no
// probe elsewhere.
#include "protection/defences.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "base64.h"
#include "protection/protection_fixture.h"

namespace norvel::protection {
namespace {

// Checks how probe JSON becomes security items and how the probe is started. The table feeds
// security_items() one small object at a time and looks up the affected item by id; two further
// tests compare items as JSON text, which pins the key order too. The fixture tests go through
// checks() with a fake tool handler, so they cover the command line, the reading of the output and
// a tool that cannot be started. Some tests index the items by position, so they depend on a fixed
// order: defender is 0, bitlocker 2 and smartscreen 5.
std::string item_text(const SecurityItem& item) { return json::compact(json::Value(item)); }

// Returns a reference into the caller's vector, so items must outlive the result; passing a
// temporary would leave it dangling. A missing id throws, which GoogleTest reports as a failure of
// the running test.
const SecurityItem& find(const std::vector<SecurityItem>& items, std::string_view id) {
  for (const SecurityItem& item : items) {
    if (item.id == id) return item;
  }
  throw std::runtime_error("no item " + std::string(id));
}

// probe must be valid JSON, because the loop dereferences the parse result directly; detail is
// compared as the full text, not as a fragment.
struct Verdict {
  const char* name;
  const char* probe;
  const char* id;
  SecurityState state;
  const char* detail;
};

// Many cases sit at the edge of a rule. A signature age of 7 is still ok and 8 warns, while a
// missing age counts as ok. Windows Defender is left out of the antivirus list, so alone it gives
// the warning, and A and B are joined. A lone firewall object reads like a list of one, and an
// unknown profile such as Lab keeps its own name. For uac, lua 0 wins over consent 0, but consent
// 0 warns even without lua. Numbers must be integers: bitlocker 1.0 gives unknown, though 1 gives
// ok.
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
    // Each probe gives six items however little it holds, so the full count is checked before
    // find() picks one.
    ASSERT_EQ(items.size(), 6u);
    const SecurityItem& item = find(items, c.id);
    EXPECT_EQ(item.state, c.state);
    EXPECT_EQ(item.detail, c.detail);
  }
}

// When nothing is read the defender item still carries a settings link; with another antivirus in
// charge it is null instead.
TEST(SecurityItems, AnotherAntivirusHasNoSettingsLink) {
  const auto items = security_items(*json::parse(R"({"defender":false,"av":["Avast"]})"));
  EXPECT_EQ(item_text(items[0]),
            R"({"id":"defender","title":"Protección en tiempo real","detail":"Te protege Avast.","state":"ok","settings_url":null})");
}

TEST(SecurityItems, NothingReadGivesFiveUnknownsAndSmartScreenOnInOrder) {
  // A null value acts as a probe that gave nothing. SmartScreen takes missing values as its
  // default, which is on, so it alone is ok.
  json::Value all = security_items(json::Value());
  // The raw strings use the delimiter j because the BitLocker title ends in a parenthesis followed
  // by a quote, which would close a plain raw string early.
  EXPECT_EQ(json::compact(all),
            R"j([{"id":"defender","title":"Protección en tiempo real","detail":"No se pudo leer el estado de Microsoft Defender.","state":"unknown","settings_url":"windowsdefender://threat"},)j"
            R"j({"id":"firewall","title":"Firewall de Windows","detail":"No se pudo leer su estado.","state":"unknown","settings_url":"windowsdefender://network"},)j"
            R"j({"id":"bitlocker","title":"Cifrado del disco (BitLocker)","detail":"Este equipo no informa del cifrado del disco.","state":"unknown","settings_url":"ms-settings:deviceencryption"},)j"
            R"j({"id":"uac","title":"Control de cuentas de usuario","detail":"No se pudo leer su estado.","state":"unknown","settings_url":null},)j"
            R"j({"id":"updates","title":"Windows Update","detail":"No se pudo leer el estado del servicio.","state":"unknown","settings_url":"ms-settings:windowsupdate"},)j"
            R"j({"id":"smartscreen","title":"SmartScreen","detail":"Avisa antes de abrir programas descargados que no conoce.","state":"ok","settings_url":"windowsdefender://appbrowser"}])j");
}

class DefencesTest : public testing::ProtectionHome {};

TEST_F(DefencesTest, ChecksRunTheProbeThroughPowerShellAndReadItsObject) {
  std::vector<std::string> argv;
  // Keeps the arguments for the checks below and answers with exit code 1, error text and line
  // breaks around the object; none of these may stop the object from being read.
  fake_.tool_handler = [&](const std::vector<std::string>& given) -> platform::OsResult<platform::ToolOutput> {
    argv = given;
    return platform::ToolOutput{1, "\r\n {\"defender\":true,\"bitlocker\":1}\r\n", "noise"};
  };
  const auto items = checks(windows());
  // Stops here if the count is wrong, since begin() + 4 and argv[4] below need five arguments.
  ASSERT_EQ(argv.size(), 5u);
  EXPECT_EQ((std::vector<std::string>(argv.begin(), argv.begin() + 4)),
            (std::vector<std::string>{"powershell", "-NoProfile", "-NonInteractive", "-EncodedCommand"}));
  // PowerShell expects base64 of the UTF-16LE text after -EncodedCommand, which spares the script
  // any command-line quoting.
  EXPECT_EQ(argv[4], powershell_encoded(kProbeScript));
  EXPECT_EQ(items[0].state, SecurityState::ok);  // the exit code is ignored
  EXPECT_EQ(items[2].state, SecurityState::ok);

  fake_.tool_handler = [](const std::vector<std::string>&) -> platform::OsResult<platform::ToolOutput> {
    return platform::ToolOutput{0, "WARNING: x\n{\"defender\":true}", ""};
  };
  EXPECT_EQ(checks(windows())[0].state, SecurityState::unknown);  // text around the object: nothing read
}

TEST_F(DefencesTest, LinuxRunsNoProbeAndListsNoWindowsDefence) {
  // An empty list alone would not show whether the tool was started, so the handler records it.
  bool ran = false;
  fake_.tool_handler = [&](const std::vector<std::string>&) -> platform::OsResult<platform::ToolOutput> {
    ran = true;
    return platform::ToolOutput{};
  };
  // Not six rows of "unknown": a defence this system does not have is neither shown nor counted.
  EXPECT_EQ(json::compact(json::Value(checks(linux_env()))), "[]");
  EXPECT_FALSE(ran);
}

TEST_F(DefencesTest, WindowsWithoutPowerShellKeepsSmartScreensDefault) {
  fake_.tool_handler = [](const std::vector<std::string>&) -> platform::OsResult<platform::ToolOutput> {
    return platform::os_error(2);
  };
  // A failed start must give the same six items as a null probe, so the comparison is with
  // security_items() itself and not with a copied text.
  EXPECT_EQ(json::compact(json::Value(checks(windows()))), json::compact(json::Value(security_items(json::Value()))));
  EXPECT_EQ(checks(windows())[5].state, SecurityState::ok);
}

}  // namespace
}  // namespace norvel::protection
