// What a game-mode session changes on the machine, one backend per platform: the power plan (Windows,
// through powercfg) or power profile (Linux, through powerprofilesctl), the game's process priority
// (Windows, through PowerShell) or its registration with the Feral GameMode daemon (Linux, through
// busctl on the user's bus). Every program runs through the platform layer's tool runner with an
// argument vector, never a shell. Backends hold no data; any thread. Each call blocks while its
// programs run (no time-out).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "env.h"

namespace norvel::games {

// The outcome of one game-mode step.
enum class StepStatus {
  done,         // the step took effect
  skipped,      // the caller did not ask for it
  unsupported,  // not available on this machine
  needs_admin,  // needs administrator rights (the game-mode plan could not be created)
  failed,       // tried, and it did not take effect
};
constexpr std::array<std::string_view, 5> json_names(StepStatus) {
  return {"done", "skipped", "unsupported", "needs_admin", "failed"};
}

// A step's status with its optional detail (Spanish, or the failing tool's message).
struct Outcome {
  StepStatus status = StepStatus::done;
  std::optional<std::string> detail;
  bool operator==(const Outcome&) const = default;
};

// What switching to the game-mode plan gave: the plan or profile to restore later, or a failure.
struct PowerOn {
  std::optional<std::string> previous;  // set exactly when the switch succeeded
  Outcome failure;                      // when previous is empty
  bool operator==(const PowerOn&) const = default;
};

// What raising the game gave, under the id of its step: "priority" or "gamemode".
struct Boost {
  std::string step;
  Outcome outcome;
  bool operator==(const Boost&) const = default;
};

class Backend {
 public:
  virtual ~Backend() = default;
  // Switches to the game-mode plan or profile.
  virtual PowerOn power_on() = 0;
  // Switches back to `previous`, as power_on returned it.
  virtual Outcome power_off(const std::string& previous) = 0;
  // Raises the process's priority, or registers it with the game-mode service.
  virtual Boost boost(std::uint32_t pid) = 0;
  // Undoes a registration of boost; reports nothing.
  virtual void unregister(std::uint32_t pid) = 0;
};

// The backend of the environment's platform.
std::unique_ptr<Backend> backend_for(Platform platform);

// The first plan identifier in the text, lower-cased: the first maximal run of ASCII hex digits and
// "-" that splits at "-" into parts of 8, 4, 4, 4 and 12 characters. Braces around it are fine; one
// touching further hex letters or hyphens is not found.
std::optional<std::string> first_guid(std::string_view text);
// True when the whole text is one plan identifier (8-4-4-4-12 ASCII hex digits, either case).
bool is_plan_id(std::string_view text);

// The program's own game-mode plan and the two Windows plans it is built from.
inline constexpr std::string_view kGameModePlan = "8f1c3d2e-4b6a-4d9e-9c7b-2a5e6f1d0c11";
inline constexpr std::string_view kHighPerformancePlan = "8c5e7fda-e8bf-4a96-9a85-a6e23a8c635c";
inline constexpr std::string_view kBalancedPlan = "381b4222-f694-41f0-9685-ff5bb260df2e";
inline constexpr std::string_view kGameModePlanName = "Norvel · Juego";
inline constexpr std::string_view kGameModePlanDescription =
    "Plan de Norvel mientras juegas: el procesador no baja de frecuencia.";

// The PowerShell script that sets the process's priority class to High and prints "OK", or
// "ERR:" and the error's message.
std::string priority_script(std::uint32_t pid);

}  // namespace norvel::games
