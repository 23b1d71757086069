// The cleanup commands: the built-in rules that apply to Windows, the scan and the clean.
#include "commands.h"

namespace norvel::commands {

Reply list_rules() { return make_error(kNotAvailable); }

Reply scan(const ScanArgs&, JobContext&) { return make_error(kNotAvailable); }

Reply clean(const CleanArgs&, JobContext&) { return make_error(kNotAvailable); }

Reply close_app(const CloseAppArgs&, JobContext&) { return make_error(kNotAvailable); }

}  // namespace norvel::commands
