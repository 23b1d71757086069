// Two-language text and its JSON forms.
#include "localized.h"

namespace norvel {

Localized Localized::read_json(json::Object& o) {
  Localized text;
  text.es = o.required<std::string>("es");
  text.en = o.required<std::string>("en");
  return text;
}

void to_json(json::Value& j, const Localized& text) { j = {{"es", text.es}, {"en", text.en}}; }

}  // namespace norvel
