// The rows of the command table. Each light row calls one function of the shell or its body in
// shell.cpp; each job row decodes the typed arguments of commands.h and binds them to the body in
// the wing's file.
#include "commands/table.h"

#include <string>
#include <vector>

#include "autostart.h"
#include "commands/shell.h"
#include "history.h"
#include "preferences.h"
#include "system_actions.h"

namespace norvel {
namespace {

using texts = std::vector<std::string>;

// A body that takes its decoded arguments.
template <class Args>
JobBody with_args(Reply (*body)(const Args&, JobContext&), Args args) {
  // The body runs later, on another thread, when the ArgReader and the Call it refers to may be
  // gone. The closure therefore owns the decoded arguments, and nothing in it may point back to
  // the reader. Decoding itself is finished before this function is entered, because the arguments
  // are built in the call to it.
  return [body, args = std::move(args)](JobContext& job) { return body(args, job); };
}

// Rows leave the members they do not need at their defaults; GCC 12 warns about designated
// initializers that do so even where the member has a default.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
// One row a line where it fits: the table reads as a list of the commands.
// clang-format off
const CommandRow kTable[] = {
    {.name = "list_rules", .light = [](ArgReader&, LightContext&) { return outcome_of(commands::list_rules()); }},
    {.name = "system_info",
     .job = [](ArgReader& a) { return with_args(commands::system_info, SystemInfoArgs{a.optional<std::uint64_t>("junkBytes")}); }},
    {.name = "scan",
     .job = [](ArgReader& a) { return with_args(commands::scan, ScanArgs{a.optional<texts>("ruleIds")}); },
     .flag = "cleanup",
     .channel = true},
    {.name = "clean",
     .job =
         [](ArgReader& a) {
           // The order of the reads decides which key an error names. If "ruleIds" is missing and
           // "analysis" is malformed, the error names "ruleIds", and the two later reads return
           // empty values without looking at their keys.
           cleanup::CleanRequest request;
           request.rule_ids = a.required<texts>("ruleIds");
           // Read with paths() and not required<texts>(), so that an excluded path with a NUL
           // character fails the call instead of reaching the clean.
           request.exclude = a.paths("exclude");
           request.analysis = a.analysis("analysis");
           // A body is returned even when a read has failed, and it then holds empty arguments.
           // Whoever calls a job row has to check failed() on the reader before running the body.
           // The same holds for the other rows that read arguments.
           return with_args(commands::clean, std::move(request));
         },
     .flag = "cleanup",
     .channel = true},
    {.name = "cancel", .light = light::cancel},
    {.name = "system_live", .job = [](ArgReader&) { return JobBody(commands::system_live); }},
    {.name = "platform_info",
     .light = [](ArgReader&, LightContext&) { return Outcome::reply(json::Value(system_actions::platform_info())); }},
    {.name = "relaunch_elevated", .light = light::relaunch_elevated},
    {.name = "close_app",
     .job = [](ArgReader& a) { return with_args(commands::close_app, CloseAppArgs{a.required<std::string>("name")}); }},
    {.name = "get_settings",
     .light = [](ArgReader&, LightContext&) { return Outcome::reply(json::Value(preferences::load())); }},
    {.name = "set_settings", .light = light::set_settings},
    {.name = "open_main", .light = light::open_main},
    {.name = "close_app_by_id",
     .job = [](ArgReader& a) { return with_args(commands::close_app_by_id, CloseAppByIdArgs{a.required<std::string>("id")}); }},
    {.name = "reveal_path", .light = light::reveal_path},
    {.name = "open_settings", .light = light::open_settings},
    {.name = "game_network",
     .job =
         [](ArgReader& a) {
           GameNetworkArgs args;
           args.process = a.required<std::string>("process");
           args.name = a.required<std::string>("name");
           // Required, so a call that leaves out "on" is an error and is not taken as a request to
           // switch off, which the default false of the struct would mean.
           args.on = a.required<bool>("on");
           return with_args(commands::game_network, std::move(args));
         }},
    {.name = "game_mode_settings", .light = light::game_mode_settings},
    {.name = "game_mode_stop", .job = [](ArgReader&) { return JobBody(commands::game_mode_stop); }},
    {.name = "game_mode_start",
     .job =
         [](ArgReader& a) {
           GameModeStartArgs args;
           // The 0 that GameModeStartArgs starts with is no fallback: without "pid" the reader
           // fails and the body must not run.
           args.pid = a.required<std::uint32_t>("pid");
           args.power = a.required<bool>("power");
           args.priority = a.required<bool>("priority");
           return with_args(commands::game_mode_start, std::move(args));
         }},
    {.name = "games_report", .job = [](ArgReader&) { return JobBody(commands::games_report); }},
    {.name = "restore_point_enable", .job = [](ArgReader&) { return JobBody(commands::restore_point_enable); }},
    {.name = "restore_point_create",
     .job =
         [](ArgReader& a) {
           // One key needs no named struct variable; the read happens inside the braces, before
           // with_args is called.
           return with_args(commands::restore_point_create, RestorePointCreateArgs{a.required<std::string>("description")});
         }},
    {.name = "restore_points", .job = [](ArgReader&) { return JobBody(commands::restore_points); }},
    {.name = "tweak_journal", .job = [](ArgReader&) { return JobBody(commands::tweak_journal); }},
    {.name = "tweak_undo",
     .job = [](ArgReader& a) { return with_args(commands::tweak_undo, TweakIdsArgs{a.required<texts>("ids")}); },
     .channel = true},
    {.name = "tweak_apply",
     .job =
         [](ArgReader& a) {
           TweakApplyArgs args;
           args.ids = a.required<texts>("ids");
           // The page's key is camelCase while the member is restore_point. The two are tied
           // together only by this line, so a rename on either side has to be made here too.
           args.restore_point = a.required<bool>("restorePoint");
           // This row has a channel but no flag. The body can report progress, but its job.flag is
           // null and must not be dereferenced.
           return with_args(commands::tweak_apply, std::move(args));
         },
     .channel = true},
    {.name = "tweaks_status", .job = [](ArgReader&) { return JobBody(commands::tweaks_status); }},
    {.name = "machine_info", .job = [](ArgReader&) { return JobBody(commands::machine_info); }},
    {.name = "history_record", .light = light::history_record},
    {.name = "history_list",
     .light = [](ArgReader&, LightContext&) { return Outcome::reply(json::Value(history::history_list())); }},
    {.name = "cloud_free",
     .job = [](ArgReader& a) { return with_args(commands::cloud_free, PathsArgs{a.required<texts>("paths")}); }},
    {.name = "cloud_scan", .job = [](ArgReader&) { return JobBody(commands::cloud_scan); }, .flag = "cloud", .channel = true},
    {.name = "protection_check", .job = [](ArgReader&) { return JobBody(commands::protection_check); }},
    {.name = "maintenance_run",
     .job = [](ArgReader& a) { return with_args(commands::maintenance_run, IdsArgs{a.required<texts>("ids")}); }},
    {.name = "maintenance_probe", .job = [](ArgReader&) { return JobBody(commands::maintenance_probe); }},
    {.name = "preinstalled_restore",
     .job = [](ArgReader& a) { return with_args(commands::preinstalled_restore, IdsArgs{a.required<texts>("ids")}); }},
    {.name = "preinstalled_remove",
     .job = [](ArgReader& a) { return with_args(commands::preinstalled_remove, IdsArgs{a.required<texts>("ids")}); }},
    {.name = "preinstalled_report", .job = [](ArgReader&) { return JobBody(commands::preinstalled_report); }},
    {.name = "startup_toggle",
     .job =
         [](ArgReader& a) {
           StartupToggleArgs args;
           args.id = a.required<std::string>("id");
           // The page sends the state it wants and not a flip, so repeating the call asks for the
           // same state again.
           args.enabled = a.required<bool>("enabled");
           return with_args(commands::startup_toggle, std::move(args));
         }},
    {.name = "startup_remove",
     .job = [](ArgReader& a) { return with_args(commands::startup_remove, StartupRemoveArgs{a.required<std::string>("id")}); }},
    {.name = "startup", .job = [](ArgReader&) { return JobBody(commands::startup); }},
    {.name = "uninstall_app",
     .job =
         [](ArgReader& a) {
           UninstallAppArgs args;
           args.app = a.required<std::string>("app");
           // The key must be present even when nothing is left over; the page then sends an empty
           // list.
           args.leftovers = a.required<texts>("leftovers");
           return with_args(commands::uninstall_app, std::move(args));
         }},
    {.name = "apps", .job = [](ArgReader&) { return JobBody(commands::apps); }, .flag = "apps", .channel = true},
    {.name = "trash_files",
     .job = [](ArgReader& a) { return with_args(commands::trash_files, SentPathsArgs{a.sent_paths("paths")}); }},
    {.name = "duplicates",
     .job = [](ArgReader& a) { return with_args(commands::duplicates, DuplicatesArgs{a.required<std::uint64_t>("minKb")}); },
     .flag = "clutter",
     .channel = true},
    {.name = "large_files",
     .job = [](ArgReader& a) { return with_args(commands::large_files, LargeFilesArgs{a.required<std::uint64_t>("minMb")}); },
     .flag = "clutter",
     .channel = true},
    {.name = "lens",
     .job =
         [](ArgReader& a) {
           LensArgs args;
           // A missing or null "path" leaves the member empty, and lens then keeps the root that
           // its options start with. A path that names none is refused here, which is what lets
           // lens pass over a failed path_of without an error of its own.
           args.path = a.optional_sent_path("path");
           args.depth = a.required<std::size_t>("depth");
           // Unlike the path, "depth" and "top" have no fallback: leaving either out fails the
           // call.
           args.top = a.required<std::size_t>("top");
           // The flag "spacemap" is separate from the "clutter" of the two file searches, so
           // cancelling one of those does not stop a running lens.
           return with_args(commands::lens, std::move(args));
         },
     .flag = "spacemap",
     .channel = true},
    // The services' operations. Desktop notifications need no permission here.
    {.name = "notification:is_permission_granted",
     .light = [](ArgReader&, LightContext&) { return Outcome::reply(true); },
     .door = Door::plugin},
    {.name = "notification:request_permission",
     .light = [](ArgReader&, LightContext&) { return Outcome::reply("granted"); },
     .door = Door::plugin},
    {.name = "autostart:is_enabled",
     .light = [](ArgReader&, LightContext&) { return outcome_of(autostart::is_enabled()); },
     .door = Door::plugin},
    {.name = "autostart:enable",
     .light = [](ArgReader&, LightContext&) { return outcome_of(autostart::enable()); },
     .door = Door::plugin},
    {.name = "autostart:disable",
     .light = [](ArgReader&, LightContext&) { return outcome_of(autostart::disable()); },
     .door = Door::plugin},
};
// clang-format on
#pragma GCC diagnostic pop

}  // namespace

// The span takes its length from the array, so a new row needs no count to be updated. The array
// has static storage, so the span and pointers to its rows stay valid while the program runs.
std::span<const CommandRow> command_table() { return kTable; }

// Looks a row up by its exact name and its door together. "autostart:enable" is found only with
// Door::plugin; the same name with another door gives nullptr, so a caller cannot reach a
// service's operation through the wrong entrance.
const CommandRow* find_command(std::string_view name, Door door) {
  for (const CommandRow& row : kTable) {
    // The first match wins, so a second row with the same name and door would never be reached.
    if (row.name == name && row.door == door) return &row;
  }
  // An unknown name is an ordinary result, and the caller has to test for null before using the
  // row.
  return nullptr;
}

}  // namespace norvel
