// The records of the native side's replies against their shapes on the page (web/src/lib/types.ts):
// each record's reply, as its to_json writes it, has exactly the keys of its interface there. A key
// that only one side has fails. An optional key of the page ("name?:") may be missing from a reply;
// the records that leave keys out are checked once more with every such key written.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "apps/debloat.h"
#include "apps/records.h"
#include "apps/startup.h"
#include "cleanup/clean.h"
#include "cleanup/collect.h"
#include "cleanup/rules.h"
#include "cleanup/scan.h"
#include "disk/dupes.h"
#include "disk/large_files.h"
#include "disk/lens.h"
#include "disk/trash.h"
#include "events.h"
#include "game_mode.h"
#include "games/detect.h"
#include "games/network.h"
#include "games/report.h"
#include "games/session.h"
#include "history.h"
#include "json.h"
#include "localized.h"
#include "machine/live.h"
#include "machine/machine.h"
#include "machine/system.h"
#include "platform/sysinfo.h"
#include "preferences.h"
#include "protection/cloud.h"
#include "protection/consent.h"
#include "protection/defences.h"
#include "protection/maintenance.h"
#include "protection/protection.h"
#include "settings/journal.h"
#include "settings/restore.h"
#include "system_actions.h"
#include "tweaks/results.h"

namespace norvel {
namespace {

// One interface of types.ts: its keys, each with whether it may be missing.
using Keys = std::map<std::string, bool>;

std::map<std::string, Keys> interfaces_of_the_page() {
  std::ifstream in(std::filesystem::path(NORVEL_SOURCE_DIR) / "web/src/lib/types.ts", std::ios::binary);
  EXPECT_TRUE(in) << "cannot read web/src/lib/types.ts";
  std::map<std::string, Keys> interfaces;
  const std::regex opening(R"(^export interface ([A-Za-z]+) \{$)");
  const std::regex key(R"(^  ([a-z_][a-z0-9_]*)(\?)?: )");
  Keys* open = nullptr;
  std::string line;
  std::smatch match;
  while (std::getline(in, line)) {
    if (std::regex_search(line, match, opening)) {
      open = &interfaces[match[1]];
    } else if (line == "}") {
      open = nullptr;
    } else if (open && std::regex_search(line, match, key)) {
      open->emplace(match[1], match[2].matched);
    }
  }
  return interfaces;
}

// Records that only their parent's to_json writes, taken out of a parent that has one.
json::Value battery() {
  machine::LiveSample sample;
  sample.battery = platform::Battery{};
  return json::Value(sample)["battery"];
}
json::Value risky_item() {
  protection::ProtectionReport report;
  report.risky.emplace_back();
  return json::Value(report)["risky"][0];
}

// The interfaces of records that the page sends rather than receives.
const std::set<std::string> kSentByThePage = {"ConfirmedAnalysis", "SentPath"};

// Each interface with the reply of its record as the native side writes it (a record at its start
// values: to_json writes every key that is always there).
std::map<std::string, json::Value> replies() {
  return {
      {"Localized", json::Value(Localized{})},
      {"Targets", json::Value(cleanup::Targets{})},
      {"Rule", json::Value(cleanup::Rule{})},
      {"Item", json::Value(cleanup::Item{})},
      {"Blocked", json::Value(cleanup::Blocked{})},
      {"Hold", json::Value(cleanup::Hold{})},
      {"RuleReport", json::Value(cleanup::RuleReport{})},
      {"OtherItems", json::Value(cleanup::OtherItems{})},
      {"ScanReport", json::Value(cleanup::ScanReport{})},
      {"Failure", json::Value(Failure{})},
      {"RuleOutcome", json::Value(cleanup::RuleOutcome{})},
      {"CleanReport", json::Value(cleanup::CleanReport{})},
      {"Settings", json::Value(preferences::Settings{})},
      {"PlatformInfo", json::Value(system_actions::PlatformInfo{})},
      {"SystemInfo", json::Value(machine::SystemInfo{})},
      {"Health", json::Value(machine::Health{})},
      {"Battery", battery()},
      {"Device", json::Value(machine::Device{})},
      {"AppUsage", json::Value(machine::AppUsage{})},
      {"LiveSample", json::Value(machine::LiveSample{})},
      {"Gpu", json::Value(machine::Gpu{})},
      {"Machine", json::Value(machine::Machine{})},
      {"LargeFile", json::Value(disk::LargeFile{})},
      {"LargeFilesReport", json::Value(disk::LargeFilesReport{})},
      {"DupFile", json::Value(disk::DupFile{})},
      {"DupGroup", json::Value(disk::DupGroup{})},
      {"DupesReport", json::Value(disk::DupesReport{})},
      {"LensNode", json::Value(disk::LensNode{})},
      {"LensReport", json::Value(disk::LensReport{})},
      {"TrashReport", json::Value(disk::TrashReport{})},
      {"TweakStatus", json::Value(tweaks::TweakStatus{})},
      {"JournalEntry", json::Value(settings::journal::JournalEntry{})},
      {"Journal", json::Value(settings::journal::Journal{})},
      {"RestorePoint", json::Value(settings::restore::RestorePoint{})},
      {"RestorePointList", json::Value(settings::restore::RestorePointList{})},
      {"RestorePointReport", json::Value(settings::restore::RestorePointReport{})},
      {"TweakOutcome", json::Value(tweaks::TweakOutcome{})},
      {"TweakReport", json::Value(tweaks::TweakReport{})},
      {"Leftover", json::Value(apps::Leftover{})},
      {"AppInfo", json::Value(apps::AppInfo{})},
      {"AppsReport", json::Value(apps::AppsReport{})},
      {"UninstallReport", json::Value(apps::UninstallReport{})},
      {"PreinstalledApp", json::Value(apps::PreinstalledApp{})},
      {"PreinstalledReport", json::Value(apps::PreinstalledReport{})},
      {"DebloatOutcome", json::Value(apps::DebloatOutcome{})},
      {"DebloatReport", json::Value(apps::DebloatReport{})},
      {"StartupItem", json::Value(apps::StartupItem{})},
      {"StartupReport", json::Value(apps::StartupReport{})},
      {"StartupRemoveReport", json::Value(apps::StartupRemoveReport{})},
      {"RunningGame", json::Value(games::RunningGame{})},
      {"GameSession", json::Value(games::GameSession{})},
      {"GamesReport", json::Value(games::GamesReport{})},
      {"NetworkRow", json::Value(games::NetworkRow{})},
      {"GamesPayload", json::Value(game_mode::GamesPayload{})},
      {"GameModeReport", json::Value(games::GameModeReport{})},
      {"SecurityItem", json::Value(protection::SecurityItem{})},
      {"RiskyItem", risky_item()},
      {"PermissionGroup", json::Value(protection::PermissionGroup{})},
      {"ProtectionReport", json::Value(protection::ProtectionReport{})},
      {"CloudProvider", json::Value(protection::cloud::CloudProvider{})},
      {"CloudSummary", json::Value(protection::cloud::CloudSummary{})},
      {"CloudFile", json::Value(protection::cloud::CloudFile{})},
      {"CloudReport", json::Value(protection::cloud::CloudReport{})},
      {"CloudFreeResult", json::Value(protection::cloud::CloudFreeResult{})},
      {"HistoryRecord", json::Value(history::Record{})},
      {"SystemPayload", json::Value(machine::SystemReport{})},
      {"GameStep", json::Value(games::Step{})},
      {"MaintenanceTask", json::Value(protection::maintenance::Task{})},
  };
}

// The records whose to_json leaves keys out when they are empty, with every one of those set: then
// the reply has every key of its interface, optional ones included.
std::map<std::string, json::Value> fullest_replies() {
  history::Record record;
  record.moved_bytes = 1;
  record.title = "";
  record.duration_secs = 0;
  disk::LensNode node;
  node.skipped = "network";
  tweaks::TweakStatus status;
  status.misfit = "";
  tweaks::TweakOutcome outcome;
  outcome.error = "";
  outcome.drifted = true;
  settings::restore::RestorePointReport restore_point;
  restore_point.message = "";
  tweaks::TweakReport report;
  report.restore_point = restore_point;
  apps::DebloatOutcome debloat;
  debloat.error = "";
  games::Step step;
  step.detail = "";
  return {
      {"HistoryRecord", json::Value(record)},
      {"LensNode", json::Value(node)},
      {"TweakStatus", json::Value(status)},
      {"TweakOutcome", json::Value(outcome)},
      {"RestorePointReport", json::Value(restore_point)},
      {"TweakReport", json::Value(report)},
      {"DebloatOutcome", json::Value(debloat)},
      {"GameStep", json::Value(step)},
  };
}

// The reply has no key its interface lacks, and every key it must have (with `every_key`, the
// optional ones too).
void expect_keys_of_the_page(const std::map<std::string, Keys>& page, const std::string& name, const json::Value& reply,
                             bool every_key) {
  SCOPED_TRACE(name);
  auto found = page.find(name);
  ASSERT_NE(found, page.end()) << "no interface " << name << " in types.ts";
  const Keys& keys = found->second;
  ASSERT_TRUE(reply.is_object());
  for (const auto& [written, value] : reply.items()) {
    EXPECT_TRUE(keys.contains(written)) << "the reply has " << written << ", the page does not";
  }
  for (const auto& [wanted, optional] : keys) {
    EXPECT_TRUE((optional && !every_key) || reply.contains(wanted))
        << "the page reads " << wanted << ", the reply has none";
  }
}

TEST(ReplyKeys, EveryRecordHasTheKeysOfItsInterfaceOnThePage) {
  const std::map<std::string, Keys> page = interfaces_of_the_page();
  ASSERT_FALSE(page.empty());
  for (const auto& [name, reply] : replies()) expect_keys_of_the_page(page, name, reply, false);
}

TEST(ReplyKeys, KeysLeftOutWhenEmptyAreThoseOfThePage) {
  const std::map<std::string, Keys> page = interfaces_of_the_page();
  ASSERT_FALSE(page.empty());
  for (const auto& [name, reply] : fullest_replies()) expect_keys_of_the_page(page, name, reply, true);
}

// A record the page reads is in the table above, so that a new interface is checked too.
TEST(ReplyKeys, EveryInterfaceOfThePageIsChecked) {
  const std::map<std::string, json::Value> checked = replies();
  for (const auto& [name, keys] : interfaces_of_the_page()) {
    EXPECT_TRUE(checked.contains(name) || kSentByThePage.contains(name)) << name << " is not checked against a reply";
  }
}

}  // namespace
}  // namespace norvel
