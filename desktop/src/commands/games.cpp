// Game and game-mode commands: the games report with the shell's settings and state, the start and
// stop of a session, the three game-mode choices, and the per-game network priority through the
// tweak engine.
#include "commands/commands.h"
#include "game_mode.h"
#include "game_settings.h"
#include "games/network.h"
#include "shared.h"
#include "tweaks/engine.h"

namespace norvel::commands {

// The catalogue tweak that lets Windows apply quality-of-service policies outside a company domain.
constexpr const char* kQosMarking = "win.network.qos_marking";

Reply game_network(const GameNetworkArgs& args, JobContext& job) {
  // The name becomes part of a policy key and the policy's program: anything but a plain ".exe"
  // file name ("*", "", a path) is refused before anything is written.
  if (auto problem = games::network_executable_problem(args.process)) return make_error(*problem);
  tweaks::Tweak tweak = games::network_priority_tweak(args.process, args.name);
  const std::string id = tweak.id;
  tweaks::Tweaks engine = tweaks::Tweaks::for_env(job.env);
  engine.tweaks.push_back(std::move(tweak));
  const EventSink drop = [](Event) {};
  if (args.on) return json::Value(engine.apply({kQosMarking, id}, false, drop));
  return json::Value(engine.undo({id}, drop));
}

Reply game_mode_settings(bool automatic, bool power, bool priority) {
  Result<void> saved = game_mode::game_mode_settings(automatic, power, priority);
  if (!saved) return make_error(saved.error());
  return json::Value(nullptr);
}

Reply game_mode_stop(JobContext& job) {
  return json::Value(game_mode::stop_game_mode(job.shared.game_mode, job.env));
}

Reply game_mode_start(const GameModeStartArgs& args, JobContext& job) {
  return json::Value(game_mode::start_game_mode(job.shared.game_mode, job.env, args.pid, args.power, args.priority));
}

Reply games_report(JobContext& job) { return json::Value(game_mode::games_payload(job.shared.game_mode, job.env)); }

}  // namespace norvel::commands
