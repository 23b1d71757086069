// The machine profile: vendor names, the JSON form and its readers, the Windows probe's script,
// reply and mapping, the macOS tools, the Linux system files, and detect over fakes.
#include "machine/machine.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <set>
#include <iterator>

#include "base64.h"
#include "platform/fake.h"
#include "platform/machine_probe_fake.h"
#include "platform/sysinfo_fake.h"
#include "platform/sysinfo_tree.h"
#include "text.h"

namespace norvel::machine {
namespace {

using machine::windows::Probe;
using testing::SystemTree;

// Each test supplies raw answers, lets the code for one platform turn them into a Machine, and
// compares the result field by field or as a whole. The answers come by three routes: tool output
// from a FakeOs handler, files under a temporary SystemTree, or a FakeMachineProbe that also
// records what it was asked. The Detect tests add a fake system reader, whose facts are taken
// first and then overwritten by whatever the platform's probe could find. Many machines start with
// values such as "old", so that a field that was kept can be told from one that was replaced or
// emptied. A ScopedOs has to be alive while a probe runs, since it puts the fake in place.
platform::ToolOutput tool_output(int exit_code, std::string out) { return platform::ToolOutput{exit_code, std::move(out), ""}; }

TEST(VendorOf, FirstMatchingRowDecides) {
  struct Case {
    const char* text;
    Vendor expected;
  };
  // A row matches when its word occurs anywhere in the text, in either case. Text that matches no
  // row, the empty text included, gives Vendor::other.
  const Case cases[] = {
      {"NVIDIA GeForce RTX 3060", Vendor::nvidia},
      {"gEfOrCe GTX", Vendor::nvidia},
      {"Quadro P1000", Vendor::nvidia},
      {"AMD Radeon(TM) Graphics", Vendor::amd},
      {"Radeon RX 6600", Vendor::amd},
      {"AuthenticAMD ", Vendor::amd},
      {"GenuineIntel ", Vendor::intel},
      {"GenuineIntel Intel(R) Core(TM) i7", Vendor::intel},
      {"Intel(R) UHD Graphics 620", Vendor::intel},
      {"Apple M2", Vendor::apple},
      {"Qualcomm(R) Adreno(TM) 690 GPU", Vendor::qualcomm},
      {"Snapdragon X Elite", Vendor::qualcomm},
      {"adreno", Vendor::qualcomm},
      {"NVIDIA with Intel inside", Vendor::nvidia},  // the earlier row wins
      {"Microsoft Basic Render Driver", Vendor::other},
      {"", Vendor::other},
      {"ÄMD", Vendor::other},            // lower-cased ä is not a
      {"RADEON\xC4\xB0", Vendor::amd},   // full Unicode lower-casing of İ does not disturb the rest
  };
  for (const Case& c : cases) EXPECT_EQ(vendor_of(c.text), c.expected) << c.text;
}

TEST(MachineJson, AllThirteenKeysInOrderWithNulls) {
  Machine m;
  m.platform = Platform::windows;
  m.os_name = "Windows 11 Pro 23H2";
  m.cpu_vendor = Vendor::intel;
  m.cpu_name = "Intel(R) Core(TM) i7";
  m.cores = 4;
  m.threads = 8;
  m.gpus = {Gpu{Vendor::nvidia, "NVIDIA GeForce"}, Gpu{Vendor::other, ""}};
  // 16 GiB, which is 2^34, does not fit in 32 bits, so this also checks that the size is written
  // in full.
  m.memory_bytes = 17179869184ULL;
  EXPECT_EQ(json::compact(json::Value(m)),
            R"({"platform":"windows","os_name":"Windows 11 Pro 23H2","build":null,"model":null,"chassis":"unknown",)"
            R"("has_battery":false,"cpu_vendor":"intel","cpu_name":"Intel(R) Core(TM) i7","cores":4,"threads":8,)"
            R"("gpus":[{"vendor":"nvidia","name":"NVIDIA GeForce"},{"vendor":"other","name":""}],)"
            R"("memory_bytes":17179869184,"boot_disk":"unknown"})");
  // The second half turns the optional fields round: the platform becomes null, while build and
  // model get values. The blanks in the model come out unchanged, as the writer does not trim.
  m.platform.reset();
  m.build = 22631;
  m.model = "  X1 ";
  m.chassis = Chassis::laptop;
  m.has_battery = true;
  m.gpus.clear();
  m.boot_disk = DiskKind::ssd;
  EXPECT_EQ(json::compact(json::Value(m)),
            R"({"platform":null,"os_name":"Windows 11 Pro 23H2","build":22631,"model":"  X1 ","chassis":"laptop",)"
            R"("has_battery":true,"cpu_vendor":"intel","cpu_name":"Intel(R) Core(TM) i7","cores":4,"threads":8,)"
            R"("gpus":[],"memory_bytes":17179869184,"boot_disk":"ssd"})");
}

TEST(OptionalReaders, ExactTextsNullAndTheSingleKeyObject) {
  // The JSON null is a successful read that holds no value. It must not be confused with a
  // refusal, for which ok() is false.
  EXPECT_EQ(read_chassis("null").value(), std::nullopt);
  // White space around the JSON text is allowed; inside the quotes it belongs to the name, which
  // is why " ssd" is refused further down.
  EXPECT_EQ(read_chassis("  \"laptop\"").value(), Chassis::laptop);
  EXPECT_EQ(read_disk_kind(R"({"hdd":null})").value(), DiskKind::hdd);
  EXPECT_EQ(read_vendor(R"("qualcomm")").value(), Vendor::qualcomm);

  struct Refusal {
    Result<std::optional<DiskKind>> result;
    const char* quoted;
  };
  // Only the start of the message is compared, because more text may follow the list of names.
  for (auto [result, quoted] : {Refusal{read_disk_kind(R"("SSD")"), "`SSD`"}, Refusal{read_disk_kind(R"(" ssd")"), "` ssd`"}}) {
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().rfind(std::string("unknown variant ") + quoted + ", expected one of `ssd`, `hdd`, `unknown`", 0), 0u)
        << result.error();
  }
  const auto laptop = read_chassis(R"("Laptop")");
  ASSERT_FALSE(laptop.ok());
  EXPECT_NE(laptop.error().find("unknown variant `Laptop`, expected one of `laptop`, `desktop`, `unknown`"), std::string::npos);
  const auto number = read_disk_kind("0");
  ASSERT_FALSE(number.ok());
  EXPECT_NE(number.error().find("invalid type: integer `0`"), std::string::npos) << number.error();
  // In the object form the key names the variant, so its value must be null and there must be
  // exactly one key.
  EXPECT_FALSE(read_disk_kind(R"({"hdd":1})").ok());
  EXPECT_FALSE(read_disk_kind(R"({"hdd":null,"ssd":null})").ok());
}

TEST(WindowsProbe, ScriptIsEncodedAsUtf16Base64WithTheFixedArguments) {
  // The sizes here and below belong together: 721 characters make 1442 bytes of UTF-16, and Base64
  // turns those into 481 groups of 4 characters, 1924 in all. A change to the script has to update
  // both numbers and the golden file.
  EXPECT_EQ(platform::kMachineProbeScript.size(), 721u);
  EXPECT_EQ(platform::kMachineProbeScript.front(), '\n');
  // Line ends converted to CR LF would change the encoded text without any visible change in the
  // script.
  EXPECT_EQ(platform::kMachineProbeScript.find('\r'), std::string_view::npos);
  std::ifstream golden(std::filesystem::path(NORVEL_SOURCE_DIR) / "engine/tests/machine/fixtures/machine/probe-encoded.txt");
  // Reads every byte, white space included, so the fixture must not end with a line break. If the
  // file cannot be opened the text is empty, and the size check stops the test before the
  // comparison.
  const std::string encoded((std::istreambuf_iterator<char>(golden)), std::istreambuf_iterator<char>());
  ASSERT_EQ(encoded.size(), 1924u);
  const std::vector<std::string> expected = {"-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass",
                                             "-EncodedCommand", encoded};
  EXPECT_EQ(platform::machine_probe_arguments(), expected);
}

TEST(WindowsProbe, ReadingRules) {
  struct Case {
    const char* name;
    const char* reply;
    bool readable;
  };
  // Missing fields are fine and unknown keys are ignored, but one known field of the wrong type
  // refuses the whole reply. Keys are matched exactly: lower-case "chassis" is an unknown key, so
  // its text value does no harm. A list is read by position and may be short but not longer than
  // the nine fields. 4294967296 is 2^32, one more than a chassis code can hold.
  const Case cases[] = {
      {"full reply", R"({"Chassis":[3],"Battery":false,"Gpus":["A"],"Media":"4","Build":"19045","DisplayVersion":"22H2","Product":"Windows 10 Pro","Edition":"Professional","Model":"B550"})", true},
      {"empty object", "{}", true},
      {"surrounding white space", " \n {}\r\n ", true},
      {"extra keys of any kind", R"({"Other":[null,{"x":1}],"chassis":"x"})", true},
      {"array form, short", R"([[9],true])", true},
      {"array form, all nine", R"([[],false,[],"","","","","",""])", true},
      {"array form, ten values", R"([[],false,[],"","","","","","",""])", false},
      {"duplicate key", R"({"Build":"1","Build":"2"})", false},
      {"null value", R"({"Model":null})", false},
      {"null inside a list", R"({"Gpus":["A",null]})", false},
      {"number for a text", R"({"Build":22000})", false},
      {"text for a boolean", R"({"Battery":"true"})", false},
      {"text for a number", R"({"Chassis":["3"]})", false},
      {"negative chassis", R"({"Chassis":[-1]})", false},
      {"fractional chassis", R"({"Chassis":[3.5]})", false},
      {"chassis too large", R"({"Chassis":[4294967296]})", false},
      {"a single number instead of a list", R"({"Chassis":3})", false},
      {"trailing text", R"({} x)", false},
      {"not JSON", "Get-CimInstance : error", false},
      {"empty output", "", false},
      {"a bare list of nothing", "[]", true},
  };
  for (const Case& c : cases) EXPECT_EQ(machine::windows::read_probe(c.reply).has_value(), c.readable) << c.name;

  // The short list fills the first two fields by position and leaves the others at their defaults.
  const auto probe = machine::windows::read_probe(R"([[9],true])");
  ASSERT_TRUE(probe);
  EXPECT_EQ(probe->chassis, std::vector<std::uint32_t>{9});
  EXPECT_TRUE(probe->battery);
  EXPECT_TRUE(probe->gpus.empty());
}

// Runs a reply through read_probe and apply on a machine that already has a name, an adapter and a
// model. A reply that cannot be read is recorded as a failure and the machine comes back
// unchanged; a fatal assertion is not possible here, because it needs a function that returns
// void.
Machine applied(const std::string& reply) {
  Machine m;
  m.os_name = "reader name";
  m.gpus = {Gpu{Vendor::intel, "old"}};
  m.model = "old";
  const auto probe = machine::windows::read_probe(reply);
  EXPECT_TRUE(probe) << reply;
  if (probe) machine::windows::apply(m, *probe);
  return m;
}

TEST(WindowsProbe, ChassisIsTheFirstDecidingCode) {
  struct Case {
    const char* list;
    Chassis expected;
  };
  // The first code with a known meaning decides and later ones are not looked at. In [2,9] the 2
  // says nothing, so 9 makes a laptop; in [1,3,9] the 3 comes before the 9 and makes a desktop.
  // When no code decides, the chassis stays unknown.
  const Case cases[] = {{"[2,9]", Chassis::laptop},  {"[1,3,9]", Chassis::desktop}, {"[33]", Chassis::unknown},
                        {"[]", Chassis::unknown},    {"[18]", Chassis::laptop},    {"[17]", Chassis::desktop},
                        {"[0,37,99]", Chassis::unknown}, {"[36]", Chassis::desktop}, {"[32]", Chassis::laptop}};
  for (const Case& c : cases) EXPECT_EQ(applied(std::string(R"({"Chassis":)") + c.list + "}").chassis, c.expected) << c.list;

  // Every code of the table.
  const std::set<std::uint32_t> laptop = {8, 9, 10, 11, 12, 14, 18, 21, 30, 31, 32};
  const std::set<std::uint32_t> desktop = {3, 4, 5, 6, 7, 13, 15, 16, 17, 23, 24, 34, 35, 36};
  // Running past 36, the highest code in the two sets, also checks that the gaps (0 to 2, 19, 20,
  // 22, 25 to 29, 33) and the codes above have no answer.
  for (std::uint32_t code = 0; code < 40; ++code) {
    const auto chassis = machine::windows::chassis_of_code(code);
    if (laptop.count(code)) EXPECT_EQ(chassis, Chassis::laptop) << code;
    else if (desktop.count(code)) EXPECT_EQ(chassis, Chassis::desktop) << code;
    else EXPECT_EQ(chassis, std::nullopt) << code;
  }
}

TEST(WindowsProbe, BuildAndOperatingSystemName) {
  struct Case {
    const char* name;
    const char* build;
    const char* product;
    const char* display;
    std::optional<std::uint32_t> expected_build;
    const char* expected_name;
  };
  // The name is the product followed by a blank and the display version, if there is one. From
  // build 22000 on, the first "Windows 10" in it becomes "Windows 11". A build that does not parse
  // as a 32-bit number is dropped and no longer renames anything: "22631.1" keeps "Windows 10
  // Pro", although 22631 would have changed it.
  const Case cases[] = {
      {"Windows 11 from build 22000", "22000", "Windows 10 Pro", "21H2", 22000, "Windows 11 Pro 21H2"},
      {"one below stays 10", "21999", "Windows 10 Pro", "21H2", 21999, "Windows 10 Pro 21H2"},
      {"no build stays 10", "", "Windows 10 Home", "22H2", std::nullopt, "Windows 10 Home 22H2"},
      {"only the first occurrence", "22631", "Windows 10 Windows 10", "23H2", 22631, "Windows 11 Windows 10 23H2"},
      {"no display version, no trailing blank", "19045", "Windows 10 Pro", "", 19045, "Windows 10 Pro"},
      {"all empty", "", "", "", std::nullopt, ""},
      {"plus sign allowed", "+22631", "Windows 10 Pro", "23H2", 22631, "Windows 11 Pro 23H2"},
      {"not a plain number", "22631.1", "Windows 10 Pro", "", std::nullopt, "Windows 10 Pro"},
      {"blank inside", " 22631", "Windows 10 Pro", "", std::nullopt, "Windows 10 Pro"},
      {"minus sign", "-1", "Windows 10 Pro", "", std::nullopt, "Windows 10 Pro"},
      {"overflow", "4294967296", "Windows 10 Pro", "", std::nullopt, "Windows 10 Pro"},
      {"largest", "4294967295", "Windows 10 Pro", "", 4294967295u, "Windows 11 Pro"},
      {"server name without the text", "26100", "Windows Server 2025", "24H2", 26100, "Windows Server 2025 24H2"},
  };
  for (const Case& c : cases) {
    // Building the reply as a JSON value leaves quoting and escaping to the library.
    json::Value reply = {{"Build", c.build}, {"Product", c.product}, {"DisplayVersion", c.display}};
    const Machine m = applied(json::compact(reply));
    EXPECT_EQ(m.build, c.expected_build) << c.name;
    EXPECT_EQ(m.os_name, c.expected_name) << c.name;
  }
}

TEST(WindowsProbe, AdaptersMediaAndModel) {
  // The two Microsoft adapters are left out by exact spelling, so the lower-case one stays and
  // gets Vendor::other. The blanks around the NVIDIA name and the model are kept, though the
  // vendor is still recognised.
  const Machine m = applied(
      R"({"Gpus":["Microsoft Basic Display Adapter","Microsoft Remote Display Adapter"," NVIDIA GeForce RTX 4070 ",)"
      R"("microsoft basic display adapter","Intel(R) UHD Graphics"],"Media":"SSD","Model":"  B550 AORUS  ","Battery":true})");
  const std::vector<Gpu> expected = {Gpu{Vendor::nvidia, " NVIDIA GeForce RTX 4070 "},
                                     Gpu{Vendor::other, "microsoft basic display adapter"},
                                     Gpu{Vendor::intel, "Intel(R) UHD Graphics"}};
  EXPECT_EQ(m.gpus, expected);
  EXPECT_EQ(m.boot_disk, DiskKind::ssd);
  EXPECT_EQ(m.model, "  B550 AORUS  ");
  EXPECT_TRUE(m.has_battery);

  struct Media {
    const char* text;
    DiskKind expected;
  };
  // The text must match exactly, without trimming or folding: "4" and "SSD" mean a solid-state
  // disk, while " 4" and "ssd" decide nothing.
  for (const Media& c : {Media{"4", DiskKind::ssd}, Media{"SSD", DiskKind::ssd}, Media{"3", DiskKind::hdd},
                         Media{"HDD", DiskKind::hdd}, Media{"ssd", DiskKind::unknown}, Media{"5", DiskKind::unknown},
                         Media{"0", DiskKind::unknown}, Media{" 4", DiskKind::unknown}, Media{"", DiskKind::unknown}}) {
    EXPECT_EQ(applied(json::compact(json::Value{{"Media", c.text}})).boot_disk, c.expected) << c.text;
  }

  // Every field is replaced, not merged: a reply without Gpus or Model empties them.
  const Machine bare = applied("{}");
  EXPECT_TRUE(bare.gpus.empty());
  EXPECT_EQ(bare.model, std::nullopt);
  EXPECT_EQ(bare.os_name, "");
  // A model of nothing but white space counts as no model, even though blanks around a real one
  // are kept.
  EXPECT_EQ(applied(R"({"Model":" \t "})").model, std::nullopt);
}

// Runs the Windows arm over a fake PowerShell. before() is both the starting point of filled() and
// the value to compare with when nothing may change.
class WindowsFill : public ::testing::Test {
 protected:
  Machine before() const {
    Machine m;
    m.platform = Platform::windows;
    m.os_name = "reader name";
    m.cpu_name = "cpu";
    m.threads = 8;
    return m;
  }
  Machine filled(std::function<platform::OsResult<platform::ToolOutput>(const std::vector<std::string>&)> handler) {
    // The handler goes in before the fake is installed, and the fake is uninstalled when this
    // function returns. The record of calls stays in fake_, so a test can look at it afterwards.
    fake_.tool_handler = std::move(handler);
    platform::ScopedOs use(fake_);
    Machine m = before();
    machine::windows::fill(m, platform::LiveMachineProbe());
    return m;
  }
  platform::FakeOs fake_;
};

TEST_F(WindowsFill, RunsPowershellWithTheEncodedScript) {
  const Machine m = filled([](const std::vector<std::string>&) {
    // The reply ends in CR LF, as console output on Windows does. The reader accepts that as white
    // space after the JSON.
    return tool_output(0, R"({"Chassis":[10],"Battery":true,"Gpus":["AMD Radeon"],"Media":"3","Build":"22631",)"
                          R"("DisplayVersion":"23H2","Product":"Windows 10 Pro","Edition":"Professional","Model":"ROG"})" "\r\n");
  });
  const auto calls = fake_.calls().tools;
  ASSERT_EQ(calls.size(), 1u);
  // The program name comes first in the recorded call and the arguments follow in their own order.
  // One call is expected, so all Windows facts come from a single run of PowerShell.
  std::vector<std::string> expected = {"powershell.exe"};
  for (auto& argument : platform::machine_probe_arguments()) expected.push_back(argument);
  EXPECT_EQ(calls[0], expected);
  EXPECT_EQ(m.os_name, "Windows 11 Pro 23H2");
  EXPECT_EQ(m.build, 22631u);
  EXPECT_EQ(m.chassis, Chassis::laptop);
  EXPECT_TRUE(m.has_battery);
  EXPECT_EQ(m.gpus, (std::vector<Gpu>{Gpu{Vendor::amd, "AMD Radeon"}}));
  EXPECT_EQ(m.boot_disk, DiskKind::hdd);
  EXPECT_EQ(m.model, "ROG");
  EXPECT_EQ(m.cpu_name, "cpu");  // untouched
  EXPECT_EQ(m.threads, 8u);
}

TEST_F(WindowsFill, AFailedOrUnreadableProbeChangesNothing) {
  struct Case {
    const char* name;
    std::function<platform::OsResult<platform::ToolOutput>(const std::vector<std::string>&)> handler;
  };
  // In the second case the JSON is readable, yet a non-zero exit code discards it. In the last two
  // a good field stands beside a bad one, and it must not get through: the reply is applied as a
  // whole or not at all.
  const Case cases[] = {
      {"PowerShell missing", nullptr},
      {"exit code 1", [](const auto&) { return tool_output(1, R"({"Build":"22631"})"); }},
      {"not JSON", [](const auto&) { return tool_output(0, "oops"); }},
      {"null in Gpus", [](const auto&) { return tool_output(0, R"({"Gpus":[null],"Build":"22631"})"); }},
      {"number for Build", [](const auto&) { return tool_output(0, R"({"Build":22631,"Product":"X"})"); }},
  };
  // Comparing whole machines also catches a change in a field that no case mentions.
  for (const Case& c : cases) EXPECT_EQ(filled(c.handler), before()) << c.name;
}

TEST(MacosProbe, ToolsFillTheProfile) {
  struct Case {
    const char* name;
    std::optional<std::string> model;
    std::optional<std::string> pmset;
    Chassis expected;
  };
  // An internal battery makes a laptop whatever the model says, which is why the first case pairs
  // one with a Mac mini. Without a battery the model has to contain "Book" with a capital B, and
  // everything else, a missing model included, is a desktop. The line about AC power alone is no
  // sign of a battery.
  const Case cases[] = {
      {"battery wins", std::string("Macmini9,1\n"), std::string("Now drawing from 'AC Power'\n -InternalBattery-0 (id=1)\t100%"), Chassis::laptop},
      {"Book in the model", std::string("MacBookPro18,3\n"), std::nullopt, Chassis::laptop},
      {"no Book", std::string("Mac14,3\n"), std::string("Now drawing from 'AC Power'\n"), Chassis::desktop},
      {"no model", std::nullopt, std::nullopt, Chassis::desktop},
      {"book in lower case", std::string("notebook1,1"), std::nullopt, Chassis::desktop},
  };
  for (const Case& c : cases) {
    platform::FakeOs fake;
    // The handler compares the full argument list, so a changed path or flag falls through to the
    // error at the end and shows up as a missing fact.
    fake.tool_handler = [&](const std::vector<std::string>& argv) -> platform::OsResult<platform::ToolOutput> {
      if (argv[0] == "/usr/bin/sw_vers" && argv.size() == 2 && argv[1] == "-productVersion") return tool_output(0, "14.5\n");
      if (argv[0] == "/usr/sbin/sysctl" && argv.size() == 3 && argv[1] == "-n" && argv[2] == "hw.model") {
        // A missing model is a tool that ran and failed, while a missing pmset below is a tool
        // that could not be started. Both must count as no answer.
        if (!c.model) return tool_output(1, "");
        return tool_output(0, *c.model);
      }
      if (argv[0] == "/usr/bin/pmset" && argv.size() == 3 && argv[1] == "-g" && argv[2] == "batt") {
        if (!c.pmset) return platform::fake_error(platform::ErrorKind::not_found, "missing");
        return tool_output(0, *c.pmset);
      }
      if (argv[0] == "/usr/sbin/system_profiler" && argv.size() == 2 && argv[1] == "SPDisplaysDataType") {
        // A line counts only if "Chipset Model:" is the first thing on it after the indent, so the
        // "Note:" line gives no adapter. The value is trimmed, and its vendor is worked out from
        // the name.
        return tool_output(0, "Graphics/Displays:\n\n    Intel Iris:\n\n      Chipset Model:  Intel Iris Plus  \n"
                              "      Type: GPU\n      Note: Chipset Model: not at the start\n"
                              "    Radeon:\n      Chipset Model: AMD Radeon Pro 5500M\n");
      }
      return platform::fake_error(platform::ErrorKind::not_found, "unexpected");
    };
    platform::ScopedOs use(fake);
    Machine m;
    m.cpu_vendor = Vendor::intel;
    m.cpu_name = "Intel Core i9";
    machine::macos::fill(m, platform::LiveMachineProbe());
    EXPECT_EQ(m.os_name, "macOS 14.5") << c.name;
    EXPECT_EQ(m.chassis, c.expected) << c.name;
    // None of the tools above reports on the disk, so a solid-state disk is the answer on each Mac
    // here.
    EXPECT_EQ(m.boot_disk, DiskKind::ssd) << c.name;
    EXPECT_EQ(m.model, c.model ? std::optional<std::string>(trim_unicode(*c.model)) : std::nullopt) << c.name;
    EXPECT_EQ(m.gpus, (std::vector<Gpu>{Gpu{Vendor::intel, "Intel Iris Plus"}, Gpu{Vendor::amd, "AMD Radeon Pro 5500M"}}))
        << c.name;
  }
}

TEST(MacosProbe, AppleProcessorNamesTheOnlyAdapterWithoutSystemProfiler) {
  platform::FakeOs fake;
  fake.tool_handler = [](const std::vector<std::string>& argv) -> platform::OsResult<platform::ToolOutput> {
    // ADD_FAILURE marks the test as failed and carries on, which makes it usable in a handler that
    // has to return a value.
    if (argv[0] == "/usr/sbin/system_profiler") ADD_FAILURE() << "system_profiler must not run";
    return tool_output(1, "");
  };
  platform::ScopedOs use(fake);
  Machine m;
  m.os_name = "from the reader";
  m.cpu_vendor = Vendor::apple;
  m.cpu_name = "Apple M3 Pro";
  machine::macos::fill(m, platform::LiveMachineProbe());
  // On an Apple processor the graphics are part of the chip, so the processor's name serves as the
  // adapter's and the slow display report can be left out.
  EXPECT_EQ(m.gpus, (std::vector<Gpu>{Gpu{Vendor::apple, "Apple M3 Pro"}}));
  EXPECT_EQ(m.os_name, "from the reader");  // sw_vers failed
  EXPECT_EQ(m.model, std::nullopt);
  EXPECT_EQ(m.chassis, Chassis::desktop);
  EXPECT_FALSE(m.has_battery);
}

TEST(MacosProbe, FailingSystemProfilerKeepsTheAdapters) {
  platform::FakeOs fake;
  fake.tool_handler = [](const std::vector<std::string>&) { return tool_output(1, ""); };
  platform::ScopedOs use(fake);
  Machine m;
  // The processor vendor is not Apple here, so system_profiler is asked. When it fails the earlier
  // list stays, whereas the Linux arm empties its list when it finds no card.
  m.gpus = {Gpu{Vendor::other, "kept"}};
  machine::macos::fill(m, platform::LiveMachineProbe());
  EXPECT_EQ(m.gpus, (std::vector<Gpu>{Gpu{Vendor::other, "kept"}}));
}

// --- Linux ---

Machine linux_fill(const SystemTree& tree) {
  Machine m;
  m.os_name = "from the reader";
  m.gpus = {Gpu{Vendor::intel, "old"}};
  machine::linux::fill(m, platform::LiveMachineProbe(platform::FileTree(tree.root())));
  return m;
}

TEST(LinuxProbe, ReadsTheSystemFiles) {
  SystemTree tree;
  // The first PRETTY_NAME line counts; the second is there to show that a later one does not
  // replace it.
  tree.file("/etc/os-release", "NAME=\"Ubuntu\"\nPRETTY_NAME=\"Ubuntu 24.04.1 LTS\"\nPRETTY_NAME=\"second\"\n");
  tree.file("/sys/class/dmi/id/product_name", "  ThinkPad X1 Carbon \n");
  tree.file("/sys/class/dmi/id/chassis_type", "10\n");
  tree.file("/sys/class/power_supply/AC/type", "Mains\n");
  // One supply of type Battery is enough. This one has no scope file, and that does not count
  // against it.
  tree.file("/sys/class/power_supply/BAT0/type", "Battery\n");
  tree.file("/sys/class/drm/card0/device/vendor", "0x10de\n");
  tree.file("/sys/class/drm/card1/device/vendor", "0x8086\n");
  // A connector such as card0-HDMI-A-1 and a render node belong to a card that has its own entry.
  // If they were counted, two AMD adapters would appear in the list.
  tree.file("/sys/class/drm/card0-HDMI-A-1/device/vendor", "0x1002\n");
  tree.file("/sys/class/drm/renderD128/device/vendor", "0x1002\n");
  tree.folder("/sys/class/drm/card2");  // no vendor file
  // The vendor code is compared as written, so upper-case 0x10DE is not recognised and gives
  // Vendor::other, while 0x10de above gives NVIDIA. The card itself still counts.
  tree.file("/sys/class/drm/card10/device/vendor", "0x10DE\n");
  // The first line mounted on "/" gives nvme0n1p2. Cutting the partition leaves nvme0n1, whose
  // rotational flag of 0 means a solid-state disk.
  tree.file("/proc/mounts", "sysfs /sys sysfs rw 0 0\n/dev/nvme0n1p2 / ext4 rw 0 0\n/dev/sda1 / ext4 rw 0 0\n");
  tree.file("/sys/block/nvme0n1/queue/rotational", "0\n");
  const Machine m = linux_fill(tree);
  EXPECT_EQ(m.os_name, "Ubuntu 24.04.1 LTS");
  EXPECT_EQ(m.model, "ThinkPad X1 Carbon");
  EXPECT_EQ(m.chassis, Chassis::laptop);
  EXPECT_TRUE(m.has_battery);
  // The vendor file holds only a code, so the adapters have no names. card2 is missing from the
  // list because it has no vendor file.
  EXPECT_EQ(m.gpus, (std::vector<Gpu>{Gpu{Vendor::nvidia, ""}, Gpu{Vendor::intel, ""}, Gpu{Vendor::other, ""}}));
  EXPECT_EQ(m.boot_disk, DiskKind::ssd);
  EXPECT_EQ(m.build, std::nullopt);
}

TEST(LinuxProbe, MissingFilesLeaveOrResetTheirFields) {
  SystemTree tree;
  // Only the name outlives an empty tree. The other fields are set even when their file is
  // missing, so the old adapter goes too.
  const Machine m = linux_fill(tree);
  EXPECT_EQ(m.os_name, "from the reader");  // no os-release: unchanged
  EXPECT_EQ(m.model, std::nullopt);
  EXPECT_EQ(m.chassis, Chassis::unknown);
  EXPECT_FALSE(m.has_battery);
  EXPECT_TRUE(m.gpus.empty());  // always replaced
  EXPECT_EQ(m.boot_disk, DiskKind::unknown);
}

TEST(LinuxProbe, OsReleaseQuotes) {
  struct Case {
    const char* content;
    const char* expected;
  };
  // Double quotes are stripped from both ends, however many there are, but not from the middle,
  // and single quotes count as part of the name. With CR LF line ends the CR has to go first, or
  // it would shield the closing quote. The key must begin the line: an indented one is not found
  // and the reader's name stays.
  const Case cases[] = {
      {"PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n", "Debian GNU/Linux 12 (bookworm)"},
      {"PRETTY_NAME=Arch Linux\n", "Arch Linux"},
      {"PRETTY_NAME='Single quoted'\n", "'Single quoted'"},
      {"PRETTY_NAME=\"\"\"Many\"\"\n", "Many"},
      {"PRETTY_NAME=\"In \"the\" middle\"\r\nX=1\n", "In \"the\" middle"},
      {"NAME=x\nVERSION=1\n", "from the reader"},
      {"X=1\n PRETTY_NAME=\"indented\"\n", "from the reader"},
  };
  for (const Case& c : cases) {
    SystemTree tree;
    tree.file("/etc/os-release", c.content);
    EXPECT_EQ(linux_fill(tree).os_name, c.expected) << c.content;
  }
}

TEST(LinuxProbe, ChassisTypeCodes) {
  struct Case {
    const char* content;
    Chassis expected;
  };
  // The file holds a single code, which follows the rules of the Windows build number: a leading
  // plus is allowed, while a minus, letters or a value too large for 32 bits give no code. A valid
  // code without a meaning, such as 2, also leaves the chassis unknown.
  const Case cases[] = {{"10\n", Chassis::laptop}, {"3", Chassis::desktop}, {"2", Chassis::unknown},
                        {"+9", Chassis::laptop},   {"x", Chassis::unknown}, {"-3", Chassis::unknown},
                        {"35", Chassis::desktop},  {"99999999999", Chassis::unknown}};
  for (const Case& c : cases) {
    SystemTree tree;
    tree.file("/sys/class/dmi/id/chassis_type", c.content);
    EXPECT_EQ(linux_fill(tree).chassis, c.expected) << c.content;
  }
}

TEST(LinuxProbe, APeripheralBatteryIsNotTheSystems) {
  SystemTree tree;
  tree.file("/sys/class/power_supply/hidpp_battery_0/type", "Battery\n");
  // The scope "Device" marks the battery of a mouse or keyboard. Without this check, a desktop
  // with a wireless mouse would pass for a machine with a battery.
  tree.file("/sys/class/power_supply/hidpp_battery_0/scope", "Device\n");
  EXPECT_FALSE(linux_fill(tree).has_battery);
}

TEST(LinuxProbe, RootDiskNames) {
  struct Case {
    const char* name;
    const char* mounts;
    const char* block;  // the /sys/block entry the fixture has
    std::optional<std::string> expected;
  };
  // The device on the first "/" line loses each leading "/dev/" and then its partition: sda2
  // becomes sda, and nvme0n1p2 becomes nvme0n1. The result counts only if /sys/block has an entry
  // of that name. That is why "mapper/vg-root" gives nothing, and why sdb1 on the first line gives
  // nothing even though the second line names a disk that exists. "123" has nothing left once its
  // digits are cut.
  const Case cases[] = {
      {"nvme partition", "/dev/nvme0n1p2 / ext4 rw 0 0\n", "nvme0n1", "nvme0n1"},
      {"sata partition", "/dev/sda2 / ext4 rw 0 0\n", "sda", "sda"},
      {"sd card", "/dev/mmcblk0p1 / ext4 rw 0 0\n", "mmcblk0", "mmcblk0"},
      {"device mapper", "/dev/mapper/vg-root / ext4 rw 0 0\n", "dm-0", std::nullopt},
      {"/dev/ removed as often as it leads", "/dev//dev/sdb3 / ext4 rw 0 0\n", "sdb", "sdb"},
      {"overlay root", "overlay / overlay rw 0 0\n", "sda", std::nullopt},
      {"no root line", "/dev/sda1 /home ext4 rw 0 0\n", "sda", std::nullopt},
      {"first root line wins", "/dev/sdb1 / ext4 rw 0 0\n/dev/sda1 / ext4 rw 0 0\n", "sda", std::nullopt},
      {"all digits", "/dev/123 / ext4 rw 0 0\n", "sda", std::nullopt},
      {"tabs between fields", "/dev/sda1\t/\text4 rw 0 0\n", "sda", "sda"},
  };
  for (const Case& c : cases) {
    SystemTree tree;
    tree.file("/proc/mounts", c.mounts);
    tree.folder(std::string("/sys/block/") + c.block);
    EXPECT_EQ(machine::linux::root_disk(platform::LiveMachineProbe(platform::FileTree(tree.root()))), c.expected) << c.name;
  }
}

TEST(LinuxProbe, NvmeWithoutPartitionIsCutBeforeItsLastP) {
  // "nvme0n1" has no "p": it stays whole and names the disk.
  SystemTree tree;
  // Cutting the digits at the end, as for sda2, would leave "nvme0n", which has no entry in
  // /sys/block, and the disk would be lost.
  tree.file("/proc/mounts", "/dev/nvme0n1 / ext4 rw 0 0\n");
  tree.folder("/sys/block/nvme0n1");
  EXPECT_EQ(machine::linux::root_disk(platform::LiveMachineProbe(platform::FileTree(tree.root()))), "nvme0n1");
}

TEST(LinuxProbe, RotationalFlag) {
  struct Case {
    const char* content;
    DiskKind expected;
  };
  // The flag is trimmed before it is compared, so " 0 \n" still means a solid-state disk. Anything
  // but 0 or 1, an empty file included, leaves the kind unknown.
  for (const Case& c : {Case{"1\n", DiskKind::hdd}, Case{"0", DiskKind::ssd}, Case{"2", DiskKind::unknown},
                        Case{" 0 \n", DiskKind::ssd}, Case{"", DiskKind::unknown}}) {
    SystemTree tree;
    tree.file("/proc/mounts", "/dev/sda2 / ext4 rw 0 0\n");
    // Writing this file also creates the sda entry that root_disk looks for, so no separate folder
    // is needed.
    tree.file("/sys/block/sda/queue/rotational", c.content);
    EXPECT_EQ(linux_fill(tree).boot_disk, c.expected) << c.content;
  }
}

TEST(LinuxProbe, ReadRefusesInvalidUtf8AndBlankFiles) {
  SystemTree tree;
  tree.file("/a", "  text \n");
  // The blank after \xff matters: a hexadecimal escape runs on over every hex digit that follows,
  // and the "b" of "byte" is one.
  tree.file("/b", "bad \xff byte");
  tree.file("/c", " \n\t ");
  const platform::FileTree files(tree.root());
  EXPECT_EQ(machine::linux::fact(files.read("/a")), "text");
  // Bad UTF-8, a blank file and a missing file all end as no value, so the code that fills a field
  // has a single case of absence to handle.
  EXPECT_EQ(machine::linux::fact(files.read("/b")), std::nullopt);
  EXPECT_EQ(machine::linux::fact(files.read("/c")), std::nullopt);
  EXPECT_EQ(machine::linux::fact(files.read("/missing")), std::nullopt);
}

// --- detect over the fakes ---

class Detect : public ::testing::Test {
 protected:
  Detect() : use_system_(system_.opener()), use_os_(os_) {
    system_.memory = platform::Memory{16'000'000'000, 4'000'000'000};
    // Sixteen logical processors over 8 physical cores keep threads and cores apart. The blanks
    // around the name show that detect trims it.
    system_.processors = std::vector<platform::Processor>(16, platform::Processor{"  Intel(R) Core(TM) i9  ", "GenuineIntel"});
    system_.physical_cores = 8;
    system_.long_os_name = "Windows 11 Pro";
  }
  platform::FakeSystem system_;
  platform::FakeOs os_;
  platform::ScopedSystem use_system_;
  platform::ScopedOs use_os_;
};

TEST_F(Detect, WindowsWithAFailingProbeKeepsTheReadersFacts) {
  // PowerShell gives no answer here, so what remains is what the reader knew: name, processor,
  // memory. The fields that only the probe can fill keep their defaults.
  const Machine m = Machine::detect(Env::make(Platform::windows, "C:\\Users\\u", {}));
  EXPECT_EQ(json::compact(json::Value(m)),
            R"({"platform":"windows","os_name":"Windows 11 Pro","build":null,"model":null,"chassis":"unknown",)"
            R"("has_battery":false,"cpu_vendor":"intel","cpu_name":"Intel(R) Core(TM) i9","cores":8,"threads":16,)"
            R"("gpus":[],"memory_bytes":16000000000,"boot_disk":"unknown"})");
  // One reader serves all the facts of a detect call.
  EXPECT_EQ(system_.opened(), 1);
}

TEST_F(Detect, CoresFallBackToThreadsAndVendorComesFromTheIdentifier) {
  // Without a physical count, cores take the number of threads, 16. The processor's name is empty
  // as well, so only the identifier is left to tell the vendor.
  system_.physical_cores.reset();
  system_.processors = std::vector<platform::Processor>(16, platform::Processor{"", "AuthenticAMD"});
  Machine m = Machine::detect(Env::make(Platform::windows, "C:\\Users\\u", {}));
  EXPECT_EQ(m.cores, 16u);
  EXPECT_EQ(m.threads, 16u);
  EXPECT_EQ(m.cpu_vendor, Vendor::amd);
  EXPECT_EQ(m.cpu_name, "");

  system_.processors = std::vector<platform::Processor>(2, platform::Processor{"", "GenuineIntel"});
  EXPECT_EQ(Machine::detect(Env::make(Platform::windows, "C:\\Users\\u", {})).cpu_vendor, Vendor::intel);

  // With no processor there is no identifier to look at either, so the vendor ends as
  // Vendor::other.
  system_.processors.clear();
  m = Machine::detect(Env::make(Platform::windows, "C:\\Users\\u", {}));
  EXPECT_EQ(m.threads, 0u);
  EXPECT_EQ(m.cpu_vendor, Vendor::other);
}

TEST_F(Detect, AReaderThatCannotOpenLeavesZeros) {
  system_.open_error = platform::OsError{1, platform::ErrorKind::other, "no reader"};
  // detect has no way to report an error: a reader that cannot open leaves zeros and empty texts.
  // The platform is still set, because it comes from the Env and not from the reader.
  const Machine m = Machine::detect(Env::make(Platform::windows, "C:\\Users\\u", {}));
  EXPECT_EQ(m.memory_bytes, 0u);
  EXPECT_EQ(m.threads, 0u);
  EXPECT_EQ(m.cores, 0u);
  EXPECT_EQ(m.os_name, "");
  EXPECT_EQ(m.platform, Platform::windows);
}

TEST_F(Detect, BatteryMakesAnUnknownChassisALaptop) {
  struct Case {
    const char* reply;
    Chassis expected;
  };
  // The battery is only a fallback for when the chassis code decides nothing. Code 3 already says
  // desktop, so a battery, such as that of a backup supply, does not turn the machine into a
  // laptop.
  for (const Case& c : {Case{R"({"Battery":true})", Chassis::laptop}, Case{R"({"Battery":false})", Chassis::unknown},
                        Case{R"({"Chassis":[3],"Battery":true})", Chassis::desktop}}) {
    // The lambda refers to c and is replaced in each round, so it is never called after its case
    // is gone.
    os_.tool_handler = [&](const std::vector<std::string>&) { return tool_output(0, c.reply); };
    EXPECT_EQ(Machine::detect(Env::make(Platform::windows, "C:\\Users\\u", {})).chassis, c.expected) << c.reply;
  }
}

TEST_F(Detect, MacosTakesItsOwnArm) {
  os_.tool_handler = [](const std::vector<std::string>& argv) -> platform::OsResult<platform::ToolOutput> {
    if (argv[0] == "/usr/bin/pmset") return tool_output(0, "-InternalBattery-0");
    return tool_output(1, "");
  };
  // Only pmset answers. Its battery alone makes the laptop, since the model is missing, and the
  // disk kind needs no tool.
  const Machine m = Machine::detect(Env::make(Platform::macos, "/Users/u", {}));
  EXPECT_EQ(m.platform, Platform::macos);
  EXPECT_EQ(m.chassis, Chassis::laptop);
  EXPECT_EQ(m.boot_disk, DiskKind::ssd);
  EXPECT_EQ(m.os_name, "Windows 11 Pro");  // the reader's name: sw_vers did not answer
  // The platform comes from the Env and not from the machine the test runs on, so the Windows arm
  // must stay out even when this runs on Windows.
  for (const auto& call : os_.calls().tools) EXPECT_NE(call[0], "powershell.exe");
}

TEST_F(Detect, TheProbeIsAskedForThePlatformsFactsOnly) {
  platform::FakeMachineProbe probe;
  probe.windows = R"({"Build":"19045","Product":"Windows 10 Pro"})";
  // A probe given as the second argument replaces the live one. The fake answers from its fields,
  // so no tool is started, which the last check confirms.
  const Machine m = Machine::detect(Env::make(Platform::windows, "C:\\Users\\u", {}), probe);
  EXPECT_EQ(m.os_name, "Windows 10 Pro");
  EXPECT_EQ(m.build, 19045u);
  EXPECT_EQ(probe.asked(), std::vector<std::string>{"windows_reply"});
  EXPECT_TRUE(os_.calls().tools.empty());
}

// --- the probe's answers from a fake ---

TEST(FakeMachineProbe, LinuxFactsInNaturalOrder) {
  platform::FakeMachineProbe probe;
  probe.release = "PRETTY_NAME=\"Fake OS\"\n";
  probe.product = " Box \n";
  probe.chassis = "3\n";
  // The names are listed out of order on purpose. A battery that belongs to a device must be
  // passed over without ending the search, or BAT10 would never be reached.
  probe.supplies = std::vector<std::string>{"BAT10", "BAT2"};
  probe.supply_types = {{"BAT2", "Battery\n"}, {"BAT10", "Battery"}};
  probe.supply_scopes = {{"BAT2", "Device"}};
  // card1 is listed first but card0 leads the result, so the cards are sorted before they are
  // read. The connector card0-DP-1 is skipped although it has a vendor, and no Intel adapter
  // appears.
  probe.cards = std::vector<std::string>{"card1", "card0-DP-1", "card0"};
  probe.card_vendors = {{"card0", "0x1002"}, {"card1", "0x10de"}, {"card0-DP-1", "0x8086"}};
  // sda3 is cut to sda, which is a known block device, and its flag of 1 makes it a hard disk.
  probe.mount_table = "/dev/sda3 / ext4 rw 0 0\n";
  probe.block_devices = {"sda"};
  probe.rotational_flags = {{"sda", "1\n"}};
  Machine m;
  machine::linux::fill(m, probe);
  EXPECT_EQ(m.os_name, "Fake OS");
  EXPECT_EQ(m.model, "Box");
  EXPECT_EQ(m.chassis, Chassis::desktop);
  EXPECT_TRUE(m.has_battery);  // BAT2 comes first and is a device's; BAT10 is the system's
  EXPECT_EQ(m.gpus, (std::vector<Gpu>{Gpu{Vendor::amd, ""}, Gpu{Vendor::nvidia, ""}}));
  EXPECT_EQ(m.boot_disk, DiskKind::hdd);
}

TEST(FakeMachineProbe, AnUnknownBlockDeviceDecidesNoDiskKind) {
  platform::FakeMachineProbe probe;
  probe.mount_table = "/dev/sdb1 / ext4 rw 0 0\n";
  probe.block_devices = {"sda"};
  // The flag exists and would mean a solid-state disk, but sdb is not among the block devices. The
  // name fails that check first, so the flag has no effect.
  probe.rotational_flags = {{"sdb", "0"}};
  EXPECT_EQ(machine::linux::root_disk(probe), std::nullopt);
  Machine m;
  machine::linux::fill(m, probe);
  EXPECT_EQ(m.boot_disk, DiskKind::unknown);
}

TEST(FakeMachineProbe, AnAppleProcessorLeavesSystemProfilerUnasked) {
  platform::FakeMachineProbe probe;
  probe.version = "15.1\n";
  Machine m;
  m.cpu_vendor = Vendor::apple;
  m.cpu_name = "Apple M1";
  machine::macos::fill(m, probe);
  EXPECT_EQ(m.os_name, "macOS 15.1");
  // The fake records its questions in order, so this fixes both the sequence and the absence of a
  // fourth question about the displays. The model was asked for although the fake has no answer to
  // it.
  EXPECT_EQ(probe.asked(), (std::vector<std::string>{"macos_version", "macos_model", "macos_battery"}));
}

}  // namespace
}  // namespace norvel::machine
