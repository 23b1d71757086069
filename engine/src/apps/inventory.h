// The installed-application listing and lookup over the platform's inventory (Windows registry,
// Linux desktop entries and Flatpak, macOS bundles), and the running programs every inventory
// asks about.
#pragma once

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "apps/records.h"
#include "env.h"
#include "events.h"

namespace norvel::apps {

// Lists the platform's applications on one worker of the walking pool while the calling thread
// sends "progress" events of the task "apps" every 250 ms and once at the end; sorts them largest
// first (bytes + leftovers_bytes), equal totals by name in byte order. `cancelled` is the flag read
// after the listing: the Windows and Linux listings always run to their end, the macOS listing
// skips the bundles not yet inspected once the flag is set. Fails only when the worker fails
// ("walk thread panicked: ..."). Blocks the caller (a job thread).
Result<AppsReport> apps_cancellable(const Env& env, const std::atomic<bool>& cancel, EventSink& on_event);
// The same with a flag nothing sets.
Result<AppsReport> apps(const Env& env, EventSink& on_event);

// The application whose id equals `id` byte for byte in a fresh listing (Windows and Linux list
// everything again; macOS inspects the one bundle at that path), or nothing. Caller's thread.
std::optional<AppInfo> app_by_id(const Env& env, const std::string& id);

// The executable path of every live process (zombies and dead ones left out) that reports one;
// a program running twice gives its path twice.
std::vector<std::filesystem::path> running_executables();

}  // namespace norvel::apps
