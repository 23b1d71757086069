// Game and game-mode commands. Until game mode lands each replies the explicit "not available
// yet" error.
#include "commands/commands.h"

namespace norvel::commands {

Reply game_network(const GameNetworkArgs&, JobContext&) { return make_error(kNotAvailable); }
Reply game_mode_settings(bool, bool, bool) { return make_error(kNotAvailable); }
Reply game_mode_stop(JobContext&) { return make_error(kNotAvailable); }
Reply game_mode_start(const GameModeStartArgs&, JobContext&) { return make_error(kNotAvailable); }
Reply games_report(JobContext&) { return make_error(kNotAvailable); }

}  // namespace norvel::commands
