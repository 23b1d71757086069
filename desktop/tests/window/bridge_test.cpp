// The bridge over a recording host: who is answered, the exact call expressions, window operations
// and their refusals, listeners, channel frames ending after the reply; plus the embedded files'
// lookup and policy header, and the placement of the status window.
#include "window/bridge.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <map>

#include "shared.h"
#include "test_support.h"
#include "window/assets.h"
#include "window/tray.h"

namespace norvel {
namespace {

// Stands in for the windowing layer, so that the bridge and the tray code run without a desktop. A
// request enters through the bridge, work posted to the host waits in a queue until the test runs
// it with drain or pump, and the resulting page calls and window operations are compared as plain
// text. Nothing is really shown, hidden or closed, so a test sets visibility, page ids and the
// state of the tray by hand. The fixture joins this host to a real dispatcher and bridge; the
// tests of expressions, placement and embedded files call their functions directly.
class RecordingHost : public webview::Host {
 public:
  Result<void> create_window(const webview::WindowOptions& o) override {
    windows.insert(o.label);
    return success();
  }
  bool has_window(std::string_view label) const override { return windows.count(std::string(label)); }
  void show(std::string_view l) override { ops.push_back("show " + std::string(l)); }
  void hide(std::string_view l) override { ops.push_back("hide " + std::string(l)); }
  void focus(std::string_view l) override { ops.push_back("focus " + std::string(l)); }
  void unminimize(std::string_view l) override { ops.push_back("unminimize " + std::string(l)); }
  void minimize(std::string_view l) override { ops.push_back("minimize " + std::string(l)); }
  void toggle_maximize(std::string_view l) override { ops.push_back("toggle_maximize " + std::string(l)); }
  void center(std::string_view l) override { ops.push_back("center " + std::string(l)); }
  void move_to(std::string_view l, int x, int y) override {
    ops.push_back("move " + std::string(l) + " " + std::to_string(x) + "," + std::to_string(y));
  }
  void request_close(std::string_view l) override { ops.push_back("close " + std::string(l)); }
  void start_dragging(std::string_view l) override { ops.push_back("drag " + std::string(l)); }
  // One flag answers for all windows, and show and hide do not change it: a test that needs a
  // visible window sets it itself.
  bool is_visible(std::string_view) const override { return visible; }
  bool is_maximized(std::string_view) const override { return false; }
  bool is_minimized(std::string_view) const override { return false; }
  bool is_focused(std::string_view) const override { return false; }
  void on_close_requested(std::string_view, std::function<bool()>) override {}
  void on_focus_lost(std::string_view, std::function<void()>) override {}
  // Keeps one handler per label, a later one replacing the earlier. It stays stored after it has
  // run, so a second load runs it again, and showing a window just once is up to the handler.
  void on_loaded(std::string_view label, std::function<void()> handler) override {
    loaded[std::string(label)] = std::move(handler);
  }
  // The page of a window finishes loading.
  void load(const std::string& label) {
    // Looked up with find, so that loading a window without a handler does nothing and adds no
    // empty entry.
    auto found = loaded.find(label);
    if (found != loaded.end() && found->second) found->second();
  }
  // The expression is recorded and not evaluated. The label goes in front, so one list shows both
  // the order of the calls and the window that got them.
  void call_page(std::string_view label, const std::string& expression) override {
    calls.push_back(std::string(label) + ": " + expression);
  }
  // A listed id wins; otherwise an existing window has page 1 and an unknown one 0. Setting
  // pages["main"] to 2 thus looks like a reload of the main window. The queries are counted
  // because a dropped answer leaves no other trace to wait for.
  std::uint64_t page_id(std::string_view label) const override {
    ++page_queries;
    auto it = pages.find(std::string(label));
    return it != pages.end() ? it->second : windows.count(std::string(label)) ? 1 : 0;
  }
  // May be called from the dispatcher's worker threads while the test thread takes tasks out,
  // hence the lock.
  void post(std::function<void()> task) override {
    std::lock_guard guard(lock);
    posted.push_back(std::move(task));
  }
  std::optional<webview::Monitor> monitor_at(double, double) const override { return monitor; }
  Result<void> create_tray(const webview::TrayOptions& o) override {
    trays.insert(o.id);
    tray_options = o;
    return success();
  }
  bool has_tray(std::string_view id) const override { return trays.count(std::string(id)); }
  // Needs both the icon and a desktop that displays it: with tray_shown true but no tray made, the
  // answer is still false.
  bool is_tray_shown(std::string_view id) const override { return tray_shown && trays.count(std::string(id)); }
  void remove_tray(std::string_view id) override { trays.erase(std::string(id)); }
  Result<void> notify(const std::string&, const std::string&) override { return success(); }
  int run() override { return 0; }
  void quit(int code) override { ops.push_back("quit " + std::to_string(code)); }
  bool handed_over() const override { return false; }
  void withdraw() override { ops.push_back("withdraw"); }

  // Runs what is queued now.
  void drain() {
    // Also runs tasks that are added by the tasks it runs, since it stops only at an empty queue.
    for (;;) {
      std::function<void()> task;
      {
        // The lock covers the taking alone. A task may post again, and running it with this
        // non-recursive mutex held would deadlock.
        std::lock_guard guard(lock);
        if (posted.empty()) return;
        task = std::move(posted.front());
        posted.pop_front();
      }
      task();
    }
  }

  // Runs what other threads posted, as the main loop would, until `done` or a minute has passed
  // (a loaded machine, or a sanitizer build, may be slow; a passing test is done long before).
  void pump(const std::function<bool()>& done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The condition is tested before each task, so the loop stops at the first moment it holds and
    // leaves later tasks queued. Running out of time is not reported; the caller's own
    // expectations have to notice it.
    while (!done() && std::chrono::steady_clock::now() < deadline) {
      std::function<void()> task;
      {
        std::lock_guard guard(lock);
        if (!posted.empty()) {
          task = std::move(posted.front());
          posted.pop_front();
        }
      }
      // An empty queue means a worker is still busy, so the loop sleeps briefly instead of
      // spinning.
      if (task) task();
      else std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }

  // The main window exists from the start; the status window has to be created or inserted by the
  // test.
  std::set<std::string> windows{"main"};
  std::map<std::string, std::function<void()>> loaded;
  std::map<std::string, std::uint64_t> pages;  // label -> page id; 1 for a window not listed here
  // Mutable because page_id is const and still has to count.
  mutable std::size_t page_queries = 0;
  std::set<std::string> trays;
  webview::TrayOptions tray_options;
  std::vector<std::string> ops, calls;
  // Guards the queue alone; the other records are meant to be touched on the test's own thread.
  std::mutex lock;
  std::deque<std::function<void()>> posted;
  // Empty unless a test sets it, which means that no monitor is found at the place of a click.
  std::optional<webview::Monitor> monitor;
  bool visible = false;
  bool tray_shown = true;
};

class BridgeTest : public testing::TempHome {
 protected:
  // Fits requests whose answer is already queued when handle returns. One that is answered by a
  // worker could still be missing after the drain and needs post_and_wait.
  void post(const std::string& label, const std::string& text) {
    bridge.handle(label, text);
    host.drain();  // requests answered on this thread post their reply at once
  }
  // The count is the total in host.calls since it was last cleared, not the number of new calls:
  // three requests in a row wait for 1, 2 and 3.
  void post_and_wait(const std::string& label, const std::string& text, std::size_t calls) {
    bridge.handle(label, text);
    host.pump([&] { return host.calls.size() >= calls; });
  }

  // The order of these members matters: the dispatcher is built from shared and pool, and the
  // bridge from host and dispatcher, so those must come first. Destruction runs the other way
  // round, the bridge going before what it was given.
  RecordingHost host;
  Shared shared;
  BlockingPool pool;
  Dispatcher dispatcher{shared, pool, nullptr};
  Bridge bridge{host, dispatcher};
};

TEST(BridgeExpressions, PlainCallsWithLineSeparatorsEscaped) {
  // The input holds the two separator characters themselves, and the expected text holds their
  // six-character escapes. Older JavaScript engines take the raw characters for line ends inside a
  // string literal, which would break the expression.
  EXPECT_EQ(Bridge::reply_expression(3, true, json::Value{{"a", "x\u2028y\u2029"}}),
            "window.__NORVEL__.reply(3,true,{\"a\":\"x\\u2028y\\u2029\"})");
  EXPECT_EQ(Bridge::reply_expression(4, false, "Command x not found"),
            "window.__NORVEL__.reply(4,false,\"Command x not found\")");
  // The keys come out in the order they were given, index before end; the exact comparisons of
  // channel frames further down rely on it.
  EXPECT_EQ(Bridge::channel_expression(9, json::Value{{"index", -1}, {"end", true}}),
            "window.__NORVEL__.channel(9,{\"index\":-1,\"end\":true})");
  EXPECT_EQ(Bridge::emit_expression("tray-scan", nullptr), "window.__NORVEL__.emit(\"tray-scan\",null)");
  EXPECT_EQ(Bridge::script_literal("</script>"), "\"</script>\"");
}

TEST_F(BridgeTest, AnswersOnlyTheApplicationWindows) {
  // The window exists in the host, so the silence is owed to its label and not to a missing
  // window.
  host.windows.insert("other");
  bridge.handle("other", R"({"id":1,"kind":"invoke","cmd":"get_settings","args":{}})");
  bridge.handle("main", "not json");
  bridge.handle("main", R"({"kind":"invoke","cmd":"get_settings"})");  // no id: nothing to answer
  host.drain();
  EXPECT_TRUE(host.calls.empty());
}

TEST_F(BridgeTest, InvokeRepliesThroughThePage) {
  // Waiting after each request fixes the order of the replies, so that they can be compared by
  // position.
  post_and_wait("main", R"({"id":1,"kind":"invoke","cmd":"get_settings","args":{}})", 1);
  post_and_wait("status", R"({"id":2,"kind":"invoke","cmd":"nope"})", 2);
  post_and_wait("main", R"({"id":3,"kind":"strange"})", 3);
  ASSERT_EQ(host.calls.size(), 3u);
  // The temporary home has no settings file yet, so these are the defaults.
  EXPECT_EQ(host.calls[0], R"(main: window.__NORVEL__.reply(1,true,{"onboarding_done":false,"tray":true}))");
  EXPECT_EQ(host.calls[1], R"(status: window.__NORVEL__.reply(2,false,"Command nope not found"))");
  EXPECT_EQ(host.calls[2], R"(main: window.__NORVEL__.reply(3,false,"unknown bridge request"))");
}

// A key written twice in the arguments is refused as the settings file reader refuses it, and
// nothing is stored.
TEST_F(BridgeTest, ArgumentsWithAKeyGivenTwiceAreRefused) {
  post_and_wait("main", R"({"id":1,"kind":"invoke","cmd":"set_settings","args":{"settings":{"tray":true,"tray":false}}})", 1);
  ASSERT_EQ(host.calls.size(), 1u);
  EXPECT_EQ(host.calls[0], "main: window.__NORVEL__.reply(1,false,\"invalid args `settings` for command "
                           "`set_settings`: duplicate field `tray`\")");
  // The refusal has to come before anything is written: even a file with valid content would fail
  // here.
  EXPECT_FALSE(std::filesystem::exists(settings_file()));
}

TEST_F(BridgeTest, ChannelFramesAreNumberedAndEndAfterTheReply) {
  // The number after the marker is the channel id that the frames carry, here 77; it is
  // independent of the request id 5.
  post_and_wait("main", R"({"id":5,"kind":"invoke","cmd":"scan","args":{"onEvent":"__CHANNEL__:77"}})", 1);
  // The number of messages is not known beforehand, so the wait is for the closing frame to be the
  // latest call.
  host.pump([&] { return !host.calls.empty() && host.calls.back().find("\"end\":true") != std::string::npos; });
  ASSERT_GE(host.calls.size(), 3u);
  // All calls but the reply and the closing frame are messages. With 5 calls there are 3 messages,
  // numbered 0 to 2, then the reply at position 3 and the closing frame at position 4.
  std::size_t messages = host.calls.size() - 2;
  for (std::size_t i = 0; i < messages; ++i) {
    // Searching backwards from position 0 can match only at the start, so this is a test for a
    // prefix; the rest of a message depends on the rule.
    EXPECT_EQ(host.calls[i].rfind("main: window.__NORVEL__.channel(77,{\"index\":" + std::to_string(i) +
                                      ",\"message\":{\"event\":\"rule_",
                                  0),
              0u)
        << host.calls[i];
  }
  EXPECT_EQ(host.calls[messages].rfind("main: window.__NORVEL__.reply(5,true,{", 0), 0u);
  // The closing frame repeats the index of the last message and does not take a new one: after
  // messages 0 to 2 it says 2.
  EXPECT_EQ(host.calls.back(),
            "main: window.__NORVEL__.channel(77,{\"index\":" + std::to_string(messages - 1) + ",\"end\":true})");
}

TEST_F(BridgeTest, ACallThatFailsBeforeAnyMessageEndsItsChannelAtMinusOne) {
  // Two calls are awaited, the reply and the closing frame. With no message sent there is no last
  // index, and the rule of the previous test, count minus one, gives -1.
  post_and_wait("main", R"({"id":6,"kind":"invoke","cmd":"lens","args":{"onEvent":"__CHANNEL__:3","depth":-1}})", 2);
  ASSERT_EQ(host.calls.size(), 2u);
  EXPECT_EQ(host.calls[1], "main: window.__NORVEL__.channel(3,{\"index\":-1,\"end\":true})");
}

TEST_F(BridgeTest, WindowOperationsGrantedAndRefused) {
  // The request names no window: the operation applies to the one that sent it. All four use the
  // same id, so their replies are identical and can be checked in one loop.
  for (const char* op : {"minimize", "toggle_maximize", "start_dragging", "close"}) {
    post("main", std::string(R"({"id":1,"kind":"window","op":")") + op + "\"}");
  }
  EXPECT_EQ(host.ops, (std::vector<std::string>{"minimize main", "toggle_maximize main", "drag main", "close main"}));
  for (const auto& call : host.calls) EXPECT_EQ(call, "main: window.__NORVEL__.reply(1,true,null)");
  host.calls.clear();
  host.ops.clear();
  for (const char* op : {"set_size", "set_position", "set_decorations", "create"}) {
    post("status", std::string(R"({"id":2,"kind":"window","op":")") + op + "\"}");
  }
  // A refused operation must not reach the host, yet it is still answered, or the page would wait
  // for ever.
  EXPECT_TRUE(host.ops.empty());
  ASSERT_EQ(host.calls.size(), 4u);
  EXPECT_EQ(host.calls[0], "status: window.__NORVEL__.reply(2,false,\"window operation `set_size` is not allowed\")");
}

TEST_F(BridgeTest, EventsReachOnlyListeningWindows) {
  host.windows.insert("status");
  post("main", R"({"id":1,"kind":"listen","event":"tray-scan"})");
  post("status", R"({"id":2,"kind":"listen","event":"game-mode"})");
  // Drops the replies to the two listen requests, so that the list below holds events alone.
  host.calls.clear();
  // With true, showing the main window also emits the scan event, which the main window listens
  // to.
  tray::show_main(host, bridge, true);
  // An empty label addresses all windows; the main window gets nothing because it did not ask for
  // this event.
  bridge.emit("", "game-mode", json::Value{{"kind", "started"}, {"game", nullptr}});
  EXPECT_EQ(host.calls, (std::vector<std::string>{
                            "main: window.__NORVEL__.emit(\"tray-scan\",null)",
                            "status: window.__NORVEL__.emit(\"game-mode\",{\"kind\":\"started\",\"game\":null})"}));
  EXPECT_EQ(host.ops, (std::vector<std::string>{"hide status", "unminimize main", "show main", "focus main"}));
  post("main", R"({"id":3,"kind":"unlisten","event":"tray-scan"})");
  host.calls.clear();
  // The window is shown as before, but with its listener gone the event reaches no page.
  tray::show_main(host, bridge, true);
  EXPECT_TRUE(host.calls.empty());
}

// A page replaced while its call runs (reloaded, or its window made anew) gets neither the reply nor
// the channel frames of the earlier page, whose request and channel ids it reuses, nor its events.
TEST_F(BridgeTest, AnswersAndEventsOfAnEarlierPageAreDropped) {
  post("main", R"({"id":1,"kind":"listen","event":"tray-scan"})");
  host.calls.clear();
  // Calls handle directly, without draining: post would run a reply that is already queued, before
  // the page is changed below.
  bridge.handle("main", R"({"id":2,"kind":"invoke","cmd":"scan","args":{"onEvent":"__CHANNEL__:1","ruleIds":[]}})");
  host.pages["main"] = 2;  // the page reloads while the scan runs
  // Read after handle, so that queries made while taking the request do not count. The next one
  // comes when the reply is due, which is the only sign that it was considered and dropped.
  std::size_t before = host.page_queries;
  host.pump([&] { return host.page_queries > before; });  // the reply was due (no frames: no rules)
  EXPECT_TRUE(host.calls.empty()) << host.calls.front();
  bridge.emit("main", "tray-scan", nullptr);
  EXPECT_TRUE(host.calls.empty());
  // The registration itself has to be gone; otherwise the new page would receive events it never
  // asked for.
  EXPECT_FALSE(bridge.listens("main", "tray-scan"));

  post("main", R"({"id":1,"kind":"listen","event":"game-mode"})");  // the new page asks for its own
  host.calls.clear();
  bridge.emit("", "tray-scan", nullptr);
  bridge.emit("", "game-mode", nullptr);
  EXPECT_EQ(host.calls, (std::vector<std::string>{"main: window.__NORVEL__.emit(\"game-mode\",null)"}));
  host.calls.clear();
  // The same request and channel ids work again for the new page. With no rules there are no
  // messages, so the two calls are the reply and the closing frame.
  post_and_wait("main", R"({"id":2,"kind":"invoke","cmd":"scan","args":{"onEvent":"__CHANNEL__:1","ruleIds":[]}})", 2);
  // Checked access throws if the wait ran out with no call, where plain indexing would read past
  // the end.
  EXPECT_EQ(host.calls.at(0).rfind("main: window.__NORVEL__.reply(2,true,", 0), 0u) << host.calls.at(0);
}

TEST_F(BridgeTest, PluginOperations) {
  fake_.executable = "/usr/bin/norvel";
  post("main", R"({"id":1,"kind":"plugin","plugin":"notification","op":"is_permission_granted"})");
  post("main", R"({"id":2,"kind":"plugin","plugin":"notification","op":"request_permission"})");
  // The order of the next four requests is the test: the query says true after enabling and false
  // after disabling.
  post("main", R"({"id":3,"kind":"plugin","plugin":"autostart","op":"enable"})");
  post("main", R"({"id":4,"kind":"plugin","plugin":"autostart","op":"is_enabled"})");
  post("main", R"({"id":5,"kind":"plugin","plugin":"autostart","op":"disable"})");
  post("main", R"({"id":6,"kind":"plugin","plugin":"autostart","op":"is_enabled"})");
  post("main", R"({"id":7,"kind":"plugin","plugin":"shell","op":"execute"})");
  // The operations are no commands, and the commands no operations.
  post("main", R"({"id":8,"kind":"invoke","cmd":"autostart:is_enabled","args":{}})");
  // The operation is left out, so the refusal names it as empty, with nothing after the colon.
  post("main", R"({"id":9,"kind":"plugin","plugin":"get_settings"})");
  EXPECT_EQ(host.calls, (std::vector<std::string>{
                            "main: window.__NORVEL__.reply(1,true,true)",
                            "main: window.__NORVEL__.reply(2,true,\"granted\")",
                            "main: window.__NORVEL__.reply(3,true,null)",
                            "main: window.__NORVEL__.reply(4,true,true)",
                            "main: window.__NORVEL__.reply(5,true,null)",
                            "main: window.__NORVEL__.reply(6,true,false)",
                            "main: window.__NORVEL__.reply(7,false,\"plugin operation `shell:execute` is not allowed\")",
                            "main: window.__NORVEL__.reply(8,false,\"Command autostart:is_enabled not found\")",
                            "main: window.__NORVEL__.reply(9,false,\"plugin operation `get_settings:` is not allowed\")"}));
}

TEST_F(BridgeTest, TrayMenuAndSetVisible) {
  // Asking for the state that already holds succeeds too, here for showing and at the end of the
  // test for hiding.
  ASSERT_TRUE(tray::set_visible(host, bridge, true));
  ASSERT_TRUE(tray::set_visible(host, bridge, true));
  EXPECT_EQ(host.trays, std::set<std::string>{"norvel"});
  const auto& menu = host.tray_options.menu;
  ASSERT_EQ(menu.size(), 5u);
  EXPECT_EQ(menu[0].text, "Abrir Norvel");
  EXPECT_EQ(menu[1].text, "Estado del equipo");
  EXPECT_EQ(menu[2].text, "Analizar");
  EXPECT_TRUE(menu[3].id.empty());
  EXPECT_EQ(menu[4].text, "Salir");
  // Calls the menu handler as a click on the entry would.
  host.tray_options.on_menu("quit");
  EXPECT_EQ(host.ops.back(), "quit 0");
  host.ops.clear();
  host.tray_options.on_menu("status");  // creates the status window, centred once its page is there
  EXPECT_TRUE(host.has_window("status"));
  EXPECT_EQ(host.ops, std::vector<std::string>{});
  // The host runs the handler stored when the window was made; until then nothing may be recorded,
  // as checked above.
  host.load("status");
  EXPECT_EQ(host.ops, (std::vector<std::string>{"center status", "show status", "focus status"}));
  host.load("status");  // a later load (a reload) does not show it again
  EXPECT_EQ(host.ops.size(), 3u);
  ASSERT_TRUE(tray::set_visible(host, bridge, false));
  EXPECT_TRUE(host.trays.empty());
  ASSERT_TRUE(tray::set_visible(host, bridge, false));
}

// Closing the main window hides it only while the desktop shows the tray icon: an icon that no tray
// host displays leaves no way back to a hidden window.
TEST_F(BridgeTest, ClosingTheMainWindowHidesOnlyWhileTheIconIsShown) {
  // The last field is the expected result of close_main: true lets the window close and leaves no
  // operation, false means it was hidden instead.
  struct Case {
    const char* desktop;
    bool icon, shown, closes;
  };
  const Case cases[] = {
      {"no tray icon", false, true, true},
      {"icon shown by a tray host", true, true, false},
      {"icon without a tray host", true, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.desktop);
    host.trays.clear();
    if (c.icon) host.trays.insert(tray::kId);
    // In the first row this is true although there is no icon, so the missing icon alone must be
    // enough to let the window close.
    host.tray_shown = c.shown;
    host.ops.clear();
    EXPECT_EQ(tray::close_main(host), c.closes);
    EXPECT_EQ(host.ops, c.closes ? std::vector<std::string>{} : std::vector<std::string>{"hide main"});
  }
  // The host may come and go while the program runs: each close asks anew.
  host.trays = {tray::kId};
  host.tray_shown = false;
  EXPECT_TRUE(tray::close_main(host));
  host.tray_shown = true;
  EXPECT_FALSE(tray::close_main(host));
}

TEST_F(BridgeTest, ToggleStatusPlacesBesideTheClickOrHides) {
  host.monitor = webview::Monitor{0, 0, 1920, 1080, 1};
  // The place comes from the click and the monitor; the arithmetic is traced at the placement
  // cases below.
  tray::toggle_status(host, std::make_pair(1800.0, 1060.0));
  EXPECT_EQ(std::find(host.ops.begin(), host.ops.end(), "show status"), host.ops.end());  // not before its page
  host.load("status");
  EXPECT_EQ(host.ops, (std::vector<std::string>{"move status 1528,528", "show status", "focus status"}));
  // Set by hand, as the recorded show did not change it; without this the next toggle would not
  // see an open window to hide.
  host.visible = true;
  host.ops.clear();
  tray::toggle_status(host, std::nullopt);
  EXPECT_EQ(host.ops, std::vector<std::string>{"hide status"});
  // Once made, the window shows at once.
  host.visible = false;
  host.ops.clear();
  // Without a click position the window is centred, even though a monitor is set.
  tray::toggle_status(host, std::nullopt);
  EXPECT_EQ(host.ops, (std::vector<std::string>{"center status", "show status", "focus status"}));
}

// A click before the new window's page is there calls the showing off, and so does opening the main
// window: the status window does not turn up later on its own.
TEST_F(BridgeTest, TheFirstShowingOfTheStatusWindowCanBeCalledOff) {
  tray::toggle_status(host, std::nullopt);
  // The window is not visible yet, so this second toggle has to recognise the pending showing and
  // cancel it rather than start another.
  tray::toggle_status(host, std::nullopt);
  host.load("status");
  EXPECT_EQ(host.ops, std::vector<std::string>{});
  // Forgets the window and its handler, so that the next toggle makes it anew and waits for a page
  // again.
  host.windows.erase("status");
  host.loaded.clear();
  tray::toggle_status(host, std::nullopt);
  tray::show_main(host, bridge, false);
  // Showing the main window records operations of its own; they are cleared so that only what the
  // late load does is left.
  host.ops.clear();
  host.load("status");
  EXPECT_EQ(host.ops, std::vector<std::string>{});
}

// One click and the place expected for the window's upper left corner. The monitor is given as
// left, top, width, height and scale; no place is expected where the window does not fit.
struct PlaceCase {
  const char* shows;
  webview::Monitor monitor;
  double x, y;
  std::optional<std::pair<int, int>> expected;
};

// The values fit a window of 380 by 520 with a gap of 12, times the scale. In the first case x is
// 1800 - 190 = 1610, limited to 1920 - 380 - 12 = 1528, and y is 1060 - 520 - 12 = 528. At scale
// 1.5 the gap is 18, giving 18 and 10 + 18 = 28. From the exact middle, 540 + 12 = 552 is limited
// to 1080 - 520 - 12 = 548. The small monitor would need a width of 380 + 24 = 404 and has 400.
TEST(StatusPlacement, BesideTheClickWithinTheMonitor) {
  const PlaceCase cases[] = {
      {"lower right corner", {0, 0, 1920, 1080, 1}, 1800, 1060, std::make_pair(1528, 528)},
      {"scale 1.5, upper left", {0, 0, 1920, 1080, 1.5}, 100, 10, std::make_pair(18, 28)},
      {"exact middle goes below", {0, 0, 1920, 1080, 1}, 960, 540, std::make_pair(770, 548)},
      {"second monitor", {1920, 0, 1280, 1024, 1}, 3190, 5, std::make_pair(2808, 17)},
      {"monitor too small", {0, 0, 400, 500, 1}, 100, 100, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(tray::status_position(c.monitor, c.x, c.y), c.expected) << c.shows;
}

std::string pack(const std::string& raw) {
  std::string out(BrotliEncoderMaxCompressedSize(raw.size()) + 16, '\0');
  // Goes in as the room available and comes back as the length written; the buffer is then cut to
  // it, so that no padding counts as packed data.
  size_t size = out.size();
  BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, raw.size(),
                        reinterpret_cast<const uint8_t*>(raw.data()), &size, reinterpret_cast<uint8_t*>(out.data()));
  out.resize(size);
  return out;
}

TEST(EmbeddedFiles, LookupFallbacksTypesAndPolicy) {
  // Named variables, because an entry keeps a bare pointer into its string: a temporary would be
  // gone before the first lookup.
  std::string index = pack("<!doctype html>"), about = pack("about"), docs = pack("docs"), js = pack("js");
  auto entry = [](const char* path, const std::string& packed, std::size_t raw) {
    return assets::Entry{path, reinterpret_cast<const unsigned char*>(packed.data()), packed.size(), raw};
  };
  // The last number is the unpacked length, 15 for the text of the index page. The entries stand
  // in path order.
  std::vector<assets::Entry> files = {entry("/about.html", about, 5), entry("/assets/index-1a2b.js", js, 2),
                                      entry("/docs/index.html", docs, 4), entry("/index.html", index, 15)};
  EXPECT_EQ(assets::lookup(files, "/assets/index-1a2b.js")->path, "/assets/index-1a2b.js");
  // A path without an exact entry is tried with the page ending and as a folder with an index
  // page; what still has no match gets the root page.
  EXPECT_EQ(assets::lookup(files, "/about")->path, "/about.html");
  EXPECT_EQ(assets::lookup(files, "/docs")->path, "/docs/index.html");
  EXPECT_EQ(assets::lookup(files, "/docs/")->path, "/docs/index.html");
  EXPECT_EQ(assets::lookup(files, "/")->path, "/index.html");
  EXPECT_EQ(assets::lookup(files, "/no/such/page")->path, "/index.html");
  // Even the fallback needs an entry: an empty table gives null, so a caller must check before
  // using the result.
  EXPECT_EQ(assets::lookup({}, "/index.html"), nullptr);

  // No entry has this name, so the root page answers, and the type is that of the page found
  // rather than of the path asked for.
  auto page = assets::serve(files, "/settings");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->body, "<!doctype html>");
  EXPECT_EQ(page->content_type, "text/html; charset=utf-8");
  ASSERT_EQ(page->headers.size(), 1u);
  EXPECT_EQ(page->headers[0].first, "Content-Security-Policy");
  EXPECT_EQ(page->headers[0].second,
            "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; font-src 'self' data:; "
            "connect-src ipc: norvel://localhost");
  auto script = assets::serve(files, "/assets/index-1a2b.js");
  ASSERT_TRUE(script);
  EXPECT_EQ(script->body, "js");
  // The policy header goes with the page and not with the script.
  EXPECT_TRUE(script->headers.empty());

  EXPECT_EQ(assets::content_type("/a/inter-latin-9f.woff2"), "font/woff2");
  // The ending is recognised in capitals too.
  EXPECT_EQ(assets::content_type("/a/cleanup-1.PNG"), "image/png");
  EXPECT_EQ(assets::content_type("/a/index-1.css"), "text/css; charset=utf-8");
  EXPECT_EQ(assets::content_type("/noext"), "application/octet-stream");

  std::string damaged = "not brotli";
  // The bytes are no Brotli stream, so unpacking has to report failure instead of returning
  // partial text.
  assets::Entry bad{"/index.html", reinterpret_cast<const unsigned char*>(damaged.data()), damaged.size(), 20};
  EXPECT_FALSE(assets::decompress(bad));
}

TEST(EmbeddedFiles, TheProgramHoldsAPageDocument) {
  // Uses the table built into the program, not the small one above, and so checks that a real page
  // was embedded and can be unpacked.
  const assets::Entry* page = assets::lookup(assets::table(), "/index.html");
  ASSERT_NE(page, nullptr);
  auto text = assets::decompress(*page);
  ASSERT_TRUE(text);
  EXPECT_NE(text->find("<html"), std::string::npos);
}

}  // namespace
}  // namespace norvel
