// Game mode in the shell: the long-lived GameState with its locks, the watcher thread that ends a
// session whose game has exited and, with automatic game mode on, starts one for a running game, the
// publication of every start and stop (the kept steps, the "game-mode" event to every window, the
// activity record) and the bodies of the game commands. The sessions themselves (power plan,
// priority, session file) are the engine's.
//
// Locks, always in this order: `busy` is held for a whole watcher step, start or stop; under it the
// steps lock and the suppressed lock are each taken briefly and never together; the settings lock
// (game_settings.h) is taken under `busy` by the watcher and alone by the games report and the
// settings command.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "env.h"
#include "game_settings.h"
#include "games/detect.h"
#include "games/network.h"
#include "games/report.h"
#include "games/session.h"
#include "json.h"

namespace norvel::game_mode {

// The engine operations game mode runs; the live one calls the engine's games functions. A seam so
// that the watcher and the commands can be checked against a scripted engine.
class Engine {
 public:
  virtual ~Engine() = default;
  virtual games::GamesReport games(const Env& env) = 0;
  virtual games::GameModeStatus status(const Env& env) = 0;
  virtual games::GameModeReport start(const Env& env, std::uint32_t pid, bool power, bool boost) = 0;
  virtual games::GameModeReport stop(const Env& env) = 0;
  virtual std::vector<games::RunningGame> running(const Env& env) = 0;
  virtual std::vector<std::filesystem::path> libraries(const Env& env) = 0;
  // Whole seconds since the Unix epoch; 0 before it.
  virtual std::uint64_t now() = 0;
};
Engine& live_engine();

// Where game mode speaks to the user: the "game-mode" event to every window and the desktop
// notification titled "Norvel". Both may fail; game mode ignores that. Any thread (the live outlet
// hands both to the main thread).
class Outlet {
 public:
  virtual ~Outlet() = default;
  virtual void emit(const json::Value& payload) = 0;
  virtual void notify(const std::string& body) = 0;
};

// The shell's game-mode state, created empty with the shell's other long-lived state.
class GameState {
 public:
  // Held for the whole of every watcher step, start and stop; always taken first.
  std::mutex busy;

  // The steps of the last start that produced a session; emptied when a session ends.
  std::vector<games::Step> steps() const;
  void set_steps(std::vector<games::Step> steps);
  // The pid of the game whose session the user ended by hand: the watcher starts no session for it
  // while it runs.
  std::optional<std::uint32_t> suppressed() const;
  void set_suppressed(std::optional<std::uint32_t> pid);

  // The laptop flag: the probe's answer for the environment, in the shell the chassis of the run's
  // one machine profile (shared.h), which is detected at its first use and then kept; callers
  // arriving during the detection wait for it. Not a laptop when no probe is set. Any thread.
  bool laptop(const Env& env);

  Engine& engine() { return engine_ ? *engine_ : live_engine(); }
  // Set before the watcher starts and the first command runs (the shell's set-up step, tests).
  void set_engine(Engine* engine) { engine_ = engine; }
  void set_outlet(Outlet* outlet) { outlet_.store(outlet); }
  void set_laptop_probe(std::function<bool(const Env&)> probe) { laptop_probe_ = std::move(probe); }

  // Sends the event and shows the notification through the outlet, when one is set.
  void emit(const json::Value& payload);
  void notify(const std::string& body);

 private:
  mutable std::mutex steps_lock_;
  std::vector<games::Step> steps_;
  mutable std::mutex suppressed_lock_;
  std::optional<std::uint32_t> suppressed_;

  std::function<bool(const Env&)> laptop_probe_;

  Engine* engine_ = nullptr;
  std::atomic<Outlet*> outlet_{nullptr};
};

// The notification texts.
inline constexpr const char* kStartedText = "Modo juego activado para {}.";
inline constexpr const char* kEndedText = "Modo juego terminado: todo vuelve a como estaba.";
// kStartedText with the game's name.
std::string started_text(const std::string& game);

// The "game-mode" event's payload: {kind, game}.
json::Value event_payload(std::string_view kind, const std::optional<std::string>& game);

// Publishes a start: with a session, keeps its steps and sends "started". Caller holds `busy`.
void started(GameState& state, const games::GameModeReport& report);
// Publishes a stop: with a session, empties the kept steps, adds the activity record (ids
// ["game_mode"], the game's name, the session's length) and sends "stopped". Caller holds `busy`.
void stopped(GameState& state, const games::GameModeReport& report);

// One watcher step (takes `busy`): a session whose game is gone is stopped (announced only once the
// power plan is back); with no session and automatic game mode on, folder names are learned and a
// session started for the first running game the user did not stop by hand, announced with a
// notification. A session none of whose steps took effect (no power profile service, no GameMode,
// both options off) is started and published all the same, but neither its start nor, when this
// process started it, its end is notified: it changed nothing on the machine.
void tick(GameState& state);

// Starts the watcher thread: a step now, then one 3 s after the end of each, for the life of the
// process. Nobody joins it. Throws std::system_error when the thread cannot be created.
void spawn_watcher(GameState& state);

// The games report command's reply: the engine's report with the shell's settings and state.
struct GamesPayload {
  games::GamesReport report;
  std::vector<games::Step> steps;  // the kept steps while the report holds a session
  bool automatic = false;
  bool power = true;               // effective: the stored choice, else not on a laptop
  bool priority = true;
  bool laptop = false;
  std::vector<games::NetworkRow> network;  // Windows only
};
// Keys report, steps, auto, power, priority, laptop, network.
void to_json(json::Value& json, const GamesPayload& payload);

// The command bodies. games_payload takes only the steps lock (and the settings lock to learn);
// start and stop hold `busy` throughout.
GamesPayload games_payload(GameState& state, const Env& env);
games::GameModeReport start_game_mode(GameState& state, const Env& env, std::uint32_t pid, bool power, bool priority);
games::GameModeReport stop_game_mode(GameState& state, const Env& env);

}  // namespace norvel::game_mode
