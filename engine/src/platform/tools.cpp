// The tool runner, the PowerShell call and PowerShell quoting.
#include "platform/tools.h"

#include "base64.h"
#include "utf8.h"

namespace norvel::platform {

// Builds argument vectors for console programs and hands them to os().run_tool, the single point
// where a process is started. The PowerShell call is layered on the plain run: the script is
// encoded into one argument, then run like any other tool. Quoting is separate, for callers that
// put values into a script before passing it on.
OsResult<ToolOutput> run(const std::string& program, const std::vector<std::string>& arguments) {
  std::vector<std::string> argv;
  argv.reserve(arguments.size() + 1);
  argv.push_back(program);
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return os().run_tool(argv);
}

std::optional<std::string> tool_text(const std::string& program, const std::vector<std::string>& arguments) {
  auto ran = run(program, arguments);
  // A failed start is tested first, since there is no exit code to read then.
  if (!ran || ran->exit_code != 0) return std::nullopt;
  return utf8::lossy(ran->out);
}

std::vector<std::string> powershell_arguments(std::string_view script, ExecutionPolicy policy) {
  std::vector<std::string> arguments = {"-NoProfile", "-NonInteractive"};
  if (policy == ExecutionPolicy::bypass) arguments.insert(arguments.end(), {"-ExecutionPolicy", "Bypass"});
  arguments.insert(arguments.end(), {"-EncodedCommand", powershell_encoded(script)});
  return arguments;
}

OsResult<ToolOutput> powershell(std::string_view script) {
  return run(std::string(kPowerShell), powershell_arguments(script));
}

std::string ps_quote(std::string_view text) {
  // Repairing the text first means the loop below decodes only valid sequences.
  const std::string valid = utf8::lossy(text);
  std::string out;
  out.reserve(valid.size() + 2);
  out += '\'';
  for (std::size_t i = 0; i < valid.size();) {
    const utf8::Sequence sequence = utf8::decode(valid, i);
    const std::string_view piece(valid.data() + i, sequence.length);
    const char32_t c = sequence.value;
    out += piece;
    // Doubles the character itself, whatever its byte length: it's becomes 'it''s'.
    if (c == U'\'' || c == 0x2018 || c == 0x2019 || c == 0x201A || c == 0x201B) out += piece;
    i += sequence.length;
  }
  out += '\'';
  return out;
}

}  // namespace norvel::platform
