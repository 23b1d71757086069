// Tweak records and the built-in catalogue: reader messages, the written form, the requirement check,
// administrator rights, and the catalogue's own counts and layout.
#include "tweaks/tweak.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <stdexcept>
#include <string>

#include "catalogue.h"

namespace norvel::tweaks {
namespace {

using machine::Chassis;
using machine::DiskKind;
using machine::Machine;
using machine::Vendor;

std::string catalogue_error(std::string_view text) {
  Result<std::vector<Tweak>> read = parse(text);
  if (read) return "ok";
  std::string message = read.error();
  std::size_t at = message.rfind(" at line ");
  return at == std::string::npos ? message : message.substr(0, at);
}

// A catalogue of one tweak object whose body is given.
std::string one(std::string_view body) { return R"({"tweaks":[{)" + std::string(body) + "}]}"; }

// The fields without a default, apart from the actions. There is no trailing comma, so callers put
// one before whatever follows. The id must stay first and as short as it is: the duplicate-id case
// cuts off its nine characters, `"id":"t",`, with substr(9).
const std::string kHead =
    R"("id":"t","platform":"windows","category":"privacy","title":{"es":"T","en":"T"},"description":{"es":"D","en":"D"},"impact":"low")";
// Kept apart from the head so that a case can leave the actions out, or place other fields between
// the two.
const std::string kActions = R"("actions":[{"kind":"service","name":"Fax","start":"disabled"}])";

// Pins the wording of the reader's messages along with what it tolerates. Unknown keys are skipped
// at every level tried here, a title may be an array in place of an object, and a variant may be a
// text or a one-key object, but not a number.
TEST(TweakReader, Messages) {
  // The short array has 6 elements, yet the message says 10. Elements 6 to 9 (reboot, recommended,
  // relaunch, requires) have defaults and are filled in, and element 10, the actions, is the first
  // that cannot be. In the same way, a tweak lacking both title and actions is reported for its
  // title, which comes first in field order.
  const struct {
    const char* name;
    std::string text;
    std::string message;
  } cases[] = {
      {"minimal", one(kHead + "," + kActions), "ok"},
      {"empty catalogue", R"({"tweaks":[]})", "ok"},
      {"no tweaks", R"({"version":1})", "missing field `tweaks`"},
      {"unknown keys everywhere",
       R"({"version":1,"notes":{"a":[1]},"tweaks":[{)" + kHead + R"(,"extra":[{}],"requires":{"x":[1],"chassis":null},)" +
           kActions + "}]}",
       "ok"},
      {"impact in capitals", one(R"("id":"t","platform":"windows","category":"privacy","title":["T","T"],"description":["D","D"],"impact":"Low",)" + kActions),
       "unknown variant `Low`, expected one of `low`, `medium`, `high`"},
      {"impact as ordinal", one(R"("id":"t","platform":"windows","category":"privacy","title":["T","T"],"description":["D","D"],"impact":0,)" + kActions),
       "invalid type: integer `0`, expected string or map"},
      {"impact as one-key object", one(R"("id":"t","platform":"windows","category":"privacy","title":["T","T"],"description":["D","D"],"impact":{"low":null},)" + kActions),
       "ok"},
      {"relaunch in lower case", one(kHead + R"(,"relaunch":["dock"],)" + kActions),
       "unknown variant `dock`, expected one of `Dock`, `Finder`, `SystemUIServer`"},
      {"id twice", one(R"("id":"t","id":"t",)" + kHead.substr(9) + "," + kActions), "duplicate field `id`"},
      {"no title and no actions", one(R"("id":"t","platform":"windows","category":"privacy","description":{"es":"D","en":"D"},"impact":"low")"),
       "missing field `title`"},
      {"no actions", one(kHead), "missing field `actions`"},
      {"negative build", one(kHead + R"(,"requires":{"min_build":-1},)" + kActions),
       "invalid value: integer `-1`, expected u32"},
      {"fractional build", one(kHead + R"(,"requires":{"min_build":1.5},)" + kActions),
       "invalid type: floating point `1.5`, expected u32"},
      {"build above 32 bits", one(kHead + R"(,"requires":{"min_build":4294967296},)" + kActions),
       "invalid value: integer `4294967296`, expected u32"},
      {"largest build", one(kHead + R"(,"requires":{"min_build":4294967295},)" + kActions), "ok"},
      {"null reboot", one(kHead + R"(,"reboot":null,)" + kActions), "invalid type: null, expected string or map"},
      {"null requires", one(kHead + R"(,"requires":null,)" + kActions), "invalid type: null, expected struct Requires"},
      {"recommended as text", one(kHead + R"(,"recommended":"yes",)" + kActions),
       "invalid type: string \"yes\", expected a boolean"},
      {"actions not a list", one(kHead + R"(,"actions":{})"), "invalid type: map, expected a sequence"},
      {"tweak as text", R"({"tweaks":["t"]})", "invalid type: string \"t\", expected struct Tweak"},
      {"short array", R"({"tweaks":[["t","windows","privacy",["T","T"],["D","D"],"low"]]})",
       "invalid length 10, expected struct Tweak with 11 elements"},
      {"full array",
       R"({"tweaks":[["t","windows","privacy",["T","T"],["D","D"],"low","none",false,[],[],[]]]})", "ok"},
      {"requires as short array", one(kHead + R"(,"requires":["laptop"],)" + kActions), "ok"},
      {"file as array", R"([[]])", "ok"},
      {"file as empty array", R"([])", "invalid length 0, expected struct TweakFile with 1 element"},
      {"trailing text", R"({"tweaks":[]} x)", "trailing characters"},
  };
  // The build limits are unsigned 32-bit numbers: 4294967295 is read, while 4294967296, -1 and 1.5
  // are turned down, the last with a type message instead of a value message.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(catalogue_error(c.text), c.message);
  }
}

// Fields left out of the text get defaults on reading, and writing a record spells those defaults
// out. The written form is therefore longer than the text it was read from.
TEST(TweakReader, DefaultsAndTheirWrittenForm) {
  Result<std::vector<Tweak>> read = parse(one(kHead + "," + kActions));
  ASSERT_TRUE(read.ok()) << read.error();
  // A reference into the vector held by the result, so that result has to outlive it.
  const Tweak& t = read->front();
  EXPECT_EQ(t.reboot, Reboot::none);
  EXPECT_FALSE(t.recommended);
  EXPECT_TRUE(t.relaunch.empty());
  // The trailing underscore is needed because requires is a keyword from C++20 on. The JSON key
  // has none.
  EXPECT_EQ(t.requires_, Requires{});
  // The comparison is on text, so it fixes the order of the fields as well as their values. An
  // empty set of limits is still written, as {}.
  EXPECT_EQ(json::compact(json::Value(t)),
            R"({"id":"t","platform":"windows","category":"privacy","title":{"es":"T","en":"T"},)"
            R"("description":{"es":"D","en":"D"},"impact":"low","reboot":"none","recommended":false,"relaunch":[],)"
            R"("requires":{},"actions":[{"kind":"service","name":"Fax","start":"disabled"}]})");
  // A null limit inside requires counts as no limit. A null in place of the whole requires object
  // is an error, as the message cases show.
  Result<std::vector<Tweak>> nulls = parse(one(kHead + R"(,"requires":{"chassis":null,"gpu":null},)" + kActions));
  EXPECT_EQ(nulls->front().requires_, Requires{});
}

// Limits that are not set are left out, with no null in their place. The order comes from the
// record and not from the input: disk is read before chassis here and written after it.
TEST(TweakWriter, RequiresHoldsOnlyItsLimitsInFieldOrder) {
  Requires build;
  build.min_build = 22000;
  EXPECT_EQ(json::compact(json::Value(build)), R"({"min_build":22000})");
  Result<std::vector<Tweak>> read = parse(one(kHead + R"(,"requires":{"disk":"hdd","chassis":"desktop"},)" + kActions));
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(json::compact(json::Value(read->front().requires_)), R"({"chassis":"desktop","disk":"hdd"})");
}

// Builds a profile from the facts the limits look at. An absent build means the version is not
// known. Platform and battery keep their defaults, so a test that needs a battery sets it
// afterwards.
Machine machine(Chassis chassis, std::optional<std::uint32_t> build, DiskKind disk, std::vector<Vendor> gpus = {}) {
  Machine m;
  m.chassis = chassis;
  m.build = build;
  m.boot_disk = disk;
  for (Vendor v : gpus) m.gpus.push_back({v, "adapter"});
  return m;
}

// A misfit is the Spanish reason shown for a machine that does not meet the limits, and nullopt
// means that it fits.
TEST(RequiresMisfit, AgainstMachineProfiles) {
  auto limits = [](std::string_view json_text) {
    Result<Requires> r = json::decode<Requires>(json_text);
    EXPECT_TRUE(r.ok()) << json_text;
    return *r;
  };
  // Build 19045 lies below 22000 and 22631 above it, so the two profiles fall on either side of
  // the Windows 11 boundary used in the cases.
  const Machine w10 = machine(Chassis::desktop, 19045, DiskKind::ssd);
  const Machine w11 = machine(Chassis::laptop, 22631, DiskKind::hdd);
  const Machine bare = machine(Chassis::unknown, std::nullopt, DiskKind::unknown);
  // Same unknown facts plus a battery. That alone makes a machine of unknown chassis pass a laptop
  // limit, which the profile without one fails.
  Machine bare_with_battery = bare;
  bare_with_battery.has_battery = true;
  // The wording follows the limit: on build 19045 a minimum of 22000 asks for Windows 11, while
  // 19046 asks only for a newer version. On 22631 a maximum of 21999 says Windows 10 only, while
  // 22000 says the tweak does not apply to this version. Both bounds are inclusive, as the case
  // with 19045 on either side shows.
  const struct {
    const char* name;
    std::string limits;
    Machine machine;
    std::optional<std::string> misfit;
  } cases[] = {
      {"min build passes", R"({"min_build":19041})", w10, std::nullopt},
      {"needs Windows 11", R"({"min_build":22000})", w10, "Necesita Windows 11"},
      {"max build passes", R"({"max_build":21999})", w10, std::nullopt},
      {"only Windows 10", R"({"max_build":21999})", w11, "Solo para Windows 10"},
      {"26100 on 22631", R"({"min_build":26100})", w11, "Necesita Windows 11"},
      {"newer Windows", R"({"min_build":19046})", w10, "Necesita una versión más nueva de Windows"},
      {"not this version", R"({"max_build":22000})", w11, "No aplica a esta versión de Windows"},
      {"equal builds pass", R"({"min_build":19045,"max_build":19045})", w10, std::nullopt},
      {"chassis first", R"({"chassis":"desktop","disk":"hdd"})", machine(Chassis::laptop, 22631, DiskKind::ssd),
       "Solo para equipos de sobremesa"},
      {"laptops only", R"({"chassis":"laptop"})", w10, "Solo para portátiles"},
      {"ssd on unknown disk", R"({"disk":"ssd"})", bare, std::nullopt},
      {"ssd on hdd", R"({"disk":"ssd"})", w11, "Solo para discos SSD"},
      {"hdd on ssd", R"({"disk":"hdd"})", w10, "Solo para discos duros mecánicos"},
      {"unknown disk limit on a known disk", R"({"disk":"unknown"})", w10, "Solo para discos SSD"},
      {"unknown chassis limit", R"({"chassis":"unknown"})", w10, std::nullopt},
      {"unknown facts fit", R"({"chassis":"laptop","min_build":26100,"gpu":"nvidia","disk":"hdd"})",
       bare_with_battery, std::nullopt},
      {"unknown facts but the chassis fit without a battery", R"({"min_build":26100,"gpu":"nvidia","disk":"hdd"})",
       bare, std::nullopt},
      {"no battery and an unknown chassis is no laptop", R"({"chassis":"laptop"})", bare, "Solo para portátiles"},
      {"nor is it known to be a desktop", R"({"chassis":"desktop"})", bare, std::nullopt},
      {"no matching adapter", R"({"gpu":"nvidia"})", machine(Chassis::desktop, 22631, DiskKind::ssd, {Vendor::amd}),
       "No aplica a la tarjeta gráfica de este equipo"},
      {"one matching adapter", R"({"gpu":"nvidia"})",
       machine(Chassis::desktop, 22631, DiskKind::ssd, {Vendor::intel, Vendor::nvidia}), std::nullopt},
      {"no limits", R"({})", w11, std::nullopt},
  };
  // An unknown build, disk or adapter list passes its limit, so a tweak is not withheld for lack
  // of facts. Where both chassis and disk fail, the chassis reason is given. For the graphics
  // limit one matching adapter is enough: Intel and NVIDIA together pass "nvidia".
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(limits(c.limits).misfit(c.machine), c.misfit);
  }
}

// Adding, removing or altering a catalogue tweak means adjusting these totals by hand, so a slip
// in the data shows up as a count that no longer fits.
TEST(BuiltinCatalogue, CountsOfTheCatalogue) {
  const std::vector<Tweak> tweaks = builtin();
  ASSERT_EQ(tweaks.size(), 77u);
  std::set<std::string> ids;
  std::map<Platform, int> per_platform;
  std::map<Impact, int> impact;
  std::map<Reboot, int> reboot;
  // Keyed by the action's tag as text, so a kind that is not expected on Windows appears as an
  // extra entry and fails the map comparison below.
  std::map<std::string, int> windows_actions;
  std::map<Platform, int> recommended;
  int requires_count = 0;
  int admin = 0;
  int hkcu = 0, hklm = 0, dword = 0, string = 0;
  int pref_bool = 0, pref_float = 0, pref_string = 0, gsettings = 0;
  for (const Tweak& t : tweaks) {
    ids.insert(t.id);
    ++per_platform[t.platform];
    ++impact[t.impact];
    ++reboot[t.reboot];
    if (t.recommended) ++recommended[t.platform];
    if (!(t.requires_ == Requires{})) ++requires_count;
    // Counted for Windows alone, so the total of 24 says nothing about the other platforms.
    if (t.platform == Platform::windows && t.needs_admin()) ++admin;
    // The two fields must agree in both directions: a relaunch tweak names what to relaunch, and
    // no other tweak carries such a list.
    EXPECT_EQ(t.reboot == Reboot::relaunch, !t.relaunch.empty()) << t.id;
    EXPECT_GE(t.actions.size(), 1u) << t.id;
    EXPECT_LE(t.actions.size(), 4u) << t.id;
    for (const Action& a : t.actions) {
      if (t.platform == Platform::windows) ++windows_actions[std::string(a.tag())];
      if (const auto* r = a.as<Action::Registry>()) {
        // The value is optional in the action type, so this has to stop the test before the lines
        // below read through it.
        ASSERT_TRUE(r->value.has_value()) << t.id;
        (r->hive == settings::Hive::HKCU ? hkcu : hklm)++;
        if (r->value->type == settings::RegValue::Type::dword) ++dword;
        if (r->value->type == settings::RegValue::Type::string) ++string;
      }
      // The next checks hold for each action of their kind: the catalogue only disables services
      // and scheduled tasks, and its power settings use 0 on mains power. An entry that did the
      // reverse would fail here even if the totals still matched.
      if (const auto* s = a.as<Action::Service>()) { EXPECT_EQ(s->start, settings::ServiceStart::disabled); }
      if (const auto* s = a.as<Action::ScheduledTask>()) { EXPECT_FALSE(s->enabled); }
      if (const auto* p = a.as<Action::PowerSetting>()) { EXPECT_EQ(p->ac, 0u); }
      if (const auto* d = a.as<Action::Defaults>()) {
        // Preference values are optional as well, and the type counts below read through them.
        ASSERT_TRUE(d->value.has_value()) << t.id;
        if (d->value->type == settings::PrefValue::Type::boolean) ++pref_bool;
        if (d->value->type == settings::PrefValue::Type::floating) ++pref_float;
        if (d->value->type == settings::PrefValue::Type::string) ++pref_string;
      }
      if (const auto* g = a.as<Action::Gsettings>()) {
        ++gsettings;
        // The setting's value is kept as text, so the words are compared as strings. Other values,
        // such as numbers, would need this check widened.
        EXPECT_TRUE(g->value == "true" || g->value == "false") << t.id;
      }
    }
  }
  // The set drops repeats, so 77 ids for 77 tweaks proves that no id occurs twice.
  EXPECT_EQ(ids.size(), 77u);
  // 53, 16 and 8 add up to the 77 tweaks, and the ordering test below uses the same figures as
  // index boundaries.
  EXPECT_EQ(per_platform[Platform::windows], 53);
  EXPECT_EQ(per_platform[Platform::macos], 16);
  EXPECT_EQ(per_platform[Platform::linux], 8);
  EXPECT_EQ(recommended[Platform::windows] + recommended[Platform::macos] + recommended[Platform::linux], 33);
  EXPECT_EQ(recommended[Platform::windows], 25);
  EXPECT_EQ(recommended[Platform::macos], 4);
  EXPECT_EQ(recommended[Platform::linux], 4);
  EXPECT_EQ(impact[Impact::low], 68);
  EXPECT_EQ(impact[Impact::medium], 9);
  // Indexing the map adds a zero for an impact that never occurred, so this passes without an
  // entry of its own.
  EXPECT_EQ(impact[Impact::high], 0);
  EXPECT_EQ(reboot[Reboot::restart], 11);
  EXPECT_EQ(reboot[Reboot::logoff], 6);
  EXPECT_EQ(reboot[Reboot::relaunch], 9);
  // 11 + 6 + 9 + 51 gives 77, so every tweak falls under one of these four.
  EXPECT_EQ(reboot[Reboot::none], 51);
  EXPECT_EQ(requires_count, 10);
  EXPECT_EQ(windows_actions, (std::map<std::string, int>{
                                 {"registry", 64}, {"service", 6}, {"scheduled_task", 3}, {"power_setting", 3}}));
  // 46 + 18 is 64, the number of registry actions on Windows, so no other platform has one. The
  // value types add up to the same 64 (53 + 11), which leaves no room for a third type.
  EXPECT_EQ(hkcu, 46);
  EXPECT_EQ(hklm, 18);
  EXPECT_EQ(dword, 53);
  EXPECT_EQ(string, 11);
  EXPECT_EQ(pref_bool, 15);
  EXPECT_EQ(pref_float, 2);
  EXPECT_EQ(pref_string, 1);
  EXPECT_EQ(gsettings, 9);
  EXPECT_EQ(admin, 24);
}

// Checks the order of the catalogue, then spells out single actions whose types or numbers are
// easily damaged when the file is edited.
TEST(BuiltinCatalogue, OrderIdsAndDelicateValues) {
  const std::vector<Tweak> tweaks = builtin();
  // Has to stop the test on a mismatch, because the fixed indexes below assume the full length.
  ASSERT_EQ(tweaks.size(), 77u);
  EXPECT_EQ(tweaks.front().id, "win.gaming.game_mode");
  // Indexes 0 to 52 are Windows, 53 to 68 macOS and 69 to 76 Linux, so these lines check both
  // sides of the first boundary and the start of the last block.
  EXPECT_EQ(tweaks[52].id, "win.services.remote_registry_off");
  EXPECT_EQ(tweaks[53].id, "mac.interface.show_extensions");
  EXPECT_EQ(tweaks[69].id, "linux.performance.animations_off");
  EXPECT_EQ(tweaks.back().id, "linux.power.idle_dim_off");
  // Windows by category in a fixed order, then macOS, then Linux.
  const std::vector<TweakCategory> windows_order = {
      TweakCategory::gaming, TweakCategory::performance, TweakCategory::startup,  TweakCategory::power,
      TweakCategory::network, TweakCategory::privacy,    TweakCategory::interface, TweakCategory::services};
  // The group index only moves forward. A tweak whose category was already passed finds no match
  // ahead, runs the index to the end of the list and trips the assertion with its id.
  std::size_t group = 0;
  for (std::size_t i = 0; i < 53; ++i) {
    while (group < windows_order.size() && tweaks[i].category != windows_order[group]) ++group;
    ASSERT_LT(group, windows_order.size()) << tweaks[i].id;
  }
  for (const Tweak& t : tweaks) {
    const std::string prefix = t.platform == Platform::windows ? "win." : t.platform == Platform::macos ? "mac." : "linux.";
    // Searching backwards from position 0 can only match at the very start, so this is a test for
    // the prefix.
    EXPECT_EQ(t.id.rfind(prefix, 0), 0u) << t.id;
    // For "win.gaming.game_mode" the prefix is 4 long and the next dot is at 10, so the 6
    // characters from position 4 give "gaming". It must equal the category's written name, except
    // for the one id exempted below.
    const std::string group_name = t.id.substr(prefix.size(), t.id.find('.', prefix.size()) - prefix.size());
    if (t.id != "linux.storage.auto_empty_trash") { EXPECT_EQ(group_name, json::text(t.category)) << t.id; }
  }

  // The explicit return type keeps this a reference into the vector instead of a copy. An id that
  // is not there throws, which fails the test at once.
  auto find = [&](std::string_view id) -> const Tweak& {
    for (const Tweak& t : tweaks) {
      if (t.id == id) return t;
    }
    throw std::runtime_error("no tweak " + std::string(id));
  };
  // Comparing the compact text checks the field order, the escaped backslashes and the value type
  // in one go. An index past the last action throws.
  auto action_text = [](const Tweak& t, std::size_t i) { return json::compact(json::Value(t.actions.at(i))); };
  EXPECT_EQ(action_text(find("win.gaming.multimedia_priority"), 2),
            R"({"kind":"registry","hive":"HKLM","key":"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Multimedia\\SystemProfile\\Tasks\\Games","name":"Scheduling Category","value":{"type":"string","data":"High"}})");
  EXPECT_EQ(action_text(find("win.gaming.accessibility_shortcuts_off"), 2),
            R"({"kind":"registry","hive":"HKCU","key":"Control Panel\\Accessibility\\Keyboard Response","name":"Flags","value":{"type":"string","data":"122"}})");
  // The data is the text "1", not a number. A dword here would be a different registry value.
  EXPECT_EQ(action_text(find("win.network.qos_marking"), 0),
            R"({"kind":"registry","hive":"HKLM","key":"SYSTEM\\CurrentControlSet\\Services\\Tcpip\\QoS","name":"Do not use NLA","value":{"type":"string","data":"1"}})");
  // The largest 32-bit value, kept unsigned. Read through a signed type it would be written as -1.
  EXPECT_EQ(action_text(find("win.network.no_multimedia_throttling"), 0),
            R"({"kind":"registry","hive":"HKLM","key":"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Multimedia\\SystemProfile","name":"NetworkThrottlingIndex","value":{"type":"dword","data":4294967295}})");
  EXPECT_EQ(action_text(find("win.power.disk_always_on"), 0),
            R"({"kind":"power_setting","subgroup":"0012ee47-9041-4b5d-9b77-535fba8b1442","setting":"6738e2c4-e8a5-4a42-b16a-e040e769756e","ac":0,"dc":600})");
  EXPECT_EQ(action_text(find("win.privacy.ceip_task_off"), 0),
            R"({"kind":"scheduled_task","path":"\\Microsoft\\Windows\\Customer Experience Improvement Program\\Consolidator","enabled":false})");
  // Has to be written as 0.0. As a bare 0 it would lose the mark of a floating value.
  EXPECT_EQ(action_text(find("mac.interface.dock_instant"), 0),
            R"({"kind":"defaults","domain":"com.apple.dock","key":"autohide-delay","value":{"type":"float","data":0.0}})");
  EXPECT_EQ(action_text(find("mac.performance.quick_sheets"), 0),
            R"({"kind":"defaults","domain":"NSGlobalDomain","key":"NSWindowResizeTime","value":{"type":"float","data":0.001}})");
  EXPECT_EQ(action_text(find("linux.storage.auto_empty_trash"), 1),
            R"({"kind":"gsettings","schema":"org.gnome.desktop.privacy","key":"remove-old-temp-files","value":"true"})");
  EXPECT_EQ(find("win.performance.background_apps_off_w10").title.es, "Apps de la Store sin segundo plano");
  EXPECT_EQ(find("win.performance.background_apps_off").title.es, "Apps de la Store sin segundo plano");
  EXPECT_EQ(find("win.interface.setup_nag_off").title.es, "Sin «Terminemos de configurar»");
  EXPECT_EQ(find("linux.interface.battery_percentage").requires_.chassis, Chassis::laptop);
  // Not offered to a machine whose firmware names no chassis and that has no battery; one with a
  // battery of its own is taken for the laptop it is.
  Machine no_battery;
  // The chassis is left at its default, so this machine differs from the next one by the battery
  // alone.
  no_battery.platform = Platform::linux;
  EXPECT_EQ(find("linux.interface.battery_percentage").requires_.misfit(no_battery), "Solo para portátiles");
  Machine with_battery = no_battery;
  with_battery.has_battery = true;
  EXPECT_EQ(find("linux.interface.battery_percentage").requires_.misfit(with_battery), std::nullopt);
  EXPECT_FALSE(find("win.gaming.game_mode").needs_admin());
  EXPECT_TRUE(find("win.power.usb_suspend_off").needs_admin());
  EXPECT_TRUE(find("win.gaming.gpu_scheduling").needs_admin());
}

// Keeps the catalogue file in one canonical form, so that writing its parsed value out again gives
// the same bytes.
TEST(BuiltinCatalogue, FileLayout) {
  std::string_view text = catalogue_text("tweaks.json");
  ASSERT_FALSE(text.empty());
  EXPECT_GT(text.size(), 65535u);  // past the largest string literal some compilers take: embedded as bytes
  // The last newline is not part of the indented form, which is why the comparison below adds one.
  EXPECT_EQ(text.back(), '\n');
  EXPECT_EQ(text.find('\r'), std::string_view::npos);
  EXPECT_EQ(text.find('\t'), std::string_view::npos);
  Result<json::Value> value = json::parse(text);
  ASSERT_TRUE(value.ok()) << value.error();
  // The text is the two-space indented form of its own value, one key per line.
  EXPECT_EQ(json::pretty(*value) + "\n", text);
  std::vector<std::string> top;
  for (const auto& [key, item] : value->items()) top.push_back(key);
  // These names are not in alphabetical order, so the check relies on the parsed object keeping
  // its keys in file order.
  EXPECT_EQ(top, (std::vector<std::string>{"version", "notes", "tweaks"}));
  // The same order as the record's fields. A tweak may leave some out, but those present must
  // follow it.
  const std::vector<std::string> order = {"id",     "platform", "category",    "title",    "description", "impact",
                                          "reboot", "recommended", "relaunch", "requires", "actions"};
  for (const json::Value& t : (*value)["tweaks"]) {
    std::vector<std::string> keys;
    for (const auto& [key, item] : t.items()) keys.push_back(key);
    // Position of the previous key in the order. A tweak with impact, relaunch and actions gives
    // 5, 8, 10 and passes, while relaunch before impact gives 8, 5 and fails.
    std::size_t last = 0;
    for (const std::string& key : keys) {
      auto at = std::find(order.begin(), order.end(), key);
      // An unknown key must stop here, before its position is worked out from the end of the list.
      ASSERT_NE(at, order.end()) << key;
      EXPECT_GE(static_cast<std::size_t>(at - order.begin()), last) << t["id"];
      last = static_cast<std::size_t>(at - order.begin());
    }
    // Defaults are never written out.
    if (t.contains("reboot")) { EXPECT_NE(t["reboot"], "none"); }
    if (t.contains("recommended")) { EXPECT_EQ(t["recommended"], true); }
    if (t.contains("relaunch")) { EXPECT_FALSE(t["relaunch"].empty()); }
    for (const json::Value& a : t["actions"]) {
      EXPECT_EQ(a.begin().key(), "kind");
      // Registry and preference values are objects that name their type first. A gsettings value
      // is plain text, hence the check for an object.
      if (a.contains("value") && a["value"].is_object()) { EXPECT_EQ(a["value"].begin().key(), "type"); }
    }
  }
}

// The built-in catalogue ships with the program, so a fault in it is a programming error: load
// throws a logic_error where parse would return the message.
TEST(BuiltinCatalogue, BrokenCatalogueStopsWithItsName) {
  EXPECT_EQ(catalogue_error(R"({"tweaks":[{"id":"x"}]})"), "missing field `platform`");
  try {
    load(R"({"tweaks":[{"id":"x"}]})");
    // Reached only when load returns normally, since the throw would skip it.
    ADD_FAILURE() << "no stop";
  } catch (const std::logic_error& e) {
    // Unlike the reader cases, this keeps the position. Column 21 is the brace that closes the
    // tweak, the point where the missing field becomes certain.
    EXPECT_EQ(std::string(e.what()),
              "rules/tweaks.json is valid; see the tweaks tests: missing field `platform` at line 1 column 21");
  }
  EXPECT_EQ(load(R"({"tweaks":[]})").size(), 0u);
}

}  // namespace
}  // namespace norvel::tweaks
