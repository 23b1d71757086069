// The desktop shell: assembles the long-lived state, the dispatcher, the web-view host, the bridge
// and the tray, runs the set-up step and the window event loop until the program ends.
#pragma once

#include <chrono>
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
  // Such a start owns no application id: it runs alone, beside any other instance.
  bool automation = false;
  // "--status": shows the status window (the running instance's, when one runs) besides the main one.
  bool status = false;
};

RunOptions parse_run_options(const std::vector<std::string>& args);

// The running shell. Main thread.
class App final : public ShellControl {
 public:
  App();
  ~App() override;

  // Builds the host and the main window: true. False when another instance of the program runs in
  // this session and took `arguments` (this start's command line): nothing was built. Fails when
  // the display cannot be opened.
  Result<bool> start(const RunOptions& options, const std::vector<std::string>& arguments);
  // The event loop; returns the exit code.
  int loop();
  // After the loop: asks every job under way to stop at its next entry, takes the windows and the
  // tray icon away, and waits until the jobs have replied and recorded what they did, at most
  // `deadline`.
  void finish(std::chrono::milliseconds deadline);
  // What a later start asks of this running instance: its main window brought forward, or with
  // `status` the status window shown.
  void take_request(const RunOptions& options);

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
