// The cleanup rule catalogue: the records of a rule, their JSON form, and the built-in catalogue
// "rules/cleanup.json" (embedded in the program), whose order is the rules' claim priority.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "env.h"
#include "json.h"
#include "localized.h"
#include "result.h"

namespace norvel::cleanup {

// The group under which the front end shows a rule.
enum class Category { system_junk, browser, developer, ai, trash };
constexpr std::array<std::string_view, 5> json_names(Category) {
  return {"system_junk", "browser", "developer", "ai", "trash"};
}

// "contents": every matched path is a folder whose direct entries are the candidates;
// "item": every matched path is itself a candidate;
// "trash": every matched path is a freedesktop Trash, whose trashed entries are the candidates,
// each with its record (cleanup/trash_entries.h); on Linux so are the Trashes of the user's
// mounted disks (mounted_trashes).
enum class Mode { contents, item, trash };
constexpr std::array<std::string_view, 3> json_names(Mode) { return {"contents", "item", "trash"}; }

// Carried into the scan report for the front end; no engine decision depends on it.
enum class Safety { safe, review };
constexpr std::array<std::string_view, 2> json_names(Safety) { return {"safe", "review"}; }

// "delete" removes candidates for good; "trash" moves them to the Recycle Bin.
enum class Disposal { delete_, trash };
constexpr std::array<std::string_view, 2> json_names(Disposal) { return {"delete", "trash"}; }

// Path patterns of a rule per platform; each list defaults to empty. Patterns use "/" on every
// platform; "~", "$VAR", "${VAR}" and "%VAR%" are expanded by Env::expand.
struct Targets {
  std::vector<std::string> macos;
  std::vector<std::string> windows;
  std::vector<std::string> linux;

  // The list that a snapshot of this platform uses.
  const std::vector<std::string>& for_platform(Platform platform) const;

  static constexpr std::string_view json_name = "Targets";
  static Targets read_json(json::Object& o);
  bool operator==(const Targets&) const = default;
};
void to_json(json::Value& j, const Targets& targets);

struct Rule {
  std::string id;  // unique within the catalogue; the `rule_id` of events and reports
  Category category = Category::system_junk;
  Localized title;
  Localized description;
  Targets targets;
  Mode mode = Mode::contents;
  Safety safety = Safety::safe;
  bool default_selected = true;  // the front end preselects the rule after a scan
  Disposal disposal = Disposal::delete_;
  std::uint32_t min_age_days = 0;            // 0: no age test
  std::vector<std::string> requires_closed;  // programs that must not run while the rule is cleaned
  std::vector<std::string> exclude;          // glob patterns tested against candidates' file names

  static constexpr std::string_view json_name = "Rule";
  static Rule read_json(json::Object& o);
  bool operator==(const Rule&) const = default;
};
// Every key, in declaration order, defaults included.
void to_json(json::Value& j, const Rule& rule);

// The top-level object of a catalogue; keys other than "rules" ("version", "notes") are ignored.
struct RuleFile {
  std::vector<Rule> rules;

  static constexpr std::string_view json_name = "RuleFile";
  static RuleFile read_json(json::Object& o);
};

// Reads a catalogue text. The error is the JSON reader's message with its line and column.
Result<std::vector<Rule>> parse(std::string_view text);

// The rules of the built-in catalogue, parsed afresh on every call, in file order. An invalid
// built-in catalogue is a programming error: throws std::logic_error with the message
// "rules/cleanup.json is valid; see the rules tests: " followed by the reader's error, which the
// command's job boundary reports as the job's failure. Any thread.
std::vector<Rule> builtin();

// What builtin() does with the catalogue text: the rules, or the same std::logic_error.
std::vector<Rule> load(std::string_view catalogue);

// The rules whose target list for `platform` is not empty, in their order, with all their fields.
// The rule list command asks it for the running platform, so the page knows the rules that can find
// something on this machine (on Linux the Trash rule among them).
std::vector<Rule> with_targets(std::vector<Rule> rules, Platform platform);

// The programs the rules name in `requires_closed`, rule by rule in their order and as written: the
// applications the close command may close.
std::vector<std::string> closable_apps(const std::vector<Rule>& rules);

}  // namespace norvel::cleanup
