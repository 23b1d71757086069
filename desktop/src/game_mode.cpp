// Game mode in the shell: the state, the watcher step and thread, the publication of starts and
// stops, and the game command bodies.
#include "game_mode.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "games/libraries.h"
#include "history.h"
#include "platform/clock.h"
#include "text.h"

namespace norvel::game_mode {

namespace {

class LiveEngine final : public Engine {
 public:
  games::GamesReport games(const Env& env) override { return games::games(env); }
  games::GameModeStatus status(const Env& env) override { return games::status(env); }
  games::GameModeReport start(const Env& env, std::uint32_t pid, bool power, bool boost) override {
    return games::start(env, pid, power, boost);
  }
  games::GameModeReport stop(const Env& env) override { return games::stop(env); }
  std::vector<games::RunningGame> running(const Env& env) override { return games::running(env); }
  std::vector<std::filesystem::path> libraries(const Env& env) override { return games::libraries(env); }
  std::uint64_t now() override { return games::unix_now(); }
};

constexpr auto kWatcherPause = std::chrono::seconds(3);

// A stop that could not put the power plan back keeps its session (and its file).
bool kept_session(const games::GameModeReport& report) {
  return std::any_of(report.steps.begin(), report.steps.end(), [](const games::Step& step) {
    return step.id == "power" && step.status != games::StepStatus::done;
  });
}

// What the steps of a start changed on the machine: nothing when none took effect (every one
// failed, was unsupported or was switched off in the options).
bool changed_something(const std::vector<games::Step>& steps) {
  return std::any_of(steps.begin(), steps.end(),
                     [](const games::Step& step) { return step.status == games::StepStatus::done; });
}

std::vector<std::string> texts_of(const std::vector<std::filesystem::path>& paths) {
  std::vector<std::string> out;
  out.reserve(paths.size());
  for (const auto& path : paths) out.push_back(path_text(path));
  return out;
}

}  // namespace

Engine& live_engine() {
  static LiveEngine engine;
  return engine;
}

std::vector<games::Step> GameState::steps() const {
  std::lock_guard guard(steps_lock_);
  return steps_;
}

void GameState::set_steps(std::vector<games::Step> steps) {
  std::lock_guard guard(steps_lock_);
  steps_ = std::move(steps);
}

std::optional<std::uint32_t> GameState::suppressed() const {
  std::lock_guard guard(suppressed_lock_);
  return suppressed_;
}

void GameState::set_suppressed(std::optional<std::uint32_t> pid) {
  std::lock_guard guard(suppressed_lock_);
  suppressed_ = pid;
}

bool GameState::laptop(const Env& env) { return laptop_probe_ && laptop_probe_(env); }

void GameState::emit(const json::Value& payload) {
  if (Outlet* outlet = outlet_.load()) outlet->emit(payload);
}

void GameState::notify(const std::string& body) {
  if (Outlet* outlet = outlet_.load()) outlet->notify(body);
}

std::string started_text(const std::string& game) {
  std::string text = kStartedText;
  return text.replace(text.find("{}"), 2, game);
}

json::Value event_payload(std::string_view kind, const std::optional<std::string>& game) {
  return {{"kind", std::string(kind)}, {"game", game}};
}

void started(GameState& state, const games::GameModeReport& report) {
  if (!report.session) return;
  state.set_steps(report.steps);
  state.emit(event_payload("started", report.session->game.name));
}

void stopped(GameState& state, const games::GameModeReport& report) {
  if (!report.session) return;
  state.set_steps({});
  const std::uint64_t now = state.engine().now();
  history::Record record;
  record.date = now;
  record.ids = {"game_mode"};
  record.title = report.session->game.name;
  record.duration_secs = now >= report.session->started_at ? now - report.session->started_at : 0;
  (void)history::append(std::move(record));
  state.emit(event_payload("stopped", report.session->game.name));
}

void tick(GameState& state) {
  std::lock_guard busy(state.busy);
  const Env env = Env::from_system();
  Engine& engine = state.engine();

  games::GameModeStatus status = engine.status(env);
  if (status.session) {
    if (status.running) return;
    // The steps of its start, when this process started it: a session that changed nothing was not
    // announced, and neither is its end.
    const std::vector<games::Step> kept = state.steps();
    games::GameModeReport report = engine.stop(env);
    // The plan is not back yet: nothing is announced, and the next step stops again.
    if (kept_session(report)) return;
    stopped(state, report);
    if (kept.empty() || changed_something(kept)) state.notify(kEndedText);
    return;
  }

  if (!load().automatic) return;
  const std::vector<games::RunningGame> running = engine.running(env);
  const std::vector<std::string> roots = texts_of(engine.libraries(env));
  // Learning reloads the file under the settings lock, so a choice the user made meanwhile stays.
  GameSettings settings = update([&](GameSettings& stored) { return games::learn(stored.processes.names, running, roots); }).settings;
  if (!settings.automatic) return;

  std::optional<std::uint32_t> suppressed = state.suppressed();
  if (suppressed && std::none_of(running.begin(), running.end(),
                                 [&](const games::RunningGame& game) { return game.pid == *suppressed; })) {
    state.set_suppressed(std::nullopt);
  }
  auto chosen = std::find_if(running.begin(), running.end(), [&](const games::RunningGame& game) {
    return !suppressed || game.pid != *suppressed;
  });
  if (chosen == running.end()) return;

  // The laptop probe runs only while the power choice is not made.
  const SessionOptions session_options = options(settings, settings.power ? false : state.laptop(env));
  games::GameModeReport report = engine.start(env, chosen->pid, session_options.power, session_options.priority);
  if (!report.session) return;
  started(state, report);
  // A session whose steps all came to nothing is kept (the page says why and what would let it
  // work), but it is no game mode to announce.
  if (changed_something(report.steps)) state.notify(started_text(chosen->name));
}

void spawn_watcher(GameState& state) {
  std::thread([&state] {
    for (;;) {
      tick(state);
      platform::clock().sleep_for(kWatcherPause);
    }
  }).detach();
}

void to_json(json::Value& json, const GamesPayload& payload) {
  json = {{"report", payload.report},  {"steps", payload.steps},       {"auto", payload.automatic},
          {"power", payload.power},    {"priority", payload.priority}, {"laptop", payload.laptop},
          {"network", payload.network}};
}

GamesPayload games_payload(GameState& state, const Env& env) {
  GamesPayload payload;
  payload.report = state.engine().games(env);
  Updated updated = update([&](GameSettings& stored) {
    return games::learn(stored.processes.names, payload.report.running, payload.report.libraries);
  });
  if (payload.report.session) payload.steps = state.steps();
  if (env.platform == Platform::windows) {
    payload.network = games::network_rows(payload.report.running, payload.report.libraries,
                                          payload.report.network_priority, updated.settings.processes.names);
  }
  payload.laptop = state.laptop(env);
  payload.automatic = updated.settings.automatic;
  payload.power = options(updated.settings, payload.laptop).power;
  payload.priority = updated.settings.priority;
  return payload;
}

games::GameModeReport start_game_mode(GameState& state, const Env& env, std::uint32_t pid, bool power,
                                      bool priority) {
  std::lock_guard busy(state.busy);
  games::GameModeReport report = state.engine().start(env, pid, power, priority);
  started(state, report);
  return report;
}

games::GameModeReport stop_game_mode(GameState& state, const Env& env) {
  std::lock_guard busy(state.busy);
  games::GameModeReport report = state.engine().stop(env);
  if (report.session) state.set_suppressed(report.session->game.pid);
  stopped(state, report);
  return report;
}

}  // namespace norvel::game_mode
