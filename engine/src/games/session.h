// Game-mode sessions: start switches to the game-mode power plan and raises the game's priority
// through the platform's backend and records the session in "gamemode-session.json" in the
// engine's data folder; stop puts the previous plan back and deletes the file. The file is the only
// record of a session (it outlives the program); every call reads it afresh.
//
// None of these functions takes a lock: the shell runs every start, stop and status under its one
// game-mode lock. Any thread. start and stop block while the backend's programs run.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "env.h"
#include "games/backends.h"
#include "games/detect.h"
#include "json.h"

namespace norvel::games {

// One step of a start or stop. JSON {id, status, detail}; detail left out when there is none (an
// empty detail is written as "").
struct Step {
  std::string id;  // "game", "power", "priority" or "gamemode"
  StepStatus status = StepStatus::done;
  std::optional<std::string> detail;
  bool operator==(const Step&) const = default;
};
void to_json(json::Value& j, const Step& step);

// The active session. JSON {game, started_at, previous_power (null when none), gamemode_registered}.
struct GameSession {
  RunningGame game;             // as detected when the session started
  std::uint64_t started_at = 0; // whole seconds since the Unix epoch; 0 for a clock before it
  // What stop restores: on Windows the lower-case identifier of the plan that was active before;
  // on Linux the previous power profile's name. None when there is nothing to restore.
  std::optional<std::string> previous_power;
  bool gamemode_registered = false;  // Linux: registered with the Feral GameMode daemon

  static constexpr std::string_view json_name = "GameSession";
  static GameSession read_json(json::Object& o);
  bool operator==(const GameSession&) const = default;
};
void to_json(json::Value& j, const GameSession& session);

// The result of start and stop. JSON, compact in replies: {session (null when none), steps}.
struct GameModeReport {
  std::vector<Step> steps;              // in the order they were carried out
  std::optional<GameSession> session;   // start: the new or unchanged session; stop: the ended one
  bool operator==(const GameModeReport&) const = default;
};
void to_json(json::Value& j, const GameModeReport& report);

// The result of status.
struct GameModeStatus {
  std::optional<GameSession> session;  // as loaded
  bool running = false;                // a process with the session game's pid exists
};

// "gamemode-session.json" in the engine's data folder.
std::filesystem::path session_path(const Env& env);

// The session in the file, or none when there is no file or it cannot be read or parsed (the file
// is then left as it is; the next start keeps it aside as ".bad" before writing). On Windows a
// previous plan that is not a well-formed plan identifier reads as none, so nothing but a plan
// identifier ever reaches powercfg.
std::optional<GameSession> load_session(const Env& env);

// The file's text for a session: two-space indented, no final line break.
std::string session_file_text(const GameSession& session);

// Starts game mode for the running game with this pid, with the game-mode power plan when `power`
// is set and the higher priority (Linux: the GameMode registration) when `boost` is set.
//  - The session's own pid: the loaded session and no steps; nothing runs, the file is untouched.
//  - Another session is stopped first. When that stop could not restore the power plan, the new
//    session carries the old session's previous plan over, so the user's own plan is what a later
//    stop restores (not the game-mode plan that is still active).
//  - A pid that is no running game: the single failed "game" step and no session.
//  - Otherwise exactly two steps ("power", then "priority" or "gamemode") and the new session,
//    written to the file whatever the steps gave (a failed write is ignored).
// The file's lock (a state_store cycle) is held from the read to the write; when it cannot keep
// other instances out, nothing runs: the single failed "game" step with the lock's text as
// detail, and no session. Never fails otherwise.
GameModeReport start(const Env& env, std::uint32_t pid, bool power, bool boost);

// Ends the session: restores the previous plan (step "power"), unregisters the game from GameMode
// (step "gamemode"), and deletes the file unless the restore failed, so that a later stop tries
// again. No session: no steps and no session. Under the file's lock, refused as start is. Never
// fails otherwise.
GameModeReport stop(const Env& env);

// The loaded session and whether its game's pid is still among the processes.
GameModeStatus status(const Env& env);

// Whole seconds since the Unix epoch of the platform clock's wall time; 0 before the epoch. Also
// what the shell measures a session's length with.
std::uint64_t unix_now();

}  // namespace norvel::games
