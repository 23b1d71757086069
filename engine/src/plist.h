// Property lists in their XML form (launch-agent definitions, application bundles' Info.plist),
// read into a JSON value: dict → object (keys in file order, a repeated key keeps its first value),
// array → array, string/date/data → string (data as its Base64 text, white space removed),
// true/false → boolean, integer → integer, real → floating point. Pure text processing; any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "json.h"

namespace norvel::plist {

// The top-level value of an XML property list, or nothing when the text is not one (binary
// property lists included: they are not read).
std::optional<json::Value> parse(std::string_view text);

// The file's top-level value, read with a size cap through the platform layer; nothing when it
// cannot be read or parsed.
std::optional<json::Value> read_file(const std::filesystem::path& file);

}  // namespace norvel::plist
