// The cleanup rule records and the built-in catalogue.
#include "cleanup/rules.h"

#include <stdexcept>

#include "catalogue.h"

namespace norvel::cleanup {

// Turns catalogue text into rule records and back into JSON, and picks from the records what one
// platform needs. Text goes through parse, which passes errors back, or through load, which throws
// on them; builtin feeds load the built-in catalogue. The resulting list can then be narrowed by
// with_targets or searched for program names by closable_apps. Nothing here keeps state between
// calls.
const std::vector<std::string>& Targets::for_platform(Platform platform) const {
  switch (platform) {
    case Platform::macos: return macos;
    case Platform::windows: return windows;
    case Platform::linux: return linux;
  }
  // Reached only when the value is none of the listed enumerators; the windows patterns then serve
  // as the fallback.
  return windows;
}

// Each platform's list is optional, so a rule can name patterns for macos alone and leave the
// other two empty.
Targets Targets::read_json(json::Object& o) {
  Targets targets;
  targets.macos = o.defaulted<std::vector<std::string>>("macos", {});
  targets.windows = o.defaulted<std::vector<std::string>>("windows", {});
  targets.linux = o.defaulted<std::vector<std::string>>("linux", {});
  return targets;
}

void to_json(json::Value& j, const Targets& targets) {
  j = {{"macos", targets.macos}, {"windows", targets.windows}, {"linux", targets.linux}};
}

// The fields read with required have no fallback. A rule that leaves out the rest is selected by
// default, has mode contents and disposal delete_, and has a minimum age of 0 days.
Rule Rule::read_json(json::Object& o) {
  Rule rule;
  rule.id = o.required<std::string>("id");
  rule.category = o.required<Category>("category");
  rule.title = o.required<Localized>("title");
  rule.description = o.required<Localized>("description");
  rule.targets = o.required<Targets>("targets");
  rule.mode = o.defaulted<Mode>("mode", Mode::contents);
  rule.safety = o.required<Safety>("safety");
  rule.default_selected = o.defaulted<bool>("default_selected", true);
  rule.disposal = o.defaulted<Disposal>("disposal", Disposal::delete_);
  rule.min_age_days = o.defaulted<std::uint32_t>("min_age_days", 0);
  rule.requires_closed = o.defaulted<std::vector<std::string>>("requires_closed", {});
  rule.exclude = o.defaulted<std::vector<std::string>>("exclude", {});
  return rule;
}

// Writes every field, defaults included, under the keys read_json reads; a key renamed in one must
// be renamed in the other.
void to_json(json::Value& j, const Rule& rule) {
  j = {{"id", rule.id},
       {"category", rule.category},
       {"title", rule.title},
       {"description", rule.description},
       {"targets", rule.targets},
       {"mode", rule.mode},
       {"safety", rule.safety},
       {"default_selected", rule.default_selected},
       {"disposal", rule.disposal},
       {"min_age_days", rule.min_age_days},
       {"requires_closed", rule.requires_closed},
       {"exclude", rule.exclude}};
}

RuleFile RuleFile::read_json(json::Object& o) {
  RuleFile file;
  file.rules = o.required<std::vector<Rule>>("rules");
  return file;
}

Result<std::vector<Rule>> parse(std::string_view text) {
  Result<RuleFile> file = json::decode<RuleFile>(text);
  if (!file) return make_error(file.error());
  // The move is needed because a member of a local is not moved implicitly; without it the whole
  // list would be copied.
  return std::move(file->rules);
}

// A bad catalogue counts as a programming error, hence the exception; use parse for text that may
// be invalid.
std::vector<Rule> load(std::string_view catalogue) {
  Result<std::vector<Rule>> rules = parse(catalogue);
  if (!rules) throw std::logic_error("rules/cleanup.json is valid; see the rules tests: " + rules.error());
  return std::move(*rules);
}

std::vector<Rule> builtin() { return load(catalogue_text("cleanup.json")); }

// Keeps the order, which matters because collect lets an earlier rule claim paths before a later
// one. The list is taken by value so that its rules can be moved out.
std::vector<Rule> with_targets(std::vector<Rule> rules, Platform platform) {
  std::vector<Rule> kept;
  for (Rule& rule : rules) {
    if (!rule.targets.for_platform(platform).empty()) kept.push_back(std::move(rule));
  }
  return kept;
}

// Names are joined in rule order and duplicates stay: two rules that both list the same program
// yield it twice.
std::vector<std::string> closable_apps(const std::vector<Rule>& rules) {
  std::vector<std::string> names;
  for (const Rule& rule : rules) names.insert(names.end(), rule.requires_closed.begin(), rule.requires_closed.end());
  return names;
}

}  // namespace norvel::cleanup
