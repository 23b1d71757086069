// Moving the files the user chose in the file tools to the Recycle Bin (Windows) or the Trash
// (Linux), each after its checks.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "env.h"
#include "events.h"
#include "json.h"
#include "reply_path.h"

namespace norvel::disk {

struct TrashReport {
  std::vector<std::string> removed;
  std::vector<Failure> failures;
  // The measured sizes of the moved paths: they still take the disk's space until the Trash is
  // emptied, so nothing here counts as freed.
  std::uint64_t moved_bytes = 0;
};

void to_json(json::Value& j, const TrashReport& report);

// The path may be moved to the Recycle Bin: free of NUL characters, absolute, strictly inside home, not protected, no
// hidden component below home, no excluded folder, document package or link between home and the
// item, the item itself present and no link, and a folder only when it is a document package.
bool is_walkable_item(const Env& env, const std::filesystem::path& path);

// Checks, measures and moves each path in the caller's order: the entry its bytes name where the
// page sent them, else its text (reply_path.h), so a move takes the entry the reply showed or
// none. Refusals (and bytes that name no path) are "not_allowed", move failures carry the Recycle
// Bin's own text; the report and the events name each path by the text it was sent with.
// Reports "item_removed" / "item_failed" with the rule id "files". Not cancellable; one path at a
// time on the calling thread.
TrashReport trash_files(const Env& env, const std::vector<SentPath>& paths, EventSink& sink);
// The same for paths sent as texts alone.
TrashReport trash_files(const Env& env, const std::vector<std::string>& paths, EventSink& sink);

}  // namespace norvel::disk
