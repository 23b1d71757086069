// UTF-8 text to Windows' wide text (UTF-16 in wchar_t) and back, as the Windows face hands text to
// the system and reads it; invalid UTF-8 and unpaired surrogates become U+FFFD.
#pragma once

#ifdef _WIN32
#include <string>
#include <string_view>

#include "utf8.h"

namespace norvel::platform {

inline std::wstring to_wide(std::string_view text) {
  const std::u16string units = utf8::to_utf16(text);
  return std::wstring(units.begin(), units.end());
}

inline std::string from_wide(std::wstring_view text) {
  return utf8::from_utf16(std::u16string_view(reinterpret_cast<const char16_t*>(text.data()), text.size()));
}

}  // namespace norvel::platform
#endif
