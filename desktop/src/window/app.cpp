// Start-up of the desktop shell and its set-up step.
#include "window/app.h"

#include <cstdio>
#include <iostream>

#include "folders.h"
#include "preferences.h"
#include "text.h"
#include "window/app_config.h"
#include "window/assets.h"
#include "window/tray.h"

namespace norvel {

namespace {

// What game mode says from the watcher thread and the command jobs reaches the windows and the
// notification service on the main thread.
class ShellOutlet final : public game_mode::Outlet {
 public:
  ShellOutlet(webview::Host& host, Bridge& bridge) : host_(host), bridge_(bridge) {}
  void emit(const json::Value& payload) override {
    host_.post([this, payload] { bridge_.emit("", "game-mode", payload); });
  }
  void notify(const std::string& body) override {
    host_.post([this, body] { (void)host_.notify("Norvel", body); });
  }

 private:
  webview::Host& host_;
  Bridge& bridge_;
};

}  // namespace

RunOptions parse_run_options(const std::vector<std::string>& args) {
  RunOptions options;
  for (const auto& arg : args) {
    if (arg == "--automation") options.automation = true;
    else if (arg == "--status") options.status = true;
  }
  return options;
}

App::App() : dispatcher_(shared_, pool_, this) {}

App::~App() = default;

Result<bool> App::start(const RunOptions& options, const std::vector<std::string>& arguments) {
  webview::HostOptions host_options;
  host_options.app_id = std::string(config::identifier);
  // The web view's folders are named after the application, so the cleanup rules' exclusions keep
  // them while the program runs.
  if (auto folder = folders::webview_data_dir()) host_options.data_folder = path_text(*folder);
  if (auto folder = folders::webview_cache_dir()) host_options.cache_folder = path_text(*folder);
  host_options.scheme = std::string(config::scheme);
  host_options.automation = options.automation;
  host_options.main_label = "main";
  // One instance per session: a later start hands its request to this one. A test run's start
  // stays apart from the user's instance.
  host_options.unique = !options.automation;
  host_options.arguments = arguments;
  host_options.on_command_line = [this](const std::vector<std::string>& later) {
    take_request(parse_run_options(later));
  };
  host_options.server = [](std::string_view path) { return assets::serve(assets::table(), path); };
  host_options.on_request = [this](const std::string& label, const std::string& text) {
    if (bridge_) bridge_->handle(label, text);
  };
  auto host = webview::create_host(std::move(host_options));
  if (!host) return Error{host.error()};
  host_ = std::move(*host);
  if (host_->handed_over()) return false;
  bridge_ = std::make_unique<Bridge>(*host_, dispatcher_);
  if (auto created = host_->create_window(config::main_window()); !created) return Error{created.error()};
  set_up();
  if (options.status) take_request(options);
  return true;
}

void App::take_request(const RunOptions& options) {
  if (!host_ || !bridge_) return;
  if (!options.status) {
    tray::show_main(*host_, *bridge_, false);
    return;
  }
  tray::show_status(*host_);
}

void App::finish(std::chrono::milliseconds deadline) {
  // The flags first: once the windows are gone for the user, every job under way has been asked to stop.
  dispatcher_.stop();
  if (host_) host_->withdraw();
  if (!dispatcher_.wait(deadline)) std::cerr << "Norvel ended with jobs still running\n";
}

void App::set_up() {
  game_mode_outlet_ = std::make_unique<ShellOutlet>(*host_, *bridge_);
  shared_.game_mode.set_outlet(game_mode_outlet_.get());
  game_mode::spawn_watcher(shared_.game_mode);
  preferences::Settings stored = preferences::load();
  if (stored.tray) {
    if (auto shown = set_tray_visible(true); !shown) std::cerr << "tray unavailable: " << shown.error() << "\n";
  }
  if (host_->has_window("main")) {
    webview::Host* host = host_.get();
    host_->on_close_requested("main", [host] { return tray::close_main(*host); });
  }
}

int App::loop() { return host_->run(); }

Result<void> App::set_tray_visible(bool visible) {
  if (!host_) return success();
  return tray::set_visible(*host_, *bridge_, visible);
}

void App::show_main(bool scan) {
  if (host_) tray::show_main(*host_, *bridge_, scan);
}

void App::exit(int code) {
  if (host_) host_->quit(code);
}

int run(const std::vector<std::string>& args) {
  RunOptions options = parse_run_options(args);
  auto app = std::make_unique<App>();
  auto started = app->start(options, args);
  if (!started) {
    std::cerr << "error while running Norvel: " << started.error() << "\n";
    return 101;
  }
  if (!*started) return 0;  // the running instance took the request
  int code = app->loop();
  // A clean stopped by the end still replies and records what went before the process ends.
  app->finish(std::chrono::seconds(30));
  std::cout.flush();
  std::cerr.flush();
  // Jobs may still run on pool threads: end the process without tearing down shared state under them.
  std::fflush(nullptr);
  std::quick_exit(code);
}

}  // namespace norvel
