// Game-mode sessions over the backends, with the session file in the engine's data folder.
#include "games/session.h"

#include <algorithm>

#include "folders.h"
#include "platform/clock.h"
#include "platform/platform.h"
#include "state_store.h"
#include "text.h"

namespace norvel::games {
namespace {

// A session file is a few hundred bytes; anything beyond this is not one.
constexpr std::uint64_t kSessionMaxBytes = 1 << 20;

// The session file; a save writes the session that the cycle's value holds. A damaged file is kept
// for the user instead of being overwritten (nothing in between touches a file that does not parse).
state_store::File<std::optional<GameSession>> session_store(const Env& env) {
  return {{session_path(env), kSessionMaxBytes, state_store::Damaged::keep_aside},
      [platform = env.platform](std::string_view text) -> Result<std::optional<GameSession>> {
        auto session = json::decode<GameSession>(text);
        if (!session) return Error{session.error()};
        if (platform == Platform::windows && session->previous_power) {
          // Only a plan identifier may reach powercfg; stored ones are lower case.
          if (is_plan_id(*session->previous_power)) {
            session->previous_power = ascii_lower(*session->previous_power);
          } else {
            session->previous_power.reset();
          }
        }
        return std::optional<GameSession>(std::move(*session));
      },
      [](const std::optional<GameSession>& session) { return json::pretty(json::Value(session)); }};
}

// A start or stop that could not take the file's lock.
GameModeReport refused_session(const std::string& error) {
  return {{Step{"game", StepStatus::failed, error}}, std::nullopt};
}

GameModeReport stop_held(const Env& env, std::optional<GameSession> session);

Step step(std::string id, const Outcome& outcome) { return {std::move(id), outcome.status, outcome.detail}; }

bool power_kept(const GameModeReport& report) {
  return std::any_of(report.steps.begin(), report.steps.end(),
                     [](const Step& s) { return s.id == "power" && s.status != StepStatus::done; });
}

}  // namespace

void to_json(json::Value& j, const Step& step) {
  j = {{"id", step.id}, {"status", step.status}};
  if (step.detail) j["detail"] = *step.detail;
}

GameSession GameSession::read_json(json::Object& o) {
  GameSession session;
  session.game = o.required<RunningGame>("game");
  session.started_at = o.required<std::uint64_t>("started_at");
  session.previous_power = o.optional<std::string>("previous_power");
  session.gamemode_registered = o.required<bool>("gamemode_registered");
  return session;
}

void to_json(json::Value& j, const GameSession& session) {
  j = {{"game", session.game},
       {"started_at", session.started_at},
       {"previous_power", session.previous_power},
       {"gamemode_registered", session.gamemode_registered}};
}

void to_json(json::Value& j, const GameModeReport& report) {
  j = {{"session", report.session}, {"steps", report.steps}};
}

std::filesystem::path session_path(const Env& env) { return folders::game_session(env); }

std::optional<GameSession> load_session(const Env& env) { return session_store(env).load().value; }

std::string session_file_text(const GameSession& session) { return json::pretty(json::Value(session)); }

std::uint64_t unix_now() { return platform::unix_stamp_now(); }

GameModeReport start(const Env& env, std::uint32_t pid, bool power, bool boost) {
  Result<state_store::Cycle<std::optional<GameSession>>> held = session_store(env).hold();
  if (!held) return refused_session(held.error());
  std::optional<GameSession>& current = held->value();
  if (current && current->game.pid == pid) return {{}, std::move(current)};

  // A plan still owed to the user: the earlier session's restore failed, so the game-mode plan is
  // still active and the earlier session's previous plan is the user's own.
  std::optional<std::string> owed;
  if (current) {
    GameModeReport ended = stop_held(env, current);
    if (power_kept(ended)) owed = current->previous_power;
  }

  const std::vector<RunningGame> games = running(env);
  auto found = std::find_if(games.begin(), games.end(), [&](const RunningGame& g) { return g.pid == pid; });
  if (found == games.end()) {
    return {{Step{"game", StepStatus::failed, "Ese proceso no es un juego en marcha"}}, std::nullopt};
  }

  std::unique_ptr<Backend> backend = backend_for(env.platform);
  GameSession session{*found, unix_now(), std::nullopt, false};
  GameModeReport report;

  if (power) {
    PowerOn switched = backend->power_on();
    if (switched.previous) {
      session.previous_power = std::move(switched.previous);
      report.steps.push_back({"power", StepStatus::done, std::nullopt});
    } else {
      report.steps.push_back(step("power", switched.failure));
    }
  } else {
    report.steps.push_back({"power", StepStatus::skipped, std::nullopt});
  }
  if (owed) session.previous_power = std::move(owed);

  if (boost) {
    Boost raised = backend->boost(session.game.pid);
    if (raised.step == "gamemode") session.gamemode_registered = raised.outcome.status == StepStatus::done;
    report.steps.push_back(step(raised.step, raised.outcome));
  } else {
    report.steps.push_back({"priority", StepStatus::skipped, std::nullopt});
  }

  current = session;
  (void)held->save();
  report.session = std::move(session);
  return report;
}

GameModeReport stop(const Env& env) {
  Result<state_store::Cycle<std::optional<GameSession>>> held = session_store(env).hold();
  if (!held) return refused_session(held.error());
  return stop_held(env, std::move(held->value()));
}

namespace {

// The stop of `session` as read under the file's lock, which the caller holds.
GameModeReport stop_held(const Env& env, std::optional<GameSession> session) {
  if (!session) return {};
  std::unique_ptr<Backend> backend = backend_for(env.platform);
  GameModeReport report;
  if (session->previous_power) report.steps.push_back(step("power", backend->power_off(*session->previous_power)));
  if (session->gamemode_registered) {
    backend->unregister(session->game.pid);
    report.steps.push_back({"gamemode", StepStatus::done, std::nullopt});
  }
  if (!power_kept(report)) (void)platform::os().remove_file(session_path(env));
  report.session = std::move(session);
  return report;
}

}  // namespace

GameModeStatus status(const Env& env) {
  GameModeStatus result;
  result.session = load_session(env);
  if (!result.session) return result;
  const std::vector<ProcessInfo> list = processes(env);
  result.running = std::any_of(list.begin(), list.end(),
                               [&](const ProcessInfo& p) { return p.pid == result.session->game.pid; });
  return result;
}

}  // namespace norvel::games
