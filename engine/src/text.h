// Text helpers of the engine: paths as UTF-8 text, and full Unicode case mapping.
// ICU is used here and nowhere else.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace norvel {

// A path as UTF-8 text; any part that is not valid Unicode becomes U+FFFD (an unpaired surrogate
// on Windows, an invalid byte sequence on Linux).
std::string path_text(const std::filesystem::path& path);

// A path from UTF-8 text.
std::filesystem::path text_path(std::string_view text);

// Full Unicode upper- and lower-casing of UTF-8 text (locale-independent, so "ß" upper-cases to
// "SS"). Invalid input is taken lossily first.
std::string upper_case(std::string_view text);
std::string lower_case(std::string_view text);

// The text in double quotes, with quotes, backslashes and control characters escaped, as error
// messages quote a value ("\"a\\nb\"").
std::string quoted_text(std::string_view text);

// ASCII-only lower-casing, for texts whose comparisons the system defines in ASCII.
std::string ascii_lower(std::string_view text);

}  // namespace norvel
