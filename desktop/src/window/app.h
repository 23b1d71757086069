// The desktop shell: assembles the long-lived state, the dispatcher, the web-view host, the bridge
// and the tray, runs the set-up step and the window event loop until the program ends.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "dispatcher.h"
#include "pool.h"
#include "shared.h"
#include "window/bridge.h"
#include "window/webview.h"

namespace norvel {

struct RunOptions {
  // Lets a WebDriver session drive the main window; only the test harness passes "--automation".
  bool automation = false;
};

RunOptions parse_run_options(const std::vector<std::string>& args);

// The running shell. Main thread.
class App final : public ShellControl {
 public:
  App();
  ~App() override;

  // Builds the host and the main window; fails when the display cannot be opened.
  Result<void> start(const RunOptions& options);
  // The event loop; returns the exit code.
  int loop();

  Result<void> set_tray_visible(bool visible) override;
  void show_main(bool scan) override;
  void exit(int code) override;

 private:
  void set_up();

  Shared shared_;
  std::unique_ptr<game_mode::Outlet> game_mode_outlet_;
  BlockingPool pool_;
  Dispatcher dispatcher_;
  std::unique_ptr<webview::Host> host_;
  std::unique_ptr<Bridge> bridge_;
};

// The program: starts the shell and runs it; returns the process exit code (101 when the shell
// cannot be built or run, after "error while running Norvel: ..." on standard error).
int run(const std::vector<std::string>& args);

}  // namespace norvel
