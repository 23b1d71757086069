// Base64 text of bytes (RFC 4648, standard alphabet, "=" padding, no line breaks), and the
// UTF-16LE form of a script that PowerShell's -EncodedCommand expects.
#pragma once

#include <string>
#include <string_view>

namespace norvel {

// The Base64 text of `bytes`: 4 * ceil(n / 3) characters, padded with "=", never broken into
// lines. Any input, any thread.
std::string base64(std::string_view bytes);

// `text` (UTF-8) as UTF-16LE bytes: each UTF-16 code unit as two bytes, low byte first, no
// byte-order mark; characters outside the Basic Multilingual Plane become a surrogate pair. An
// invalid UTF-8 sequence is carried as U+FFFD.
std::string utf16le(std::string_view text);

// The argument of powershell.exe -EncodedCommand for `script`: base64(utf16le(script)).
std::string powershell_encoded(std::string_view script);

}  // namespace norvel
