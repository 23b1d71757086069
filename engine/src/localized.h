// Two-language text: the titles, descriptions and notes of the built-in catalogues (cleanup rules,
// tweaks, preinstalled apps) in Spanish and English.
#pragma once

#include <string>
#include <string_view>

#include "json.h"

namespace norvel {

// A text in two languages; the user interface shows `es`. Read from {"es", "en"} (both required,
// other keys skipped) or from the array [es, en]; written {"es": ..., "en": ...}. Every catalogue
// with bilingual texts uses this record.
struct Localized {
  std::string es;
  std::string en;

  static constexpr std::string_view json_name = "Localized";
  static Localized read_json(json::Object& o);
  bool operator==(const Localized&) const = default;
};
void to_json(json::Value& j, const Localized& text);

}  // namespace norvel
