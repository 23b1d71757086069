// The bridge between pages and the dispatcher; see desktop/bridge.md for the wire format.
#include "window/bridge.h"

#include <atomic>
#include <vector>

namespace norvel {
namespace {

// Runs the expressions on the main thread in the page of `label`, unless that page has been replaced
// since it made the request (`page`, Host::page_id): a reloaded page never receives the answers and
// frames of its predecessor under ids it reuses. Any thread.
void post_to_page(webview::Host& host, const std::string& label, std::uint64_t page,
                  std::vector<std::string> expressions) {
  host.post([host = &host, label, page, expressions = std::move(expressions)] {
    if (host->page_id(label) != page) return;
    for (const auto& expression : expressions) host->call_page(label, expression);
  });
}

// One progress channel of one call: numbers its messages and sends them to the page's window, in
// order, through the main thread.
class PageChannel final : public Channel {
 public:
  PageChannel(webview::Host& host, std::string label, std::uint64_t page, std::uint64_t id)
      : host_(host), label_(std::move(label)), page_(page), id_(id) {}

  bool send(const json::Value& message) override {
    if (ended_.load()) return false;
    json::Value frame = json::Value::object();
    frame["index"] = next_.fetch_add(1);
    frame["message"] = message;
    post_to_page(host_, label_, page_, {Bridge::channel_expression(id_, frame)});
    return true;
  }

  // The end marker, after the reply: the index of the last message, or -1 when none was sent.
  std::string end_expression() {
    ended_.store(true);
    json::Value frame = json::Value::object();
    frame["index"] = static_cast<std::int64_t>(next_.load()) - 1;
    frame["end"] = true;
    return Bridge::channel_expression(id_, frame);
  }

 private:
  webview::Host& host_;
  std::string label_;
  std::uint64_t page_;
  std::uint64_t id_;
  std::atomic<std::uint64_t> next_{0};
  std::atomic<bool> ended_{false};
};

std::string text_of(const json::Value& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

Bridge::Bridge(webview::Host& host, Dispatcher& dispatcher) : host_(host), dispatcher_(dispatcher) {}

std::string Bridge::script_literal(const json::Value& value) {
  std::string text = json::compact(value);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (static_cast<unsigned char>(text[i]) == 0xE2 && i + 2 < text.size() &&
        static_cast<unsigned char>(text[i + 1]) == 0x80 &&
        (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
      out += static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
      i += 2;
      continue;
    }
    out += text[i];
  }
  return out;
}

std::string Bridge::reply_expression(const json::Value& id, bool ok, const json::Value& value) {
  return "window.__NORVEL__.reply(" + script_literal(id) + "," + (ok ? "true" : "false") + "," +
         script_literal(value) + ")";
}

std::string Bridge::channel_expression(std::uint64_t channel, const json::Value& frame) {
  return "window.__NORVEL__.channel(" + std::to_string(channel) + "," + script_literal(frame) + ")";
}

std::string Bridge::emit_expression(std::string_view event, const json::Value& payload) {
  return "window.__NORVEL__.emit(" + script_literal(json::Value(std::string(event))) + "," +
         script_literal(payload) + ")";
}

void Bridge::answer(const std::string& label, const json::Value& id, bool ok, json::Value value) {
  host_.call_page(label, reply_expression(id, ok, value));
}

void Bridge::handle(const std::string& label, const std::string& text) {
  if (!is_app_window(label)) return;
  Result<ParsedCall> parsed = parse_call(text, "args");
  if (!parsed || !parsed->value.is_object()) return;
  const json::Value& request = parsed->value;
  auto id_it = request.find("id");
  if (id_it == request.end() || !id_it->is_number_integer()) return;  // nothing to answer to
  json::Value id = *id_it;
  std::string kind = text_of(request, "kind");
  std::uint64_t page = host_.page_id(label);

  if (kind == "invoke" || kind == "plugin") {
    Call call;
    if (kind == "invoke") {
      call.command = text_of(request, "cmd");
      auto args = request.find("args");
      call.args = args != request.end() ? *args : json::Value::object();
      call.arg_faults = std::move(parsed->arg_faults);
    } else {
      // A service operation: a row of the command table that no "invoke" reaches. It takes no
      // arguments.
      call.command = text_of(request, "plugin") + ":" + text_of(request, "op");
      call.door = Door::plugin;
      call.args = json::Value::object();
    }
    auto channels = std::make_shared<std::vector<std::shared_ptr<PageChannel>>>();
    call.open_channel = [this, label, page, channels](std::uint64_t channel_id) -> std::shared_ptr<Channel> {
      auto channel = std::make_shared<PageChannel>(host_, label, page, channel_id);
      channels->push_back(channel);
      return channel;
    };
    call.respond = [host = &host_, label, page, id, channels](Outcome outcome) {
      std::vector<std::string> expressions{reply_expression(id, outcome.ok, outcome.value)};
      for (auto& channel : *channels) expressions.push_back(channel->end_expression());
      post_to_page(*host, label, page, std::move(expressions));
    };
    dispatcher_.dispatch(std::move(call));
  } else if (kind == "window") {
    window_request(label, id, text_of(request, "op"));
  } else if (kind == "listen") {
    Listening& listening = listeners_[label];
    if (listening.page != page) listening = Listening{page, {}};  // a new page starts deaf
    listening.events.insert(text_of(request, "event"));
    answer(label, id, true, nullptr);
  } else if (kind == "unlisten") {
    auto it = listeners_.find(label);
    if (it != listeners_.end()) it->second.events.erase(text_of(request, "event"));
    answer(label, id, true, nullptr);
  } else {
    answer(label, id, false, "unknown bridge request");
  }
}

void Bridge::window_request(const std::string& label, const json::Value& id, const std::string& op) {
  // The operations a page of ours may call on its own window; everything that changes a window's
  // size, position or decorations, or creates windows, is refused.
  if (op == "minimize") {
    host_.minimize(label);
  } else if (op == "toggle_maximize") {
    host_.toggle_maximize(label);
  } else if (op == "close") {
    answer(label, id, true, nullptr);  // answered first: the close may take the page with it
    host_.request_close(label);
    return;
  } else if (op == "start_dragging") {
    host_.start_dragging(label);
  } else if (op == "hide") {
    host_.hide(label);
  } else if (op == "show") {
    host_.show(label);
  } else if (op == "set_focus") {
    host_.focus(label);
  } else if (op == "is_visible") {
    return answer(label, id, true, host_.is_visible(label));
  } else if (op == "is_maximized") {
    return answer(label, id, true, host_.is_maximized(label));
  } else if (op == "is_minimized") {
    return answer(label, id, true, host_.is_minimized(label));
  } else if (op == "is_focused") {
    return answer(label, id, true, host_.is_focused(label));
  } else {
    return answer(label, id, false, "window operation `" + op + "` is not allowed");
  }
  answer(label, id, true, nullptr);
}

bool Bridge::listens(std::string_view label, std::string_view event) const {
  auto it = listeners_.find(label);
  return it != listeners_.end() && it->second.page == host_.page_id(label) &&
         it->second.events.count(std::string(event));
}

void Bridge::emit(std::string_view label, std::string_view event, const json::Value& payload) {
  std::string expression = emit_expression(event, payload);
  for (const auto& [window, listening] : listeners_) {
    if (!label.empty() && window != label) continue;
    if (listens(window, event)) host_.call_page(window, expression);
  }
}

}  // namespace norvel
