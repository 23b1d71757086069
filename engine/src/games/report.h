// The games report: the running games, the game library folders, the games with network priority
// and the active game-mode session, in one call. Builds everything afresh; takes no lock. Any
// thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "env.h"
#include "games/detect.h"
#include "games/session.h"
#include "json.h"

namespace norvel::games {

// JSON (compact in replies): {running, libraries, network_priority, session (null when none)}; all
// four keys always written.
struct GamesReport {
  std::vector<RunningGame> running;            // as running() returns them
  std::vector<std::string> libraries;          // library folders as text (U+FFFD for what is not Unicode)
  std::vector<std::string> network_priority;   // executables whose network priority is on
  std::optional<GameSession> session;          // as loaded from the session file
  bool operator==(const GamesReport&) const = default;
};
void to_json(json::Value& j, const GamesReport& report);

// running(), libraries(), network_priority() and load_session(), in this order. Throws
// std::logic_error for an invalid built-in game catalogue (see running); every other shortfall
// shows as empty data.
GamesReport games(const Env& env);

}  // namespace norvel::games
