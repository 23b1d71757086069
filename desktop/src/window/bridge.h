// The page side of the shell: reads the requests that pages post (invoke, window, listen, unlisten,
// plugin), answers each with exactly one reply, forwards progress frames on the call's channels, and
// sends shell events to the pages that listen. Commands and plugin operations are answered by the
// dispatcher from the command table; window operations and listening by the bridge itself. Replies
// and events reach the page as plain calls of the functions it installed on window.__NORVEL__
// (never eval). Main thread.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "dispatcher.h"
#include "json.h"
#include "window/webview.h"

namespace norvel {

class Bridge {
 public:
  Bridge(webview::Host& host, Dispatcher& dispatcher);

  // One request posted by the page of the window `label`.
  void handle(const std::string& label, const std::string& text);

  // Sends the event to the window `label` (or to every window when empty) if the page it shows now
  // asked for it.
  void emit(std::string_view label, std::string_view event, const json::Value& payload);
  bool listens(std::string_view label, std::string_view event) const;

  // The expressions the page runs. JSON literals with U+2028 and U+2029 escaped.
  static std::string reply_expression(const json::Value& id, bool ok, const json::Value& value);
  static std::string channel_expression(std::uint64_t channel, const json::Value& frame);
  static std::string emit_expression(std::string_view event, const json::Value& payload);
  // JSON text safe inside a script: compact, with the two line separators escaped.
  static std::string script_literal(const json::Value& value);

  // The windows whose pages the bridge answers.
  static bool is_app_window(std::string_view label) { return label == "main" || label == "status"; }

 private:
  void answer(const std::string& label, const json::Value& id, bool ok, json::Value value);
  void window_request(const std::string& label, const json::Value& id, const std::string& op);

  // The events a window's page listens to; only while that page (Host::page_id) is shown.
  struct Listening {
    std::uint64_t page = 0;
    std::set<std::string> events;
  };

  webview::Host& host_;
  Dispatcher& dispatcher_;
  std::map<std::string, Listening, std::less<>> listeners_;  // window label -> its page's events
};

}  // namespace norvel
