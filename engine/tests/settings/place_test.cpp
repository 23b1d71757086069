// Setting places: reading every form with the reader's exact texts, both writing layouts,
// equality and platforms.
#include "settings/place.h"

#include <gtest/gtest.h>

namespace norvel::settings {
namespace {

// Read from the text itself, so that keys given twice reach the reader; the message without its
// position.
Result<Location> read_location(std::string_view text) {
  auto out = json::decode<Location>(text);
  if (out) return out;
  const std::string& message = out.error();
  // Cuts from the last " at line " on. Without one, rfind gives npos and the message stays whole.
  return make_error(message.substr(0, message.rfind(" at line ")));
}

TEST(PlaceReading, AcceptedFormsGiveThePlace) {
  struct Case {
    const char* name;
    const char* text;
    Location expected;
  };
  // The kind decides which fields are read, wherever it stands in the object, so fields that come
  // before it must be kept until it is known. That is also why "hive" beside a service is just a
  // foreign key. A hive may be a word or a map with that word as its one key and null or {} as the
  // value. Texts aren't trimmed, and an empty key is accepted.
  const Case cases[] = {
      {"kind after the fields", R"({"name":"Fax","kind":"service"})", Location::Service{"Fax"}},
      {"a key of another kind is ignored", R"({"kind":"service","name":"Fax","hive":"HKLM"})", Location::Service{"Fax"}},
      {"array form", R"(["service","Fax"])", Location::Service{"Fax"}},
      {"registry", R"({"kind":"registry","hive":"HKCU","key":"System\\GameConfigStore","name":"GameDVR_Enabled"})",
       Location::Registry{Hive::HKCU, "System\\GameConfigStore", "GameDVR_Enabled"}},
      {"hive as a map with null", R"({"kind":"registry","hive":{"HKLM":null},"key":"k","name":"n"})",
       Location::Registry{Hive::HKLM, "k", "n"}},
      {"hive as a map with an empty map", R"({"kind":"registry","hive":{"HKLM":{}},"key":"k","name":"n"})",
       Location::Registry{Hive::HKLM, "k", "n"}},
      {"power setting", R"(["power_setting","a","b"])", Location::PowerSetting{"a", "b"}},
      {"texts kept as they are", R"({"kind":"gsettings","schema":" org.X ","key":""})", Location::Gsettings{" org.X ", ""}},
      {"scheduled task", R"({"kind":"scheduled_task","path":"\\A\\B"})", Location::ScheduledTask{"\\A\\B"}},
      {"defaults", R"({"kind":"defaults","domain":"NSGlobalDomain","key":"K"})", Location::Defaults{"NSGlobalDomain", "K"}},
      {"launchd", R"({"kind":"launchd","label":"com.x"})", Location::Launchd{"com.x"}},
      {"autostart", R"({"kind":"autostart","file":"a.desktop","other":[1,2]})", Location::Autostart{"a.desktop"}},
  };
  for (const Case& c : cases) {
    auto place = read_location(c.text);
    // Ends the test at the first place that can't be read, since the next line dereferences the
    // result.
    ASSERT_TRUE(place.ok()) << c.name << ": " << place.error();
    EXPECT_EQ(*place, c.expected) << c.name;
  }
}

TEST(PlaceReading, FaultsCarryTheReadersTexts) {
  struct Case {
    const char* name;
    const char* text;
    const char* error;
  };
  // In the array form the kind is taken off before counting: ["service"] has length 0 and
  // ["service","Fax","DiagTrack"] has length 2, where 1 is expected. An empty array has no kind to
  // take, so it gets the message for a missing kind. When several fields are missing, the first in
  // the order hive, key, name is reported, so a registry place with only a name lacks "hive".
  const Case cases[] = {
      {"a string", R"("service")", "invalid type: string \"service\", expected internally tagged enum Location"},
      {"null", "null", "invalid type: null, expected internally tagged enum Location"},
      {"empty array", "[]", "missing field `kind`"},
      {"no kind", R"({"name":"Fax"})", "missing field `kind`"},
      {"too few", R"(["service"])", "invalid length 0, expected struct variant Location::service with 1 element"},
      {"too many", R"(["service","Fax","DiagTrack"])",
       "invalid length 2, expected struct variant Location::service with 1 element"},
      {"kind in capitals", R"({"kind":"Service","name":"Fax"})",
       "unknown variant `Service`, expected one of `registry`, `service`, `scheduled_task`, `power_setting`, "
       "`defaults`, `gsettings`, `launchd`, `autostart`"},
      {"kind as a number", R"({"kind":1,"name":"Fax"})", "invalid type: integer `1`, expected variant identifier"},
      {"kind twice", R"({"kind":"service","kind":"service","name":"Fax"})", "duplicate field `kind`"},
      {"lower-case hive", R"({"kind":"registry","hive":"hkcu","key":"k","name":"n"})",
       "unknown variant `hkcu`, expected `HKCU` or `HKLM`"},
      {"hive as a number", R"({"kind":"registry","hive":0,"key":"k","name":"n"})",
       "invalid type: integer `0`, expected string or map"},
      {"hive as an empty map", R"({"kind":"registry","hive":{},"key":"k","name":"n"})",
       "invalid value: map, expected map with a single key"},
      {"hive map with two keys", R"({"kind":"registry","hive":{"HKLM":null,"HKCU":null},"key":"k","name":"n"})",
       "invalid value: map, expected map with a single key"},
      {"hive map with a value", R"({"kind":"registry","hive":{"HKLM":1},"key":"k","name":"n"})",
       "invalid type: integer `1`, expected unit"},
      {"name twice, same value", R"({"kind":"registry","hive":"HKCU","key":"k","name":"n","name":"n"})",
       "duplicate field `name`"},
      {"field not a string", R"({"kind":"service","name":5})", "invalid type: integer `5`, expected a string"},
      {"missing second field", R"({"kind":"power_setting","subgroup":"2a737441-1930-4402-8d77-b2bebba308a3"})",
       "missing field `setting`"},
      {"missing fields reported in field order", R"({"kind":"registry","name":"n"})", "missing field `hive`"},
  };
  for (const Case& c : cases) {
    auto place = read_location(c.text);
    ASSERT_FALSE(place.ok()) << c.name;
    // The kind and the hive have different wordings for a wrong type: a number as the kind expects
    // a "variant identifier", a number as the hive a "string or map".
    EXPECT_EQ(place.error(), c.error) << c.name;
  }
}

TEST(PlaceWriting, CompactAndIndentedLayouts) {
  const Location service = Location::Service{"DiagTrack"};
  EXPECT_EQ(json::compact(json::Value(service)), R"({"kind":"service","name":"DiagTrack"})");
  const Location registry = Location::Registry{Hive::HKCU, "System\\GameConfigStore", "GameDVR_Enabled"};
  // The keys follow the order of the fields, with the kind first. They aren't sorted: "hive" would
  // otherwise come before "kind".
  EXPECT_EQ(json::compact(json::Value(registry)),
            R"({"kind":"registry","hive":"HKCU","key":"System\\GameConfigStore","name":"GameDVR_Enabled"})");
  // Four backslashes in this literal are two in the text, which is JSON's escape for the single
  // one in the key.
  EXPECT_EQ(json::pretty(json::Value(registry)),
            "{\n  \"kind\": \"registry\",\n  \"hive\": \"HKCU\",\n  \"key\": \"System\\\\GameConfigStore\",\n"
            "  \"name\": \"GameDVR_Enabled\"\n}");
  const Location accented = Location::Autostart{"caf\xC3\xA9 \"1\".desktop"};
  EXPECT_EQ(json::compact(json::Value(accented)), "{\"kind\":\"autostart\",\"file\":\"caf\xC3\xA9 \\\"1\\\".desktop\"}");
}

TEST(PlaceWriting, EveryKindReadsBackEqualInBothLayouts) {
  // Holds one place for each of the eight kinds the reader names in its "unknown variant" text. A
  // new kind has to be added by hand, as nothing here notices that one is left out.
  const Location places[] = {
      Location::Registry{Hive::HKLM, "Software\\X", "V"}, Location::Service{"Fax"},
      Location::ScheduledTask{"\\T"}, Location::PowerSetting{"s", "t"}, Location::Defaults{"d", "k"},
      Location::Gsettings{"s", "k"}, Location::Launchd{"l"}, Location::Autostart{"f.desktop"},
  };
  for (const Location& place : places) {
    // Both texts are made in the braces and stay alive for the whole inner loop, so the reference
    // is valid in its body.
    for (const std::string& text : {json::compact(json::Value(place)), json::pretty(json::Value(place))}) {
      auto back = json::decode<Location>(text);
      ASSERT_TRUE(back.ok()) << text;
      EXPECT_EQ(*back, place) << text;
    }
  }
}

TEST(PlaceEquality, KindsAndLetterCaseCount) {
  // The same text under two kinds makes two different places.
  EXPECT_NE(Location(Location::Service{"Fax"}), Location(Location::ScheduledTask{"Fax"}));
  // Windows ignores letter case in registry key names, but equality here goes by the exact text:
  // Software\A and Software\a are two places, even though they would open the same key.
  EXPECT_NE(Location(Location::Registry{Hive::HKCU, "Software\\A", "n"}),
            Location(Location::Registry{Hive::HKCU, "Software\\a", "n"}));
  EXPECT_NE(Location(Location::Registry{Hive::HKCU, "k", "n"}), Location(Location::Registry{Hive::HKLM, "k", "n"}));
  EXPECT_EQ(Location(Location::Registry{Hive::HKCU, "k", "n"}), Location(Location::Registry{Hive::HKCU, "k", "n"}));
}

TEST(PlacePlatform, ByKind) {
  // The places are left empty because the answer depends on the kind alone: four kinds belong to
  // Windows, two to macOS and two to Linux.
  EXPECT_EQ(Location(Location::Registry{}).platform(), Platform::windows);
  EXPECT_EQ(Location(Location::Service{}).platform(), Platform::windows);
  EXPECT_EQ(Location(Location::ScheduledTask{}).platform(), Platform::windows);
  EXPECT_EQ(Location(Location::PowerSetting{}).platform(), Platform::windows);
  EXPECT_EQ(Location(Location::Defaults{}).platform(), Platform::macos);
  EXPECT_EQ(Location(Location::Launchd{}).platform(), Platform::macos);
  EXPECT_EQ(Location(Location::Gsettings{}).platform(), Platform::linux);
  EXPECT_EQ(Location(Location::Autostart{}).platform(), Platform::linux);
}

// A small record outside Location with a hive of its own, which shows that HiveField can be used
// by other records to accept the same forms as a place does.
struct Action {
  Hive hive;
  static constexpr std::string_view json_name = "Action";
  // HiveField does the reading and is then dropped: only the plain Hive inside it is kept.
  static Action read_json(json::Object& o) { return {o.required<HiveField>("hive").hive}; }
};

TEST(HiveField, ReadsTheFormsOfAPlacesHive) {
  EXPECT_EQ(json::decode<Action>(R"({"hive":{"HKLM":{}}})")->hive, Hive::HKLM);
  EXPECT_EQ(json::decode<Action>(R"({"hive":"HKCU"})")->hive, Hive::HKCU);
  // Letter case counts here as well, just as in the hive of a place.
  EXPECT_FALSE(json::decode<Action>(R"({"hive":"hklm"})").ok());
}

}  // namespace
}  // namespace norvel::settings
