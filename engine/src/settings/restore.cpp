// Restore points on Windows (System Restore) and macOS (local snapshots).
#include "settings/restore.h"

#include "platform/tools.h"
#include "settings/tool_errors.h"
#include "text.h"
#include "utf8.h"

namespace norvel::settings::restore {

namespace {

// Lists, creates and enables restore points by running a system tool and reading what it prints:
// PowerShell on Windows, tmutil on macOS. list() gives whatever could be read, so a tool that
// cannot be run yields a supported but empty list. create() and enable() answer with a status, and
// their Windows scripts share windows_result(), which sorts the printed text. Enabling exists for
// Windows only, and where an action has no tool the answer is unsupported without running
// anything.
constexpr std::string_view kSnapshotPrefix = "com.apple.TimeMachine.";
constexpr std::string_view kSnapshotSuffix = ".local";
constexpr std::string_view kSnapshotDescription = "Instant\xC3\xA1nea local de Time Machine";
constexpr std::string_view kTmutil = "/usr/bin/tmutil";

RestorePointReport report(RestoreKind kind, RestoreStatus status, std::optional<std::string> message = {}) {
  return {kind, status, std::move(message)};
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// The Windows list script's output: an array of points, or a single point.
std::vector<RestorePoint> parse_points(std::string_view printed) {
  // ConvertTo-Json prints a lone piped object without array brackets, so a single point fails the
  // first decode and is caught by the second. Text that fits neither gives an empty list rather
  // than a fault.
  if (auto many = json::decode<std::vector<RestorePoint>>(printed)) return std::move(*many);
  if (auto one = json::decode<RestorePoint>(printed)) return {std::move(*one)};
  return {};
}

}  // namespace

// The id is cast to a string because RestorePoint::read_json requires one, and SequenceNumber
// would otherwise be printed as a number.
const std::string_view kListScript =
    "Get-ComputerRestorePoint -ErrorAction SilentlyContinue | ForEach-Object { [pscustomobject]@{ id = "
    "[string]$_.SequenceNumber; description = $_.Description; created = "
    "$_.ConvertToDateTime($_.CreationTime).ToString('o') } } | ConvertTo-Json -Compress";

// ErrorAction Stop turns errors that PowerShell would merely report into exceptions, so that they
// reach the catch and are printed for windows_result().
const std::string_view kEnableScript =
    "try { Enable-ComputerRestore -Drive \"$env:SystemDrive\\\" -ErrorAction Stop; 'OK' } catch { 'ERR:' + "
    "$_.Exception.HResult + ':' + $_.Exception.Message }";

std::string create_script(std::string_view description) {
  // The description becomes part of the script text and so must pass through ps_quote.
  // Checkpoint-Computer only warns when it skips a point because a recent one exists; the warning
  // is caught in w, and any warning prints RECENT.
  return "try { Checkpoint-Computer -Description " + platform::ps_quote(description) +
         " -RestorePointType MODIFY_SETTINGS -WarningVariable w -WarningAction SilentlyContinue -ErrorAction Stop; "
         "if ($w) { 'RECENT' } else { 'OK' } } catch { 'ERR:' + $_.Exception.HResult + ':' + "
         "$_.Exception.Message }";
}

RestorePoint RestorePoint::read_json(json::Object& object) {
  RestorePoint point;
  point.id = object.required<std::string>("id");
  point.description = object.required<std::string>("description");
  point.created = object.optional<std::string>("created");
  return point;
}

void to_json(json::Value& json, const RestorePoint& point) {
  json = {{"id", point.id}, {"description", point.description}, {"created", point.created}};
}

void to_json(json::Value& json, const RestorePointList& list) {
  json = {{"kind", list.kind}, {"supported", list.supported}, {"points", list.points}};
}

void to_json(json::Value& json, const RestorePointReport& report) {
  json = {{"kind", report.kind}, {"status", report.status}};
  // The key is left out when there is no message, whereas a point's "created" key is written
  // either way.
  if (report.message) json["message"] = *report.message;
}

RestorePointList list(Platform platform) {
  if (platform == Platform::windows) {
    RestorePointList out{RestoreKind::system_restore, true, {}};
    auto ran = platform::powershell(kListScript);
    if (!ran) return out;
    const std::string printed = trim_unicode(utf8::lossy(ran->out));
    // Output of nothing but white space counts as no points, since the trimming comes first.
    if (printed.empty()) return out;
    out.points = parse_points(printed);
    return out;
  }
  if (platform == Platform::macos) {
    RestorePointList out{RestoreKind::apfs_snapshot, true, {}};
    // The exit code is not looked at; only lines shaped like a snapshot name count.
    auto ran = platform::run(std::string(kTmutil), {"listlocalsnapshots", "/"});
    if (!ran) return out;
    out.points = parse_snapshots(utf8::lossy(ran->out));
    return out;
  }
  return {RestoreKind::none, false, {}};
}

RestorePointReport create(Platform platform, const std::string& description) {
  if (platform == Platform::windows) return windows_result(create_script(description));
  if (platform == Platform::macos) {
    // The description is not used here: the snapshot is made without one, and list() shows a fixed
    // text for it.
    auto ran = platform::run(std::string(kTmutil), {"localsnapshot"});
    if (!ran) return report(RestoreKind::apfs_snapshot, RestoreStatus::failed, ran.error().message);
    if (ran->exit_code == 0) return report(RestoreKind::apfs_snapshot, RestoreStatus::created);
    std::string message = trim_unicode(settings::text(*ran));
    // Judged before the message is moved into the report.
    const RestoreStatus status = settings::looks_denied(message) ? RestoreStatus::needs_admin : RestoreStatus::failed;
    return report(RestoreKind::apfs_snapshot, status, std::move(message));
  }
  return report(RestoreKind::none, RestoreStatus::unsupported);
}

RestorePointReport enable(Platform platform) {
  // Success comes back as created, the status windows_result() gives for a printed OK from either
  // script.
  if (platform == Platform::windows) return windows_result(kEnableScript);
  return report(RestoreKind::none, RestoreStatus::unsupported);
}

RestorePointReport windows_result(std::string_view script) {
  auto ran = platform::powershell(script);
  if (!ran) return report(RestoreKind::system_restore, RestoreStatus::failed, ran.error().message);
  std::string message = trim_unicode(utf8::lossy(ran->out));
  // Whole texts are compared, so an error message that merely contains one of these words is not
  // taken for success.
  if (message == "RECENT") return report(RestoreKind::system_restore, RestoreStatus::recent_exists);
  if (message == "OK") return report(RestoreKind::system_restore, RestoreStatus::created);
  // Neither branch of the script printed anything, so the text to judge and report is taken from
  // the run as a whole.
  if (message.empty()) message = trim_unicode(settings::text(*ran));
  RestoreStatus status = RestoreStatus::failed;
  // Both spellings are the same 32 bits: 0x80042302 read as a signed number is -2147212542, the
  // form the scripts print for HResult. This test comes first, so a text that also looks like a
  // refusal still counts as disabled.
  if (contains(message, "-2147212542") || contains(message, "0x80042302")) {
    status = RestoreStatus::disabled;
  } else if (settings::looks_denied(message) || contains(message, "-2147024891")) {
    status = RestoreStatus::needs_admin;
  }
  return report(RestoreKind::system_restore, status, std::move(message));
}

std::vector<RestorePoint> parse_snapshots(std::string_view listing) {
  std::vector<RestorePoint> points;
  std::size_t start = 0;
  while (start <= listing.size()) {
    std::size_t end = listing.find('\n', start);
    if (end == std::string_view::npos) end = listing.size();
    const std::string line = trim_unicode(utf8::lossy(listing.substr(start, end - start)));
    // Set before the checks so that a skipped line moves on too. After the last line end is
    // listing.size(), which puts start one past it and ends the loop.
    start = end + 1;
    const std::string_view name = line;
    // The length test keeps prefix and suffix from sharing characters.
    // "com.apple.TimeMachine.local" has 27 characters and passes both other tests through its
    // shared dot, but the two parts need 28, and the subtraction below would wrap around.
    if (name.size() < kSnapshotPrefix.size() + kSnapshotSuffix.size() || !name.starts_with(kSnapshotPrefix) ||
        !name.ends_with(kSnapshotSuffix)) {
      continue;
    }
    const std::string_view middle =
        name.substr(kSnapshotPrefix.size(), name.size() - kSnapshotPrefix.size() - kSnapshotSuffix.size());
    std::vector<std::string_view> pieces;
    std::size_t from = 0;
    // Splits at every dash and keeps empty pieces, so "2024-05-01-093000" gives four pieces and a
    // text without a dash gives one.
    for (;;) {
      const std::size_t dash = middle.find('-', from);
      pieces.push_back(middle.substr(from, dash == std::string_view::npos ? std::string_view::npos : dash - from));
      if (dash == std::string_view::npos) break;
      from = dash + 1;
    }
    RestorePoint point;
    // The whole line is the id, and the point is kept even when no time can be taken from its
    // name.
    point.id = line;
    point.description = std::string(kSnapshotDescription);
    // A time piece cut inside a character gives no time (the pieces are taken as bytes).
    if (pieces.size() == 4 && pieces[3].size() == 6 && utf8::lossy(pieces[3].substr(0, 2)) == pieces[3].substr(0, 2) &&
        utf8::lossy(pieces[3].substr(2, 2)) == pieces[3].substr(2, 2) &&
        utf8::lossy(pieces[3].substr(4, 2)) == pieces[3].substr(4, 2)) {
      // With "093000" as the last piece the result is "2024-05-01T09:30:00". Only the number of
      // pieces and the length of this one are checked, not that they are digits, and no time zone
      // is added.
      const std::string_view t = pieces[3];
      point.created = std::string(pieces[0]) + "-" + std::string(pieces[1]) + "-" + std::string(pieces[2]) + "T" +
                      std::string(t.substr(0, 2)) + ":" + std::string(t.substr(2, 2)) + ":" +
                      std::string(t.substr(4, 2));
    }
    points.push_back(std::move(point));
    if (end == listing.size()) break;
  }
  return points;
}

}  // namespace norvel::settings::restore
