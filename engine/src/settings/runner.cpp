// The tool runner, PowerShell encoding and access-denial detection.
#include "settings/runner.h"

#include <array>

#include "base64.h"
#include "text.h"
#include "utf8.h"

namespace norvel::settings {

namespace {

// Each entry is in lower case because looks_denied compares it with lowered text; an entry with a
// capital would not match. The é of "refusé" is spelled as its two UTF-8 bytes.
constexpr std::array<std::string_view, 10> kDenialWords = {
    "denied",        "denegado",      "refus\xC3\xA9", "verweigert", "negado", "0x80070005",
    "administrator", "administrador", "privilege",     "operation not permitted"};

char32_t code_point(std::string_view text, std::size_t i, std::size_t& length) {
  const utf8::Sequence sequence = utf8::decode(text, i);
  length = sequence.length;
  return sequence.value;
}

}  // namespace

platform::OsResult<RunOutput> run(const std::string& program, const std::vector<std::string>& arguments) {
  std::vector<std::string> argv;
  argv.reserve(arguments.size() + 1);
  // The program goes first, as run_tool takes one list holding the program and then its arguments.
  argv.push_back(program);
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return platform::os().run_tool(argv);
}

std::vector<std::string> powershell_arguments(std::string_view script) {
  return {"-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass", "-EncodedCommand", powershell_encoded(script)};
}

platform::OsResult<RunOutput> powershell(std::string_view script) {
  return run("powershell.exe", powershell_arguments(script));
}

std::string text(const RunOutput& output) { return utf8::lossy(output.out) + utf8::lossy(output.err); }

AccessError failed(const RunOutput& output) {
  std::string words = trim_unicode(text(output));
  // The test comes before the move below, which gives the text away to the error.
  if (looks_denied(words)) return AccessError::denied();
  return AccessError::failed(std::move(words));
}

bool looks_denied(std::string_view text) {
  const std::string lowered = lower_case(text);
  for (std::string_view word : kDenialWords) {
    if (lowered.find(word) != std::string::npos) return true;
  }
  return false;
}

std::string ps_quote(std::string_view text) {
  // Invalid bytes are replaced first, so the loop below steps through well-formed UTF-8 only.
  const std::string valid = utf8::lossy(text);
  std::string out;
  out.reserve(valid.size() + 2);
  out += '\'';
  for (std::size_t i = 0; i < valid.size();) {
    std::size_t length = 1;
    const char32_t c = code_point(valid, i, length);
    const std::string_view piece(valid.data() + i, length);
    out += piece;
    // The whole sequence is copied, not one byte: U+2019 takes three bytes and comes out as six.
    // For example, it's becomes 'it''s'.
    if (c == U'\'' || c == 0x2018 || c == 0x2019 || c == 0x201A || c == 0x201B) out += piece;
    i += length;
  }
  out += '\'';
  return out;
}

}  // namespace norvel::settings
