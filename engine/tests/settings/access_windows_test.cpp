// The Windows backends of the system-access layer. Registry values and service start types over
// the fake registry: every value kind with its exact bytes, unsupported types with their texts,
// deletion, denial, and service start types in both directions. Scheduled tasks and power settings
// through the runner fake: the exact argument vectors and script texts, how each answer reads, and
// where a failed step stops.
#include "settings/access_windows.h"

#include <gtest/gtest.h>

#include "base64.h"
#include "platform/fake.h"
#include "platform/registry_fake.h"
#include "settings/fake_access.h"
#include "settings/values.h"

namespace norvel::settings::windows {
namespace {

namespace type = platform::registry_type;
using platform::RegistryHive;
using platform::RegistryValue;

// The calls under test take Hive::HKCU and Hive::HKLM, while the fake is asked through these two
// names, so each check also covers the mapping from one to the other.
constexpr auto kUser = RegistryHive::current_user;
constexpr auto kMachine = RegistryHive::local_machine;
const std::string kKey = "Software\\NorvelTest";

// The text must be valid JSON, but its shape is not checked here. That lets a test pass a
// malformed registry value, such as a bare string, and see how write_value refuses it.
Observed reg(std::string_view json_text) { return Observed::present(json::parse(json_text).value()); }

// store and stored talk to the fake registry directly, past the encoding under test. Reads and
// writes can therefore be checked against raw bytes, and not only against each other, where two
// matching mistakes would cancel out.
class RegistryBackend : public ::testing::Test {
 protected:
  platform::FakeRegistry registry_;
  platform::ScopedRegistry use_{registry_};

  void store(RegistryHive hive, const std::string& key, const std::string& name, RegistryValue value) {
    // A failed ASSERT leaves only this helper, and the calling test goes on.
    ASSERT_TRUE(registry_.write_value(hive, key, name, value).ok());
  }
  RegistryValue stored(RegistryHive hive, const std::string& key, const std::string& name) {
    auto value = registry_.read_value(hive, key, name);
    // ASSERT needs a function returning void, so a missing value is reported with EXPECT and an
    // empty RegistryValue is returned for the caller to compare.
    EXPECT_TRUE(value.ok()) << name;
    return value ? *value : RegistryValue{};
  }
};

TEST_F(RegistryBackend, EveryKindWritesItsBytesAndReadsBack) {
  struct Case {
    const char* name;
    const char* value;
    RegistryValue bytes;
  };
  // Numbers are stored lowest byte first: 305419896 is 0x12345678, hence 78 56 34 12. Text is
  // UTF-16 with a two-byte zero at the end, so ñ (U+00F1) becomes F1 00. In a multi_string every
  // entry has its own zero and one more closes the list, which leaves just that closing zero for
  // an empty list.
  const Case cases[] = {
      {"dword", R"({"type":"dword","data":305419896})", {type::dword, {0x78, 0x56, 0x34, 0x12}}},
      {"qword", R"({"type":"qword","data":1311768467463790320})",
       {type::qword, {0xF0, 0xDE, 0xBC, 0x9A, 0x78, 0x56, 0x34, 0x12}}},
      {"string", R"({"type":"string","data":"a\u00f1"})", {type::string, {'a', 0, 0xF1, 0, 0, 0}}},
      {"expand_string", R"({"type":"expand_string","data":"%X%"})", {type::expand_string, {'%', 0, 'X', 0, '%', 0, 0, 0}}},
      {"multi_string", R"({"type":"multi_string","data":["a","b"]})", {type::multi_string, {'a', 0, 0, 0, 'b', 0, 0, 0, 0, 0}}},
      {"empty multi_string", R"({"type":"multi_string","data":[]})", {type::multi_string, {0, 0}}},
      {"binary", R"({"type":"binary","data":[0,255,16]})", {type::binary, {0, 255, 16}}},
  };
  for (const Case& c : cases) {
    // The case name doubles as the value name, so the cases sit side by side in one key without
    // overwriting each other.
    ASSERT_TRUE(write_value(Hive::HKCU, kKey, c.name, reg(c.value)).ok()) << c.name;
    EXPECT_EQ(stored(kUser, kKey, c.name), c.bytes) << c.name;
    auto back = read_value(Hive::HKCU, kKey, c.name);
    ASSERT_TRUE(back.ok()) << c.name;
    // Type and data must both survive the round trip; %X% comes back as written, not expanded.
    EXPECT_EQ(*back, reg(c.value)) << c.name;
  }
}

TEST_F(RegistryBackend, StoredShapesOtherProgramsLeave) {
  // All the trailing zeros are cut, not just the one terminator.
  store(kUser, kKey, "Ceros", {type::string, {'a', 0, 'b', 0, 0, 0, 0, 0, 0, 0}});
  // No terminator and an odd length: the last byte, 'c', is half a UTF-16 unit and is dropped,
  // leaving "ab".
  store(kUser, kKey, "SinCero", {type::string, {'a', 0, 'b', 0, 'c'}});
  // The extra zero in the middle is an empty entry. It is skipped and does not end the list, so
  // "b" is still read.
  store(kUser, kKey, "Lista", {type::multi_string, {'a', 0, 0, 0, 0, 0, 'b', 0, 0, 0, 0, 0}});
  // A number longer than its type is read from its first bytes: four here, eight for the qword
  // below. The 9s and the 7 are ignored.
  store(kUser, kKey, "Ancho", {type::dword, {1, 0, 0, 0, 9, 9, 9, 9}});
  store(kUser, kKey, "Largo", {type::qword, {1, 0, 0, 0, 0, 0, 0, 0, 7}});
  EXPECT_EQ(*read_value(Hive::HKCU, kKey, "Ceros"), reg(R"({"type":"string","data":"ab"})"));
  EXPECT_EQ(*read_value(Hive::HKCU, kKey, "SinCero"), reg(R"({"type":"string","data":"ab"})"));
  EXPECT_EQ(*read_value(Hive::HKCU, kKey, "Lista"), reg(R"({"type":"multi_string","data":["a","b"]})"));
  EXPECT_EQ(*read_value(Hive::HKCU, kKey, "Ancho"), reg(R"({"type":"dword","data":1})"));
  EXPECT_EQ(*read_value(Hive::HKCU, kKey, "Largo"), reg(R"({"type":"qword","data":1})"));
  // Written with sorted keys inside an observed value.
  EXPECT_EQ(json::compact(json::Value(*read_value(Hive::HKCU, kKey, "Ancho"))),
            R"({"state":"present","value":{"data":1,"type":"dword"}})");
}

TEST_F(RegistryBackend, UnsupportedTypesAndShortNumbers) {
  struct Case {
    const char* name;
    RegistryValue value;
    const char* message;
  };
  // The error carries the type's name. A dword or qword with too few bytes gets the same error
  // instead of being padded with zeros. Big-endian numbers are refused here, although read_service
  // accepts one as a start type.
  const Case cases[] = {
      {"none", {type::none, {}}, "tipo de registro no compatible: REG_NONE"},
      {"big endian", {type::dword_big_endian, {0, 0, 0, 1}}, "tipo de registro no compatible: REG_DWORD_BIG_ENDIAN"},
      {"link", {type::link, {}}, "tipo de registro no compatible: REG_LINK"},
      {"resources", {type::resource_list, {}}, "tipo de registro no compatible: REG_RESOURCE_LIST"},
      {"descriptor", {type::full_resource_descriptor, {}}, "tipo de registro no compatible: REG_FULL_RESOURCE_DESCRIPTOR"},
      {"requirements", {type::resource_requirements_list, {}},
       "tipo de registro no compatible: REG_RESOURCE_REQUIREMENTS_LIST"},
      {"short dword", {type::dword, {1, 0}}, "tipo de registro no compatible: REG_DWORD"},
      {"short qword", {type::qword, {1, 0, 0, 0}}, "tipo de registro no compatible: REG_QWORD"},
  };
  for (const Case& c : cases) {
    store(kUser, kKey, c.name, c.value);
    auto read = read_value(Hive::HKCU, kKey, c.name);
    ASSERT_FALSE(read.ok()) << c.name;
    EXPECT_EQ(read.error(), AccessError::failed(c.message)) << c.name;
  }
  // The standard registry types end at 11, REG_QWORD. A value stored with type 12 reads as absent,
  // so a caller cannot tell it from a missing one.
  store(kUser, kKey, "twelve", {12, {1}});
  EXPECT_EQ(*read_value(Hive::HKCU, kKey, "twelve"), Observed::absent());
}

TEST_F(RegistryBackend, MissingThingsReadAbsentAndDeleteQuietly) {
  EXPECT_EQ(*read_value(Hive::HKCU, "Software\\Nada", "x"), Observed::absent());
  EXPECT_TRUE(write_value(Hive::HKCU, "Software\\Nada", "x", Observed::absent()).ok());
  // Deleting below a missing key must succeed without creating that key on the way.
  EXPECT_FALSE(registry_.open_key(kUser, "Software\\Nada", platform::RegistryAccess::read).ok());
  // Storing another value makes the key exist, so the next deletion meets a present key with a
  // missing value. The last one then removes a value that is really there.
  store(kUser, kKey, "other", {type::dword, {1, 0, 0, 0}});
  EXPECT_TRUE(write_value(Hive::HKCU, kKey, "x", Observed::absent()).ok());
  store(kUser, kKey, "x", {type::dword, {1, 0, 0, 0}});
  EXPECT_TRUE(write_value(Hive::HKCU, kKey, "x", Observed::absent()).ok());
  EXPECT_EQ(*read_value(Hive::HKCU, kKey, "x"), Observed::absent());
}

TEST_F(RegistryBackend, AStringReplacesADwordAndBadValuesTouchNothing) {
  store(kUser, kKey, "v", {type::dword, {1, 0, 0, 0}});
  // The new value brings its own type; the dword type stored before is not kept.
  ASSERT_TRUE(write_value(Hive::HKCU, kKey, "v", reg(R"({"type":"string","data":"x"})")).ok());
  EXPECT_EQ(stored(kUser, kKey, "v").type, type::string);
  struct Case {
    const char* value;
    const char* message;
  };
  // The limits are tested one past the end: 4294967296 is 2^32, which no longer fits 32 bits, and
  // 256 no longer fits a byte. The other cases break the shape: an unknown type, no data, and no
  // object at all.
  const Case cases[] = {
      {R"({"type":"dword","data":4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"type":"word","data":1})",
       "unknown variant `word`, expected one of `dword`, `qword`, `string`, `expand_string`, `multi_string`, `binary`"},
      {R"({"type":"binary","data":[256]})", "invalid value: integer `256`, expected u8"},
      {R"({"type":"string"})", "missing field `data`"},
      {R"("x")", "invalid type: string \"x\", expected adjacently tagged enum RegValue"},
  };
  for (const Case& c : cases) {
    auto written = write_value(Hive::HKCU, "Software\\Intacto", "v", reg(c.value));
    ASSERT_FALSE(written.ok()) << c.value;
    EXPECT_EQ(written.error(), AccessError::failed(c.message)) << c.value;
  }
  // The value is decoded before the key is touched. If write_value opened or created the key
  // first, a refused value would leave an empty key behind.
  EXPECT_FALSE(registry_.open_key(kUser, "Software\\Intacto", platform::RegistryAccess::read).ok());
}

TEST_F(RegistryBackend, RefusedChangesAreDenied) {
  // The value is stored before changes are denied, because the setup writes through the same fake
  // registry.
  store(kMachine, "Software\\Policies", "x", {type::dword, {1, 0, 0, 0}});
  registry_.deny_changes(kMachine, "Software\\Policies");
  EXPECT_EQ(write_value(Hive::HKLM, "Software\\Policies", "x", Observed::absent()).error(), AccessError::denied());
  // The denial also covers keys below the denied one, so creating Sub fails in the same way as
  // deleting x.
  EXPECT_EQ(write_value(Hive::HKLM, "Software\\Policies\\Sub", "x", reg(R"({"type":"dword","data":1})")).error(),
            AccessError::denied());
  // Only changes are refused; reading the same value still works.
  EXPECT_TRUE(read_value(Hive::HKLM, "Software\\Policies", "x").ok());
}

TEST_F(RegistryBackend, ServiceStartTypesRead) {
  struct Case {
    const char* name;
    RegistryValue start;
    std::optional<RegistryValue> delayed;
    std::optional<const char*> expected;  // nothing: Unsupported
  };
  // Start 2 is automatic, 3 manual and 4 disabled. DelayedAutostart matters only when it is
  // exactly 1, so 5 still reads as automatic. Start types 0 and 1 have no name here and are
  // unsupported. This reader is stricter than read_value about length: an eight-byte dword is
  // refused, and so is the text "3".
  const Case cases[] = {
      {"Auto", {type::dword, {2, 0, 0, 0}}, std::nullopt, "automatic"},
      {"AutoDelayed", {type::dword, {2, 0, 0, 0}}, RegistryValue{type::dword, {1, 0, 0, 0}}, "automatic_delayed"},
      {"AutoOdd", {type::dword, {2, 0, 0, 0}}, RegistryValue{type::dword, {5, 0, 0, 0}}, "automatic"},
      {"Manual", {type::dword, {3, 0, 0, 0}}, std::nullopt, "manual"},
      {"BigEndian", {type::dword_big_endian, {0, 0, 0, 4}}, std::nullopt, "disabled"},
      {"Boot", {type::dword, {0, 0, 0, 0}}, std::nullopt, std::nullopt},
      {"System", {type::dword, {1, 0, 0, 0}}, std::nullopt, std::nullopt},
      {"Wide", {type::dword, {3, 0, 0, 0, 0, 0, 0, 0}}, std::nullopt, std::nullopt},
      {"Text", {type::string, platform::string_bytes("3")}, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    store(kMachine, service_key(c.name), "Start", c.start);
    // Cases without the second value leave it out of the registry altogether, so a missing
    // DelayedAutostart must count as not delayed.
    if (c.delayed) store(kMachine, service_key(c.name), "DelayedAutostart", *c.delayed);
    auto read = read_service(c.name);
    if (!c.expected) {
      ASSERT_FALSE(read.ok()) << c.name;
      EXPECT_EQ(read.error(), AccessError::unsupported()) << c.name;
      continue;
    }
    ASSERT_TRUE(read.ok()) << c.name;
    EXPECT_EQ(json::compact(json::Value(*read)), std::string(R"({"state":"present","value":{"start":")") + *c.expected + "\"}}")
        << c.name;
  }
  // Unlike a missing registry value, a missing service is unsupported, not absent.
  EXPECT_EQ(read_service("NoSuch").error(), AccessError::unsupported());
}

TEST_F(RegistryBackend, ServiceStartTypesWritten) {
  struct Case {
    const char* start;
    std::uint8_t start_value;
    std::uint8_t delayed;
  };
  // The order matters: manual comes right after automatic_delayed, which left DelayedAutostart at
  // 1. The flag must go back to 0, which shows that every write sets both values and no old delay
  // survives.
  const Case cases[] = {{"automatic", 2, 0}, {"automatic_delayed", 2, 1}, {"manual", 3, 0}, {"disabled", 4, 0}};
  // The service has to exist first, since write_service does not create one.
  store(kMachine, service_key("Fax"), "Start", {type::dword, {3, 0, 0, 0}});
  for (const Case& c : cases) {
    ASSERT_TRUE(write_service("Fax", reg(std::string(R"({"start":")") + c.start + "\"}")).ok()) << c.start;
    EXPECT_EQ(stored(kMachine, service_key("Fax"), "Start"), (RegistryValue{type::dword, {c.start_value, 0, 0, 0}}));
    EXPECT_EQ(stored(kMachine, service_key("Fax"), "DelayedAutostart"), (RegistryValue{type::dword, {c.delayed, 0, 0, 0}}));
  }
  // A start type may also come as an object with one member whose value is null.
  EXPECT_TRUE(write_service("Fax", reg(R"({"start":{"manual":null}})")).ok());
  EXPECT_EQ(write_service("Fax", Observed::absent()).error(), AccessError::failed("un servicio no se puede quitar"));
  EXPECT_EQ(write_service("Fax", reg(R"({"start":3})")).error(),
            AccessError::failed("invalid type: integer `3`, expected string or map"));
  // A missing start member is treated as null, so the message names null and not a missing field.
  EXPECT_EQ(write_service("Fax", reg(R"({})")).error(), AccessError::failed("invalid type: null, expected string or map"));
  EXPECT_EQ(write_service("Fax", reg(R"({"start":"boot"})")).error(),
            AccessError::failed("unknown variant `boot`, expected one of `automatic`, `automatic_delayed`, `manual`, `disabled`"));
  // A missing service fails with the registry's not-found text and creates nothing.
  auto missing = write_service("NoSuch", reg(R"({"start":"manual"})"));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().kind, AccessError::Kind::failed);
  EXPECT_FALSE(registry_.open_key(kMachine, service_key("NoSuch"), platform::RegistryAccess::read).ok());
  // Denied only now, because the writes above need this key open to changes.
  registry_.deny_changes(kMachine, service_key("Fax"));
  EXPECT_EQ(write_service("Fax", reg(R"({"start":"disabled"})")).error(), AccessError::denied());
}


using platform::cannot_start;
using platform::tool_output;

using Argv = std::vector<std::string>;

using testing::present;

// Queue one scripted answer for each expected tool run, in the order of the runs. calls returns a
// copy of the recorded command lines, so a list kept by a test does not grow with later runs.
class Tools : public ::testing::Test {
 protected:
  platform::FakeOs fake_;
  platform::ScopedOs use_{fake_};
  std::vector<Argv> calls() { return fake_.calls().tools; }
};

TEST_F(Tools, TaskScriptSplitsThePathAtItsLastBackslash) {
  EXPECT_EQ(task_script("\\Microsoft\\Windows\\Customer Experience Improvement Program\\Consolidator"),
            "$t = Get-ScheduledTask -TaskPath '\\Microsoft\\Windows\\Customer Experience Improvement Program\\' "
            "-TaskName 'Consolidator' -ErrorAction SilentlyContinue; if ($null -eq $t) { 'MISSING' } else { "
            "$t.State.ToString() }");
  // With no backslash at all, the task is looked up in the root folder.
  EXPECT_EQ(task_script("Root Task"),
            "$t = Get-ScheduledTask -TaskPath '\\' -TaskName 'Root Task' -ErrorAction SilentlyContinue; if ($null -eq "
            "$t) { 'MISSING' } else { $t.State.ToString() }");
  EXPECT_NE(task_script("\\Only").find("-TaskPath '\\' -TaskName 'Only'"), std::string::npos);
  // Inside a single-quoted PowerShell string a quote is written twice. PowerShell also accepts the
  // curly quote U+2019 (bytes E2 80 99) as a closing quote, so it needs doubling too, or a task
  // name could end the string early.
  EXPECT_NE(task_script("\\It's\\A\xE2\x80\x99s").find("-TaskPath '\\It''s\\' -TaskName 'A\xE2\x80\x99\xE2\x80\x99s'"),
            std::string::npos);
}

TEST_F(Tools, ReadTaskRunsTheEncodedScriptAndReadsTheAnswer) {
  struct Case {
    const char* name;
    platform::OsResult<platform::ToolOutput> answer;
    AccessResult<Observed> expected;
  };
  // The output is trimmed and compared with its letter case: exactly Disabled means off, MISSING
  // means unsupported, and another word such as Ready counts as enabled. Only when the output is
  // blank does the error text decide, and it can be in Spanish, as the denied case shows.
  const Case cases[] = {
      {"disabled, trimmed", tool_output(0, "Disabled\r\n   "), present(R"({"enabled":false})")},
      {"ready", tool_output(0, "Ready"), present(R"({"enabled":true})")},
      {"other letter case", tool_output(0, "disabled"), present(R"({"enabled":true})")},
      {"missing", tool_output(0, "MISSING\r\n"), AccessError::unsupported()},
      {"empty, denied", tool_output(1, "", "Acceso denegado."), AccessError::denied()},
      {"empty, failed", tool_output(1, " ", "boom \n"), AccessError::failed("boom")},
      {"cannot start", cannot_start(), AccessError::failed("No such file or directory (os error 2)")},
  };
  for (const Case& c : cases) {
    fake_.script_tool(c.answer);
    auto read = read_task("\\A\\B");
    // Checked first because the next lines take either the value or the error from both results,
    // and that works only if they agree.
    ASSERT_EQ(read.ok(), c.expected.ok()) << c.name;
    if (read.ok()) EXPECT_EQ(*read, *c.expected) << c.name;
    else EXPECT_EQ(read.error(), c.expected.error()) << c.name;
  }
  const auto ran = calls();
  ASSERT_EQ(ran.size(), std::size(cases));
  // The whole script travels as one encoded argument, so quotes and spaces in a task path need no
  // escaping on the command line.
  EXPECT_EQ(ran[0], (Argv{"powershell.exe", "-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass",
                          "-EncodedCommand", powershell_encoded(task_script("\\A\\B"))}));
}

TEST_F(Tools, WriteTaskSwitches) {
  struct Case {
    const char* name;
    Observed wanted;
    const char* flag;
  };
  // Only the JSON boolean true enables a task. Text, a missing member and absent all disable it,
  // so writing absent switches the task off and does not delete it.
  const Case cases[] = {
      {"true", present(R"({"enabled":true})"), "/Enable"},
      {"false", present(R"({"enabled":false})"), "/Disable"},
      {"text instead of true", present(R"({"enabled":"true"})"), "/Disable"},
      {"missing member", present(R"({})"), "/Disable"},
      {"absent", Observed::absent(), "/Disable"},
  };
  for (const Case& c : cases) {
    fake_.script_tool(tool_output(0, "SUCCESS"));
    EXPECT_TRUE(write_task("\\A B\\C", c.wanted).ok()) << c.name;
    // The path is passed as a single argument, so its space needs no added quotes.
    EXPECT_EQ(calls().back(), (Argv{"schtasks.exe", "/Change", "/TN", "\\A B\\C", c.flag})) << c.name;
  }
  fake_.script_tool(tool_output(1, "", "ERROR: Access is denied.\r\n"));
  EXPECT_EQ(write_task("\\T", Observed::absent()).error(), AccessError::denied());
  // With nothing in the error stream, the message comes from the normal output, without its line
  // break.
  fake_.script_tool(tool_output(1, "ERROR: The specified task name \"\\T\" does not exist.\r\n"));
  EXPECT_EQ(write_task("\\T", Observed::absent()).error(),
            AccessError::failed("ERROR: The specified task name \"\\T\" does not exist."));
  fake_.script_tool(cannot_start());
  EXPECT_EQ(write_task("\\T", Observed::absent()).error(), AccessError::failed("No such file or directory (os error 2)"));
}

TEST_F(Tools, ReadPowerTakesTheLastTwoHexadecimalTokens) {
  // Five tokens start with 0x: minimum, maximum, increment, mains and battery. The last two give
  // 0x258 = 600 for ac and 0x12c = 300 for dc. The labels around them are not used, as the bare
  // tokens in the cases below show, so their language does not matter.
  const std::string query =
      "Power Scheme GUID: 381b4222-f694-41f0-9685-ff5bb260df2e  (Balanced)\r\n"
      "  Subgroup GUID: 0012ee47 (Display)\r\n    Minimum Possible Setting: 0x00000000\r\n"
      "    Maximum Possible Setting: 0xffffffff\r\n    Possible Settings increment: 0x00000001\r\n"
      "  Current AC Power Setting Index: 0x00000258\r\n  Current DC Power Setting Index: 0x0000012c\r\n";
  fake_.script_tool(tool_output(0, query));
  EXPECT_EQ(*read_power("sub", "set"), present(R"({"ac":600,"dc":300})"));
  EXPECT_EQ(calls().back(), (Argv{"powercfg.exe", "/query", "SCHEME_CURRENT", "sub", "set"}));
  struct Case {
    const char* name;
    platform::OsResult<platform::ToolOutput> answer;
    AccessResult<Observed> expected;
  };
  // Tokens that do not parse are dropped before the last two are taken. 0X10 lacks the lowercase
  // prefix, 0x100000000 is 2^32 and does not fit, and 0x and 0xg have no usable digits, so 0x5 and
  // 0x6 remain as the pair. A failed exit code makes even two good tokens unsupported.
  const Case cases[] = {
      {"capital X not counted", tool_output(0, "0x1 0X10 0x2"), present(R"({"ac":1,"dc":2})")},
      {"plus sign and capitals", tool_output(0, "0x+A 0xFF"), present(R"({"ac":10,"dc":255})")},
      {"beyond 32 bits dropped", tool_output(0, "0x1 0x2 0x100000000"), present(R"({"ac":1,"dc":2})")},
      {"bare 0x dropped", tool_output(0, "0x5 0x 0x6 0xg"), present(R"({"ac":5,"dc":6})")},
      {"fewer than two", tool_output(0, "0x5"), AccessError::unsupported()},
      {"powercfg fails", tool_output(1, "0x1 0x2"), AccessError::unsupported()},
      {"cannot start", cannot_start(), AccessError::failed("No such file or directory (os error 2)")},
  };
  for (const Case& c : cases) {
    fake_.script_tool(c.answer);
    auto read = read_power("s", "t");
    ASSERT_EQ(read.ok(), c.expected.ok()) << c.name;
    if (read.ok()) EXPECT_EQ(*read, *c.expected) << c.name;
    else EXPECT_EQ(read.error(), c.expected.error()) << c.name;
  }
}

TEST_F(Tools, WritePowerRunsThreeStepsInOrder) {
  // One success for each step; with fewer answers a later step could not start.
  for (int i = 0; i < 3; ++i) fake_.script_tool(tool_output(0, ""));
  ASSERT_TRUE(write_power("sub", "set", present(R"({"ac":10,"dc":5})")).ok());
  // The values go out in decimal, though the query prints them in hexadecimal. Activating the
  // scheme comes last so that both new values take effect together.
  EXPECT_EQ(calls(), (std::vector<Argv>{{"powercfg.exe", "/setacvalueindex", "SCHEME_CURRENT", "sub", "set", "10"},
                                        {"powercfg.exe", "/setdcvalueindex", "SCHEME_CURRENT", "sub", "set", "5"},
                                        {"powercfg.exe", "/setactive", "SCHEME_CURRENT"}}));
}

TEST_F(Tools, AFailedBatteryStepRunsNoReactivation) {
  // The mains step succeeds and the battery step fails.
  fake_.script_tool(tool_output(0, ""));
  fake_.script_tool(tool_output(1, "Invalid Parameters -- try \"/?\" for help"));
  EXPECT_EQ(write_power("s", "t", present(R"({"ac":1,"dc":2})")).error(),
            AccessError::failed("Invalid Parameters -- try \"/?\" for help"));
  // No third run follows: the mains value already written is neither activated nor put back, so a
  // caller that gets this error may face a half-changed pair.
  EXPECT_EQ(calls().size(), 2u);
  EXPECT_EQ(calls().back()[1], "/setdcvalueindex");
}

TEST_F(Tools, AFailedMainsStepStopsAtOnce) {
  // The refusal is recognised from the wording of the error text, since the exit code is the same
  // 1 as for other failures.
  fake_.script_tool(tool_output(1, "", "You don't have permission: run as administrator"));
  EXPECT_EQ(write_power("s", "t", present(R"({"ac":1,"dc":2})")).error(), AccessError::denied());
  EXPECT_EQ(calls().size(), 1u);
  fake_.script_tool(cannot_start());
  EXPECT_EQ(write_power("s", "t", present(R"({"ac":1,"dc":2})")).error(),
            AccessError::failed("No such file or directory (os error 2)"));
}

TEST_F(Tools, InvalidPowerValuesRunNothing) {
  // Both numbers must be present and be whole, non-negative JSON numbers. A good ac with no dc is
  // refused as well, so the pair is checked in full before the first step runs.
  const char* invalid[] = {R"({"ac":1.5,"dc":1})", R"({"ac":-1,"dc":1})", R"({"ac":1})", R"({"ac":"1","dc":1})",
                           R"([1,2])"};
  for (const char* value : invalid) {
    EXPECT_EQ(write_power("s", "t", present(value)).error(), AccessError::failed("valor de energía no válido"))
        << value;
  }
  // Absent has its own message, apart from the one for a malformed value.
  EXPECT_EQ(write_power("s", "t", Observed::absent()).error(),
            AccessError::failed("un ajuste de energía no se puede quitar"));
  // Covers every refusal above: none of them got as far as starting powercfg.
  EXPECT_TRUE(calls().empty());
}

}  // namespace
}  // namespace norvel::settings::windows
