// The light commands' bodies that read arguments: each runs at once on the calling thread (the main
// thread in the running shell) and answers with one call into the shell. The command table
// (table.cpp) names them in its rows.
#pragma once

#include "commands/arguments.h"
#include "commands/table.h"
#include "dispatcher.h"

namespace norvel::light {

Outcome cancel(ArgReader& args, LightContext& context);
Outcome relaunch_elevated(ArgReader& args, LightContext& context);
Outcome set_settings(ArgReader& args, LightContext& context);
Outcome open_main(ArgReader& args, LightContext& context);
Outcome reveal_path(ArgReader& args, LightContext& context);
Outcome open_settings(ArgReader& args, LightContext& context);
Outcome game_mode_settings(ArgReader& args, LightContext& context);
Outcome history_record(ArgReader& args, LightContext& context);

}  // namespace norvel::light
