// The built-in JSON catalogues of rules/, embedded in the program at build time.
#pragma once

#include <string_view>

namespace norvel {

// The text of the embedded catalogue with this file name ("cleanup.json"), or an empty view when the
// program holds none by that name. Any thread.
std::string_view catalogue_text(std::string_view name);

}  // namespace norvel
