// The text of a tool run and access-denial detection.
#include "settings/tool_errors.h"

#include <array>

#include "text.h"
#include "utf8.h"

namespace norvel::settings {

namespace {

// Entries stay in lower case, since looks_denied searches text that it has lowered first.
constexpr std::array<std::string_view, 10> kDenialWords = {
    "denied",        "denegado",      "refus\xC3\xA9", "verweigert", "negado", "0x80070005",
    "administrator", "administrador", "privilege",     "operation not permitted"};

}  // namespace

std::string text(const platform::ToolOutput& output) { return utf8::lossy(output.out) + utf8::lossy(output.err); }

AccessError failed(const platform::ToolOutput& output) {
  std::string words = trim_unicode(text(output));
  // Denial drops the tool's text; otherwise the trimmed words move into the error, so the test has
  // to run before the move.
  if (looks_denied(words)) return AccessError::denied();
  return AccessError::failed(std::move(words));
}

bool looks_denied(std::string_view text) {
  const std::string lowered = lower_case(text);
  // A plain substring search: a word counts anywhere in the text, even inside a longer one, so
  // "privileges" matches through "privilege".
  for (std::string_view word : kDenialWords) {
    if (lowered.find(word) != std::string::npos) return true;
  }
  return false;
}

}  // namespace norvel::settings
