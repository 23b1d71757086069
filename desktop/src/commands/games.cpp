// Game and game-mode commands: the games report with the shell's settings and state, the start and
// stop of a session, the three game-mode choices, and the per-game network priority through the
// tweak engine.
#include "commands/commands.h"
#include "game_mode.h"
#include "game_settings.h"
#include "games/network.h"
#include "shared.h"

namespace norvel::commands {

Reply game_network(const GameNetworkArgs& args, JobContext& job) {
  return reply_of(games::network_priority_toggle(job.env, args.process, args.name, args.on));
}

Reply game_mode_settings(bool automatic, bool power, bool priority) {
  return reply_of(game_mode::game_mode_settings(automatic, power, priority));
}

Reply game_mode_stop(JobContext& job) {
  return json::Value(game_mode::stop_game_mode(job.shared.game_mode, job.env));
}

Reply game_mode_start(const GameModeStartArgs& args, JobContext& job) {
  return json::Value(game_mode::start_game_mode(job.shared.game_mode, job.env, args.pid, args.power, args.priority));
}

Reply games_report(JobContext& job) { return json::Value(game_mode::games_payload(job.shared.game_mode, job.env)); }

}  // namespace norvel::commands
