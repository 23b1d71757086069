// The game-mode backends of Windows, Linux and macOS over the platform layer's tool runner.
#include "games/backends.h"

#include <cctype>

#include "platform/tools.h"
#include "text.h"

namespace norvel::games {
namespace {

// Switches the machine into and out of game mode by running the system's own command-line tools
// and turning their output into step outcomes. backend_for picks the class for a platform. A
// caller runs power_on first, keeps the previous plan or profile it returns and hands that text to
// power_off later, while boost and unregister work on one process id. An empty result from the
// tool runner is how a step learns that its tool did not succeed. The classes hold no state, so
// what must last between calls is the caller's to keep.
constexpr std::string_view kPowercfg = "powercfg.exe";

Outcome failure(StepStatus status, std::optional<std::string> detail = std::nullopt) {
  return {status, std::move(detail)};
}

// The cast matters for bytes of 0x80 and above: isxdigit is undefined for a negative char.
bool hex_or_hyphen(char c) { return c == '-' || std::isxdigit(static_cast<unsigned char>(c)) != 0; }

class WindowsBackend final : public Backend {
 public:
  PowerOn power_on() override {
    const std::string powercfg(kPowercfg);
    auto active_text = platform::tool_text(powercfg, {"/getactivescheme"});
    // Only the GUID is read, because the words around it change with the Windows display language.
    std::optional<std::string> active = active_text ? first_guid(*active_text) : std::nullopt;
    // A failed run and output without a GUID both end here, before anything is changed, since
    // there would be no plan to go back to.
    if (!active) return {std::nullopt, failure(StepStatus::failed, "powercfg no respondió")};
    // Already on the game-mode plan (an earlier session's restore failed): Balanced is what to go
    // back to.
    if (ascii_lower(*active) == kGameModePlan) return {std::string(kBalancedPlan), {}};

    // Lower-casing lets a plain search match the lower-case plan constants. A failed listing
    // becomes empty text, so the plan counts as absent and Balanced becomes the base.
    const std::string list = ascii_lower(platform::tool_text(powercfg, {"/list"}).value_or(""));
    if (list.find(kGameModePlan) == std::string::npos) {
      const std::string_view base =
          list.find(kHighPerformancePlan) != std::string::npos ? kHighPerformancePlan : kBalancedPlan;
      // The copy is created under a fixed GUID, so the next session finds it in the list and makes
      // no second one.
      if (!platform::tool_text(powercfg, {"/duplicatescheme", std::string(base), std::string(kGameModePlan)})) {
        return {std::nullopt, failure(StepStatus::needs_admin, "No se pudo crear el plan de Norvel")};
      }
      (void)platform::tool_text(powercfg, {"/changename", std::string(kGameModePlan), std::string(kGameModePlanName),
                               std::string(kGameModePlanDescription)});
    }
    if (!platform::tool_text(powercfg, {"/setactive", std::string(kGameModePlan)})) {
      return {std::nullopt, failure(StepStatus::failed, "No se pudo activar el plan")};
    }
    return {std::move(active), {}};
  }

  // The game-mode plan is left installed and merely stops being active, which spares the next
  // power_on the duplication.
  Outcome power_off(const std::string& previous) override {
    if (!platform::tool_text(std::string(kPowercfg), {"/setactive", previous})) {
      return failure(StepStatus::failed, "No se pudo volver al plan anterior");
    }
    return {};
  }

  Boost boost(std::uint32_t pid) override {
    auto output = platform::tool_text(std::string(platform::kPowerShell), platform::powershell_arguments(priority_script(pid)));
    if (!output) return {"priority", failure(StepStatus::failed)};
    const std::string text = trim_unicode(*output);
    if (text == "OK") return {"priority", {}};
    // "ERR:Access denied" becomes "Access denied". The view points into text, so it is copied into
    // a string before text goes away.
    std::string_view detail = text;
    while (detail.starts_with("ERR:")) detail.remove_prefix(4);
    return {"priority", failure(StepStatus::failed, std::string(detail))};
  }

  void unregister(std::uint32_t) override {}
};

class LinuxBackend final : public Backend {
 public:
  PowerOn power_on() override {
    auto current = platform::tool_text("powerprofilesctl", {"get"});
    // No answer to the query means the tool is unavailable here, hence unsupported; a refused
    // "set" after a good answer is a failure.
    if (!current) return {std::nullopt, failure(StepStatus::unsupported)};
    std::string previous = trim_unicode(*current);
    if (!platform::tool_text("powerprofilesctl", {"set", "performance"})) {
      return {std::nullopt, failure(StepStatus::failed, "Este equipo no ofrece el perfil de rendimiento")};
    }
    return {std::move(previous), {}};
  }

  Outcome power_off(const std::string& previous) override {
    if (!platform::tool_text("powerprofilesctl", {"set", previous})) return failure(StepStatus::failed);
    return {};
  }

  Boost boost(std::uint32_t pid) override {
    auto output = platform::tool_text("busctl", gamemode_call("RegisterGame", pid));
    if (!output) return {"gamemode", failure(StepStatus::unsupported, "Instala GameMode de Feral para esto")};
    std::string text = trim_unicode(*output);
    // busctl prints the reply's type and value: "i 0" is the integer 0, GameMode's success, while
    // "i -1" ends up as the failure's detail.
    if (text == "i 0") return {"gamemode", {}};
    return {"gamemode", failure(StepStatus::failed, std::move(text))};
  }

  void unregister(std::uint32_t pid) override { (void)platform::tool_text("busctl", gamemode_call("UnregisterGame", pid)); }

 private:
  // The "i" announces one 32-bit integer argument, so for process 4242 the vector ends in "i",
  // "4242".
  static std::vector<std::string> gamemode_call(const char* method, std::uint32_t pid) {
    return {"--user",
            "call",
            "com.feralinteractive.GameMode",
            "/com/feralinteractive/GameMode",
            "com.feralinteractive.GameMode",
            method,
            "i",
            std::to_string(pid)};
  }
};

// No power plan or priority backend: a session records no previous plan, so power_off is never
// needed.
class MacBackend final : public Backend {
 public:
  PowerOn power_on() override { return {std::nullopt, failure(StepStatus::unsupported)}; }
  Outcome power_off(const std::string&) override { return {}; }
  Boost boost(std::uint32_t) override { return {"priority", failure(StepStatus::unsupported)}; }
  void unregister(std::uint32_t) override {}
};

}  // namespace

std::unique_ptr<Backend> backend_for(Platform platform) {
  switch (platform) {
    case Platform::windows: return std::make_unique<WindowsBackend>();
    case Platform::macos: return std::make_unique<MacBackend>();
    case Platform::linux: break;
  }
  return std::make_unique<LinuxBackend>();
}

// Counts the hex digits of the current part; a hyphen closes it and its length must fit. Testing
// part before indexing stops a fifth hyphen. Empty text ends with part 0 and is refused.
bool is_plan_id(std::string_view text) {
  constexpr std::array<std::size_t, 5> kLengths = {8, 4, 4, 4, 12};
  std::size_t part = 0, length = 0;
  for (char c : text) {
    if (c == '-') {
      if (part >= 4 || length != kLengths[part]) return false;
      ++part;
      length = 0;
    } else if (std::isxdigit(static_cast<unsigned char>(c)) != 0) {
      ++length;
    } else {
      return false;
    }
  }
  return part == 4 && length == kLengths[4];
}

// Whole runs are tested because ordinary words contain hex letters too: in "Power Scheme GUID:
// 381b4222-..." the runs "e", "c", "e", "e" and "D" are rejected before the identifier is reached.
std::optional<std::string> first_guid(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    if (!hex_or_hyphen(text[i])) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < text.size() && hex_or_hyphen(text[end])) ++end;
    const std::string_view run = text.substr(i, end - i);
    if (is_plan_id(run)) return ascii_lower(run);
    i = end;
  }
  return std::nullopt;
}

// "-ErrorAction Stop" turns a missing process into an exception that the catch block can report.
std::string priority_script(std::uint32_t pid) {
  return "try { (Get-Process -Id " + std::to_string(pid) +
         " -ErrorAction Stop).PriorityClass = 'High'; 'OK' } catch { 'ERR:' + $_.Exception.Message }";
}

}  // namespace norvel::games
