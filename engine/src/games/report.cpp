// The games report from detection, the library folders, the journal and the session file.
#include "games/report.h"

#include "games/libraries.h"
#include "games/network.h"
#include "text.h"

namespace norvel::games {

void to_json(json::Value& j, const GamesReport& report) {
  j = {{"running", report.running},
       {"libraries", report.libraries},
       {"network_priority", report.network_priority},
       {"session", report.session}};
}

GamesReport games(const Env& env) {
  GamesReport report;
  report.running = running(env);
  for (const std::filesystem::path& folder : libraries(env)) report.libraries.push_back(path_text(folder));
  report.network_priority = network_priority(env);
  report.session = load_session(env);
  return report;
}

}  // namespace norvel::games
