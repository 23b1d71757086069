// Game and game-mode commands. The settings command stores the three game-mode choices; the others
// reply the explicit "not available yet" error until the game-mode sessions land.
#include "commands/commands.h"
#include "game_settings.h"

namespace norvel::commands {

Reply game_network(const GameNetworkArgs&, JobContext&) { return make_error(kNotAvailable); }

Reply game_mode_settings(bool automatic, bool power, bool priority) {
  Result<void> saved = game_mode::game_mode_settings(automatic, power, priority);
  if (!saved) return make_error(saved.error());
  return json::Value(nullptr);
}

Reply game_mode_stop(JobContext&) { return make_error(kNotAvailable); }
Reply game_mode_start(const GameModeStartArgs&, JobContext&) { return make_error(kNotAvailable); }
Reply games_report(JobContext&) { return make_error(kNotAvailable); }

}  // namespace norvel::commands
